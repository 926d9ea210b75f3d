// The checks without formulas (report counts, sub-table reports without their main-table report,
// reports missing or new since the previous period): forms and check types chosen, the run, the
// counts per form and type, and the reports each listing check found, paged and exported.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { loadForms } from '/WEBAPP/velmo/collectionProcess/reportStatistic/context.js';

const checkTypes = [
  { type: '1', text: '本期报表数' },
  { type: '2', text: '上期报表数' },
  { type: '3', text: '附表缺少主表报表', lists: true },
  { type: '4', text: '上期有、本期无的报表', lists: true },
  { type: '5', text: '本期新增的报表', lists: true },
];

export async function startMainCheckPage() {
  const main = kit.initPage({ title: '主附表审核' });
  let forms;
  try {
    forms = await kit.withWait(loadForms(), '正在读取报表');
  } catch (error) {
    kit.showError(error);
    return;
  }
  const formBox = kit.el('fieldset', null, kit.el('legend', null, '报表'),
    forms.map((f) => [kit.el('label', null, kit.el('input', { type: 'checkbox', name: 'form', value: f.form_id }), ` ${f.form_code} ${f.form_name}`), kit.el('br')]));
  const typeBox = kit.el('fieldset', null, kit.el('legend', null, '审核内容'),
    checkTypes.map((t) => [kit.el('label', null, kit.el('input', { type: 'checkbox', name: 'type', value: t.type, checked: true }), ` ${t.text}`), kit.el('br')]));
  const runButton = kit.el('button', { type: 'button', class: 'kit-button kit-primary', name: 'run' }, '执行审核');
  const countHolder = kit.el('div');
  const listTitle = kit.el('h2', null, '审核出的报表');
  const exportButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'export' }, '导出文本');
  const deleteButton = kit.el('button', { type: 'button', class: 'kit-button kit-danger', name: 'deletenohost' }, '删除无主表的附表报表');
  const removeButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'removefromresult',
    title: '把选中的报表从本项审核结果中去掉（报表本身不删除）' }, '从结果中移除');
  const listHolder = kit.el('div');
  main.append(kit.el('div', { class: 'check-choices' }, formBox, typeBox, runButton),
    kit.el('h2', null, '审核情况'), countHolder,
    listTitle, kit.el('div', { class: 'state-toolbar' }, exportButton, removeButton, deleteButton), listHolder);

  const chosen = (name) => [...main.querySelectorAll(`input[name="${name}"]:checked`)].map((i) => i.value);
  // The form and type whose reports the list shows.
  let shown = null;
  // The forms and types of the counts shown, read again when reports leave a result.
  let counted = null;

  const counts = new kit.DataTable(countHolder, {
    selectable: 'single', rows: [], emptyText: '尚未审核',
    columns: [
      { key: 'form', title: '报表' },
      { key: 'type_text', title: '审核内容' },
      { key: 'count', title: '报表数', align: 'right' },
      { key: 'time', title: '审核时间' },
    ],
    onSelect: (rows) => { if (rows[0]) showList(rows[0]); },
  });

  const list = new kit.DataTable(listHolder, {
    selectable: 'multi', rowKey: 'rpt_code', pageSize: 50, emptyText: '请在上表选择一项审核内容',
    columns: [
      { key: 'rpt_code', title: '单位代码' },
      { key: 'mgt_level', title: '管理级别' },
      { key: 'period', title: '报告期' },
    ],
    load: async ({ pageIndex, pageSize }) => {
      if (!shown) return { rows: [], total: 0 };
      const reply = await kit.call('otherCheck_findCheckResult', {
        fields: ['vid', 'rpt_code', 'mgt_level', 'period'], SortItem: [['rpt_code', '']], Desc: '0',
        isper: '0', topRow: String(pageIndex * pageSize + 1), onceRows: String(pageSize), count: '-1',
      }, { quiet: true });
      const rows = (reply.value || []).map((r) => ({ vid: r[0], rpt_code: r[1], mgt_level: r[2], period: r[3] }));
      return { rows, total: Number(reply.json.count) || 0 };
    },
  });

  async function showCounts(formIds, types) {
    const parameter = { form_id: formIds.map((f) => [f]), check_type: types.map((t) => [t]) };
    const [stateReply, numReply] = await Promise.all([
      kit.call('otherCheck_findCheckState', parameter, { quiet: true }),
      kit.call('otherCheck_findCheckNum', parameter, { quiet: true }),
    ]);
    const times = new Map((stateReply.value || []).map(([form, , time]) => [String(form), time]));
    const rows = (numReply.value || []).map(([formId, type, count]) => {
      const form = forms.find((f) => f.form_id === String(formId));
      const kind = checkTypes.find((t) => t.type === String(type));
      const time = Number(times.get(String(formId)));
      return {
        form_id: String(formId), form: form ? `${form.form_code} ${form.form_name}` : formId, type: String(type),
        type_text: kind ? kind.text : type, count, lists: !!(kind && kind.lists), time: time > 0 ? kit.formatTime(time) : '',
      };
    });
    counts.setRows(rows);
    counted = { formIds, types };
  }

  // Copies the chosen check's reports into the paging table and shows them.
  async function showList(row) {
    if (!row.lists) {
      shown = null;
      listTitle.textContent = `审核出的报表（“${row.type_text}”只计数，不列出报表）`;
      await list.reload({ keepPage: false });
      return;
    }
    try {
      await kit.call('otherCheck_clearTempTable', {}, { quiet: true });
      await kit.call('otherCheck_insertToTempTable', { form_id: row.form_id, check_type: row.type }, { quiet: true });
      shown = row;
      listTitle.textContent = `审核出的报表：${row.form}，${row.type_text}`;
    } catch (error) {
      shown = null;
      kit.showError(error, listTitle);
    }
    await list.reload({ keepPage: false });
  }

  runButton.addEventListener('click', async () => {
    const formIds = chosen('form');
    const types = chosen('type');
    if (!formIds.length) { kit.showMessage('请至少选择一张报表', 'error', formBox); return; }
    if (!types.length) { kit.showMessage('请至少选择一项审核内容', 'error', typeBox); return; }
    try {
      await kit.callLong('otherCheck_exeCheck', { form_id: formIds.map((f) => [f]), check_type: types.map((t) => [t]) }, { title: '正在审核' });
      kit.showMessage('审核完成', 'ok');
      shown = null;
      await showCounts(formIds, types);
      await list.reload({ keepPage: false });
    } catch (error) {
      kit.showError(error, runButton);
    }
  });

  exportButton.addEventListener('click', async () => {
    if (!shown) { kit.showMessage('请先在上表选择一项列出报表的审核内容', 'error', exportButton); return; }
    try {
      const reply = await kit.call('otherCheck_exportReportInfo', { form_id: shown.form_id, type: shown.type }, { waitText: '正在导出' });
      await kit.deliverFile(String(reply.value), exportButton);
    } catch (error) {
      kit.showError(error, exportButton);
    }
  });

  // The chosen reports leave this check's result (the reports themselves stay), asked first.
  removeButton.addEventListener('click', async () => {
    const rows = shown ? list.getSelected() : [];
    if (!rows.length) { kit.showMessage('请先在审核出的报表中选择要移除的报表', 'error', removeButton); return; }
    const codes = rows.map((r) => String(r.rpt_code));
    const named = codes.slice(0, 5).join('、') + (codes.length > 5 ? ` 等 ${codes.length} 张` : '');
    if (!(await kit.confirmAction(`把 ${named} 从“${shown.type_text}”的审核结果中移除？报表本身不会删除。`))) return;
    try {
      await kit.call('otherCheck_deleteOneReport', { form_id: shown.form_id, check_type: shown.type, rpt_code: codes }, { waitText: '正在移除' });
      kit.showMessage(`已从审核结果中移除 ${codes.length} 张报表`, 'ok', removeButton);
      await list.reload({ keepPage: false });
      if (counted) await showCounts(counted.formIds, counted.types);
    } catch (error) {
      kit.showError(error, removeButton);
    }
  });

  deleteButton.addEventListener('click', async () => {
    if (!shown || shown.type !== '3') { kit.showMessage('请先在上表选择“附表缺少主表报表”一项', 'error', deleteButton); return; }
    if (!(await kit.confirmAction(`删除 ${shown.form} 中缺少主表报表的全部附表报表？已上报的报表不会删除。`))) return;
    try {
      await kit.call('otherCheck_deleteNoHostRpt', { form_id: shown.form_id }, { waitText: '正在删除' });
      kit.showMessage('已删除无主表的附表报表', 'ok');
      await list.reload({ keepPage: false });
    } catch (error) {
      kit.showError(error, deleteButton);
    }
  });
}

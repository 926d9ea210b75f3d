// The duplicate report-code check: the forms chosen, the audit, its state per form, the reports listed
// with their codes, exported, and each one corrected with a new code or deleted.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { formChooser, loadForms } from '/WEBAPP/velmo/collectionProcess/reportStatistic/context.js';

export async function startRepeatCheckPage() {
  const main = kit.initPage({ title: '重码审核' });
  let forms;
  try {
    forms = await kit.withWait(loadForms(), '正在读取报表');
  } catch (error) {
    kit.showError(error);
    return;
  }
  if (!forms.length) {
    main.append(kit.el('p', null, '当前角色没有可用的报表。'));
    return;
  }
  const chooser = formChooser(forms, () => refresh());
  const runButton = kit.el('button', { type: 'button', class: 'kit-button kit-primary', name: 'run' }, '执行重码审核');
  const stateText = kit.el('span', { class: 'state-note' });
  const fixButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'recode' }, '修改代码');
  const deleteButton = kit.el('button', { type: 'button', class: 'kit-button kit-danger', name: 'delete' }, '删除报表');
  const exportText = kit.el('button', { type: 'button', class: 'kit-button', name: 'exporttext' }, '导出文本');
  const exportExcel = kit.el('button', { type: 'button', class: 'kit-button', name: 'exportexcel' }, '导出 Excel');
  const holder = kit.el('div');
  main.append(kit.el('div', { class: 'state-toolbar' }, chooser.element, runButton, stateText),
    kit.el('div', { class: 'state-toolbar' }, fixButton, deleteButton, exportText, exportExcel), holder);

  const table = new kit.DataTable(holder, {
    selectable: 'single', pageSize: 50, emptyText: '没有重码报表',
    columns: [
      { key: 'rpt_code', title: '单位代码' },
      { key: 'rpt_name', title: '单位名称' },
      { key: 'mgt_level', title: '管理级别' },
    ],
    onOpen: () => correct(false),
    // The list pages by the last code shown: the command takes no offset.
    load: kit.listQuery('recode_findRecodeReport', {
      fields: ['VID', 'RPT_CODE', 'MGT_LEVEL', 'RPT_NAME'], key: 'rpt_code', defaultSort: 'rpt_code',
      conditions: () => [['form_id', '=', chooser.selected().form_id]],
    }),
  });

  async function showState() {
    const form = chooser.selected();
    try {
      const rows = await kit.callRows('recode_findAuditState', { form_id: [[form.form_id]] }, { quiet: true });
      const row = rows[0];
      stateText.textContent = row
        ? `上次审核：${kit.formatTime(Number(row.exec_time))}，重码报表 ${row.repeat_num} 张` : '该报表尚未做过重码审核';
    } catch (error) {
      kit.showError(error, stateText);
    }
  }

  async function refresh() {
    await Promise.all([showState(), table.reload({ keepPage: false })]);
  }

  runButton.addEventListener('click', async () => {
    try {
      await kit.callLong('recode_submitAudit', { form_id: [[chooser.selected().form_id]] }, { title: '正在审核重码' });
      kit.showMessage('重码审核完成', 'ok');
    } catch (error) {
      kit.showError(error, runButton);
    }
    await refresh();
  });

  // A new code for the chosen report, or its deletion (an empty new code deletes).
  async function correct(remove) {
    const [row] = table.getSelected();
    const near = remove ? deleteButton : fixButton;
    if (!row) { kit.showMessage('请先在表中选择一张报表', 'error', near); return; }
    let newCode = '';
    if (remove) {
      if (!(await kit.confirmAction(`删除报表 ${row.rpt_code}（${row.rpt_name || row.mgt_level}）？`))) return;
    } else {
      const values = await kit.openFormDialog(`修改 ${row.rpt_code} 的代码`, [
        { name: 'code', label: '新代码', type: 'text', required: true, maxLength: 20, value: String(row.rpt_code).split(':')[0] },
      ]);
      if (!values) return;
      newCode = values.code.trim();
    }
    try {
      await kit.call('recode_submitModify', {
        form_id: chooser.selected().form_id, modify_reports: { value: [[row.rpt_code, row.mgt_level, newCode]] },
      }, { waitText: '正在保存' });
      kit.showMessage(remove ? '报表已删除' : '代码已修改', 'ok');
      await table.reload();
    } catch (error) {
      kit.showError(error, near);
    }
  }
  fixButton.addEventListener('click', () => correct(false));
  deleteButton.addEventListener('click', () => correct(true));

  async function exportList(type, button) {
    try {
      const reply = await kit.call('recode_exportResults', { form_id: chooser.selected().form_id, type }, { waitText: '正在导出' });
      await kit.deliverFile(String(reply.value), button);
    } catch (error) {
      kit.showError(error, button);
    }
  }
  exportText.addEventListener('click', () => exportList('1', exportText));
  exportExcel.addEventListener('click', () => exportList('2', exportExcel));

  await refresh();
}

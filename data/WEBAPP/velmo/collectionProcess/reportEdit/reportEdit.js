// Data entry: the report list of a form and period under the chosen unit, and the report opened in its
// published form as a spreadsheet, with the form's in-page calculations and checks.

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { Sheet, shownNumber } from './sheet.js';
import { loadValueRanges } from './valueRanges.js';
import { cellPlace, describeForm } from '/WEBAPP/velmo/common/formCells.js';
import { loadCalcs, loadChecks, placeOf, prepareSources, runCalcs, runChecks, storedErrorCell } from './formScripts.js';

const { el } = kit;
const CONTENT = '/WEBAPP/velmo/collectionProcess/dataEdit/content/';
const PAGE_SIZE = 50;
// The header cell of the unit's name.
const NAME_CELL = ['0', '0', '10'];
const LEAVE_TEXT = '本报表有未保存的修改，离开将丢失这些修改。确定离开？';

// The list's predefined filters, by state and check outcome.
const FILTERS = [
  ['', '全部报表'],
  ['3', '审核有错误或未审核'],
  ['4', '审核有警告'],
  ['12', '审核通过、未上报'],
  ['7', '已接收、未上报'],
  ['11', '代码重复'],
];

const state = {
  forms: [], // {form_id, form_code, form_name, tab_type_code, form_num}
  tabTypeIds: new Map(), // TAB_TYPE_CODE -> TAB_TYPE_ID
  currentPeriods: new Map(), // TAB_TYPE_ID -> its current period, the one the header shows
  periods: new Map(), // TAB_TYPE_ID -> [[period, state]]
  currentLevel: '',
  levelNames: new Map(),
  level: '',
  count: null, // the list's total, known after its first page
  listTicket: 0, // the latest list request
  report: null, // the report open: {form, tabTypeId, period, rptCode, vid, level, isNew}
  sheet: null,
  calcs: [],
  checks: [],
  formCache: new Map(), // form_code -> {des, html, calcs, checks}
  relations: [], // main/sub links in force: {sub, main, cell} (form codes; the sub report's cell holding the main code)
};

const main = kit.initPage({ title: '数据编辑' });

// ---- layout ---------------------------------------------------------------------------------------

const formSelect = el('select', { id: 'formSelect', 'aria-label': '表式' });
const periodSelect = el('select', { id: 'periodSelect', 'aria-label': '报告期' });
const codeSearch = el('input', { id: 'codeSearch', type: 'search', placeholder: '单位代码', 'aria-label': '单位代码', size: 12 });
const filterSelect = el('select', { id: 'filterSelect', 'aria-label': '筛选' },
  FILTERS.map(([value, text]) => el('option', { value }, text)));
const searchButton = el('button', { type: 'button', class: 'kit-button', onclick: () => reloadList() }, '查询');
const newButton = el('button', { type: 'button', class: 'kit-button', onclick: () => newReport() }, '新建报表');
const deleteButton = el('button', { type: 'button', class: 'kit-button', onclick: () => deleteReports() }, '删除报表');
const listCheckButton = el('button', { type: 'button', class: 'kit-button', id: 'listCheckButton', onclick: () => checkListed(),
  title: '由程序审核列表中符合条件的全部报表' }, '审核所列报表');
const totalButton = el('button', { type: 'button', class: 'kit-button', id: 'totalButton', onclick: () => openTotals(),
  title: '当前管理级别下全部单位或某一层单位的报表逐格合计' }, '合计');
const scopeText = el('span', { class: 're-scope', id: 'scopeText' });
const listTotal = el('span', { class: 're-total', id: 'listTotal' });

const treeHost = el('div', { id: 'unitTree', class: 're-tree' });
const listHost = el('div', { id: 'reportList' });
const listView = el('div', { class: 're-list', id: 'listView' },
  el('div', { class: 're-toolbar' },
    el('label', null, '表式 ', formSelect), el('label', null, '报告期 ', periodSelect),
    codeSearch, el('label', null, '筛选 ', filterSelect), searchButton,
    el('span', { class: 'kit-spacer' }), totalButton, listCheckButton, newButton, deleteButton),
  el('div', { class: 're-list-body' },
    el('aside', { class: 're-units' }, el('div', { class: 're-pane-title' }, '单位'), treeHost),
    el('section', { class: 're-reports' }, listTotal, listHost)));

const backButton = el('button', { type: 'button', class: 'kit-button', id: 'backButton', onclick: () => closeReport() }, '← 返回列表');
const saveButton = el('button', { type: 'button', class: 'kit-button kit-primary', id: 'saveButton', title: '保存 (Ctrl+S)', onclick: () => saveReport() }, '保存');
const checkButton = el('button', { type: 'button', class: 'kit-button', id: 'checkButton', onclick: () => checkReport(true) }, '审核');
const relatedSelect = el('select', { id: 'relatedSelect', 'aria-label': '同一单位的其他表式', onchange: () => openRelated() });
const recodeButton = el('button', { type: 'button', class: 'kit-button', id: 'recodeButton', onclick: () => changeCodeAndLevel() }, '修改代码和级别');
const reportTitle = el('span', { class: 're-report-title', id: 'reportTitle' });
const codeInput = el('input', { id: 'unitCode', 'aria-label': '单位代码', size: 14, readOnly: true });
const nameInput = el('input', { id: 'unitName', 'aria-label': '单位名称', size: 30 });
const levelText = el('span', { id: 'unitLevel' });
// Why the report open cannot be changed (it has been reported), shown above the form.
const lockNote = el('div', { id: 'lockNote', class: 're-lock-note', role: 'status', hidden: true });
const sheetHost = el('div', { id: 'sheet', class: 're-sheet' });
const errorList = el('ol', { id: 'checkErrors', class: 're-errors' });
const errorTitle = el('div', { class: 're-pane-title', id: 'checkTitle' }, '审核结果');
// The errors the program's checks stored for the report (of this report and of the checks over
// several reports), each leading to its cell.
const programCheckButton = el('button', { type: 'button', class: 'kit-button', id: 'programCheckButton', onclick: () => runProgramChecks(),
  title: '由程序运行本表式的全部审核公式（含涉及其他报表的审核），结果存入审核记录' }, '程序审核');
const cellValuesButton = el('button', { type: 'button', class: 'kit-button', id: 'cellValuesButton', onclick: () => showCellValues(),
  title: '选中单元格在本期各报表中填过的值，可点选填入；文字单元格还列出填了同一文字的报表' }, '本格各报表的值');
const storedList = el('ol', { id: 'storedErrors', class: 're-errors' });
const storedTitle = el('div', { class: 're-pane-title', id: 'storedTitle' }, '程序审核记录');
const editView = el('div', { class: 're-edit', id: 'editView', hidden: true },
  el('div', { class: 're-toolbar' }, backButton, reportTitle, el('span', { class: 'kit-spacer' }),
    el('label', null, '其他表式 ', relatedSelect), cellValuesButton, checkButton, programCheckButton, saveButton),
  el('div', { class: 're-header-items' },
    el('label', null, '单位代码 ', codeInput), el('label', null, '单位名称 ', nameInput),
    el('span', null, '管理级别 ', levelText), recodeButton),
  lockNote,
  el('div', { class: 're-edit-body' },
    sheetHost,
    el('aside', { class: 're-check-pane' }, errorTitle, errorList, storedTitle, storedList)));

main.append(el('div', { class: 're-scope-bar' }, scopeText), listView, editView);

// ---- navigation -------------------------------------------------------------------------------------

function selectedForm() {
  return state.forms.find((f) => String(f.form_id) === formSelect.value) || null;
}

function tabTypeIdOf(form) {
  return form ? state.tabTypeIds.get(String(form.tab_type_code)) || '' : '';
}

// The period a table type's data entry opens at: its current period (the one the header shows) when it
// is open, else the newest open one.
function startPeriod(tabTypeId) {
  const periods = state.periods.get(String(tabTypeId)) || [];
  const current = state.currentPeriods.get(String(tabTypeId)) || '';
  if (periods.some((p) => String(p[0]) === current)) return current;
  const sorted = periods.slice().sort((a, b) => String(b[0]).localeCompare(String(a[0])));
  return String((sorted.find((p) => String(p[1]) === '1') || sorted[0] || [''])[0]);
}

// Open periods of the form's table type, newest first; the type's current period chosen.
function fillPeriods() {
  const tabTypeId = tabTypeIdOf(selectedForm());
  const periods = state.periods.get(String(tabTypeId)) || [];
  const sorted = periods.slice().sort((a, b) => String(b[0]).localeCompare(String(a[0])));
  const current = state.currentPeriods.get(String(tabTypeId)) || '';
  periodSelect.replaceChildren(...sorted.map(([code, st]) =>
    el('option', { value: code }, code + (String(code) === current ? '（当前）' : '') + (String(st) === '2' ? '（暂停）' : ''))));
  const start = startPeriod(tabTypeId);
  if (start) periodSelect.value = start;
  showScope();
}

// A level by its name, its code beside it (the code alone for a level not listed).
function levelLabel(code) {
  const name = state.levelNames.get(code);
  return name ? `${name}（${code}）` : code;
}

function showScope() {
  const form = selectedForm();
  const level = state.currentLevel ? levelLabel(state.currentLevel) : '';
  scopeText.textContent = `当前管理级别：${level || '（未选）'}　报告期：${periodSelect.value || '（无）'}` +
    (form ? `　表式：${form.form_name}` : '') + (state.level && state.level !== state.currentLevel ? `　单位：${state.level}` : '');
}

async function loadInfo() {
  const reply = await kit.call('reportEdit_findReportInfo', {});
  const json = reply.json || {};
  const rowsOf = (member) => {
    const m = json[member] || {};
    const fields = (m.field || []).map((f) => String(f).toLowerCase());
    return (m.value || []).map((v) => Object.fromEntries(fields.map((f, i) => [f, v[i]])));
  };
  state.forms = rowsOf('tabList');
  for (const row of rowsOf('tabType')) {
    state.tabTypeIds.set(String(row.tab_type_code), String(row.tab_type_id));
    state.currentPeriods.set(String(row.tab_type_id), String(row.cur_period ?? '').trim());
  }
  for (const [id, list] of Object.entries(json.period || {})) state.periods.set(String(id), list);
  formSelect.replaceChildren(...state.forms.map((f) =>
    el('option', { value: String(f.form_id) }, `${f.form_num ? f.form_num + ' ' : ''}${f.form_name}（${f.form_code}）`)));
  fillPeriods();
}

// The main/sub links of the offered forms; none when the program keeps no such links.
async function loadRelations() {
  state.relations = [];
  if (!state.forms.length) return;
  try {
    const reply = await kit.call('reportRule_findRelation', { form_code: state.forms.map((f) => String(f.form_code)) }, { quiet: true });
    for (const row of Array.isArray(reply.value) ? reply.value : [])
      if (Array.isArray(row)) state.relations.push({ sub: String(row[0]), main: String(row[1]), cell: String(row[2] ?? '').trim() });
  } catch (error) {
    // Without the links the other forms are still offered under the same unit code.
  }
}

// The link cell as [sid, xid, yid, type], or null for the default link (the same report code).
function linkCell(relation) {
  if (!relation || !relation.cell || relation.cell.includes('0,0,1,CCHAR')) return null;
  const parts = relation.cell.split(',').map((p) => p.trim());
  return parts.length === 4 ? parts : null;
}

async function loadUnits() {
  const reply = await kit.call('mgtlevel_findMgtLevelByCurMgtLevel', {
    FIELDS: ['mgt_level_code', 'mgt_level_name'], SORTITEM: [['mgt_level_code', '']], DESC: '0', GETALL: '1',
    ONCEROWS: '5000', CONDITION: [] }, { quiet: true });
  const rows = reply.rows();
  state.levelNames = new Map(rows.map((r) => [String(r.mgt_level_code || '').trim(), String(r.mgt_level_name || '').trim()]));
  if (rows.length) {
    state.currentLevel = String(rows[0].mgt_level_code || '').trim();
  }
  showScope();
  return kit.buildTreeByCode(rows.map((r) => ({ ...r, text: `${r.mgt_level_code} ${r.mgt_level_name}` })), 'mgt_level_code', 'text');
}

// ---- the report list ---------------------------------------------------------------------------------

function listConditions() {
  const form = selectedForm();
  const conditions = [
    ['tab_type_id', '=', tabTypeIdOf(form)],
    ['period', '=', periodSelect.value],
    ['form_code', '=', form ? form.form_code : ''],
  ];
  const level = state.level || state.currentLevel;
  if (level) conditions.push(['mgt_level', 'like', level]);
  const code = codeSearch.value.trim();
  if (code) conditions.push(['rpt_code', 'like', code]);
  if (filterSelect.value) conditions.push(['queryid', '=', filterSelect.value]);
  return conditions;
}

// One page: keyset paging after the last row shown (sorted by the unit code, then the report id);
// a page reached without one (a jump) is read by its row number.
async function loadReports({ pageIndex, pageSize, sort, desc, lastRow }) {
  const form = selectedForm();
  if (!form || !periodSelect.value) return { rows: [], more: false };
  const column = sort === 'vid' ? 'VID' : 'RPT_CODE';
  const parameter = {
    condition: listConditions(),
    SortItem: [[column, lastRow ? String(lastRow[column.toLowerCase()]) : '']],
    Desc: desc ? '1' : '0',
    onceRows: String(pageSize + 1),
    count: state.count === null ? '-1' : String(state.count),
  };
  if (column !== 'VID') parameter.Key = { VID: lastRow ? String(lastRow.vid) : '' };
  if (lastRow || pageIndex === 0) parameter.getAll = lastRow ? '0' : '1';
  else Object.assign(parameter, { isper: '0', topRow: String(pageIndex * pageSize + 1) });
  const ticket = ++state.listTicket;
  const reply = await kit.call('dataEdit_findReportList', parameter, { quiet: true });
  const rows = (Array.isArray(reply.value) ? reply.value : []).map(([vid, code, part]) => ({ vid, rpt_code: code, part }));
  const page = rows.slice(0, pageSize);
  await addUnitDetails(form, page);
  // Only the latest request tells the total (the table shows only its rows), with the rows it counts.
  if (ticket === state.listTicket) {
    state.count = Number(reply.json.count);
    listTotal.textContent = Number.isFinite(state.count) ? `共 ${state.count} 张报表` : '';
  }
  return { rows: page, more: rows.length > pageSize };
}

// The units' names, levels and change times of one page, in one request.
async function addUnitDetails(form, rows) {
  if (!rows.length) return;
  try {
    const reply = await kit.call('dataEdit_findDataByIndicator', {
      form_code: form.form_code, vids: rows.map((r) => String(r.vid)),
      val: { field: ['sid', 'xid', 'yid', 'type'], value: [[...NAME_CELL, 'CCHAR'], ['0', '0', '4', 'CCHAR'], ['0', '0', '5', 'NFLOAT']] },
    }, { quiet: true });
    const byVid = new Map((Array.isArray(reply.value) ? reply.value : []).map((v) => [String(v[0]), v]));
    for (const row of rows) {
      const found = byVid.get(String(row.vid));
      if (!found) continue;
      row.unit_name = found[1] ?? '';
      row.mgt_level = String(found[2] ?? '').trim();
      row.last_modify = found[3];
    }
  } catch (error) {
    // The names are a help; the list stands without them.
  }
}

const table = new kit.DataTable(listHost, {
  columns: [
    { key: 'rpt_code', title: '单位代码' },
    { key: 'unit_name', title: '单位名称', sortable: false },
    { key: 'mgt_level', title: '管理级别', sortable: false },
    { key: 'last_modify', title: '修改时间', sortable: false, format: (v) => (v ? kit.formatTime(Number(v)) : '') },
    { key: 'vid', title: '报表号', align: 'right' },
  ],
  load: loadReports,
  pageSize: PAGE_SIZE,
  selectable: 'multi',
  rowKey: 'vid',
  emptyText: '没有符合条件的报表',
  onOpen: (row) => openRow(row),
  onDelete: (rows) => deleteReports(rows, false),
});

function openRow(row) {
  return openReport({ form: selectedForm(), period: periodSelect.value, rptCode: row.rpt_code });
}

function reloadList() {
  state.count = null;
  showScope();
  return table.reload({ keepPage: false });
}

const tree = new kit.TreeView(treeHost, {
  load: loadUnits,
  onSelect: (node) => {
    state.level = node ? String(node.id) : '';
    reloadList();
  },
  emptyText: '没有可选的单位',
});

formSelect.addEventListener('change', () => { fillPeriods(); reloadList(); });
periodSelect.addEventListener('change', () => reloadList());
filterSelect.addEventListener('change', () => reloadList());
codeSearch.addEventListener('keydown', (event) => { if (event.key === 'Enter') reloadList(); });

// ---- deleting and new reports --------------------------------------------------------------------------

async function deleteReports(rows = table.getSelected(), ask = true) {
  const form = selectedForm();
  if (!rows.length) {
    kit.showMessage('请先在列表中选择要删除的报表', 'error', deleteButton);
    return;
  }
  const codes = rows.map((r) => String(r.rpt_code));
  if (ask && !(await kit.confirmAction(`删除 ${codes.length} 张报表（${codes.slice(0, 5).join('、')}${codes.length > 5 ? '…' : ''}）及其关联的下级报表？删除后不能恢复。`, { okText: '删除', danger: true })))
    return;
  try {
    const reply = await kit.withWait(kit.call('dataEdit_removeRpt', { form_id: String(form.form_id), period: periodSelect.value, rpt_code: codes }), '正在删除');
    kit.showMessage(String(reply.value || '删除成功'), 'ok');
  } catch (error) {
    kit.showError(error, deleteButton);
  }
  reloadList();
}

async function newReport() {
  const form = selectedForm();
  if (!form || !periodSelect.value) {
    kit.showMessage('请先选择表式和报告期', 'error', newButton);
    return;
  }
  const level = state.level || state.currentLevel;
  const values = await kit.openFormDialog('新建报表', [
    { name: 'code', label: '单位代码', type: 'code', required: true, maxLength: 20 },
    { name: 'name', label: '单位名称', type: 'text', maxLength: 100 },
    { name: 'level', label: '管理级别', type: 'code', required: true, value: level,
      check: (v) => (!state.currentLevel || v.startsWith(state.currentLevel) ? null : `管理级别须以当前级别 ${state.currentLevel} 开头`) },
  ], { level });
  if (!values) return;
  const rptCode = values.code.trim();
  const mainName = await checkMainReport(form, rptCode);
  if (mainName === null) return;
  await openReport({ form, period: periodSelect.value, rptCode, newName: values.name || mainName, newLevel: values.level.trim() });
}

// A sub form's report goes with its main form's report of the same unit code: the program tells
// whether that report exists (and the unit's name there). Answers the name to offer, '' when there is
// none, or null when the user gives up.
async function checkMainReport(form, rptCode) {
  const mains = state.relations.filter((r) => r.sub === form.form_code && !linkCell(r));
  for (const relation of mains) {
    const mainForm = state.forms.find((f) => String(f.form_code) === relation.main);
    const mainTitle = mainForm ? mainForm.form_name : relation.main;
    let found;
    try {
      found = (await kit.call('dataEdit_validateInputed', { form_code: relation.main, rpt_code: rptCode }, { quiet: true })).value || {};
    } catch (error) {
      kit.showError(error, newButton);
      return null;
    }
    if (String(found.exited) === '1') return String(found.rpt_name || '');
    if (!(await kit.confirmAction(`主表“${mainTitle}”本期没有单位 ${rptCode} 的报表。仍要新建本表的报表？`, { okText: '仍然新建' })))
      return null;
  }
  return '';
}

// ---- totals ---------------------------------------------------------------------------------------------

// The form filled with the cell-by-cell totals of the reports of the current level's whole subtree, or
// of one layer of it, shown read-only.
async function openTotals() {
  const form = selectedForm();
  if (!form || !periodSelect.value) {
    kit.showMessage('请先选择表式和报告期', 'error', totalButton);
    return;
  }
  let layers = [];
  try {
    layers = (await kit.call('reportEdit_findMgtLevelName', {}, { quiet: true })).rows();
  } catch (error) {
    kit.showMessage(`未能读取管理级别的层次（${kit.describeError(error)}），只能合计全部下级单位`, 'error', totalButton);
  }
  const options = [{ value: '-1', text: `${state.currentLevel || '当前级别'} 及全部下级单位` },
    ...layers.map((l) => ({ value: String(l.layer), text: `第 ${l.layer} 层：${l.level_names || l.mgt_level_name || '（没有单位）'}` }))];
  const values = await kit.openFormDialog('报表合计', [
    { name: 'layer', label: '合计范围', type: 'select', options, value: '-1' },
  ], { layer: '-1' });
  if (!values) return;
  if (state.report && !(await leaveReport())) return;
  const scope = options.find((o) => o.value === values.layer)?.text || '';
  try {
    await kit.withWait(async () => {
      const files = await formFiles(form);
      const reply = await kit.call('reportEdit_sumValue', { form_id: String(form.form_id), period: periodSelect.value, layer: values.layer }, { quiet: true });
      // Floating rows come totalled by the text that names them, which goes into their text column.
      const sums = cellRows(reply.value);
      state.report = { form, tabTypeId: tabTypeIdOf(form), period: periodSelect.value, rptCode: '', vid: '', isNew: false, isTotal: true, level: state.currentLevel, savedName: '' };
      state.calcs = [];
      state.checks = [];
      if (state.sheet) state.sheet.detach();
      state.sheet = new Sheet(sheetHost, { des: files.des, formHtml: files.html, ranges: files.ranges, onEdit: () => {}, onMessage: (text, kind) => kit.showMessage(text, kind) });
      state.sheet.load(sums);
      for (const [sid, xid, yid, code] of sums.find(([type]) => type === 'CCHAR')?.[1] || [])
        if (String(yid) === '0') state.sheet.labelRow(sid, xid, String(code));
      nameInput.value = '';
      codeInput.value = '';
      levelText.textContent = levelLabel(state.currentLevel);
      recodeButton.disabled = true;
      programCheckButton.disabled = true;
      checkButton.disabled = true;
      relatedSelect.disabled = true;
      showLock(`合计数：${scope}在 ${periodSelect.value} 的报表逐格相加（浮动行按其首个文字栏的内容相加，该栏为空的浮动行不计入），只读`);
      reportTitle.textContent = `${form.form_name}　${periodSelect.value}　合计（${scope}）`;
      errorList.replaceChildren();
      storedList.replaceChildren();
      listView.hidden = true;
      editView.hidden = false;
    }, '正在合计');
    if (state.sheet) state.sheet.select(state.sheet.first());
  } catch (error) {
    kit.showError(error, totalButton);
  }
}

// ---- the report --------------------------------------------------------------------------------------

async function formFiles(form) {
  if (state.formCache.has(form.form_code)) return state.formCache.get(form.form_code);
  // Writes the form's page files afresh from the store.
  await kit.call('dataEdit_getPageURL', { form_code: form.form_code }, { quiet: true });
  const base = CONTENT + encodeURIComponent(form.form_code);
  const [html, desText] = await Promise.all([
    fetch(base + '_form.htm', { cache: 'no-store' }).then((r) => (r.ok ? r.text() : '')),
    fetch(base + '_des.js', { cache: 'no-store' }).then((r) => (r.ok ? r.text() : '')),
  ]);
  let des = null;
  try {
    des = JSON.parse(desText.replace(/^\s*tableDES\s*=\s*/, '').replace(/;\s*$/, ''));
  } catch (error) {
    const reply = await kit.call('dataEdit_getTabDes', { FORM_ID: String(form.form_id) }, { quiet: true });
    des = reply.json && typeof reply.json.tabDes === 'object' ? reply.json.tabDes : {};
  }
  const files = { html, des, calcs: [], checks: [], checkCodes: [], checkNote: '', scriptFailure: '', ranges: new Map(), rangeFailure: '' };
  // The first script that cannot be loaded is told; what did load still runs.
  const scriptFailed = (error) => {
    files.scriptFailure ||= kit.describeError ? kit.describeError(error) : String(error.message || error);
  };
  // The indicators' names (for telling a cell by its row and column), the value ranges and the form's
  // scripts are asked for together.
  const [structure] = await Promise.all([
    describeForm(des),
    loadValueRanges(des).then((ranges) => { files.ranges = ranges; }, (error) => { files.rangeFailure = kit.describeError(error); }),
    loadCalcs(form.form_id).then((calcs) => { files.calcs = calcs; }, scriptFailed),
    loadChecks(form.form_code).then((checks) => {
      files.checks = checks;
      files.checkCodes = checks.map((c) => c.code);
      files.checkNote = checks.note || '';
    }, scriptFailed),
  ]);
  files.structure = structure;
  state.formCache.set(form.form_code, files);
  return files;
}

function cellRows(value) {
  return Object.entries(value && typeof value === 'object' ? value : {}).filter(([, rows]) => Array.isArray(rows));
}

let opening = false;

// newName: the name the user gave a new report (an existing one is said to be opened instead);
// startName: the name a new report starts with.
async function openReport({ form, period, rptCode, newName = null, newLevel = '', startName = '' }) {
  if (!form || opening) return;
  opening = true;
  try {
    await openReportNow({ form, period, rptCode, newName, newLevel, startName });
  } finally {
    opening = false;
  }
}

async function openReportNow({ form, period, rptCode, newName, newLevel, startName }) {
  if (state.report && !(await leaveReport())) return;
  const tabTypeId = tabTypeIdOf(form);
  try {
    await kit.withWait(async () => {
      // The report's cells are asked for beside the form's files.
      const cells = kit.call('dataEdit_getTabData', { form_id: String(form.form_id), tab_type_id: tabTypeId, period, rpt_code: rptCode }, { quiet: true });
      cells.catch(() => {}); // told below, once the form's files are in
      const files = await formFiles(form);
      const reply = await cells;
      const property = reply.json.property;
      const exists = !!(property && property.vid !== undefined);
      const stored = cellRows(reply.value);
      const header = (yid) => {
        for (const [type, rows] of stored) {
          if (type !== 'CCHAR') continue;
          const row = rows.find((r) => String(r[0]) === '0' && String(r[1]) === '0' && String(r[2]) === yid);
          if (row) return String(row[3] ?? '');
        }
        return '';
      };
      state.report = { form, tabTypeId, period, rptCode, vid: exists ? String(property.vid) : '',
        isNew: !exists, level: exists ? header('4').trim() : newLevel, savedName: exists ? header('10') : '' };
      // Who reported it and the stored check results are asked for while the sheet is built.
      const reportedAsked = exists ? reportedText(tabTypeId, period, rptCode, state.report.vid) : Promise.resolve('');
      const storedAsked = exists ? askStoredErrors(files.checkCodes, state.report.vid) : null;
      if (storedAsked) storedAsked.catch(() => {}); // told in the list when shown
      state.calcs = files.calcs;
      state.structure = files.structure;
      state.checks = files.checks;
      if (state.sheet) state.sheet.detach();
      state.sheet = new Sheet(sheetHost, { des: files.des, formHtml: files.html, ranges: files.ranges, onEdit: () => edited(), onMessage: (text, kind) => kit.showMessage(text, kind) });
      state.sheet.load(stored);
      nameInput.value = exists ? state.report.savedName : newName || startName || '';
      codeInput.value = rptCode;
      levelText.textContent = levelLabel(state.report.level);
      if (!exists) state.sheet.setHeader('4', state.report.level);
      const reported = await reportedAsked;
      showLock(reported);
      const sourceFailures = await prepareSources(state.calcs, state.sheet, (source) => findSourceReport(source));
      recodeButton.disabled = !exists || !!reported;
      checkButton.disabled = false;
      reportTitle.textContent = `${form.form_name}　${period}　${rptCode}${exists ? '' : '（新报表）'}`;
      fillRelated(form);
      errorList.replaceChildren(el('li', { class: 're-error-none' }, '保存时和点击“审核”时，本表的审核公式在此列出发现的问题'));
      errorTitle.textContent = '审核结果';
      await showStoredErrors(files.checkCodes, { asked: storedAsked });
      listView.hidden = true;
      editView.hidden = false;
      recalc();
      if (files.scriptFailure) kit.showMessage(`表式脚本未能载入：${files.scriptFailure}`, 'error');
      else if (files.rangeFailure) kit.showMessage(`未能读取指标的取值范围：${files.rangeFailure}；本次不检查取值范围`, 'error');
      else if (sourceFailures.length) kit.showMessage(sourceFailures.join('；'), 'error');
      else if (exists && newName !== null) kit.showMessage(`单位 ${rptCode} 的报表已存在，已打开`, 'info');
    }, '正在打开报表');
    state.sheet.select(state.sheet.first());
  } catch (error) {
    kit.showError(error);
  }
}

// Who reported the report and when, as the reason it cannot be changed; '' when nobody has. The save
// refuses a reported report, so the grid takes no value either.
async function reportedText(tabTypeId, period, rptCode, vid) {
  let rows = [];
  try {
    rows = (await kit.call('reportState_findAffirmState', { Tab_type_id: tabTypeId, period, code: rptCode, vid }, { quiet: true })).rows();
  } catch (error) {
    kit.showMessage(`未能读取本报表的上报状态：${kit.describeError(error)}；已上报的报表保存时会被拒绝`, 'error');
    return '';
  }
  if (!rows.length) return '';
  const who = rows.map((r) => `${r.name || '（未知用户）'}${r.time ? `（${kit.formatTime(Number(r.time))}）` : ''}`).join('、');
  return `本报表已由 ${who} 上报，不能修改；如需修改，请先撤销上报`;
}

function showLock(reason) {
  lockNote.textContent = reason;
  lockNote.hidden = !reason;
  saveButton.disabled = !!reason;
  saveButton.title = reason || '保存 (Ctrl+S)';
  nameInput.readOnly = !!reason;
  if (reason) state.sheet.lock(reason);
}

// The period a calculation's source names: "this" the report's own (else the source type's current
// one), "this-N" N periods before it among the periods open, or a period code.
function sourcePeriod(tabTypeId, text) {
  const report = state.report;
  if (/^\d+$/.test(text)) return text;
  const codes = (state.periods.get(String(tabTypeId)) || []).map((p) => String(p[0])).sort();
  const base = codes.includes(report.period) ? report.period : startPeriod(tabTypeId);
  const back = /^this-(\d+)$/.exec(text);
  if (!back) return base;
  const at = codes.indexOf(base) - Number(back[1]);
  if (!base || at < 0) throw new Error(`${text} 所指的报告期不在开放的报告期中`);
  return codes[at];
}

// The same unit's report of a calculation's other source: {tabTypeId, period, vid}, or {missing} naming
// the report the unit lacks (its cells then read as empty).
async function findSourceReport(source) {
  const report = state.report;
  const form = state.forms.find((f) => String(f.form_code) === String(source.form));
  if (!form) throw new Error(`表式 ${source.form} 不在您可填报的表式中`);
  const tabTypeId = tabTypeIdOf(form);
  const period = sourcePeriod(tabTypeId, String(source.period));
  if (!period) throw new Error(`表式 ${form.form_name} 没有开放的报告期`);
  const reply = await kit.call('dataEdit_findReportList', {
    condition: [['tab_type_id', '=', tabTypeId], ['period', '=', period], ['form_code', '=', form.form_code], ['rpt_code', '=', report.rptCode]],
    SortItem: [['RPT_CODE', '']], Key: { VID: '' }, getAll: '1', Desc: '0', onceRows: '2', count: '-1' }, { quiet: true });
  const row = (Array.isArray(reply.value) ? reply.value : []).find((r) => String(r[1]).trim() === report.rptCode);
  return row ? { tabTypeId, period, vid: String(row[0]) }
    : { missing: `单位 ${report.rptCode} 没有 ${period} 期的“${form.form_name}”报表` };
}

// Other forms the unit reports in the same rule round: opened with the same unit code.
// Other forms of the unit: its main form, its sub forms, the rest of the forms the role fills in.
function fillRelated(form) {
  const kind = (other) => {
    if (state.relations.some((r) => r.sub === form.form_code && r.main === other.form_code)) return '（主表）';
    if (state.relations.some((r) => r.main === form.form_code && r.sub === other.form_code)) return '（子表）';
    return '';
  };
  relatedSelect.replaceChildren(el('option', { value: '' }, '（选择）'),
    ...state.forms.filter((f) => f.form_id !== form.form_id).map((f) => el('option', { value: String(f.form_id) }, f.form_name + kind(f))));
  relatedSelect.disabled = relatedSelect.options.length < 2;
}

async function openRelated() {
  const form = state.forms.find((f) => String(f.form_id) === relatedSelect.value);
  relatedSelect.value = '';
  const report = state.report;
  if (!form || !report) return;
  const tabTypeId = tabTypeIdOf(form);
  const periods = state.periods.get(String(tabTypeId)) || [];
  const period = periods.some((p) => p[0] === report.period) ? report.period : startPeriod(tabTypeId);
  let rptCode = report.rptCode;
  let more = 0;
  const up = state.relations.find((r) => r.sub === report.form.form_code && r.main === form.form_code);
  const down = state.relations.find((r) => r.main === report.form.form_code && r.sub === form.form_code);
  try {
    if (linkCell(up)) {
      // This report's link cell holds its main report's code.
      const [sid, xid, yid] = linkCell(up);
      rptCode = String(state.sheet.getter()('A', sid, xid, yid) ?? '').trim();
      if (!rptCode) {
        kit.showMessage('本报表的关联单元格为空，找不到主表报表', 'error', relatedSelect);
        return;
      }
    } else if (linkCell(down)) {
      // The sub reports are those whose link cell holds this report's code.
      const [sid, xid, yid, type] = linkCell(down);
      const reply = await kit.call('dataEdit_findReportList', {
        condition: [['tab_type_id', '=', tabTypeId], ['period', '=', period], [`${sid},${xid},${yid},${type}`, '=', report.rptCode]],
        SortItem: [['RPT_CODE', '']], Key: { VID: '' }, getAll: '1', Desc: '0', onceRows: '20', count: '-1' }, { quiet: true });
      const found = Array.isArray(reply.value) ? reply.value : [];
      if (!found.length) {
        kit.showMessage(`${form.form_name}中没有属于本单位的报表`, 'info', relatedSelect);
        return;
      }
      rptCode = String(found[0][1]);
      more = Number(reply.json.count) - 1;
    }
  } catch (error) {
    kit.showError(error, relatedSelect);
    return;
  }
  // The same unit's new report in the other form starts with its name.
  const startName = rptCode === report.rptCode ? nameInput.value : '';
  if (!(await leaveReport())) return;
  await openReport({ form, period, rptCode, newName: null, newLevel: report.level, startName });
  if (more > 0) kit.showMessage(`本单位在${form.form_name}中共有 ${more + 1} 张报表，已打开 ${rptCode}；其余可在列表中按表式查看`, 'info');
}

function recalc() {
  // A reported report keeps its stored values.
  if (state.sheet.locked) return;
  const failures = runCalcs(state.calcs, state.sheet);
  if (failures.length) kit.showMessage(failures.join('；'), 'error');
}

function edited() {
  recalc();
  // The refusal of a save stands until the wrong values are gone.
  if (!state.sheet.badCells().length) kit.clearNear(saveButton);
}

function isDirty() {
  if (!state.report || !state.sheet) return false;
  return state.sheet.isDirty() || nameInput.value !== state.report.savedName;
}

// True when the report may be left: nothing unsaved, or the user lets the changes go.
async function leaveReport() {
  if (isDirty() && !(await kit.confirmAction(LEAVE_TEXT, { okText: '放弃修改并离开', danger: true })))
    return false;
  state.report = null;
  if (state.sheet) state.sheet.detach();
  state.sheet = null;
  return true;
}

async function closeReport() {
  if (!(await leaveReport())) return;
  editView.hidden = true;
  listView.hidden = false;
  sheetHost.replaceChildren();
  // The report may be new: the total is counted again.
  state.count = null;
  table.reload();
}

// The unit's code and level, changed in the store for this period (refused for reported reports).
async function changeCodeAndLevel() {
  const report = state.report;
  if (!report || report.isNew) return;
  if (isDirty()) {
    kit.showMessage('请先保存或放弃本表的修改，再修改代码和级别', 'error', recodeButton);
    return;
  }
  const values = await kit.openFormDialog('修改单位代码和管理级别', [
    { name: 'code', label: '新单位代码', type: 'code', required: true, maxLength: 20 },
    { name: 'level', label: '新管理级别', type: 'code', required: true,
      check: (v) => (!state.currentLevel || v.startsWith(state.currentLevel) ? null : `管理级别须以当前级别 ${state.currentLevel} 开头`) },
  ], { code: report.rptCode, level: report.level });
  if (!values) return;
  const row = [report.rptCode, report.level, values.code.trim(), values.level.trim()];
  try {
    const reply = await kit.withWait(kit.call('dataEdit_modifyRptcodeAndMgtLevel', {
      if_mcsallrpt: '0', tab_type_id: report.tabTypeId, period: report.period,
      field: ['old_rpt_code', 'old_mgt_level', 'new_rpt_code', 'new_mgt_level'], value: [row] }), '正在修改');
    const fail = Array.isArray(reply.json.fail) ? reply.json.fail : [];
    if (reply.state !== '1' || fail.length) {
      kit.showMessage(`未修改：${fail[4] || reply.value || '修改失败'}`, 'error', recodeButton);
      return;
    }
    kit.showMessage(`单位代码和管理级别已改为 ${row[2]}、${row[3]}`, 'ok', recodeButton);
    state.report = null;
    await openReport({ form: report.form, period: report.period, rptCode: row[2] });
  } catch (error) {
    kit.showError(error, recodeButton);
  }
}

// The change lists as the save command reads them: each type's rows wrapped once more.
function wrapped(rowsByType) {
  return Object.fromEntries(Object.entries(rowsByType).map(([type, rows]) => [type, [rows]]));
}

// True once the report is saved (or had nothing to save).
async function saveReport() {
  const report = state.report;
  const sheet = state.sheet;
  if (!report || !sheet) return false;
  if (sheet.locked) {
    kit.showMessage(sheet.locked, 'error', saveButton);
    return false;
  }
  const bad = sheet.badCells();
  if (bad.length) {
    kit.showMessage(`有 ${bad.length} 个单元格的值不正确（已在单元格中标出原因），报表未保存`, 'error', saveButton);
    sheet.select(bad[0]);
    return false;
  }
  const changes = sheet.changes();
  if (nameInput.value !== report.savedName) (changes.replace.CCHAR ||= []).push([...NAME_CELL, nameInput.value]);
  if (!changes.count && nameInput.value === report.savedName && !report.isNew) {
    // Values typed back as they were: the list of errors says what the form now shows.
    checkReport(false);
    kit.showMessage('没有需要保存的修改', 'info', saveButton);
    return true;
  }
  const parameter = {
    tab_type_id: report.tabTypeId, period: report.period, rpt_code: report.rptCode, vid: report.vid,
    mgt_level_code: report.level, replace: wrapped(changes.replace), delete: wrapped(changes.remove),
  };
  try {
    const reply = await kit.withWait(kit.call('dataEdit_saveData', parameter), '正在保存');
    if (reply.value && reply.value.vid !== undefined) report.vid = String(reply.value.vid);
    report.isNew = false;
    report.savedName = nameInput.value;
    sheet.markSaved();
    sheet.settle(sheet.current);
    const files = state.formCache.get(report.form.form_code);
    // The record of an earlier run judged other values: it never stands beside the new ones.
    await showStoredErrors(files ? files.checkCodes : [], { changed: true });
    reportTitle.textContent = `${report.form.form_name}　${report.period}　${report.rptCode}`;
    const errors = checkReport(false);
    const hard = errors.filter((e) => String(e.type ?? e.errtype) !== '1').length;
    kit.showMessage(hard ? `已保存。审核发现 ${hard} 个错误，见右侧列表` : '已保存', hard ? 'info' : 'ok', saveButton);
    return true;
  } catch (error) {
    kit.showError(error, saveButton);
    return false;
  }
}

// The chosen cell across the period's reports of the level: the values filled there, offered as
// choices, and for a text cell the reports whose cell holds the same text, each opening its report.
async function showCellValues() {
  const report = state.report;
  const sheet = state.sheet;
  const cell = sheet && sheet.current;
  if (!report || !cell) return kit.showMessage('请先在表中选中一个单元格', 'error', cellValuesButton);
  const ask = (params) => kit.call('dataEdit_getTableData', { tab_type_id: report.tabTypeId, period: report.period, ...params }, { quiet: true });
  const same = (r) => String(r.sid) === cell.sid && String(r.xid) === cell.xid && String(r.yid) === cell.yid;
  const lookFor = cell.type === 'CCHAR' && !cell.bad && cell.value !== '' ? cell.value : '';
  let values;
  let reports = [];
  try {
    const [listing, lookup] = await kit.withWait(Promise.all([
      ask({ sid: '-1', xid: '', yid: '', val: String(state.currentLevel || '').trim() }),
      lookFor ? ask({ sid: cell.sid, xid: cell.xid, yid: cell.yid, val: lookFor }) : null,
    ]), '正在读取各报表的值');
    // A real at its declared places, as its cell shows it.
    const places = cell.type === 'NFLOAT' ? cell.places : null;
    values = [...new Set(listing.rows().filter(same).map((r) => shownNumber(cell.type, String(r.val ?? ''), places)))]
      .filter((v) => v !== '').sort((a, b) => a.localeCompare(b, 'zh-CN', { numeric: true }));
    if (lookup) reports = [...new Set(lookup.rows().map((r) => String(r.uid ?? '').trim()).filter(Boolean))].sort();
  } catch (error) {
    return kit.showError(error, cellValuesButton);
  }
  const fixed = sheet.locked || cell.readOnly || cell.computed;
  let finish = null;
  const choose = (value) => {
    sheet.setCell(cell, value);
    sheet.onEdit([cell]);
    finish(null);
    sheet.select(cell);
  };
  const content = el('div', { class: 're-cell-values' },
    el('h3', null, fixed ? '本格在本期各报表中的值' : '本格在本期各报表中的值（点选填入本格）'),
    values.length
      ? el('div', { class: 're-choices', id: 'cellValueChoices' }, ...values.map((v) =>
        el('button', { type: 'button', class: 'kit-button', disabled: fixed || null, onclick: () => choose(v) }, v)))
      : el('p', null, '本期各报表在此格都还没有值'));
  if (lookFor) {
    content.append(el('h3', null, `本格为“${lookFor}”的报表（点选打开）`),
      reports.length
        ? el('div', { class: 're-choices', id: 'sameValueReports' }, ...reports.map((code) =>
          el('button', { type: 'button', class: 'kit-button', onclick: () => finish(code) }, code)))
        : el('p', null, '您的管理级别下没有已保存的报表在此格填了这段文字'));
  }
  const opened = kit.openDialog({ title: '本格在各报表中的值', content, buttons: [{ text: '关闭', value: null }] });
  finish = (value) => document.querySelector('dialog.kit-dialog[open]')?._kitFinish?.(value);
  const chosen = await opened;
  if (chosen && chosen !== report.rptCode) await openReport({ form: report.form, period: report.period, rptCode: chosen });
}

// Runs the form's checks over the cells as they stand and lists the errors beside the form.
function checkReport(tell) {
  if (!state.sheet) return [];
  if (!state.checks.length) {
    errorTitle.textContent = '审核结果';
    const files = state.report ? state.formCache.get(state.report.form.form_code) : null;
    errorList.replaceChildren(el('li', { class: 're-error-none' }, (files && files.checkNote) || '本表式没有审核公式'));
    return [];
  }
  const errors = runChecks(state.checks, state.sheet);
  errorTitle.textContent = errors.length ? `审核结果：${errors.length} 条` : '审核结果：通过';
  errorList.replaceChildren(...(errors.length ? errors.map((e) => errorItem(e)) : [el('li', { class: 're-error-none' }, '审核通过，没有错误')]));
  if (tell) kit.showMessage(errors.length ? `审核发现 ${errors.length} 条问题` : '审核通过', errors.length ? 'info' : 'ok', checkButton);
  return errors;
}

// The errors stored by the program's checks of the report open, listed beside the form.
// The stored errors of a report, asked check by check, so that each error is known by its check and its
// formula's own cell found.
function askStoredErrors(codes, vid) {
  return Promise.all(codes.map((code) => kit.call('check_queryCheckStatus', { check_code: [code], vid }, { quiet: true })));
}

// asked: the replies of askStoredErrors when already asked for.
async function showStoredErrors(codes, { changed = false, asked = null } = {}) {
  const report = state.report;
  storedTitle.textContent = '程序审核记录';
  if (!report || report.isNew || !codes.length) {
    // A role that may not run the form's checks is told so, not that the form has none.
    const files = report ? state.formCache.get(report.form.form_code) : null;
    storedList.replaceChildren(el('li', { class: 're-error-none' }, report && report.isNew ? '新报表保存后可由程序审核'
      : (files && files.checkNote) || '本表式没有可由程序运行的审核公式'));
    programCheckButton.disabled = !codes.length;
    return;
  }
  programCheckButton.disabled = false;
  if (changed) {
    storedTitle.textContent = '程序审核记录：报表已修改';
    storedList.replaceChildren(el('li', { class: 're-error-none' }, '报表修改后还没有由程序审核：原有记录是修改前的数据的，点“程序审核”审核现在的数据'));
    return;
  }
  let rows;
  try {
    const replies = await (asked || askStoredErrors(codes, report.vid));
    rows = replies.flatMap((reply, i) => (Array.isArray(reply.json.errors) ? reply.json.errors : []).map((row) => [codes[i], ...row]));
  } catch (error) {
    storedList.replaceChildren(el('li', { class: 're-error' }, `未能读取程序审核记录：${kit.describeError(error)}`));
    return;
  }
  if (state.report !== report) return;
  const errors = rows.map(([check, num, indicatorId, set, data, flag, type, message]) => ({
    num, type: String(type ?? ''),
    msg: `${message || `审核公式第 ${num} 条未通过`}${data ? `，数据：${String(data).split(',').join('、')}` : ''}`,
    ...storedPlace(check, { num, code: String(indicatorId ?? ''), iset: String(set ?? '') }, String(flag ?? '')),
  }));
  storedTitle.textContent = errors.length ? `程序审核记录：${errors.length} 条` : '程序审核记录：没有错误';
  storedList.replaceChildren(...(errors.length ? errors.map((e) => errorItem(e))
    : [el('li', { class: 're-error-none' }, '没有程序审核发现的错误（未审核过的报表也没有记录）')]));
}

// Where a stored error stands: the cell its formula reads first in that run (the check run in the page
// over the report as it stands), else the first cell of its row or column indicator; and the
// indicator's code, or the row's number, as its place.
function storedPlace(check, error, flag) {
  const sheet = state.sheet;
  const indicator = error.iset ? sheet.indicator(error.iset, error.code) : null;
  const place = placeOf(sheet, error, error.iset ? null : flag === '2' ? 'y' : 'x');
  const own = storedErrorCell(state.checks, sheet, check, error);
  if (own || !indicator) return { place, cell: own };
  const places = sheet.subsWithSet(error.iset);
  const cell = sheet.order.find((c) => places.some((p) => p.sid === c.sid && c[p.axis] === indicator.id)) || null;
  return { place, cell };
}

// Every check of the form the user may run, by the program, over the report open (checks that read
// other reports included); then its stored errors.
async function runProgramChecks() {
  const report = state.report;
  if (!report) return;
  if (report.isNew || isDirty()) {
    kit.showMessage('请先保存报表，程序审核的是已保存的数据', 'error', programCheckButton);
    return;
  }
  try {
    await kit.withWait(kit.call('check_exeTblCheck', { form_code: report.form.form_code, tab_type_id: report.tabTypeId, rpt_code: report.rptCode, period: report.period }, { quiet: true }), '正在审核');
  } catch (error) {
    kit.showError(error, programCheckButton);
    return;
  }
  const files = state.formCache.get(report.form.form_code);
  await showStoredErrors(files ? files.checkCodes : []);
  kit.showMessage(`程序审核完成：${storedTitle.textContent.replace(/^程序审核记录：/, '')}`, 'ok', programCheckButton);
}

// The program's checks over every report the list selects (the unit, code and filter chosen).
async function checkListed() {
  const form = selectedForm();
  const level = state.level || state.currentLevel;
  if (!form || !periodSelect.value || !level) {
    kit.showMessage('请先选择表式、报告期和单位', 'error', listCheckButton);
    return;
  }
  const condition = [];
  const code = codeSearch.value.trim();
  if (code) condition.push(['rpt_code', 'like', code]);
  try {
    await kit.callLong('check_exeMulTblCheck', {
      form_code: form.form_code, tab_type_id: tabTypeIdOf(form), period: periodSelect.value, mgt_level: level,
      queryId: filterSelect.value, query_type: '', condition }, { title: '正在审核所列报表' });
    kit.showMessage(`已审核 ${level} 及下级单位在 ${periodSelect.value} 的${form.form_name}`, 'ok', listCheckButton);
  } catch (error) {
    kit.showError(error, listCheckButton);
  }
  reloadList();
}

function errorItem(error) {
  const warning = String(error.type ?? '') === '1';
  // The cell by its row and column names; the indicator's code when it has no cell here.
  const cell = error.cell;
  const place = (cell && state.structure && cellPlace(state.structure, cell.sid, cell.xid, cell.yid).text) || error.place || '';
  const button = el('button', { type: 'button', class: 're-error-link', onclick: () => error.cell && state.sheet.select(error.cell), disabled: !error.cell },
    el('span', { class: warning ? 're-warning-tag' : 're-error-tag' }, warning ? '警告' : '错误'), ' ',
    error.msg || `审核公式 ${error.check} 第 ${error.num} 条未通过`,
    place ? el('span', { class: 're-error-place' }, `（${place}）`) : null);
  return el('li', { class: warning ? 're-warning' : 're-error' }, button);
}

nameInput.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || (event.key === 'Tab' && !event.shiftKey)) {
    event.preventDefault();
    state.sheet && state.sheet.select(state.sheet.first());
  }
});

document.addEventListener('keydown', (event) => {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 's') {
    event.preventDefault();
    if (state.report) saveReport();
  }
});

kit.guardLeaving(isDirty, LEAVE_TEXT, { save: saveReport });

// A link from elsewhere (a check's error) names a report by its id and form, and perhaps its cell:
// ?rpt=<VID>&form=<FORM_ID>&sid=<sub-table>&row=<XID>&col=<YID>.
async function openFromLink() {
  const query = new URLSearchParams(location.search);
  const vid = query.get('rpt');
  const formId = query.get('form');
  if (!vid || !formId) return;
  const form = state.forms.find((f) => String(f.form_id) === formId);
  if (!form) {
    kit.showMessage(`表式 ${formId} 不在您可填报的表式中，不能打开该报表`, 'error', formSelect);
    return;
  }
  const reply = await kit.call('dataEdit_findDataByIndicator', {
    form_code: form.form_code, vids: [vid],
    val: { field: ['sid', 'xid', 'yid', 'type'], value: [['0', '0', '1', 'CCHAR'], ['0', '0', '3', 'CCHAR']] },
  }, { quiet: true });
  const found = (Array.isArray(reply.value) ? reply.value : []).find((v) => String(v[0]) === vid);
  const rptCode = found ? String(found[1] ?? '').trim() : '';
  const period = found ? String(found[2] ?? '').trim() : '';
  if (!rptCode || !period) {
    kit.showMessage(`报表 ${vid} 已不存在，可能已被删除`, 'error', formSelect);
    return;
  }
  formSelect.value = String(form.form_id);
  fillPeriods();
  if ([...periodSelect.options].some((o) => o.value === period)) periodSelect.value = period;
  showScope();
  reloadList();
  await openReport({ form, period, rptCode });
  if (!state.report || state.report.rptCode !== rptCode || !state.sheet) return;
  const [sid, row, col] = ['sid', 'row', 'col'].map((name) => query.get(name) || '');
  if (!row && !col) return;
  const cell = state.sheet.cellAt(sid, row, col);
  if (cell) state.sheet.select(cell);
  else kit.showMessage('该单元格不在本表式中，已打开报表', 'info');
}

try {
  await loadInfo();
  // The forms' links are asked for beside the list's first page.
  await Promise.all([loadRelations(), reloadList()]);
  await openFromLink();
} catch (error) {
  kit.showError(error, formSelect);
}

// Calculation formulas of a form: listed, created, changed, started and stopped, removed and described;
// a formula's text written line by line beside the form, whose cells a click puts into the line being
// written, then saved and compiled, each of the compiler's complaints beside the line it names.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { Sheet } from '/WEBAPP/velmo/collectionProcess/reportEdit/sheet.js';
import { axisCode, axisSets, cellPlace, describeForm, loadFormPage } from '/WEBAPP/velmo/common/formCells.js';
import { section, loadFormInfo, findCurrentPeriod, findFormulas, formulaColumns, addStyle } from '../shared.js';

const { el } = kit;
addStyle();
document.head.append(el('style', null, `
.cf-edit { display: flex; gap: 12px; align-items: flex-start; }
.cf-form { flex: 1 1 50%; min-width: 0; }
.cf-text { flex: 1 1 50%; min-width: 0; }
.cf-form .re-sheet td.cell { cursor: copy; }
.cf-form .re-sheet td.cell:hover { box-shadow: inset 0 0 0 2px var(--kit-accent); }
.cf-lines { list-style: none; margin: 0; padding: 0; }
.cf-line { display: flex; gap: 4px; align-items: center; margin: 2px 0; flex-wrap: wrap; }
.cf-line .cf-number { width: 2.5em; text-align: right; color: var(--kit-muted); font-variant-numeric: tabular-nums; }
.cf-line input { flex: 1; font-family: monospace; min-width: 16em; }
.cf-line .kit-near-message { flex-basis: 100%; margin-left: 3em; }
.cf-help { color: #666; font-size: 13px; margin: 4px 0; }
.cf-help code { background: #f4f4f4; padding: 0 3px; }
.cf-note { width: 100%; min-height: 4em; box-sizing: border-box; }
`));

const main = kit.initPage({ title: '计算公式' });

const state = { info: null, period: '', formulas: [], formula: null, savedText: '', structure: null, sheet: null, lastLine: null };

const KINDS = [['2', '批量计算（在“数据计算”中执行）'], ['1', '页面计算（填报时在页面中执行）']];

const formSelect = el('select', { id: 'form', 'aria-label': '表式' });
const periodText = el('span', { id: 'period' });
const toolbar = el('div', { class: 'cc-bar' });
const listBox = el('div', { id: 'formulas' });
const editBox = el('div', { id: 'editor' });
const noteBox = el('div', { id: 'note' });
const editSection = section('公式编写', editBox);
const noteSection = section('公式说明', noteBox);
editSection.hidden = true;
noteSection.hidden = true;

main.append(
  el('div', { class: 'cc-bar' }, el('label', null, '表式', formSelect), el('span', null, '当前报告期：', periodText),
    el('a', { href: '/WEBAPP/velmo/collectionCompute/dataCompute/index.html' }, '到“数据计算”执行公式')),
  section('计算公式', toolbar, listBox),
  editSection, noteSection);

const button = (text, name, onClick, extra = '') =>
  el('button', { type: 'button', class: 'kit-button' + extra, name, onclick: (event) => onClick(event.currentTarget) }, text);

toolbar.append(
  button('新建公式', 'create', () => editDefinition(null), ' kit-primary'),
  button('修改', 'modify', (near) => withFormula(near, (f) => editDefinition(f))),
  button('启用', 'begin', (near) => withFormula(near, (f) => setStopped(f, false, near))),
  button('停用', 'finish', (near) => withFormula(near, (f) => setStopped(f, true, near))),
  button('删除', 'remove', (near) => withFormula(near, (f) => removeFormula(f, near)), ' kit-danger'));

const table = new kit.DataTable(listBox, {
  selectable: 'single',
  rowKey: 'id',
  emptyText: '此表式还没有计算公式，请点“新建公式”',
  columns: formulaColumns,
  load: async () => ({ rows: state.formulas }),
  onSelect: (rows) => { if (rows[0]) chooseFormula(rows[0]); },
});

function selectedForm() {
  return state.info ? state.info.forms.find((f) => String(f.form_id) === formSelect.value) || null : null;
}

function withFormula(near, action) {
  const [chosen] = table.getSelected();
  if (!chosen) { kit.showMessage('请先在表中选择一个计算公式', 'error', near); return; }
  action(chosen);
}

async function loadFormulas(keepId = '') {
  const form = selectedForm();
  state.period = await findCurrentPeriod(form);
  periodText.textContent = state.period || '（未设置）';
  state.formulas = [];
  if (form) state.formulas = await findFormulas(form, true);
  await table.reload();
  const kept = keepId && state.formulas.find((f) => f.id === keepId);
  if (kept) {
    state.formula = kept;
    showTitle(kept);
    table.selectKey(kept.id);
  } else {
    closeFormula();
  }
}

// ---- definitions ---------------------------------------------------------------------------------

async function editDefinition(formula) {
  const form = selectedForm();
  if (!form) { kit.showMessage('请先选择表式', 'error', formSelect); return; }
  // The list is read again afterwards, which closes the text.
  if (!(await mayLeaveText())) return;
  const period = state.period;
  // A kind the page does not offer, stored by a rule package, is kept as it is.
  const kinds = formula && !KINDS.some(([value]) => value === formula.exec)
    ? [...KINDS, [formula.exec, `${formula.kind}计算（执行方式 ${formula.exec}）`]] : KINDS;
  const periodCheck = (v) => (period && v.length !== period.length ? `报告期代码应与当前报告期 ${period} 一样为 ${period.length} 位` : /^\d+$/.test(v) ? null : '报告期代码只能由数字组成');
  const fields = [
    { name: 'code', label: '公式编码', type: 'code', required: true, maxLength: 20 },
    { name: 'name', label: '公式名称', type: 'text', required: true, maxLength: 60 },
    { name: 'start', label: '起始报告期', type: 'text', required: true, check: periodCheck },
    { name: 'end', label: '终止报告期', type: 'text', hint: '不填则一直有效',
      check: (v, all) => periodCheck(v) || (all.start && v < all.start ? '终止报告期不能早于起始报告期' : null) },
    { name: 'exec', label: '执行方式', type: 'select', required: true, options: kinds.map(([value, text]) => ({ value, text })) },
  ];
  const words = [['编码', 'code'], ['名称', 'name']];
  let sent = null;
  const submit = async (v) => {
    const params = { Form_id: String(form.form_id), calc_formula_Code: v.code, calc_formula_Name: v.name, Start_time: v.start, End_time: v.end || '9'.repeat(v.start.length), exec_type: v.exec };
    if (formula) params.calc_formula_ID = formula.id;
    try {
      const reply = await kit.withWait(kit.call(formula ? 'compute_modifyFormula' : 'compute_createFormula', params), '正在保存…');
      sent = v;
      return reply;
    } catch (error) {
      const hit = words.find(([w]) => error.message.includes(w));
      if (hit && error instanceof kit.CommandError) error.field = hit[1];
      throw error;
    }
  };
  const start = formula
    ? { code: formula.code, name: formula.name, start: formula.start, end: formula.end, exec: formula.exec }
    : { start: period, end: '', exec: '2' };
  const done = await kit.openFormDialog(formula ? `修改计算公式 ${formula.code}` : `为 ${form.form_name} 新建计算公式`, fields, start, { submit });
  if (!done || !sent) return;
  // The formula is found again by its code, which is unique.
  await loadFormulas();
  const fresh = state.formulas.find((f) => f.code === sent.code);
  kit.showMessage(formula ? '计算公式已修改' : '计算公式已建立，请在下方编写公式', 'ok');
  if (fresh) {
    state.formula = null;
    table.selectKey(fresh.id);
  }
}

async function setStopped(formula, stop, near) {
  try {
    await kit.call(stop ? 'compute_finishFormula' : 'compute_beginFormula', { calc_formula_id: formula.id }, { waitText: '正在处理…' });
    kit.showMessage(stop ? `公式 ${formula.code} 已停用` : `公式 ${formula.code} 已启用`, 'ok');
    await loadFormulas(formula.id);
  } catch (error) {
    kit.showError(error, near);
  }
}

async function removeFormula(formula, near) {
  if (!(await kit.confirmAction(`删除计算公式“${formula.name}”（${formula.code}）？`, { danger: true }))) return;
  try {
    await kit.call('compute_removeFormula', { Calc_formula_id: formula.id }, { waitText: '正在删除…' });
    kit.showMessage(`计算公式 ${formula.code} 已删除`, 'ok');
    await loadFormulas();
  } catch (error) {
    kit.showError(error, near);
  }
}

// ---- the text beside the form --------------------------------------------------------------------

const lineList = el('ol', { class: 'cf-lines', id: 'lines' });
const runMode = el('select', { name: 'pick', 'aria-label': '点击单元格时插入' },
  el('option', { value: 'cell' }, '该单元格'), el('option', { value: 'each' }, '该列的逐行单元格（#）'));
const saveButton = button('保存并编译', 'save', () => saveText(), ' kit-primary');
const sheetHost = el('div', { class: 're-sheet', id: 'formSheet' });
const formPane = el('div', { class: 'cf-form' },
  el('div', { class: 'cc-bar' }, el('strong', null, '表式'), el('label', null, '点击单元格插入', runMode)),
  sheetHost);
const textTitle = el('strong');
const textPane = el('div', { class: 'cf-text' },
  el('div', { class: 'cc-bar' }, textTitle),
  el('p', { class: 'cf-help' }, '每行一条语句：', el('code', null, '单元格 := 表达式'), '，例如 ', el('code', null, '[1:#,AMT] := [1:#,QTY] * 10'),
    '；', el('code', null, '单元格 := null'), ' 清空单元格；', el('code', null, '@B = 表式代码(this-1)'), ' 声明取上期数的数据源 B。',
    '单元格写作 [子表:行,列]，在左边的表式中点击单元格即插入到光标处；# 表示逐行计算。以 -- 开头的行不执行。'),
  lineList,
  el('div', { class: 'cc-bar' }, button('添加一行', 'addline', () => focusLine(addLine('', lineList.lastElementChild))), saveButton));
editBox.append(el('div', { class: 'cf-edit' }, formPane, textPane));

const noteText = el('textarea', { class: 'cf-note', name: 'note', 'aria-label': '公式说明' });
const noteButton = button('保存说明', 'savenote', () => saveNote());
noteBox.append(noteText, el('div', { class: 'cc-bar' }, noteButton));

function lineInputs() {
  return [...lineList.querySelectorAll('input.cf-input')];
}

function renumber() {
  lineInputs().forEach((input, i) => {
    const number = input.parentElement.querySelector('.cf-number');
    number.textContent = String(i + 1);
    input.setAttribute('aria-label', `第 ${i + 1} 行`);
  });
}

function focusLine(input, at = null) {
  if (!input) return;
  input.focus();
  const position = at === null ? input.value.length : at;
  input.setSelectionRange(position, position);
  state.lastLine = input;
}

// A line after `after` (an li, or the start when null): its input.
function addLine(text, after = null) {
  const input = el('input', { type: 'text', class: 'cf-input', value: text, spellcheck: false, autocomplete: 'off' });
  const li = el('li', { class: 'cf-line' }, el('span', { class: 'cf-number' }),
    input, el('button', { type: 'button', class: 'kit-button kit-small', title: '删除此行', onclick: () => removeLine(li) }, '×'));
  if (after) after.after(li); else lineList.prepend(li);
  input.addEventListener('focus', () => { state.lastLine = input; });
  input.addEventListener('keydown', (event) => lineKey(event, input, li));
  input.addEventListener('paste', (event) => linePaste(event, input, li));
  renumber();
  return input;
}

function removeLine(li) {
  const previous = li.previousElementSibling;
  const next = li.nextElementSibling;
  li.remove();
  if (!lineList.children.length) addLine('');
  renumber();
  const target = (previous || next || lineList.firstElementChild).querySelector('input');
  focusLine(target);
}

// Enter opens a line below (splitting the line at the caret); Backspace at the start of a line joins
// it to the one above; the arrows move between lines.
function lineKey(event, input, li) {
  const inputs = lineInputs();
  const index = inputs.indexOf(input);
  if (event.key === 'Enter') {
    event.preventDefault();
    const at = input.selectionStart ?? input.value.length;
    const rest = input.value.slice(at);
    input.value = input.value.slice(0, at);
    focusLine(addLine(rest, li), 0);
  } else if (event.key === 'Backspace' && input.selectionStart === 0 && input.selectionEnd === 0 && index > 0) {
    event.preventDefault();
    const above = inputs[index - 1];
    const join = above.value.length;
    above.value += input.value;
    li.remove();
    renumber();
    focusLine(above, join);
  } else if (event.key === 'ArrowUp' && index > 0) {
    event.preventDefault();
    focusLine(inputs[index - 1], Math.min(input.selectionStart ?? 0, inputs[index - 1].value.length));
  } else if (event.key === 'ArrowDown' && index < inputs.length - 1) {
    event.preventDefault();
    focusLine(inputs[index + 1], Math.min(input.selectionStart ?? 0, inputs[index + 1].value.length));
  }
}

// Several lines pasted become lines of their own.
function linePaste(event, input, li) {
  const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
  if (!/[\r\n]/.test(text)) return;
  event.preventDefault();
  const pieces = text.split(/\r?\n|\r/);
  const start = input.selectionStart ?? input.value.length;
  const tail = input.value.slice(input.selectionEnd ?? start);
  input.value = input.value.slice(0, start) + pieces[0];
  let last = li;
  let lastInput = input;
  for (const piece of pieces.slice(1)) {
    lastInput = addLine(piece, last);
    last = lastInput.parentElement;
  }
  const end = lastInput.value.length;
  lastInput.value += tail;
  focusLine(lastInput, end);
}

function setLines(text) {
  lineList.replaceChildren();
  const lines = String(text || '').split(/\r\n|\n|\r/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  let after = null;
  for (const line of lines) after = addLine(line, after).parentElement;
  state.lastLine = null;
}

function textOfLines() {
  return lineInputs().map((input) => input.value).join('\r\n');
}

// A press on a cell of the form puts its reference at the caret of the line being written.
sheetHost.parentElement.addEventListener('mousedown', (event) => {
  const td = event.target.closest && event.target.closest('td.cell');
  if (!td || !state.sheet || !sheetHost.contains(td)) return;
  event.preventDefault();
  event.stopPropagation();
  const address = state.sheet.byTd.get(td) || state.sheet.address(td);
  if (!address) return;
  const reference = referenceOf(address);
  if (!reference) {
    kit.showMessage('该单元格的行或列不在本表式的指标中，不能写入公式', 'error', sheetHost);
    return;
  }
  let input = state.lastLine && state.lastLine.isConnected ? state.lastLine : null;
  if (!input) {
    const inputs = lineInputs();
    input = inputs.find((i) => !i.value.trim()) || addLine('', lineList.lastElementChild);
  }
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  input.value = input.value.slice(0, start) + reference + input.value.slice(end);
  kit.clearNear(input);
  focusLine(input, start + reference.length);
}, true);

// [sub-table:row,column] by the codes the formula language reads; the row '#' to run over every row.
function referenceOf({ sid, xid, yid }) {
  const row = runMode.value === 'each' ? '#' : axisCode(state.structure, sid, 'row', xid);
  const col = axisCode(state.structure, sid, 'col', yid);
  if (!row || !col) return '';
  return `[${sid}:${row},${col}]`;
}

// The form's cells, each named in its tooltip as the form names it.
async function showForm(form) {
  if (state.sheet && state.sheetForm === form.form_id) return;
  if (state.sheet) state.sheet.detach();
  state.sheet = null;
  sheetHost.replaceChildren(el('p', { class: 'cc-hint' }, '正在读取表式…'));
  const page = await loadFormPage(form);
  state.structure = await describeForm(page.des);
  state.sheet = new Sheet(sheetHost, { des: page.des, formHtml: page.html });
  state.sheetForm = form.form_id;
  for (const td of sheetHost.querySelectorAll('td.cell')) {
    const cell = state.sheet.byTd.get(td);
    if (cell) td.title = cellPlace(state.structure, cell.sid, cell.xid, cell.yid).text;
  }
  nameGridHeads();
}

// A form without a page of its own is drawn as grids headed by codes: they are named as the sets name
// them, the code kept in the tooltip.
function nameGridHeads() {
  for (const grid of sheetHost.querySelectorAll('table.sheet-grid[data-sid]')) {
    const sets = axisSets(state.structure, grid.dataset.sid);
    if (!sets) continue;
    const name = (set, th) => {
      const member = set ? state.structure.sets.get(set)?.byCode.get(th.textContent) : null;
      if (member && member.name) {
        th.title = member.code;
        th.textContent = member.name;
      }
    };
    grid.querySelectorAll('thead th').forEach((th, i) => { if (i > 0) name(sets.colSet, th); });
    grid.querySelectorAll('tbody th').forEach((th) => name(sets.rowSet, th));
  }
}

function showTitle(formula) {
  textTitle.textContent = `${formula.code} ${formula.name}（${formula.kind}计算，${formula.stopped}）`;
}

// Whether the text being written may be left: it is saved, or the user gives it up.
async function mayLeaveText() {
  if (!state.formula || editSection.hidden || textOfLines() === state.savedText) return true;
  return kit.confirmAction(`公式 ${state.formula.code} 的修改尚未保存，放弃这些修改？`, { okText: '放弃修改' });
}

async function chooseFormula(formula) {
  if (state.formula && formula.id === state.formula.id) return;
  if (!(await mayLeaveText())) {
    table.selectKey(state.formula.id);
    return;
  }
  openFormula(formula);
}

async function openFormula(formula) {
  state.formula = formula;
  // Which formula's text the lines hold, once it is read.
  delete editSection.dataset.formula;
  editSection.hidden = false;
  noteSection.hidden = false;
  showTitle(formula);
  for (const input of lineInputs()) kit.clearNear(input);
  kit.clearNear(saveButton);
  try {
    const [text, note] = await Promise.all([
      kit.call('compute_findFormulaText', { calc_formula_id: formula.id }, { quiet: true }).then((r) => String(r.value ?? '')),
      kit.call('compute_findFormulaDesc', { calc_formula_id: formula.id }, { quiet: true }).then((r) => {
        const [row] = r.rows();
        return row ? String(row.footnote ?? '') : '';
      }),
      showForm(selectedForm()),
    ]);
    if (state.formula !== formula) return;
    setLines(text);
    state.savedText = textOfLines();
    noteText.value = note;
    editSection.dataset.formula = formula.id;
  } catch (error) {
    kit.showError(error, editBox);
  }
}

function closeFormula() {
  state.formula = null;
  editSection.hidden = true;
  noteSection.hidden = true;
}

// Saved, then compiled: a complaint naming a line ("第3行：…") stands beside that line.
async function saveText() {
  const formula = state.formula;
  if (!formula) return;
  for (const input of lineInputs()) kit.clearNear(input);
  kit.clearNear(saveButton);
  const text = textOfLines();
  if (!text.trim()) { kit.showMessage('公式还是空的：请至少写一行语句', 'error', saveButton); return; }
  try {
    const reply = await kit.call('compute_saveFormulaText', { calc_formula_id: formula.id, calc_txt: text }, { waitText: '正在保存并编译…' });
    state.savedText = text;
    kit.showMessage(typeof reply.value === 'string' && reply.value !== '成功' ? `公式已保存，${reply.value}` : '公式已保存并编译', 'ok', saveButton);
  } catch (error) {
    const match = /^第(\d+)行：([\s\S]*)$/.exec(kit.describeError(error));
    const input = match ? lineInputs()[Number(match[1]) - 1] : null;
    if (input) {
      // The text is kept by the save that the compile follows.
      state.savedText = text;
      kit.showNear(input, match[2].trim(), 'error');
      kit.showMessage(`公式已保存，但第 ${match[1]} 行未通过编译，原因已标在该行旁`, 'error', saveButton);
    } else {
      kit.showError(error, saveButton);
    }
  }
}

async function saveNote() {
  if (!state.formula) return;
  try {
    await kit.call('compute_saveFormulaDesc', { calc_formula_id: state.formula.id, note: noteText.value }, { waitText: '正在保存…' });
    kit.showMessage('公式说明已保存', 'ok', noteButton);
  } catch (error) {
    kit.showError(error, noteButton);
  }
}

let shownForm = '';
formSelect.addEventListener('change', async () => {
  if (!(await mayLeaveText())) {
    formSelect.value = shownForm;
    return;
  }
  shownForm = formSelect.value;
  loadFormulas().catch((error) => kit.showError(error, formSelect));
});

try {
  state.info = await loadFormInfo();
  formSelect.replaceChildren(...state.info.forms.map((f) =>
    el('option', { value: String(f.form_id) }, `${f.form_num ? f.form_num + ' ' : ''}${f.form_name}（${f.form_code}）`)));
  const wanted = new URLSearchParams(location.search).get('form');
  if (wanted && state.info.forms.some((f) => String(f.form_id) === wanted)) formSelect.value = wanted;
  shownForm = formSelect.value;
  await loadFormulas();
} catch (error) {
  kit.showError(error, formSelect);
}

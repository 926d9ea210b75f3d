// The form designer: draws a form's grid, binds its data cells to indicators, saves the design copy
// and publishes it. Opened as design.htm?form_id=<FORM_ID>.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {
  BLOCK_TYPES,
  DATA_TYPES,
  FormModel,
  buildBasicStructure,
  buildFormPage,
  buildStructure,
  readStructure,
} from './form-model.js';

const main = kit.initPage({ title: '表式设计' });
const formId = new URLSearchParams(location.search).get('form_id') ?? '';

let model = new FormModel();
let form = null; // the design copy's row, keys lower-case
let needsCopy = false; // true after publishing: the next save first makes a fresh design copy
let savedHere = false; // a save of this page stored the design copy: only then is it told as saved
let dirty = false;
const cursor = { r: 0, c: 0 };
let anchor = null; // the other corner of a Shift selection
let editor = null;
let sets = []; // [{code, name}]
const setIndicators = new Map(); // set code -> [{id, code, name, type}]

// Page layout --------------------------------------------------------------------------------------

const { el } = kit;

const info = {
  code: el('span', { class: 'fd-code' }),
  name: el('input', { type: 'text', name: 'FORM_NAME', maxLength: 100 }),
  organ: el('input', { type: 'text', name: 'ORGAN_INFO', maxLength: 100 }),
  file: el('input', { type: 'text', name: 'FILE_INFO', maxLength: 100 }),
  state: el('span', { class: 'fd-state' }),
};
for (const input of [info.name, info.organ, info.file])
  input.addEventListener('input', () => {
    dirty = true;
    showState();
  });
main.append(
  el('div', { class: 'fd-info' },
    el('span', {}, '表式编码：', info.code),
    el('label', {}, '表式名称', info.name),
    el('label', {}, '制表机关', info.organ),
    el('label', {}, '文号', info.file),
    info.state),
);

const toolbar = el('div', { class: 'fd-toolbar', role: 'toolbar' });
main.append(toolbar);
const buttons = {};
function tool(name, text, title, action) {
  const button = el('button', { type: 'button', name, title, onclick: () => run(action, button) }, text);
  buttons[name] = button;
  toolbar.append(button);
}
const gap = () => toolbar.append(el('span', { class: 'fd-sep' }));

const gridWrap = el('div', { class: 'fd-gridwrap', tabIndex: 0, 'aria-label': '表格' });
const panel = el('div', { class: 'fd-panel' });
main.append(el('div', { class: 'fd-body' }, gridWrap, panel));
main.append(el('div', { class: 'fd-legend' },
  '方向键移动，Shift+方向键选择区域；直接输入或 Enter/F2 编辑表头文字，Delete 清除；Ctrl+S 保存。' +
  '黄色格为数据单元格：选中后在右侧选择指标和数据类型。'));

let lastRefusal = false; // a refusal stands in the message bar until the form changes

// Runs a toolbar action, showing a refusal beside the button that asked for it.
async function run(action, near) {
  try {
    const refusal = await action();
    if (typeof refusal === 'string') {
      kit.showMessage(refusal, 'error', near);
      lastRefusal = true;
    }
  } catch (error) {
    kit.showError(error, near);
  }
}

// Selection ----------------------------------------------------------------------------------------

function selection() {
  const a = anchor ?? cursor;
  const area = { r0: Math.min(a.r, cursor.r), r1: Math.max(a.r, cursor.r), c0: Math.min(a.c, cursor.c), c1: Math.max(a.c, cursor.c) };
  // A selection touching a merged cell takes the whole merged cell in.
  for (let grown = true; grown; ) {
    grown = false;
    for (const m of model.mergeAreas()) {
      const overlaps = !(m.r1 < area.r0 || m.r0 > area.r1 || m.c1 < area.c0 || m.c0 > area.c1);
      if (!overlaps) continue;
      const before = JSON.stringify(area);
      area.r0 = Math.min(area.r0, m.r0);
      area.r1 = Math.max(area.r1, m.r1);
      area.c0 = Math.min(area.c0, m.c0);
      area.c1 = Math.max(area.c1, m.c1);
      if (JSON.stringify(area) !== before) grown = true;
    }
  }
  return area;
}

function clampCursor() {
  cursor.r = Math.max(0, Math.min(model.rows.length - 1, cursor.r));
  cursor.c = Math.max(0, Math.min(model.cols.length - 1, cursor.c));
  if (anchor) {
    anchor.r = Math.max(0, Math.min(model.rows.length - 1, anchor.r));
    anchor.c = Math.max(0, Math.min(model.cols.length - 1, anchor.c));
  }
  const m = model.mergeAt(cursor.r, cursor.c);
  if (m && !anchor) {
    cursor.r = m.r0;
    cursor.c = m.c0;
  }
}

function move(dr, dc, extend) {
  if (extend) anchor ??= { ...cursor };
  else anchor = null;
  // Leaving a merged cell steps over its whole extent.
  const m = model.mergeAt(cursor.r, cursor.c);
  if (m && !extend) {
    if (dr > 0) cursor.r = m.r1;
    if (dc > 0) cursor.c = m.c1;
  }
  cursor.r += dr;
  cursor.c += dc;
  clampCursor();
  render();
}

// Grid ---------------------------------------------------------------------------------------------

function indicatorName(set, code) {
  if (!code) return '';
  const found = setIndicators.get(set)?.find((i) => i.code === code) ?? model.indicators.get(`${set}:${code}`);
  return found?.name ? `${found.name}` : code;
}

function typeText(type) {
  return DATA_TYPES.find((t) => t.value === type)?.text ?? '';
}

function render() {
  const problems = new Set((lastProblems ?? []).map((p) => `${p.r},${p.c}`));
  const area = selection();
  const table = el('table', { class: 'fd-grid' });
  const head = el('tr', {}, el('th', {}, ''));
  model.cols.forEach((col, c) => head.append(el('th', { class: col.head ? 'fd-headmark' : '', title: col.head ? '表头列' : '' },
    `${columnName(c)}${col.head ? ' 表头' : ''}`)));
  head.append(el('th', {}, '子表'));
  table.append(head);
  const { covered, spans } = model.mergeLayout();
  const blockStarts = new Map(model.blockAreas().map((a) => [a.r0, a]));
  model.rows.forEach((row, r) => {
    const tr = el('tr', {}, el('th', { class: row.head ? 'fd-headmark' : '', title: row.head ? '表头行' : '' },
      `${r + 1}${row.head ? ' 表头' : ''}`));
    for (let c = 0; c < model.cols.length; c++) {
      if (covered.has(`${r},${c}`)) continue;
      const m = spans.get(`${r},${c}`);
      const td = el('td', { dataset: { r: String(r), c: String(c) } });
      if (m) {
        td.rowSpan = m.r1 - m.r0 + 1;
        td.colSpan = m.c1 - m.c0 + 1;
      }
      const binding = model.cellBinding(r, c);
      if (binding && !m) {
        td.classList.add('fd-data');
        const { block } = binding;
        const parts = [];
        if (block.colSet) parts.push(indicatorName(block.colSet, binding.colCode) || '（列指标）');
        if (block.rowSet) parts.push(indicatorName(block.rowSet, binding.rowCode) || '（行指标）');
        if (binding.type) parts.push(typeText(binding.type));
        if (binding.colCode || binding.rowCode) td.classList.add('fd-bound');
        td.textContent = parts.join(' · ');
      } else {
        if (row.head || model.cols[c].head) td.classList.add('fd-head');
        td.textContent = model.getText(r, c);
      }
      if (r === cursor.r && c === cursor.c) td.classList.add('fd-sel');
      if (r >= area.r0 && r <= area.r1 && c >= area.c0 && c <= area.c1) td.classList.add('fd-range');
      if (problems.has(`${r},${c}`)) td.classList.add('fd-problem');
      tr.append(td);
    }
    const start = blockStarts.get(r);
    if (start)
      tr.append(el('th', { class: 'fd-blockmark', rowSpan: start.r1 - start.r0 + 1 },
        `${start.block.name}（${start.block.sid}）`));
    else if (!model.blockAtRow(r)) tr.append(el('th', {}, ''));
    table.append(tr);
  });
  gridWrap.replaceChildren(table);
  editor = null;
  table.querySelector('td.fd-sel')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  renderPanel();
}

function columnName(c) {
  let name = '';
  for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

gridWrap.addEventListener('mousedown', (event) => {
  const td = event.target.closest('td[data-r]');
  if (!td || event.target.classList.contains('fd-editor')) return;
  if (editor) commitEdit();
  const r = Number(td.dataset.r);
  const c = Number(td.dataset.c);
  if (event.shiftKey) anchor ??= { ...cursor };
  else anchor = null;
  cursor.r = r;
  cursor.c = c;
  render();
  gridWrap.focus();
  event.preventDefault();
});

gridWrap.addEventListener('dblclick', (event) => {
  if (event.target.closest('td[data-r]')) beginEdit();
});

gridWrap.addEventListener('keydown', (event) => {
  if (editor) return; // the editor handles its own keys
  const arrows = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  if (arrows[event.key]) {
    move(...arrows[event.key], event.shiftKey);
    event.preventDefault();
  } else if (event.key === 'Tab' && !event.ctrlKey) {
    return; // Tab leaves the grid for the panel, as everywhere
  } else if (event.key === 'Enter' || event.key === 'F2') {
    beginEdit();
    event.preventDefault();
  } else if (event.key === 'Delete' || event.key === 'Backspace') {
    clearSelection();
    event.preventDefault();
  } else if (event.key === 'Escape') {
    anchor = null;
    render();
  } else if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
    event.preventDefault();
    run(save, buttons.save);
  } else if ((event.key.length === 1 || event.key === 'Process') && !event.ctrlKey && !event.metaKey && !event.altKey) {
    if (model.isDataCell(cursor.r, cursor.c) && !model.mergeAt(cursor.r, cursor.c)) {
      kit.showMessage('数据单元格不填文字：在右侧选择它的指标和数据类型', 'info', panel);
      return;
    }
    beginEdit('');
    // The typed character reaches the editor, which now has the focus.
  }
});

// Edits the text of the cell under the cursor; a data cell sends the focus to its indicator choice.
function beginEdit(initial) {
  anchor = null;
  const binding = model.cellBinding(cursor.r, cursor.c);
  if (binding && !model.mergeAt(cursor.r, cursor.c)) {
    panel.querySelector('select')?.focus();
    return;
  }
  const td = gridWrap.querySelector(`td[data-r="${cursor.r}"][data-c="${cursor.c}"]`);
  if (!td) return;
  const input = el('input', { class: 'fd-editor', type: 'text', value: initial ?? model.getText(cursor.r, cursor.c), 'aria-label': '单元格文字' });
  td.append(input);
  editor = { input, r: cursor.r, c: cursor.c };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      commitEdit();
      move(1, 0, false);
    } else if (event.key === 'Tab') {
      commitEdit();
      move(0, event.shiftKey ? -1 : 1, false);
    } else if (event.key === 'Escape') {
      editor = null;
      render();
    } else return;
    event.preventDefault();
    event.stopPropagation();
    gridWrap.focus();
  });
  input.addEventListener('blur', () => {
    if (editor?.input === input) {
      commitEdit();
      render();
    }
  });
  input.focus();
  if (initial === undefined) input.select();
}

function commitEdit() {
  if (!editor) return;
  const { input, r, c } = editor;
  editor = null;
  // Leading blanks stay: they indent a row name.
  const text = input.value.replace(/\s+$/, '');
  if (model.getText(r, c) !== text) {
    model.setText(r, c, text);
    dirty = true;
    showState();
  }
}

function clearSelection() {
  const area = selection();
  for (let r = area.r0; r <= area.r1; r++)
    for (let c = area.c0; c <= area.c1; c++) {
      if (model.cellBinding(r, c)) model.bindCell(r, c, { colCode: '', rowCode: '' });
      else model.setText(r, c, '');
    }
  dirty = true;
  render();
}

// Toolbar ------------------------------------------------------------------------------------------

function changed() {
  dirty = true;
  lastProblems = null;
  // An earlier refusal no longer stands once the form changed.
  kit.clearNear(buttons.publish);
  if (lastRefusal) kit.hideMessage();
  lastRefusal = false;
  showState();
  clampCursor();
  render();
  gridWrap.focus();
}

tool('rowAbove', '上方插入行', '在当前行上方插入一行', () => {
  model.insertRow(cursor.r);
  changed();
});
tool('rowBelow', '下方插入行', '在当前行下方插入一行', () => {
  model.insertRow(selection().r1 + 1);
  cursor.r = selection().r1 + 1;
  anchor = null;
  changed();
});
tool('colLeft', '左侧插入列', '在当前列左侧插入一列', () => {
  model.insertCol(cursor.c);
  changed();
});
tool('colRight', '右侧插入列', '在当前列右侧插入一列', () => {
  const at = selection().c1 + 1;
  model.insertCol(at);
  cursor.c = at;
  anchor = null;
  changed();
});
tool('deleteRows', '删除行', '删除选中的行', async () => {
  const area = selection();
  if (area.r1 - area.r0 + 1 >= model.rows.length) return '表格至少要保留一行';
  if (!(await kit.confirmAction(`删除第 ${area.r0 + 1}${area.r1 > area.r0 ? `–${area.r1 + 1}` : ''} 行？`))) return;
  for (let r = area.r1; r >= area.r0; r--) model.deleteRow(r);
  anchor = null;
  cursor.r = area.r0;
  changed();
});
tool('deleteCols', '删除列', '删除选中的列', async () => {
  const area = selection();
  if (area.c1 - area.c0 + 1 >= model.cols.length) return '表格至少要保留一列';
  if (!(await kit.confirmAction(`删除 ${columnName(area.c0)}${area.c1 > area.c0 ? `–${columnName(area.c1)}` : ''} 列？`))) return;
  for (let c = area.c1; c >= area.c0; c--) model.deleteCol(c);
  anchor = null;
  cursor.c = area.c0;
  changed();
});
gap();
tool('merge', '合并', '合并选中的单元格', () => {
  const refusal = model.merge(selection());
  if (refusal) return refusal;
  const area = selection();
  anchor = null;
  cursor.r = area.r0;
  cursor.c = area.c0;
  changed();
});
tool('split', '拆分', '拆分合并的单元格', () => {
  if (!model.split(cursor.r, cursor.c)) return '当前单元格没有合并';
  changed();
});
tool('headRows', '表头行', '把选中的行标为（或取消）表头行', () => {
  const area = selection();
  model.toggleHeadRows(area.r0, area.r1);
  changed();
});
tool('headCols', '表头列', '把选中的列标为（或取消）表头列', () => {
  const area = selection();
  model.toggleHeadCols(area.c0, area.c1);
  changed();
});
gap();
tool('newBlock', '新建子表', '把选中的区域设为一个子表（只选一格时为整行）', async () => {
  const area = selection();
  for (const a of model.blockAreas())
    if (!(a.r1 < area.r0 || a.r0 > area.r1)) return `所选行已属于子表“${a.block.name}”`;
  // A selected range is the sub-table; one cell alone stands for its whole row.
  const whole = (area.c0 === area.c1 && area.r0 === area.r1) || (area.c0 === 0 && area.c1 === model.cols.length - 1);
  const rows = `第 ${area.r0 + 1}${area.r1 > area.r0 ? `–${area.r1 + 1}` : ''} 行`;
  const range = whole ? `${rows}，整行` : `${rows}，${columnName(area.c0)}${area.c1 > area.c0 ? `–${columnName(area.c1)}` : ''} 列`;
  const fields = blockFields({ name: `子表${nextSid()}`, type: '2' });
  fields[0].hint = `范围：${range}`;
  const values = await kit.openFormDialog('新建子表', fields, { name: `子表${nextSid()}`, type: '2', colSet: '', rowSet: '' });
  if (!values) return;
  const added = whole ? model.addBlock(area.r0, area.r1, values) : model.addBlock(area.r0, area.r1, values, area.c0, area.c1);
  if (typeof added === 'string') return added;
  await Promise.all([added.colSet, added.rowSet].filter(Boolean).map(loadIndicators));
  changed();
});
tool('deleteBlock', '删除子表', '取消当前行所在的子表（行和文字保留）', async () => {
  const block = model.blockAtRow(cursor.r);
  if (!block) return '当前行不属于任何子表';
  if (!(await kit.confirmAction(`删除子表“${block.name}”及其指标设置？表格的行和文字保留。`))) return;
  model.dropBlocks([block]);
  changed();
});
gap();
tool('save', '保存', '保存设计（Ctrl+S）', () => save());
tool('publish', '发布', '保存并发布表式，发布后可填报', () => publish());
tool('undo', '取消设计', '放弃设计副本，恢复已发布的表式', () => undoDesign());
gap();
tool('outputStru', '导出结构文件', '把当前的表格结构写成文件下载', () => outputStructureFile());
tool('inputStru', '导入结构文件', '从结构文件读入表格结构（保存后生效）', () => inputStructureFile());
tool('inputHtml', '导入表样页面', '读入一个表样页面，在表格下方对照显示', () => inputFormPage());

function nextSid() {
  return model.blocks.reduce((max, b) => Math.max(max, Number(b.sid)), 0) + 1;
}

function blockFields(values) {
  const setOptions = [{ value: '', text: '（无）' }, ...sets.map((s) => ({ value: s.code, text: `${s.name}（${s.code}）` }))];
  return [
    { name: 'name', label: '子表名称', type: 'text', required: true, maxLength: 60, value: values.name },
    { name: 'type', label: '子表类型', type: 'select', options: BLOCK_TYPES, value: values.type },
    { name: 'colSet', label: '列指标集（宾栏）', type: 'select', options: setOptions, value: values.colSet ?? '',
      check: (value, all) => (!value && all.type === '2' && all.rowSet ? '二维表必须有列指标集：数据按列指标录入' : null) },
    { name: 'rowSet', label: '行指标集（主栏，仅二维表）', type: 'select', options: setOptions, value: values.rowSet ?? '',
      check: (value, all) => (value && all.type !== '2' ? '只有二维表有行指标集' : null) },
  ];
}

// Side panel ---------------------------------------------------------------------------------------

function select(name, label, options, value, onchange) {
  const node = el('select', { name, 'aria-label': label, onchange: () => onchange(node.value) });
  for (const option of options) node.append(el('option', { value: option.value }, option.text));
  node.value = value ?? '';
  return [el('label', {}, label), node];
}

function renderPanel() {
  const children = [];
  const r = cursor.r;
  const c = cursor.c;
  children.push(el('h3', {}, `单元格 ${columnName(c)}${r + 1}`));
  const block = model.blockAtRow(r);
  const binding = model.cellBinding(r, c);
  const merged = model.mergeAt(r, c);
  if (binding && !merged) {
    const { colSet, rowSet } = block;
    if (colSet) {
      const list = setIndicators.get(colSet) ?? [];
      children.push(...select('colCode', '列指标', [{ value: '', text: '（未选）' }, ...list.map(indicatorOption)],
        binding.colCode, (code) => bind({ colCode: code }, colSet, code)));
    }
    if (rowSet) {
      const list = setIndicators.get(rowSet) ?? [];
      children.push(...select('rowCode', '行指标', [{ value: '', text: '（未选）' }, ...list.map(indicatorOption)],
        binding.rowCode, (code) => bind({ rowCode: code }, rowSet, code)));
    }
    if (binding.valueCode) {
      const dictionary = dictionaryType(binding.valueSet, binding.valueCode);
      children.push(...select('dataType', '数据类型', [{ value: '', text: '（未选）' }, ...DATA_TYPES], binding.type,
        (type) => run(() => changeType(r, c, binding, type), panel.querySelector('select[name=dataType]'))));
      children.push(el('div', { class: 'fd-hint fd-dictype' }, dictionary
        ? `指标词典中“${indicatorName(binding.valueSet, binding.valueCode)}”的数据类型：${typeText(dictionary)}`
        : '指标词典中此指标没有定数据类型：请在这里选择'));
      children.push(el('div', { class: 'fd-hint' }, '数据类型属于指标：同一指标在本表式各处类型相同。'));
      children.push(valueScopeHint(binding.valueSet, binding.valueCode));
    } else {
      children.push(el('div', { class: 'fd-hint' }, colSet || rowSet ? '先选指标，再选数据类型。' : '子表还没有指标集。'));
    }
    children.push(el('div', { class: 'fd-hint' }, '列指标对本子表的整列生效，行指标对整行生效。'));
  } else {
    const head = model.rows[r].head || model.cols[c].head;
    children.push(el('div', { class: 'fd-hint' },
      merged ? '合并的单元格' : head ? '表头单元格：直接输入文字' : block ? '文字单元格' : '子表之外的文字单元格（如标题、说明）'));
  }
  if (block) {
    children.push(el('h3', {}, `子表 ${block.sid}`));
    const fields = el('div');
    const name = el('input', { type: 'text', name: 'blockName', value: block.name, maxLength: 60 });
    name.addEventListener('change', () => {
      if (name.value.trim()) model.updateBlock(block, { ...block, name: name.value.trim() });
      changed();
    });
    fields.append(el('label', {}, '子表名称'), name);
    const setOptions = [{ value: '', text: '（无）' }, ...sets.map((s) => ({ value: s.code, text: `${s.name}（${s.code}）` }))];
    fields.append(...select('blockType', '子表类型', BLOCK_TYPES, block.type, (type) => updateBlock(block, { type })));
    fields.append(...select('blockColSet', '列指标集（宾栏）', setOptions, block.colSet, (colSet) => updateBlock(block, { colSet })));
    if (block.type === '2')
      fields.append(...select('blockRowSet', '行指标集（主栏）', setOptions, block.rowSet, (rowSet) => updateBlock(block, { rowSet })));
    const fill = el('button', { type: 'button', name: 'fillCols', onclick: () => run(() => fillAxis(block), fill) }, '按顺序填指标');
    fill.title = '把指标集的指标依次填入本子表的数据列（二维表也填数据行）';
    fields.append(el('div', { style: 'margin-top:8px' }, fill));
    children.push(fields);
  }
  panel.replaceChildren(...children);
}

// The allowed values of an indicator (a code set named in the dictionary), asked once per indicator.
const valueScopes = new Map(); // "set:code" -> Promise of the hint's text
function valueScopeHint(set, code) {
  const key = `${set}:${code}`;
  if (!valueScopes.has(key))
    valueScopes.set(key, kit.call('collectRptDesign_findValueScope', { iset_code: set, code }, { quiet: true }).then(
      (reply) => (reply.json?.if_exist_value_area === '1'
        ? `取值范围：代码集“${reply.json.ISET_NAME}”（${reply.json.ISET_CODE}）`
        : '取值范围：不限（可在指标词典中给指标集加附加列 REF_ISET，为指标填代码集的编码）'),
      () => { valueScopes.delete(key); return '取值范围：读取失败'; }));
  const hint = el('div', { class: 'fd-hint fd-scope' }, '取值范围：读取中…');
  valueScopes.get(key).then((text) => { hint.textContent = text; });
  return hint;
}

// An indicator as the panel offers it: name, code and its dictionary type.
function indicatorOption(i) {
  return { value: i.code, text: `${i.name}（${i.code}${i.type ? `，${typeText(i.type)}` : ''}）` };
}

// The type an indicator has in the dictionary ('' when none).
function dictionaryType(set, code) {
  return setIndicators.get(set)?.find((i) => i.code === code)?.type ?? '';
}

// A type is the indicator's: before it reaches the indicator's other cells, or departs from the
// dictionary, the user is told which cells change and confirms.
async function changeType(r, c, binding, type) {
  const others = model.cellsOfIndicator(binding.valueSet, binding.valueCode).filter((p) => p.r !== r || p.c !== c);
  const dictionary = dictionaryType(binding.valueSet, binding.valueCode);
  const name = `“${indicatorName(binding.valueSet, binding.valueCode)}”（${binding.valueCode}）`;
  const words = [];
  if (others.length) {
    const cells = others.slice(0, 8).map((p) => `${columnName(p.c)}${p.r + 1}`).join('、');
    words.push(`数据类型是指标${name}的：本表式中它的另外 ${others.length} 个单元格（${cells}${others.length > 8 ? ' 等' : ''}）也将改为“${typeText(type) || '未选'}”。`);
  }
  if (dictionary && type !== dictionary)
    words.push(`指标词典中${name}的数据类型是“${typeText(dictionary)}”，本表式将按“${typeText(type) || '未选'}”保存它的数据。`);
  if (words.length && !(await kit.confirmAction(`${words.join('')}继续修改？`))) {
    render();
    return null;
  }
  model.bindCell(r, c, { type });
  changed();
  panel.querySelector('select[name=dataType]')?.focus();
  return null;
}

async function updateBlock(block, change) {
  const next = { ...block, ...change };
  if ((block.colSet && next.colSet !== block.colSet) || (block.rowSet && next.rowSet !== block.rowSet))
    if (!(await kit.confirmAction('更换指标集会清除本子表已选的指标，继续？'))) return render();
  model.updateBlock(block, next);
  await Promise.all([next.colSet, next.rowSet].filter(Boolean).map(loadIndicators));
  changed();
}

async function bind(change, set, code) {
  const found = setIndicators.get(set)?.find((i) => i.code === code);
  const before = model.cellBinding(cursor.r, cursor.c);
  model.bindCell(cursor.r, cursor.c, change, (s, k) => infoOf(s, k));
  // A newly placed indicator takes its set's data type until one is chosen here.
  const after = model.cellBinding(cursor.r, cursor.c);
  if (after?.valueCode && !after.type && found?.type) model.bindCell(cursor.r, cursor.c, { type: found.type });
  const name = Object.keys(change)[0];
  changed();
  if (before) panel.querySelector(`select[name=${name}]`)?.focus();
}

function infoOf(set, code) {
  const found = setIndicators.get(set)?.find((i) => i.code === code);
  return found ? { id: found.id, name: found.name } : null;
}

// Fills the data columns (and rows) of a sub-table with its sets' indicators in their order.
function fillAxis(block) {
  const rows = model.blockAreas().find((a) => a.block === block);
  const dataCols = model.cols.flatMap((col, c) => (col.head || c < rows.c0 || c > rows.c1 ? [] : [c]));
  const dataRows = [];
  for (let r = rows.r0; r <= rows.r1; r++) if (!model.rows[r].head) dataRows.push(r);
  if (!dataRows.length || !dataCols.length) return '本子表没有数据单元格';
  if (!block.colSet && !block.rowSet) return '请先选择子表的指标集';
  const cols = setIndicators.get(block.colSet) ?? [];
  const rowList = setIndicators.get(block.rowSet) ?? [];
  dataCols.forEach((c, i) => {
    const ind = cols[i];
    if (!ind) return;
    model.bindCell(dataRows[0], c, { colCode: ind.code }, infoOf);
    if (!model.types.has(`${block.colSet}:${ind.code}`) && ind.type) model.bindCell(dataRows[0], c, { type: ind.type });
  });
  dataRows.forEach((r, i) => {
    const ind = rowList[i];
    if (!ind || !block.rowSet) return;
    model.bindCell(r, dataCols[0], { rowCode: ind.code }, infoOf);
    if (!block.colSet && !model.types.has(`${block.rowSet}:${ind.code}`) && ind.type) model.bindCell(r, dataCols[0], { type: ind.type });
  });
  changed();
  return null;
}

// Indicator sets -----------------------------------------------------------------------------------

async function loadSets() {
  const reply = await kit.call('indicatorSet_findAllIndicatorSet', { field: ['ISET_CODE', 'ISET_NAME'] });
  sets = (reply.value ?? []).map(([code, name]) => ({ code, name }));
}

async function loadIndicators(set) {
  if (!set || setIndicators.has(set)) return;
  const reply = await kit.call('indicator_findIncicatorBySetCode', {
    fields: ['indicator_id', 'code', 'indicator_name', 'logic_type'],
    condition: [['iset_code', '=', set], ['layer', '=', '-1']],
    SortItem: [['seq_num', '']],
    Desc: '0',
    isper: '2',
  });
  const known = new Set(DATA_TYPES.map((t) => t.value));
  setIndicators.set(set, (reply.value ?? []).map(([id, code, name, type]) => ({ id, code, name, type: known.has(type) ? type : '' })));
}

// Loading, saving, publishing ----------------------------------------------------------------------

function showState() {
  info.code.textContent = form?.form_code ?? '';
  info.state.textContent = needsCopy ? '已发布（再次修改时将重新锁定表式）' : dirty ? '有未保存的修改'
    : savedHere ? '设计副本已保存' : '没有修改';
  // A saved note no longer holds once the design changed again.
  if (dirty) kit.clearNear(buttons.save);
}

async function load() {
  if (!/^-?\d+$/.test(formId)) {
    kit.showMessage('没有指定表式：请从报表制度页面选择一张表式后进入设计', 'error', toolbar);
    for (const button of Object.values(buttons)) button.disabled = true;
    return;
  }
  let reply;
  try {
    reply = await kit.call('reportdesign_findReportTableByID', { form_id: formId }, { quiet: true });
  } catch (error) {
    // A published form has no design copy until its design lock is taken, which makes one.
    await kit.call('reportRule_setFormDesign', { form_id: formId });
    reply = await kit.call('reportdesign_findReportTableByID', { form_id: formId });
    kit.showMessage('已锁定此表式进行设计，其他用户在发布或取消设计之前不能修改', 'info');
  }
  form = reply.rows()[0];
  info.name.value = form.form_name ?? '';
  info.organ.value = form.organ_info ?? '';
  info.file.value = form.file_info ?? '';
  document.title = `表式设计 - ${form.form_name ?? ''}`;
  let structure = null;
  if (form.stru_desc && form.stru_desc.trim()) {
    try {
      structure = JSON.parse(form.stru_desc);
    } catch {
      kit.showMessage('此表式的结构描述无法读取，将以空白表格开始设计', 'error', gridWrap);
    }
  }
  model = readStructure(structure) ?? new FormModel();
  const used = new Set(model.blocks.flatMap((b) => [b.colSet, b.rowSet]).filter(Boolean));
  await Promise.all([...used].map(loadIndicators));
  dirty = false;
  showState();
  render();
}

function escapeOnce(text) {
  return JSON.stringify(text).slice(1, -1);
}

// Marks the fields the save needs; answers false when one is empty.
function checkInfo() {
  for (const [input, label] of [[info.name, '表式名称'], [info.organ, '制表机关']])
    if (!input.value.trim()) {
      kit.showMessage(`${label}必须填写`, 'error', input);
      input.focus();
      return false;
    }
  return true;
}

async function save({ quietly = false } = {}) {
  commitEdit();
  if (!form) return '表式没有读取成功，不能保存';
  if (!checkInfo()) return null;
  if (needsCopy) {
    await kit.call('reportRule_setFormDesign', { form_id: formId });
    needsCopy = false;
  }
  const structure = buildStructure(model);
  await kit.withWait(
    kit.call('reportdesign_modifyReportTableByID', {
      form_id: formId,
      form_code: form.form_code,
      TAB_TYPE_CODE: form.tab_type_code,
      FORM_NAME: info.name.value.trim(),
      ORGAN_INFO: info.organ.value.trim(),
      FILE_INFO: info.file.value.trim(),
      // The command undoes one level of JSON escapes in the two structures.
      STRU_DESC: escapeOnce(JSON.stringify(structure)),
      STRU_DESC_BASIC: escapeOnce(JSON.stringify(buildBasicStructure(structure))),
      FORM_LOOK: buildFormPage(model, form.form_code),
      SCRIPT_CALC: form.script_calc ?? '',
      CSS: form.css ?? '',
      SCRIPT_CHK: form.script_chk ?? '',
      CREATOR: form.creator ?? '',
      LAST_MODIFY: String(Date.now()),
    }),
    '正在保存…',
  );
  dirty = false;
  savedHere = true;
  showState();
  if (!quietly) kit.showMessage('表式设计已保存', 'ok', buttons.save);
  return null;
}

let lastProblems = null;

async function publish() {
  commitEdit();
  const problems = model.problems();
  if (problems.length) {
    lastProblems = problems;
    cursor.r = Math.min(problems[0].r, model.rows.length - 1);
    cursor.c = Math.min(problems[0].c, model.cols.length - 1);
    anchor = null;
    render();
    const more = problems.length > 1 ? `（共 ${problems.length} 处）` : '';
    return `不能发布：${columnName(problems[0].c)}${problems[0].r + 1} ${problems[0].text}${more}`;
  }
  lastProblems = null;
  if (!checkInfo()) return null;
  await save({ quietly: true });
  await kit.callLong('reportDesign_replaceReportTableByID', { FORM_ID: formId }, { title: '正在发布表式' });
  needsCopy = true;
  savedHere = false;
  showState();
  render();
  kit.showMessage('表式已发布，可以填报', 'ok', buttons.publish);
  return null;
}

async function undoDesign() {
  if (!(await kit.confirmAction('放弃本次设计，恢复到已发布的表式？未发布的修改都会丢失。'))) return null;
  await kit.call('reportRule_undoFormDesign', { form_id: formId });
  // The lock is released: the published form is shown, and only a next save locks it again.
  const reply = await kit.call('dataEdit_getTabDes', { FORM_ID: formId });
  model = readStructure(reply.json?.tabDes) ?? new FormModel();
  needsCopy = true;
  savedHere = false;
  dirty = false;
  showState();
  render();
  kit.showMessage('已取消设计，表式恢复为已发布的样子', 'ok', buttons.undo);
  return null;
}

// Structure and form page files ---------------------------------------------------------------------

// The file command turns each \" back into a quote: a quote inside a text goes as \u0022, which reads
// back as the same quote.
function structureFileText(structure) {
  return JSON.stringify(structure).replace(/\\[\s\S]/g, (pair) => (pair === '\\"' ? '\\u0022' : pair));
}

async function outputStructureFile() {
  commitEdit();
  if (!form) return '表式没有读取成功，不能导出';
  const reply = await kit.call('reportdesign_outputRDstrufile', {
    form_code: form.form_code,
    stru_desc: structureFileText(buildStructure(model)),
  });
  await kit.deliverFile(String(reply.json?.url ?? ''), buttons.outputStru);
  return null;
}

async function inputStructureFile() {
  const chosen = await kit.openFile({ accept: '.txt,.js,.json', title: '选择表格结构文件' });
  if (!chosen) return null;
  if (!form) { chosen.release(); return null; }
  const reply = await kit.call('reportdesign_inputRDstrufile', { filename: form.form_code, url: chosen.path }, { upload: chosen });
  let read = null;
  try {
    read = readStructure(JSON.parse(String(reply.value ?? '').trim().replace(/;$/, '')));
  } catch {
    read = null;
  }
  if (!read) return `“${chosen.name}”不是表格结构文件，表格没有改变`;
  if (dirty && !(await kit.confirmAction('导入的结构将替换当前表格中未保存的修改，继续？'))) return null;
  model = read;
  const used = new Set(model.blocks.flatMap((b) => [b.colSet, b.rowSet]).filter(Boolean));
  await Promise.all([...used].map(loadIndicators));
  cursor.r = 0;
  cursor.c = 0;
  anchor = null;
  changed();
  kit.showMessage(`已导入“${chosen.name}”的表格结构，保存后生效`, 'ok', buttons.inputStru);
  return null;
}

// The form page brought in is kept beside the design for reference: shown as data, never run.
const formPageView = el('section', { class: 'fd-formpage', hidden: true });
main.append(formPageView);

async function inputFormPage() {
  const chosen = await kit.openFile({ accept: '.htm,.html', title: '选择表样页面' });
  if (!chosen) return null;
  if (!form) { chosen.release(); return null; }
  // The page of the file before no longer stands for what was imported, whatever this one brings.
  formPageView.hidden = true;
  formPageView.replaceChildren();
  const reply = await kit.call('reportdesign_inputRDhtmlfile', { filename: form.form_code, url: chosen.path }, { upload: chosen });
  const name = String(reply.json?.url ?? '').replace(/\\/g, '/').split('/').pop();
  const response = await fetch(`/WEBAPP/temp/tableform/${encodeURIComponent(name)}`, { cache: 'no-store' });
  if (!response.ok) return `表样页面已导入，但无法读取（${response.status}）`;
  formPageView.replaceChildren(el('h3', {}, `导入的表样页面：${chosen.name}`), kit.readFormPage(await response.text()));
  formPageView.hidden = false;
  kit.showMessage(`已导入表样页面“${chosen.name}”`, 'ok', buttons.inputHtml);
  return null;
}

kit.guardLeaving(() => dirty, '表式设计有未保存的修改，离开将丢失这些修改。确定离开？');

await run(async () => {
  await loadSets();
  await load();
}, toolbar);
gridWrap.focus();

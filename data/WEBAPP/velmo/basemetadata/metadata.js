// The indicator dictionary: indicator systems as a tree, their indicator sets, and a set's indicators
// with its extra columns. A set is changed in its working copy, which submission makes live.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {
  replyObject, partRows, treeByLayer, act, button, detailsTable, submitCommand, specialityOptions, dateToMs, msToDate, validity,
} from '/WEBAPP/velmo/reportrule/ruleparts.js';
import { exportIndicators, importIndicators } from '/WEBAPP/velmo/basemetadata/indicatorFiles.js';

const { el } = kit;

// The seven columns every indicator has; any other column of a set is an extra one, kept in OTHERS.
const FIXED = ['indicator_id', 'logic_type', 'seq_num', 'layer', 'code', 'indicator_name', 'indicator_guid'];
const LIST_FIELDS = ['indicator_id', 'seq_num', 'layer', 'code', 'indicator_name', 'indicator_guid', 'logic_type', 'others'];
// The extra column whose value names the code set an indicator's values are taken from.
const VALUE_RANGE_COLUMN = 'REF_ISET';
// The extra columns that give an indicator its data type.
const TYPE_COLUMNS = [
  { typeName: 'C', width: '3', orders: '4', fields: 'DATA_TYPE', name: '数据类型', dot: '0' },
  { typeName: 'N', width: '4', orders: '5', fields: 'LENGTH', name: '长度', dot: '0' },
  { typeName: 'N', width: '4', orders: '6', fields: 'SCALE', name: '小数位', dot: '0' },
];

const main = kit.initPage({ title: '指标词典' });
const toolbar = el('div', { class: 'rule-toolbar', style: { marginBottom: '8px' } });
const treeBox = el('div', { class: 'rule-tree', 'aria-label': '指标体系' });
const side = el('div', { class: 'rule-side' });
main.append(toolbar, el('div', { class: 'rule-layout' }, treeBox, side));

let selected = null;
let speciality = '';
// The codes of the sets the tree shows: a search finds only those.
let shownSets = new Set();

// Wide enough for its whole hint and the search field's clear button.
const searchBox = el('input', { type: 'search', class: 'kit-input', placeholder: '指标集或指标的编码、名称', 'aria-label': '查找内容', style: { width: '15em' } });
searchBox.addEventListener('keydown', (e) => { if (e.key === 'Enter') search(e.currentTarget); });
toolbar.append(
  button('新建指标体系', () => createSystem(null), { primary: true }),
  button('刷新', () => tree.reload()),
  searchBox,
  button('查找', (e) => search(e.currentTarget)),
);

const tree = new kit.TreeView(treeBox, { load: loadTree, onSelect: (node) => showNode(node) });

specialityOptions().then((options) => { speciality = options.length ? options[0].value : ''; });

// Systems in tree order (pre-order with layers), each with its sets: the editing tree, which holds
// only what the user's role may change (a speciality manager everything of the speciality).
async function loadTree() {
  const all = replyObject(await kit.call('indicatorSys_findIndicatorTreeForUpdate', { ISCURSPEC: '0', if_all: '1' }));
  const systems = partRows(all.indSys);
  const sets = new Map(partRows(all.indCollect).map((s) => [s.iset_code, s]));
  const relations = partRows(all.indRelation);
  shownSets = new Set(relations.filter((r) => sets.has(r.iset_code)).map((r) => r.iset_code));
  const roots = treeByLayer(systems, (system) => {
    const node = { id: `sys-${system.isys_code}`, text: `${system.isys_name}（${system.isys_code}）`, children: [], data: { kind: 'system', system } };
    for (const relation of relations.filter((r) => r.isys_code === system.isys_code)) {
      const set = sets.get(relation.iset_code);
      if (!set) continue;
      node.children.push({ id: `set-${set.iset_code}`, text: `${set.iset_name}（${set.iset_code}）`, children: [], data: { kind: 'set', set, system } });
    }
    return node;
  });
  if (selected) setTimeout(() => { if (!tree.select(selected)) showNode(null); }, 0);
  else showNode(null);
  return roots;
}

// Each showing counts: a set's side is filled after its reads, and only the latest showing may fill it.
let showing = 0;

function showNode(node) {
  showing += 1;
  selected = node ? node.id : null;
  side.replaceChildren();
  if (!node) {
    side.append(el('p', { class: 'rule-hint' }, '在左侧选择指标体系或指标集；“新建指标体系”建立最上层的体系。'));
    return;
  }
  if (node.data.kind === 'system') showSystem(node.data.system);
  else showSet(node.data.set, node.data.system);
}

function showSystem(system) {
  side.append(
    el('h2', null, `指标体系：${system.isys_name}`),
    detailsTable([
      ['体系编码', system.isys_code], ['体系名称', system.isys_name], ['版本', system.isys_vsn],
      ['有效期', validity(system.begin_date, system.end_date)], ['公用', system.if_public === '1' ? '是' : '否'],
    ]),
    el('div', { class: 'rule-toolbar' },
      button('新建指标集', () => createSet(system), { primary: true }),
      button('新建下级体系', () => createSystem(system)),
      button('修改体系', () => modifySystem(system)),
      button('删除体系', (e) => removeSystem(system, e.currentTarget), { danger: true })),
  );
}

const DATE_FIELDS = [
  { name: 'BEGIN_DATE', label: '起始日期', type: 'date', required: true },
  {
    name: 'END_DATE', label: '终止日期', type: 'date', required: true,
    check: (v, all) => (all.BEGIN_DATE && v < all.BEGIN_DATE ? '终止日期不能早于起始日期' : null),
  },
];
const SYSTEM_WORDS = [['编码', 'ISYS_CODE'], ['名称', 'ISYS_NAME'], ['起始时间', 'BEGIN_DATE'], ['结束时间', 'END_DATE']];
const SET_WORDS = [['编码', 'ISET_CODE'], ['名称', 'ISET_NAME'], ['起始时间', 'BEGIN_DATE'], ['结束时间', 'END_DATE']];

function systemFields(withCode) {
  return [
    { name: 'ISYS_CODE', label: '体系编码', type: 'code', required: true, maxLength: 20, disabled: !withCode },
    { name: 'ISYS_NAME', label: '体系名称', type: 'text', required: true, maxLength: 60 },
    { name: 'ISYS_VSN', label: '版本', type: 'text', maxLength: 20 },
    ...DATE_FIELDS,
    { name: 'if_public', label: '公用体系', type: 'checkbox' },
  ];
}

async function createSystem(parent) {
  const submit = submitCommand('indicatorSys_createIndicatorSys', (v) => ({
    ISYS_CODE: v.ISYS_CODE, ISYS_NAME: v.ISYS_NAME, ISYS_VSN: v.ISYS_VSN || '',
    BEGIN_DATE: dateToMs(v.BEGIN_DATE), END_DATE: dateToMs(v.END_DATE),
    p_isys_code: parent ? parent.isys_code : '', spe_code: speciality, if_public: v.if_public,
  }), SYSTEM_WORDS);
  const done = await kit.openFormDialog(parent ? `在“${parent.isys_name}”下新建指标体系` : '新建指标体系', systemFields(true), {
    BEGIN_DATE: parent ? msToDate(parent.begin_date) : '2000-01-01',
    END_DATE: parent ? msToDate(parent.end_date) : '2099-12-31',
    if_public: '0',
  }, { submit });
  if (!done) return;
  kit.showMessage('指标体系已建立', 'ok');
  await tree.reload();
}

async function modifySystem(system) {
  const submit = submitCommand('indicatorSys_modifyIndicatorSys', (v) => ({
    ISYS_CODE: system.isys_code, isys_name: v.ISYS_NAME, isys_vsn: v.ISYS_VSN || '',
    begin_date: dateToMs(v.BEGIN_DATE), end_date: dateToMs(v.END_DATE), if_public: v.if_public,
  }), SYSTEM_WORDS);
  const done = await kit.openFormDialog('修改指标体系', systemFields(false), {
    ISYS_CODE: system.isys_code, ISYS_NAME: system.isys_name, ISYS_VSN: system.isys_vsn,
    BEGIN_DATE: msToDate(system.begin_date), END_DATE: msToDate(system.end_date), if_public: system.if_public === '1' ? '1' : '0',
  }, { submit });
  if (done) { kit.showMessage('指标体系已修改', 'ok'); await tree.reload(); }
}

async function removeSystem(system, near) {
  if (!(await kit.confirmAction(`删除指标体系“${system.isys_name}”？含下级体系或指标集的体系不能删除。`))) return;
  if (await act('indicatorSys_remove', { isys_code: system.isys_code }, near)) { selected = null; await tree.reload(); }
}

function setFields() {
  return [
    { name: 'ISET_CODE', label: '指标集编码', type: 'code', required: true, maxLength: 20 },
    { name: 'ISET_NAME', label: '指标集名称', type: 'text', required: true, maxLength: 60 },
    { name: 'ISET_VSN', label: '版本', type: 'text', maxLength: 20 },
    ...DATE_FIELDS,
  ];
}

async function createSet(system) {
  let code = '';
  const submit = submitCommand('indicatorSet_createIndicatorSetBase', (v) => (code = v.ISET_CODE, {
    ISET_CODE: v.ISET_CODE, ISET_NAME: v.ISET_NAME, ISET_VSN: v.ISET_VSN || '',
    BEGIN_DATE: dateToMs(v.BEGIN_DATE), END_DATE: dateToMs(v.END_DATE), P_ISYS_CODE: system.isys_code, spe_code: speciality,
  }), SET_WORDS);
  const done = await kit.openFormDialog(`在“${system.isys_name}”下新建指标集`, setFields(), {
    BEGIN_DATE: msToDate(system.begin_date), END_DATE: msToDate(system.end_date),
  }, { submit });
  if (!done) return;
  kit.showMessage('指标集已建立', 'ok');
  selected = `set-${code}`;
  await tree.reload();
}

// ---- One indicator set: its state, its indicators, its columns. ----

async function showSet(set, system) {
  const mark = showing;
  let state = { is_modifed: '0', is_me: '0' };
  try {
    const reply = await kit.call('indicatorSet_findSetModifyState', { iset_code: set.iset_code });
    if (reply.value && typeof reply.value === 'object') state = reply.value;
  } catch (error) { kit.showError(error); }
  const mine = state.is_modifed === '1' && state.is_me === '1';
  const others = state.is_modifed === '1' && state.is_me !== '1';
  const columns = await readColumns(set.iset_code, mine);
  if (mark !== showing) return;
  const extras = columns.filter((c) => !FIXED.includes(String(c.fields).toLowerCase()));
  shownColumns = columns;
  shownSetCode = set.iset_code;
  const stateText = mine ? '正在修改（尚未提交，其他人看不到这些修改）'
    : others ? `${state.modify_user_name || '其他用户'}正在修改，暂不能修改` : '已提交';
  const bar = el('div', { class: 'rule-toolbar' },
    button('添加指标', () => editIndicator(set, extras, null), { primary: true }),
    button('修改指标', (e) => { const row = pickedIndicator(e.currentTarget); if (row) editIndicator(set, extras, row); }),
    button('删除指标', (e) => removeIndicator(set, e.currentTarget)),
    button('清空指标', (e) => removeAllIndicators(set, e.currentTarget)),
    button('添加附加列', (e) => addColumn(set, columns, extras, e.currentTarget)),
    extras.length ? button('删除附加列', (e) => removeColumn(set, columns, extras, e.currentTarget)) : null,
    missingTypeColumns(extras).length
      ? button('添加数据类型列', (e) => addTypeColumns(set, columns, extras, e.currentTarget)) : null,
    button('修改指标集', () => modifySet(set, system)),
    button('从文件导入指标', async (e) => { if (await importIndicators(set, extras, e.currentTarget)) await refreshSet(set); }),
  );
  const bar2 = el('div', { class: 'rule-toolbar' },
    button('提交修改', (e) => submitSet(set, e.currentTarget), { primary: mine }),
    button('比较修改', (e) => compareSet(set, e.currentTarget)),
    button('取消修改', (e) => cancelSet(set, e.currentTarget)),
    button('复制指标集', (e) => copySet(set, system, e.currentTarget)),
    button('导出到文件', (e) => exportIndicators(set, e.currentTarget, { pending: mine })),
    button('删除指标集', (e) => removeSet(set, e.currentTarget), { danger: true }),
  );
  for (const b of bar2.querySelectorAll('button')) {
    if (['提交修改', '比较修改', '取消修改'].includes(b.textContent)) b.disabled = !mine;
  }
  if (others) for (const b of bar.querySelectorAll('button')) b.disabled = true;
  const tableBox = el('div', { class: 'indicator-table' });
  side.append(
    el('h2', null, `指标集：${set.iset_name}`),
    detailsTable([
      ['指标集编码', set.iset_code], ['指标集名称', set.iset_name], ['版本', set.iset_vsn],
      ['有效期', validity(set.begin_date, set.end_date)], ['所属体系', system.isys_name],
      ['状态', stateText], ['附加列', extras.map((c) => c.name || c.fields).join('、') || '（无）'],
    ]),
    bar, bar2, tableBox,
  );
  indicatorTable = new kit.DataTable(tableBox, {
    columns: [
      { key: 'seq_num', title: '顺序号' }, { key: 'code', title: '指标编码' }, { key: 'indicator_name', title: '指标名称' },
      { key: 'layer', title: '层次' }, { key: 'indicator_guid', title: '统一编码' }, { key: 'logic_type', title: '数据类型', format: logicTypeText },
      // The type class column says again what 数据类型 says in words.
      ...extras.flatMap((c, i) => (String(c.fields).toUpperCase() === 'DATA_TYPE' ? [] : [{ key: `extra${i}`, title: c.name || c.fields }])),
    ],
    selectable: 'single',
    rowKey: 'indicator_id',
    load: async () => ({ rows: await readIndicators(set.iset_code, mine, extras.length) }),
    onOpen: (row) => editIndicator(set, extras, row),
  });
}

let indicatorTable = null;
// The columns of the set shown, as its structure description holds them.
let shownColumns = [];
let shownSetCode = '';

function pickedIndicator(near) {
  const rows = indicatorTable ? indicatorTable.getSelected() : [];
  if (!rows.length) { kit.showMessage('请先在表中选择一个指标', 'error', near); return null; }
  return rows[0];
}

// A set's columns (its structure description), from the working copy when there is one.
async function readColumns(code, working) {
  try {
    const reply = await kit.call(working ? 'indicatorSet_findIndStruDesc2' : 'indicatorSet_getIndStruDesc', { iset_code: code });
    return Array.isArray(reply.value) ? reply.value : [];
  } catch (error) {
    kit.showError(error);
    return [];
  }
}

// The indicators, OTHERS spread into one value per extra column.
async function readIndicators(code, working, extraCount) {
  const reply = await kit.call(working ? 'indicator_findIndicator2' : 'indicator_findIndicator', {
    fields: LIST_FIELDS,
    condition: [['iset_code', '=', code], ['layer', '=', '-1']],
    SortItem: [['seq_num', '']],
    Desc: '0',
    isper: '2',
  });
  const values = Array.isArray(reply.value) ? reply.value : [];
  return values.map((cells) => {
    const row = {};
    LIST_FIELDS.slice(0, 7).forEach((name, i) => { row[name] = cells[i] == null ? '' : String(cells[i]); });
    for (let i = 0; i < extraCount; i++) row[`extra${i}`] = cells[7 + i] == null ? '' : String(cells[7 + i]);
    return row;
  });
}

// The data types an indicator can have, by the codes the program stores them under.
const LOGIC_TYPES = [
  { value: 'CCHAR', text: '文本', dataType: 'C', length: '50' },
  { value: 'NINT', text: '整数', dataType: 'N', length: '18' },
  { value: 'NFLOAT', text: '数值', dataType: 'N', length: '18' },
];

function logicTypeText(code) {
  const type = LOGIC_TYPES.find((t) => t.value === code);
  return type ? type.text : code || '';
}

// Where the three type columns stand among the extra columns (-1 when the set lacks one).
function typeColumnsAt(extras) {
  const at = (name) => extras.findIndex((c) => String(c.fields).toUpperCase() === name);
  return { type: at('DATA_TYPE'), length: at('LENGTH'), scale: at('SCALE') };
}

const isTypeColumn = (column) => ['DATA_TYPE', 'LENGTH', 'SCALE'].includes(String(column.fields).toUpperCase());

// OTHERS as the program keeps it: one JSON string per extra column, joined by commas. The type columns
// take the chosen data type: class, length and decimal places (none for text, "" for whole numbers).
function othersText(values, extras) {
  const at = typeColumnsAt(extras);
  const type = LOGIC_TYPES.find((t) => t.value === values.logicType);
  return extras.map((c, i) => {
    let value = values[`extra${i}`] ?? '';
    if (i === at.type) value = type ? type.dataType : '';
    else if (i === at.length) value = type ? String(values.length || type.length) : '';
    else if (i === at.scale) value = type && type.value === 'NFLOAT' ? String(values.scale) : '';
    return JSON.stringify(String(value));
  }).join(',');
}

// The indicator file holds one indicator a line, its values between TABs: neither can be in a value.
const noTabOrLineEnd = (v) => (/[\t\r\n]/.test(String(v ?? '')) ? '不能含制表符或换行符' : null);

function indicatorFields(extras) {
  return [
    { name: 'code', label: '指标编码', type: 'code', required: true, maxLength: 20, check: noTabOrLineEnd },
    { name: 'INDICATOR_NAME', label: '指标名称', type: 'text', required: true, maxLength: 80, keepIndent: true, check: noTabOrLineEnd,
      hint: '名称前的空格（如“　　其中：”）即缩进，表式和汇总表照此显示' },
    { name: 'seq_num', label: '顺序号', type: 'int', required: true, min: 1 },
    { name: 'LAYER', label: '层次', type: 'int', required: true, min: 1, max: 9 },
    { name: 'indicator_guid', label: '统一编码', type: 'text', maxLength: 40, check: noTabOrLineEnd, hint: '不填时取指标编码（数字开头的前加 B），与其他指标重复时加序号' },
    {
      name: 'logicType', label: '数据类型', type: 'select',
      options: [{ value: '', text: '（未定）' }, ...LOGIC_TYPES.map((t) => ({ value: t.value, text: t.text }))],
      hint: '文本、整数或数值（带小数）；表式设计和数据录入按它保存数据',
    },
    {
      name: 'length', label: '长度', type: 'int', min: 1, max: 50, hint: '不填时文本 50 位，整数、数值 18 位',
      check: (v, all) => (all.logicType && all.logicType !== 'CCHAR' && Number(v) > 18 ? '整数、数值的长度不能大于 18' : null),
    },
    {
      name: 'scale', label: '小数位', type: 'int', min: 0, max: 6, hint: '只有数值有小数位（1 到 6 位）',
      check: (v, all) => {
        if (all.logicType === 'NFLOAT') return Number(v) >= 1 ? null : '数值须有 1 到 6 位小数';
        return v !== '' && Number(v) !== 0 ? '只有数值有小数位：文本、整数不填小数位' : null;
      },
    },
    ...extras.flatMap((c, i) => (isTypeColumn(c) ? [] : [extraField(c, i)])),
  ];
}

function extraField(column, index) {
  const name = `extra${index}`;
  const label = column.name || column.fields;
  // Commas would split the value in OTHERS.
  const noComma = (v) => (v.includes(',') ? '不能含有逗号' : noTabOrLineEnd(v));
  const hint = String(column.fields).toUpperCase() === VALUE_RANGE_COLUMN
    ? '取值范围：代码集（指标集）的编码，数据录入只接受该集的指标编码；不填则不限' : undefined;
  return { name, label, type: 'text', maxLength: Number(column.width) || 80, check: noComma, hint };
}

const INDICATOR_WORDS = [['编码', 'code'], ['名称', 'INDICATOR_NAME'], ['顺序号', 'seq_num'], ['层', 'LAYER'], ['长度', 'length'], ['小数位', 'scale'], ['数据类型', 'logicType']];

async function editIndicator(set, extras, row) {
  const count = indicatorTable ? indicatorTable.getRows().length : 0;
  const at = typeColumnsAt(extras);
  const known = row && LOGIC_TYPES.some((t) => t.value === row.logic_type) ? row.logic_type : '';
  const start = row
    ? {
      code: row.code, INDICATOR_NAME: row.indicator_name, seq_num: row.seq_num, LAYER: row.layer, indicator_guid: row.indicator_guid,
      logicType: known,
      length: at.length >= 0 && known ? row[`extra${at.length}`] : '',
      scale: known === 'NFLOAT' && at.scale >= 0 ? row[`extra${at.scale}`] : '',
      ...Object.fromEntries(extras.map((c, i) => [`extra${i}`, row[`extra${i}`]])),
    }
    : { seq_num: String(count + 1), LAYER: '1', logicType: '', length: '', scale: '', ...Object.fromEntries(extras.map((c, i) => [`extra${i}`, ''])) };
  // A set without the type columns gets them with its first typed indicator.
  let columnsAdded = at.type >= 0 && at.length >= 0 && at.scale >= 0;
  let typed = extras;
  const send = async (values) => {
    if (values.logicType && !columnsAdded) {
      await kit.call('indicatorSet_modifyISetStruDesc', typeColumnsChange(shownColumns, extras));
      columnsAdded = true;
      typed = [...extras, ...missingTypeColumns(extras)];
    }
    const others = othersText(values, typed);
    return row
      ? kit.call('indicator_modifyIndicator', {
        OLD_ISET_CODE: set.iset_code, OLD_INDICATOR_ID: String(row.indicator_id), ISET_CODE: set.iset_code,
        INDICATOR_ID: String(row.indicator_id), OTHERS: others, CODE: values.code, INDICATOR_NAME: values.INDICATOR_NAME,
        seq_num: String(values.seq_num), layer: String(values.LAYER), indicator_guid: values.indicator_guid || '',
      })
      : kit.call('indicator_createIndicator', {
        iset_code: set.iset_code, INDICATOR_ID: '', OTHERS: others, code: values.code, INDICATOR_NAME: values.INDICATOR_NAME,
        seq_num: String(values.seq_num), LAYER: String(values.LAYER), indicator_guid: values.indicator_guid || '',
      });
  };
  const submit = submitCommand('', () => null, INDICATOR_WORDS, send);
  const done = await kit.openFormDialog(row ? `修改指标“${row.indicator_name}”` : `在“${set.iset_name}”中添加指标`, indicatorFields(extras), start, { submit });
  if (!done) return;
  kit.showMessage(row ? '指标已修改' : '指标已添加', 'ok');
  await refreshSet(set);
}

async function refreshSet(set) {
  const node = tree.find(`set-${set.iset_code}`);
  if (node) showNode(node);
}

async function removeIndicator(set, near) {
  const row = pickedIndicator(near);
  if (!row) return;
  if (!(await kit.confirmAction(`删除指标“${row.indicator_name}”（${row.code}）及其下级指标？`))) return;
  if (await act('indicator_removeIndicator', { ISET_CODE: set.iset_code, INDICATOR_ID: String(row.indicator_id), include_lower: '1' }, near)) await refreshSet(set);
}

async function addColumn(set, columns, extras, near) {
  const done = await kit.openFormDialog('添加附加列', [
    { name: 'fields', label: '列名', type: 'text', required: true, maxLength: 30,
      hint: `字母开头，可含数字和下划线；名为 ${VALUE_RANGE_COLUMN} 的列给指标定取值范围（填代码集的编码）`,
      check: (v) => (!/^[A-Za-z][A-Za-z0-9_]*$/.test(v) ? '列名须以字母开头，只能含字母、数字和下划线'
        : [...FIXED, ...extras.map((c) => String(c.fields).toLowerCase())].includes(v.toLowerCase()) ? '已有此列' : null) },
    { name: 'name', label: '显示名称', type: 'text', required: true, maxLength: 30 },
    { name: 'typeName', label: '类别', type: 'select', options: [{ value: 'C', text: '字符' }, { value: 'N', text: '数值' }] },
    { name: 'width', label: '宽度', type: 'int', required: true, min: 1, max: 200 },
  ], { typeName: 'C', width: '20' });
  if (!done) return;
  const column = { typeName: done.typeName, width: String(done.width), orders: String(columns.length + 1), fields: done.fields, name: done.name, dot: '0' };
  const params = { iset_code: set.iset_code, stru_desc: JSON.stringify([...columns, column]), columnOrder: String(extras.length) };
  if (await act('baseMetadata_createCol', params, near, `已添加附加列“${done.name}”`)) await refreshSet(set);
}

// The type columns a set lacks.
function missingTypeColumns(extras) {
  const have = new Set(extras.map((c) => String(c.fields).toUpperCase()));
  return TYPE_COLUMNS.filter((c) => !have.has(c.fields));
}

// The three columns that give indicators a data type (those missing), added after the extra columns.
function typeColumnsChange(columns, extras) {
  return {
    iset_code: shownSetCode,
    stru_desc: [...columns, ...missingTypeColumns(extras).map((c, i) => ({ ...c, orders: String(columns.length + i + 1) }))],
    changedcolumn: { deleted: [], newdesc: missingTypeColumns(extras).map((c, i) => extras.length + i + 1) },
  };
}

async function addTypeColumns(set, columns, extras, near) {
  if (await act('indicatorSet_modifyISetStruDesc', typeColumnsChange(columns, extras), near, '已添加数据类型、长度、小数位三列')) await refreshSet(set);
}

async function modifySet(set, system) {
  const submit = submitCommand('indicatorSet_modifyIndicatorSet', (v) => ({
    old_iset_code: set.iset_code, iset_code: v.ISET_CODE, iset_name: v.ISET_NAME, iset_cls_code: '',
    begin_date: dateToMs(v.BEGIN_DATE), end_date: dateToMs(v.END_DATE), p_isys_code: system.isys_code, ISET_VSN: v.ISET_VSN || '',
  }), SET_WORDS);
  const done = await kit.openFormDialog('修改指标集', setFields(), {
    ISET_CODE: set.iset_code, ISET_NAME: set.iset_name, ISET_VSN: set.iset_vsn,
    BEGIN_DATE: msToDate(set.begin_date), END_DATE: msToDate(set.end_date),
  }, { submit });
  if (!done) return;
  kit.showMessage('指标集已修改（提交后生效）', 'ok');
  await tree.reload();
}

// Submission makes the working copy live and sends the forms that use the set back to design.
async function submitSet(set, near) {
  let forms = [];
  try {
    forms = (await kit.call('indicatorSet_findRelativeRptForm', { iset_code: set.iset_code, field: ['form_id', 'form_code', 'form_name'] })).rows();
  } catch (error) { kit.showError(error, near); return; }
  const text = forms.length
    ? `提交指标集“${set.iset_name}”的修改？以下表式须重新设计并发布：${forms.map((f) => `${f.form_code} ${f.form_name || ''}`).join('、')}`
    : `提交指标集“${set.iset_name}”的修改？`;
  if (!(await kit.confirmAction(text))) return;
  const reply = await act('indicatorSet_submitModify', { iset_code: set.iset_code, form_id: forms.map((f) => [String(f.form_id)]) }, near);
  if (reply) await tree.reload();
}

async function cancelSet(set, near) {
  if (!(await kit.confirmAction(`放弃指标集“${set.iset_name}”尚未提交的全部修改？`))) return;
  if (await act('indicatorSet_cancelModify', { iset_code: set.iset_code }, near)) await tree.reload();
}

async function copySet(set, system, near) {
  if (await act('indicatorSet_copyIndicatorSet', { ISET_CODE: set.iset_code, P_ISYS_CODE: system.isys_code }, near)) await tree.reload();
}

async function removeSet(set, near) {
  if (!(await kit.confirmAction(`删除指标集“${set.iset_name}”及其全部指标？`))) return;
  if (await act('indicatorSet_removeSet', { iset_code: set.iset_code }, near)) { selected = null; await tree.reload(); }
}

// The working copy against the live set: the indicators only one side has (changed ones on both).
async function compareSet(set, near) {
  if (!(await act('indicatorSet_compareSet', { source_iset_code: set.iset_code, target_iset_code: set.iset_code }, near, '比较完成'))) return;
  const query = { fields: ['indicator_id', 'flag'], condition: [['iset_code', '=', set.iset_code]] };
  const [live, working, before, after] = await Promise.all([
    readIndicators(set.iset_code, false, 0), readIndicators(set.iset_code, true, 0),
    kit.call('indicatorSet_findOriginalSetInfo', { fields: ['indicator_id', 'flag'] }),
    kit.call('indicatorSet_findModifiedSetInfo', query),
  ]);
  const name = (rows, id) => { const r = rows.find((x) => String(x.indicator_id) === String(id)); return r ? `${r.code} ${r.indicator_name}` : `#${id}`; };
  const list = (reply, rows) => el('table', null, (Array.isArray(reply.value) ? reply.value : []).map((cells) => el('tr', { class: 'differs' }, el('td', null, name(rows, cells[0])))));
  await kit.openDialog({
    title: `指标集“${set.iset_name}”的修改`,
    content: el('div', { class: 'compare-sides' },
      el('div', null, el('h3', null, '修改前（已删除或已改动）'), list(before, live)),
      el('div', null, el('h3', null, '修改后（新增或改动后）'), list(after, working))),
    buttons: [{ text: '返回', value: 'close', primary: true }],
  });
}

// Sets and live indicators whose code or name holds the text, across the systems the user may see;
// a result opens its set.
async function search(near) {
  const text = searchBox.value.trim();
  if (!text) { kit.showMessage('请输入要查找的编码或名称', 'error', near); return; }
  let sets;
  let indicators;
  try {
    [sets, indicators] = await kit.withWait(Promise.all([
      kit.call('indicatorSet_searchIndicatorSet', { SEARCHEDTEXT: text, ISCURSPEC: '0' }, { quiet: true }),
      kit.call('indicator_searchIndicator', {
        fields: ['iset_code', 'iset_name', 'code', 'indicator_name'],
        condition: [['isCurSpec', '=', '0'], ['text', 'like', text]],
      }, { quiet: true }),
    ]), '正在查找…');
  } catch (error) { kit.showError(error, near); return; }
  const setRows = partRows(replyObject(sets).indCollect).filter((r) => shownSets.has(r.iset_code));
  const indicatorRows = indicators.rows().map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k.toLowerCase(), v])))
    .filter((r) => shownSets.has(r.iset_code));
  showing += 1;
  selected = null;
  const open = (code) => { if (!tree.select(`set-${code}`)) kit.showMessage('该指标集不在左侧的体系中', 'error', near); };
  const list = (rows, cells) => (rows.length
    ? el('table', { class: 'kit-table search-results' }, el('tbody', null, rows.map((r) => {
      const row = el('tr', { tabindex: '0', title: '打开所在指标集' }, cells(r).map((c) => el('td', null, c == null ? '' : String(c))));
      row.addEventListener('click', () => open(r.iset_code));
      row.addEventListener('keydown', (e) => { if (e.key === 'Enter') open(r.iset_code); });
      return row;
    })))
    : el('p', { class: 'rule-hint' }, '（没有）'));
  side.replaceChildren(
    el('h2', null, `查找“${text}”`),
    el('h3', null, `指标集（${setRows.length}）`),
    list(setRows, (r) => [r.iset_code, r.iset_name, r.iset_vsn]),
    el('h3', null, `指标（${indicatorRows.length}）`),
    list(indicatorRows, (r) => [r.code, r.indicator_name, `${r.iset_name}（${r.iset_code}）`]),
  );
}

async function removeAllIndicators(set, near) {
  if (!(await kit.confirmAction(`删除指标集“${set.iset_name}”的全部指标？（在修改副本中，提交后生效）`, { danger: true }))) return;
  if (await act('indicator_removeAllIndicator', { ISET_CODE: set.iset_code }, near, '已清空该指标集的指标')) await refreshSet(set);
}

// One extra column out of the set: its description and its value in every indicator.
async function removeColumn(set, columns, extras, near) {
  const done = await kit.openFormDialog('删除附加列', [
    { name: 'column', label: '附加列', type: 'select', required: true, options: extras.map((c, i) => ({ value: String(i), text: c.name || c.fields })) },
  ], { column: String(extras.length - 1) });
  if (!done) return;
  const gone = extras[Number(done.column)];
  if (!(await kit.confirmAction(`删除附加列“${gone.name || gone.fields}”及各指标在该列的值？`, { danger: true }))) return;
  const kept = columns.filter((c) => c !== gone).map((c, i) => ({ ...c, orders: String(i + 1) }));
  const params = { iset_code: set.iset_code, stru_desc: JSON.stringify(kept), columnOrder: done.column };
  if (await act('baseMetadata_removeCol', params, near, `已删除附加列“${gone.name || gone.fields}”`)) await refreshSet(set);
}

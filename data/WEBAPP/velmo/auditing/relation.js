// Check relations: the checks of each form, their data sources and formulas. Saving a check's
// formulas compiles them; a formula the compiler refuses shows the compiler's words beside it.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {
  replyObject, partRows, treeByLayer, act, button, detailsTable, submitCommand, checkPeriodCode,
} from '/WEBAPP/velmo/reportrule/ruleparts.js';

const { el } = kit;

const main = kit.initPage({ title: '审核关系' });
const treeBox = el('div', { class: 'rule-tree', 'aria-label': '表式' });
const side = el('div', { class: 'rule-side' });
main.append(el('div', { class: 'rule-layout' }, treeBox, side));

let forms = [];
let checkTable = null;

const tree = new kit.TreeView(treeBox, { load: loadTree, onSelect: (node) => showNode(node), expandDepth: 3 });

// Rules with their forms; the checks belong to the forms.
async function loadTree() {
  const all = replyObject(await kit.call('reportRule_findRuleAndForm', { if_all: '1' }));
  const rules = partRows(all.re_rule);
  const links = partRows(all.rl_form_rule);
  forms = partRows(all.re_form);
  const byId = new Map(forms.map((f) => [String(f.form_id), f]));
  const roots = treeByLayer(rules, (rule) => {
    const node = { id: `rule-${rule.rule_id}`, text: rule.rule_name, children: [], data: { kind: 'rule', rule } };
    for (const link of links.filter((l) => String(l.rule_id) === String(rule.rule_id))) {
      const form = byId.get(String(link.form_id));
      if (form) node.children.push({ id: `form-${rule.rule_id}-${form.form_id}`, text: `${form.form_code} ${form.form_name}`, children: [], data: { kind: 'form', form } });
    }
    return node;
  });
  showNode(null);
  return roots;
}

function showNode(node) {
  side.replaceChildren();
  if (!node || node.data.kind !== 'form') {
    side.append(el('p', { class: 'rule-hint' }, '在左侧选择一张表式，查看和编写它的审核关系。'));
    return;
  }
  showForm(node.data.form);
}

function showForm(form) {
  const tableBox = el('div');
  const editor = el('div', { class: 'check-editor' });
  side.append(
    el('h2', null, `表式 ${form.form_code} ${form.form_name} 的审核关系`),
    el('div', { class: 'rule-toolbar' },
      button('新建审核关系', () => createCheck(form), { primary: true }),
      button('修改', (e) => withPicked((c) => modifyCheck(form, c), e.currentTarget)),
      button('复制', (e) => withPicked((c) => copyCheck(form, c), e.currentTarget)),
      button('启用', (e) => withPicked((c) => setSuspended(form, c, false, e.currentTarget), e.currentTarget)),
      button('停用', (e) => withPicked((c) => setSuspended(form, c, true, e.currentTarget), e.currentTarget)),
      button('删除', (e) => withPicked((c) => removeCheck(form, c, e.currentTarget), e.currentTarget), { danger: true })),
    tableBox, editor,
  );
  checkTable = new kit.DataTable(tableBox, {
    columns: [
      { key: 'check_code', title: '编号' }, { key: 'check_name', title: '名称' },
      { key: 'begin_date', title: '起始报告期' }, { key: 'end_date', title: '终止报告期' },
      { key: 'suspend_flag', title: '状态', format: (v) => (String(v) === '2' ? '停用' : '启用') },
    ],
    selectable: 'single',
    rowKey: 'check_code',
    load: async () => ({ rows: await kit.callRows('check_findByFormId', { form_id: [[String(form.form_id)]], if_all: '1' }) }),
    onSelect: (rows) => { if (rows.length) openFormulas(form, rows[0], editor); },
    onOpen: (row) => openFormulas(form, row, editor),
  });
}

function withPicked(fn, near) {
  const rows = checkTable ? checkTable.getSelected() : [];
  if (!rows.length) { kit.showMessage('请先在表中选择一个审核关系', 'error', near); return; }
  fn(rows[0]);
}

function checkFields(form, withCode) {
  return [
    { name: 'CHECK_CODE', label: '审核关系编号', type: 'code', required: true, maxLength: 20, disabled: !withCode },
    { name: 'CHECK_NAME', label: '名称', type: 'text', required: true, maxLength: 60 },
    { name: 'BEGIN_DATE', label: '起始报告期', type: 'text', required: true, check: (v) => checkPeriodCode(v, form.rpt_period) },
    {
      name: 'END_DATE', label: '终止报告期', type: 'text', required: true,
      check: (v, all) => checkPeriodCode(v, form.rpt_period) || (all.BEGIN_DATE && v < all.BEGIN_DATE ? '终止报告期不能早于起始报告期' : null),
    },
  ];
}

const CHECK_WORDS = [['编号', 'CHECK_CODE'], ['名称', 'CHECK_NAME'], ['参数', 'BEGIN_DATE']];

async function createCheck(form) {
  const submit = submitCommand('check_createBase', (v) => ({
    FORM_CODE: form.form_code, CHECK_CODE: v.CHECK_CODE, CHECK_NAME: v.CHECK_NAME, BEGIN_DATE: v.BEGIN_DATE, END_DATE: v.END_DATE,
  }), CHECK_WORDS);
  const done = await kit.openFormDialog(`为表式 ${form.form_code} 新建审核关系`, checkFields(form, true), {
    BEGIN_DATE: form.begin_date, END_DATE: form.end_date,
  }, { submit });
  // A new check runs for the roles it is given: the default check aside, nobody may run it yet.
  if (done) { kit.showMessage('审核关系已建立，请在下方编写审核公式；在“角色和权限”的审核权限中授予角色后，其用户即可执行', 'ok'); await checkTable.reload(); }
}

async function modifyCheck(form, check) {
  const submit = submitCommand('check_modifyBase', (v) => ({
    CHECK_CODE: check.check_code, CHECK_NAME: v.CHECK_NAME, BEGIN_DATE: v.BEGIN_DATE, END_DATE: v.END_DATE,
  }), CHECK_WORDS);
  const done = await kit.openFormDialog('修改审核关系', checkFields(form, false), {
    CHECK_CODE: check.check_code, CHECK_NAME: check.check_name, BEGIN_DATE: check.begin_date, END_DATE: check.end_date,
  }, { submit });
  if (done) { kit.showMessage('审核关系已修改', 'ok'); await checkTable.reload(); }
}

// A copy is a check of its own on the chosen form, or that form's default check; it is compiled when
// its formulas are next saved.
async function copyCheck(form, check) {
  const submit = submitCommand('check_copyMultiChecks', (v) => ({
    form_code: v.form_code,
    relation: [[v.as_default, check.check_code, v.as_default === '1' ? v.form_code : v.tar_check_code, v.tar_check_name]],
  }), [['编号', 'tar_check_code'], ['名称', 'tar_check_name']]);
  const done = await kit.openFormDialog(`复制审核关系 ${check.check_code}`, [
    { name: 'form_code', label: '复制到表式', type: 'select', required: true, options: forms.map((f) => ({ value: f.form_code, text: `${f.form_code} ${f.form_name}` })) },
    { name: 'as_default', label: '作为该表式的默认审核公式', type: 'checkbox' },
    { name: 'tar_check_code', label: '新编号', type: 'code', maxLength: 20,
      check: (v, all) => (all.as_default !== '1' && v === check.check_code ? '不能与原编号相同' : null) },
    { name: 'tar_check_name', label: '名称', type: 'text', required: true, maxLength: 60 },
  ], { form_code: form.form_code, as_default: '0', tar_check_name: `${check.check_name}（复制）` }, {
    submit: (values, view) => {
      if (values.as_default !== '1' && !values.tar_check_code) throw new kit.CommandError('必须填写', null, { field: 'tar_check_code' });
      return submit(values, view);
    },
  });
  if (done) { kit.showMessage('审核关系已复制，保存其公式后即编译', 'ok'); await checkTable.reload(); }
}

async function setSuspended(form, check, stop, near) {
  if (await act(stop ? 'check_finish' : 'check_begin', { CHECK_CODE: check.check_code }, near, stop ? '已停用' : '已启用')) await checkTable.reload();
}

async function removeCheck(form, check, near) {
  if (!(await kit.confirmAction(`删除审核关系“${check.check_name}”（${check.check_code}）及其全部公式和审核结果？`))) return;
  if (await act('check_remove', { CHECK_CODE: check.check_code }, near, '审核关系已删除')) await checkTable.reload();
}

// ---- The formulas of one check. ----

const FORMULA_FIELDS = ['FORMULA_NUM', 'IF_ROW_CHECK', 'FORMULA_EXPRESSIONS', 'FORMULA_ERRMSG', 'FORMULA_ERRDATA', 'FORMULA_EXCEPTION', 'IF_USED', 'FORMULA_TYPE', 'SHAREDCODE'];

async function openFormulas(form, check, editor) {
  editor.replaceChildren(el('p', { class: 'rule-hint' }, '正在读取审核公式…'));
  let object;
  try {
    object = replyObject(await kit.call('check_findTextByCode', { check_code: check.check_code }));
  } catch (error) {
    editor.replaceChildren();
    kit.showError(error, editor);
    return;
  }
  const source = object.check_object || {};
  const sources = partRows(source.datasource);
  const formulas = partRows(source.list);
  if (!sources.length) sources.push({ no: 'A', source: form.form_code, period: 'this', type: '1' });
  const sourceBody = el('tbody');
  const formulaBody = el('tbody');
  for (const s of sources) sourceBody.append(sourceRow(s));
  for (const f of formulas) formulaBody.append(formulaRow(f));
  if (!formulas.length) formulaBody.append(formulaRow({ formula_num: '1', if_row_check: '1', if_used: '1', formula_type: '0' }));
  const saveButton = button('保存并编译', () => saveFormulas(check, sourceBody, formulaBody, object.check_on_enter, saveButton), { primary: true });
  editor.replaceChildren(
    el('h3', null, `审核关系 ${check.check_code} ${check.check_name} 的公式`),
    el('p', { class: 'rule-hint' }, '单元格写作 A[子表:行,列]，行、列为指标编码；# 为逐行（行公式）或逐列（列公式）的当前指标，例如 A[1:#,QTY]>=0。' +
      '浮动行子表的行没有指标集，行号写数字；行公式在其行位置写 # 时逐一审核报表中填了数的每一浮动行，例如 A[2:#,QTY]>=0。'),
    el('h4', null, '数据源'),
    el('table', { class: 'formula-table' },
      el('thead', null, el('tr', null, ['代号', '表式', '报告期（this 为当期，this-1 为上期）', ''].map((t) => el('th', null, t)))),
      sourceBody),
    el('div', { class: 'rule-toolbar' }, button('添加数据源', () => sourceBody.append(sourceRow({ no: nextSourceName(sourceBody), source: form.form_code, period: 'this', type: '1' })))),
    el('h4', null, '公式'),
    el('table', { class: 'formula-table' },
      el('thead', null, el('tr', null, ['编号', '类别', '级别', '公式', '出错提示', '出错时列出', '启用', ''].map((t) => el('th', null, t)))),
      formulaBody),
    el('div', { class: 'rule-toolbar' },
      button('添加公式', () => formulaBody.append(formulaRow({ formula_num: String(nextNumber(formulaBody)), if_row_check: '1', if_used: '1', formula_type: '0' }))),
      saveButton),
  );
}

function select(options, value) {
  const s = el('select', null, options.map(([v, t]) => el('option', { value: v }, t)));
  s.value = value;
  return s;
}

function sourceRow(s) {
  const formChoice = select(forms.map((f) => [f.form_code, `${f.form_code} ${f.form_name}`]), s.source);
  const tr = el('tr', null,
    el('td', null, el('input', { type: 'text', class: 'src-no', value: s.no, size: 3, 'aria-label': '代号' })),
    el('td', null, formChoice),
    el('td', null, el('input', { type: 'text', class: 'src-period', value: s.period || 'this', 'aria-label': '报告期' })),
    el('td', null, s.no === 'A' ? '' : button('删除', () => tr.remove())));
  formChoice.classList.add('src-form');
  tr.dataset.type = s.type || '1';
  return tr;
}

function nextSourceName(body) {
  const used = new Set([...body.querySelectorAll('.src-no')].map((i) => i.value.trim()));
  for (const letter of 'BCDEFGHIJKLMNOPQRSTUVWXYZ') if (!used.has(letter)) return letter;
  return '';
}

function nextNumber(body) {
  const numbers = [...body.querySelectorAll('.f-num')].map((i) => Number(i.value) || 0);
  return (numbers.length ? Math.max(...numbers) : 0) + 1;
}

function formulaRow(f) {
  const tr = el('tr', null,
    el('td', null, el('input', { type: 'text', class: 'f-num', value: f.formula_num || '', size: 3, 'aria-label': '编号' })),
    el('td', null, select([['1', '行'], ['0', '列']], String(f.if_row_check) === '0' ? '0' : '1')),
    el('td', null, select([['0', '错误'], ['1', '警告']], String(f.formula_type) === '1' ? '1' : '0')),
    el('td', { class: 'formula-expr' }, el('input', { type: 'text', class: 'expr', value: f.formula_expressions || '', 'aria-label': '公式' })),
    el('td', null, el('input', { type: 'text', class: 'f-msg', value: f.formula_errmsg || '', 'aria-label': '出错提示' })),
    el('td', null, el('input', { type: 'text', class: 'f-data', value: f.formula_errdata || '', 'aria-label': '出错时列出' })),
    el('td', null, el('input', { type: 'checkbox', class: 'f-used', checked: String(f.if_used) === '1', 'aria-label': '启用' })),
    el('td', null, button('删除', () => tr.remove())));
  tr.children[1].firstChild.classList.add('f-row');
  tr.children[2].firstChild.classList.add('f-type');
  tr.dataset.exception = f.formula_exception || '';
  tr.dataset.shared = f.sharedcode || '';
  return tr;
}

// Reads the rows, refusing before sending what the page can tell: numbers, names, empty formulas.
function readFormulas(sourceBody, formulaBody) {
  const sources = [];
  for (const tr of sourceBody.rows) {
    const no = tr.querySelector('.src-no');
    const period = tr.querySelector('.src-period');
    if (!/^[A-Z]$/.test(no.value.trim())) { kit.showMessage('代号须是一个大写字母', 'error', no); return null; }
    if (!/^this([+-]\d{1,3})?$/.test(period.value.trim())) { kit.showMessage('报告期写作 this、this-1 或 this+1', 'error', period); return null; }
    sources.push([no.value.trim(), tr.querySelector('.src-form').value, period.value.trim(), tr.dataset.type || '1']);
  }
  const seen = new Set();
  const list = [];
  for (const tr of formulaBody.rows) {
    if (!tr.querySelector('.f-num')) continue;
    const num = tr.querySelector('.f-num');
    const expr = tr.querySelector('.expr');
    if (!/^\d{1,6}$/.test(num.value.trim())) { kit.showMessage('编号必须是整数', 'error', num); return null; }
    if (seen.has(num.value.trim())) { kit.showMessage('编号重复', 'error', num); return null; }
    seen.add(num.value.trim());
    if (!expr.value.trim()) { kit.showMessage('必须填写公式', 'error', expr); return null; }
    for (const input of tr.querySelectorAll('input[type=text]')) {
      if (input.value.includes('"')) { kit.showMessage('不能含有双引号', 'error', input); return null; }
    }
    list.push([num.value.trim(), tr.querySelector('.f-row').value, expr.value.trim(), tr.querySelector('.f-msg').value.trim(),
      tr.querySelector('.f-data').value.trim(), tr.dataset.exception, tr.querySelector('.f-used').checked ? '1' : '0',
      tr.querySelector('.f-type').value, tr.dataset.shared]);
  }
  return { sources, list };
}

async function saveFormulas(check, sourceBody, formulaBody, onEnter, near) {
  for (const tr of formulaBody.querySelectorAll('tr.has-error')) tr.classList.remove('has-error');
  for (const input of formulaBody.querySelectorAll('.expr')) kit.clearNear(input);
  const read = readFormulas(sourceBody, formulaBody);
  if (!read) return;
  const params = {
    CHECK_CODE: check.check_code,
    check_object: {
      datasource: { field: ['no', 'source', 'period', 'type'], value: read.sources },
      list: { field: FORMULA_FIELDS, value: read.list },
    },
  };
  if (onEnter && typeof onEnter === 'object') params.check_on_enter = onEnter;
  try {
    await kit.withWait(kit.call('check_modifyCheckObject', params), '正在保存并编译…');
    kit.showMessage('审核公式已保存并编译通过', 'ok', near);
  } catch (error) {
    if (!markCompileErrors(error.message, formulaBody)) kit.showError(error, near);
  }
}

// "审核公式编译失败：第3条公式，<message>第7条公式，<message>": each message beside its formula.
function markCompileErrors(text, formulaBody) {
  const pattern = /第(\d+)条公式，([\s\S]*?)(?=第\d+条公式，|$)/g;
  let marked = false;
  for (const [, number, message] of String(text).matchAll(pattern)) {
    const tr = [...formulaBody.rows].find((row) => row.querySelector('.f-num') && row.querySelector('.f-num').value.trim() === number);
    if (!tr) continue;
    tr.classList.add('has-error');
    kit.showNear(tr.querySelector('.expr'), message.trim(), 'error');
    marked = true;
  }
  if (marked) kit.showMessage('审核公式编译失败，错误已标在公式旁', 'error');
  return marked;
}

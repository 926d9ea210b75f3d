// What the query pages share: the form and period choosers, the saved queries of one kind, a run's
// state and errors, and the result table (with the unit codes and names) with its exports.

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

// The forms whose data the user may query: the published forms of the user's roles or own, and
// those of the current role (one per table type).
export async function loadForms() {
  const [sources, byRole] = await Promise.all([
    kit.call('collectRptDesign_findDatasources', {field: ['form_id', 'form_code', 'form_name', 'tab_type_id', 'rpt_period']}),
    kit.call('oneTabImport_findFormsByRole', {}),
  ]);
  const forms = new Map();
  for (const r of Array.isArray(sources.value) ? sources.value : []) {
    if (!Array.isArray(r) || r.length < 5) continue;
    const [formId, formCode, formName, tabTypeId, rptPeriod] = r;
    forms.set(String(formId), {formId: String(formId), formCode, formName, tabTypeId: String(tabTypeId), rptPeriod});
  }
  for (const r of Array.isArray(byRole.value) ? byRole.value : []) {
    if (!Array.isArray(r) || r.length < 10 || String(r[8]) !== '1' || forms.has(String(r[0]))) continue;
    forms.set(String(r[0]), {formId: String(r[0]), formCode: r[1], formName: r[3], tabTypeId: String(r[9]), rptPeriod: r[6]});
  }
  return [...forms.values()].sort((a, b) => String(a.formCode).localeCompare(String(b.formCode)));
}

// The periods of a table type, newest first.
export async function loadPeriods(tabTypeId) {
  const rows = await kit.callRows('reportPeriod_find', {TAB_TYPE_ID: String(tabTypeId), includeClosed: '1'});
  const periods = [...new Set(rows.map((r) => String(r.period || '').trim()).filter(Boolean))];
  return periods.sort().reverse();
}

function fillSelect(select, items, chosen) {
  select.replaceChildren(...items.map(({value, text}) => el('option', {value}, text)));
  if (chosen !== undefined && items.some((i) => i.value === chosen)) select.value = chosen;
}

// The form and period choosers; onChange({form, period}) after either changes.
export class FormPeriodChooser {
  constructor(element, {onChange = null, periodRequired = true} = {}) {
    this.onChange = onChange;
    this.periodRequired = periodRequired;
    this.forms = [];
    this.formSelect = el('select', {name: 'form', id: 'formChoice', class: 'kit-input'});
    this.periodSelect = el('select', {name: 'period', id: 'periodChoice', class: 'kit-input'});
    element.append(el('label', {class: 'q-choice'}, '报表 ', this.formSelect),
                   el('label', {class: 'q-choice'}, '报告期 ', this.periodSelect));
    this.formSelect.addEventListener('change', () => this.formChanged());
    this.periodSelect.addEventListener('change', () => this.changed());
  }

  async load() {
    this.forms = await loadForms();
    fillSelect(this.formSelect, [{value: '', text: this.forms.length ? '请选择报表' : '没有可查询的报表'},
      ...this.forms.map((f) => ({value: f.formId, text: `${f.formCode} ${f.formName}`}))]);
  }

  get form() {
    return this.forms.find((f) => f.formId === this.formSelect.value) || null;
  }

  get period() {
    return this.periodSelect.value;
  }

  async formChanged(period) {
    const form = this.form;
    const periods = form ? await loadPeriods(form.tabTypeId) : [];
    fillSelect(this.periodSelect, [...(this.periodRequired ? [] : [{value: '', text: '全部报告期'}]),
      ...periods.map((p) => ({value: p, text: p}))], period);
    if (form && this.periodRequired && !periods.length)
      kit.showMessage('该报表还没有报告期', 'error', this.periodSelect);
    this.changed();
  }

  async choose(formId, period) {
    this.formSelect.value = String(formId || '');
    await this.formChanged(period);
  }

  changed() {
    if (this.onChange) this.onChange({form: this.form, period: this.period});
  }

  // The choice, or null after telling beside the chooser what is missing.
  read() {
    if (!this.form) {
      kit.showMessage('请选择报表', 'error', this.formSelect);
      this.formSelect.focus();
      return null;
    }
    if (this.periodRequired && !this.period) {
      kit.showMessage('请选择报告期', 'error', this.periodSelect);
      this.periodSelect.focus();
      return null;
    }
    return {form: this.form, period: this.period};
  }
}

// The user's saved queries of one type (the last-run slots are not listed).
export async function loadSavedQueries(type) {
  const reply = await kit.call('query_findQuery', {});
  const rows = Array.isArray(reply.value) ? reply.value : [];
  return rows.filter((r) => Array.isArray(r) && String(r[2]) === String(type))
    .map(([num, desc, formulaType]) => ({num: String(num), desc: String(desc ?? ''), type: String(formulaType)}));
}

export async function loadSavedDocument(num, type) {
  const reply = await kit.call('query_findQueryFormulaDesc', {formula_num: num, formula_type: String(type), user_id: ''});
  return reply.value && typeof reply.value === 'object' ? reply.value : {};
}

// A number for a new saved query: the time it was made, within the column's twenty characters.
export function newQueryNumber(prefix) {
  return prefix + String(Date.now());
}

// The database's words for a faulty statement, said in Chinese with what they name.
const sqlFaults = [
  [/near "([^"]*)": syntax error/i, (m) => `SQL语句在“${m[1]}”附近有语法错误`],
  [/incomplete input/i, () => 'SQL语句不完整（可能缺少括号、引号或条件）'],
  [/unrecognized token: "?(.*?)"?$/i, (m) => `SQL语句中有不能识别的符号“${m[1]}”`],
  [/no such table: (\S+)/i, (m) => `没有名为“${m[1]}”的表（所选报表的数据是视图 A）`],
  [/no such column: (\S+)/i, (m) => `没有名为“${m[1]}”的列（视图 A 的列是 VID, SID, XID, YID, VAL）`],
  [/no such function: (\S+)/i, (m) => `没有名为“${m[1]}”的函数`],
  [/ambiguous column name: (\S+)/i, (m) => `列名“${m[1]}”不明确，请在它前面写上表的别名`],
  [/misuse of aggregate(?: function)?:? ?(\S*)/i, (m) => `聚合函数${m[1] ? '“' + m[1] + '”' : ''}用法不正确`],
  [/(readonly|read-only|not authorized|attempt to write)/i, () => '只能执行查询（SELECT）语句'],
];

// A run's recorded error in the user's words: a fault of the statement named with its cause, the
// database's own text kept only where no plain words are known for it.
export function explainQueryError(text) {
  const message = String(text ?? '').trim();
  if (!message) return '查询执行失败';
  // A multi-report query records its own words before the database's.
  const prefix = (message.match(/^[^A-Za-z"]*?[：:](?=\s*[A-Za-z])/) || [''])[0];
  const detail = message.slice(prefix.length).replace(/^\s*luasql:\s*/i, '').trim();
  for (const [pattern, say] of sqlFaults) {
    const found = detail.match(pattern);
    if (found) return say(found);
  }
  if (!/[A-Za-z]{3,}/.test(detail)) return message;
  return `${prefix.replace(/[：:]$/, '') || 'SQL语句有错误'}（数据库的说明：${detail}）`;
}

// After a run: null when the result is loaded, else the reason the run recorded, in plain words.
export async function runOutcome(num, type) {
  const reply = await kit.call('query_findState', {formula_num: num, formula_type: String(type)});
  const state = reply.value && typeof reply.value === 'object' ? reply.value : {};
  if (String(state.exec_msg) === '4') {
    const errors = await kit.call('query_findErrors', {formula_num: num, formula_type: String(type)});
    return {error: explainQueryError(errors.value), stru: state.query_stru || {}};
  }
  return {error: null, stru: state.query_stru || {}};
}

// One line of DATA: values split at commas outside double quotes, "" inside quotes one quote.
export function splitCsvLine(line) {
  const values = [];
  let current = '';
  let quoted = false;
  const text = String(line ?? '');
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { current += '"'; i++; }
      else if (c === '"') quoted = false;
      else current += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { values.push(current); current = ''; }
    else current += c;
  }
  values.push(current);
  return values;
}

// The unit names of report codes of a form's period, as the session's level sees them.
async function lookUpNames(formId, period, codes) {
  if (!formId || !period || !codes.length) return new Map();
  try {
    const reply = await kit.call('otherCheck_findRptByCode', {form_id: formId, period, rpt_code: codes}, {quiet: true});
    return new Map((Array.isArray(reply.value) ? reply.value : []).map(([code, name]) => [String(code), String(name ?? '')]));
  } catch {
    return new Map();
  }
}

// The result of one saved query, page by page: its row number, unit code and name, then its
// columns; with its exports beside it.
export class ResultView {
  constructor(element) {
    this.element = element;
    this.query = null;
    this.summary = el('div', {class: 'q-result-summary', id: 'resultSummary'}, '尚未执行查询');
    this.exportExcel = el('button', {type: 'button', class: 'kit-button', id: 'exportExcel', disabled: true}, '导出Excel');
    this.exportText = el('button', {type: 'button', class: 'kit-button', id: 'exportText', disabled: true}, '导出文本');
    this.tableBox = el('div', {id: 'resultTable'});
    this.exportExcel.addEventListener('click', () => this.export('2', this.exportExcel));
    this.exportText.addEventListener('click', () => this.export('1', this.exportText));
    element.append(el('div', {class: 'kit-toolbar'}, this.summary, el('span', {class: 'kit-spacer'}),
                      this.exportExcel, this.exportText), this.tableBox);
    this.table = null;
  }

  // query: {num, type, names, formId, period}.
  show(query) {
    this.query = query;
    const columns = [{key: 'row_num', title: '行号', align: 'right'}, {key: 'rpt_code', title: '单位代码'},
      {key: 'rpt_name', title: '单位名称'},
      ...query.names.map((name, i) => ({key: 'c' + i, title: name || `第${i + 1}列`}))];
    this.exportExcel.disabled = false;
    this.exportText.disabled = false;
    this.table = new kit.DataTable(this.tableBox, {
      columns, pageSize: 20, selectable: 'multi', rowKey: 'row_num', emptyText: '查询结果为空',
      load: (request) => this.load(request),
    });
  }

  clear(text = '尚未执行查询') {
    this.query = null;
    this.summary.textContent = text;
    this.exportExcel.disabled = true;
    this.exportText.disabled = true;
    this.tableBox.replaceChildren();
  }

  async load({pageIndex, pageSize}) {
    const q = this.query;
    const reply = await kit.call('query_findResult', {
      fields: ['ROW_NUM', 'RPT_CODE', 'DATA'],
      condition: [['FORMULA_NUM', '=', q.num], ['FORMULA_TYPE', '=', String(q.type)]],
      SortItem: [['ROW_NUM', '']], Desc: '0', onceRows: String(pageSize), isper: '0',
      topRow: String(pageIndex * pageSize + 1),
    });
    const raw = Array.isArray(reply.value) ? reply.value : [];
    const names = await lookUpNames(q.formId, q.period, [...new Set(raw.map((r) => String(r[1] ?? '')))].filter(Boolean));
    const rows = raw.map(([rowNum, code, data]) => {
      const row = {row_num: String(rowNum), rpt_code: String(code ?? ''), rpt_name: names.get(String(code ?? '')) || ''};
      splitCsvLine(data).forEach((value, i) => { row['c' + i] = value; });
      return row;
    });
    const total = Number(reply.json.count || 0);
    this.summary.textContent = `共 ${total} 行结果`;
    return {rows, total};
  }

  async export(exportType, button) {
    if (!this.query) return;
    try {
      const reply = await kit.withWait(kit.call('query_exportResult', {
        formula_num: this.query.num, formula_type: String(this.query.type), export_type: exportType,
      }), '正在导出…');
      const file = reply.json.file ? String(reply.json.file) : '';
      const name = file.split('/').pop();
      // The offer beside the button tells what became of the file; the bar says it was made.
      await kit.deliverFile(file, button);
      kit.showMessage(`已导出 ${name}`, 'ok');
    } catch (error) {
      kit.showError(error, button);
    }
  }
}

export function addStyle() {
  if (document.getElementById('queryStyle')) return;
  document.head.append(el('style', {id: 'queryStyle'}, `
.q-split { display: grid; grid-template-columns: minmax(220px, 24%) 1fr; gap: 12px; align-items: start; }
.q-side { border: 1px solid var(--kit-line); border-radius: 3px; padding: 6px; }
.q-side h2, .q-main h2 { font-size: 14px; margin: 4px 0 6px; }
.q-list { list-style: none; margin: 0; padding: 0; max-height: 60vh; overflow: auto; }
.q-list li { padding: 3px 6px; cursor: pointer; border-radius: 2px; }
.q-list li[aria-selected="true"] { background: var(--kit-cursor); }
.q-list li:focus { outline: none; box-shadow: var(--kit-focus); }
.q-choice { margin-right: 12px; }
.q-editor { width: 100%; min-height: 160px; font-family: var(--kit-mono); font-size: 13px; box-sizing: border-box; }
.q-hint { color: var(--kit-muted); font-size: 12px; margin: 4px 0; }
.q-result-summary { color: var(--kit-muted); }
.q-section { margin: 10px 0; }
.q-grid { border-collapse: collapse; }
.q-grid td, .q-grid th { border: 1px solid var(--kit-line); padding: 2px 6px; }
`));
}

// A keyboard list of saved queries: arrows move, Enter opens, Delete deletes.
export class SavedList {
  constructor(element, {type, onOpen, onDelete}) {
    this.type = type;
    this.onOpen = onOpen;
    this.onDelete = onDelete;
    this.items = [];
    this.selected = null;
    this.list = el('ul', {class: 'q-list', id: 'savedQueries', role: 'listbox', tabIndex: 0});
    element.append(this.list);
    this.list.addEventListener('keydown', (event) => {
      const index = this.items.findIndex((i) => i.num === this.selected);
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const next = this.items[Math.max(0, Math.min(this.items.length - 1, index + (event.key === 'ArrowDown' ? 1 : -1)))];
        if (next) this.select(next.num);
      } else if (event.key === 'Enter' && index >= 0) {
        this.onOpen(this.items[index]);
      } else if (event.key === 'Delete' && index >= 0) {
        this.onDelete(this.items[index]);
      }
    });
  }

  async reload() {
    this.items = await loadSavedQueries(this.type);
    this.list.replaceChildren(...(this.items.length ? this.items.map((item) => {
      const li = el('li', {role: 'option', dataset: {num: item.num}, 'aria-selected': item.num === this.selected ? 'true' : 'false'},
                    item.desc || item.num);
      li.addEventListener('click', () => { this.select(item.num); this.onOpen(item); });
      return li;
    }) : [el('li', {class: 'q-hint'}, '还没有保存的查询')]));
  }

  select(num) {
    this.selected = num;
    for (const li of this.list.querySelectorAll('li[data-num]'))
      li.setAttribute('aria-selected', li.dataset.num === num ? 'true' : 'false');
  }

  current() {
    return this.items.find((i) => i.num === this.selected) || null;
  }
}

// Deletes a saved query after asking.
export async function deleteSaved(item, near) {
  if (!item) return false;
  if (!await kit.confirmAction(`删除查询“${item.desc || item.num}”？`)) return false;
  await kit.call('query_deleteQuery', {formula_num: item.num, formula_type: item.type, user_id: ''});
  kit.showMessage('已删除查询', 'ok', near);
  return true;
}

// A button's action: a refusal is told beside the button.
export function guard(button, action) {
  return async () => {
    try {
      await action();
    } catch (error) {
      kit.showError(error, button);
    }
  };
}

// The button that clears the last query run without a name (type 1 single-form, 2 SQL, 3 several
// forms): its document and its result rows go, asked first; `onCleared` then updates the page.
export function clearLastButton(type, onCleared) {
  const button = el('button', {type: 'button', class: 'kit-button', id: 'clearLast',
    title: '删除上次未保存名称就执行的查询及其结果'}, '清除上次查询');
  button.addEventListener('click', guard(button, async () => {
    if (!(await kit.confirmAction('清除上次执行的查询及其结果？已保存的查询不受影响。'))) return;
    const reply = await kit.call('query_clearLastQuery', {formula_type: String(type)});
    onCleared();
    kit.showMessage(typeof reply.value === 'string' && reply.value ? reply.value : '清除查询结果成功', 'ok', button);
  }));
  return button;
}

// Runs the page's first loads; then the page is ready (tests wait for it).
export async function whenLoaded(load) {
  try {
    await load();
  } catch (error) {
    kit.showError(error);
  }
  document.body.dataset.ready = '1';
}

// After a saved query is deleted: the page starts anew when it showed it, and the list is read again.
export async function removeSaved(item, {near, saved, current, startNew}) {
  if (!await deleteSaved(item, near)) return;
  if (current && current.num === item.num) await startNew();
  await saved.reload();
}

// The page of one kind of saved query: its list on the left with 新建 and 删除 (and `extra`
// buttons between them), the work on the right.
export function queryLayout(title, sideTitle, extra = []) {
  addStyle();
  const main = kit.initPage({title});
  const side = el('div', {class: 'q-side'}, el('h2', {}, sideTitle));
  const work = el('div', {class: 'q-main'});
  main.append(el('div', {class: 'q-split'}, side, work));
  const newButton = el('button', {type: 'button', class: 'kit-button', id: 'newQuery'}, '新建');
  const deleteButton = el('button', {type: 'button', class: 'kit-button', id: 'deleteQuery'}, '删除');
  side.append(el('div', {class: 'kit-toolbar'}, newButton, ...extra, deleteButton));
  return {main, side, work, newButton, deleteButton};
}

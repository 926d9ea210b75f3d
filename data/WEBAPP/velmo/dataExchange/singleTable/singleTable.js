// What the single-table export and import pages share: the columns a form's single table can hold
// (the report's code, level and unit name, then the form's cells), in the two descriptions the export's
// "cols" and the import's "relation" take, and the separators a file may use.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {loadFormCells} from '/WEBAPP/velmo/sqlQuery/formCells.js';

const widths = {NINT: ['12', '0'], NFLOAT: ['18', '4'], CCHAR: ['100', '0']};

// A DBF field name: letters, digits and "_", at most 10, not beginning with a digit.
function dbfName(text, index) {
  const name = String(text).toUpperCase().replace(/[^A-Z0-9_]/g, '').slice(0, 10);
  return /^[A-Z_]/.test(name) ? name : ('F' + index + '_' + name).slice(0, 10);
}

// The columns of `formCode`: [{key, title, label, source, sid, x, y, type, rowCode, dbf}], `key` unique;
// `title` (codes, as files name the column) and `label` (the indicators' names, as the user reads them).
export async function loadColumnChoices(formCode) {
  const choices = [
    {key: 'RPT_CODE', title: '报表代码', source: 'RPT_CODE', type: 'CCHAR', dbf: 'RPT_CODE', width: '40'},
    {key: 'MGT_LEVEL', title: '管理级别', source: 'MGT_LEVEL', type: 'CCHAR', dbf: 'MGT_LEVEL', width: '30'},
    {key: '0:0:10', title: '单位名称', source: '0', sid: 0, x: 0, y: 10, type: 'CCHAR', rowCode: '', dbf: 'UNIT_NAME'},
  ];
  const used = new Set(choices.map((c) => c.dbf));
  for (const table of await loadFormCells(formCode)) {
    for (const cell of table.cells) {
      const type = ['NINT', 'NFLOAT', 'CCHAR'].includes(cell.type) ? cell.type : 'CCHAR';
      const rowCode = cell.name.includes('·') ? cell.name.split('·')[0] : '';
      let name = dbfName(cell.name.replace('·', '_'), choices.length + 1);
      for (let n = 2; used.has(name); n++) name = name.slice(0, 10 - String(n).length) + n;
      used.add(name);
      choices.push({key: `${cell.sid}:${cell.x}:${cell.y}`, title: cell.name, label: cell.label, source: String(cell.sid), sid: cell.sid,
                    x: cell.x, y: cell.y, type, rowCode, dbf: name});
    }
  }
  for (const c of choices) c.label = c.label || c.title;
  return choices;
}

// A column as the pages show it: its names, the codes a file gives it beside them.
export function columnText(c) {
  return c.label === c.title ? c.title : `${c.label}（${c.title}）`;
}

// The export's description of its columns, in order.
export function exportColumns(columns) {
  const cols = {};
  columns.forEach((c, i) => {
    const [width, decimals] = c.width ? [c.width, '0'] : widths[c.type];
    const cell = c.sid !== undefined;
    cols[String(i + 1)] = [[c.source], [cell ? String(c.y) : ''], [c.type], [cell ? String(c.x) : ''],
      [c.dbf + ':' + c.key], [c.title], [width], [decimals]];
  });
  return cols;
}

// The import's description of the file's columns: {column number: choice}, the unmapped left out.
export function importRelation(mapping) {
  const relation = {};
  for (const [number, c] of Object.entries(mapping)) {
    const cell = c.sid !== undefined;
    relation[number] = [[c.source], [cell ? String(c.y) : ''], [cell ? String(c.x) : ''], [c.type],
      [cell ? String(c.x) : ''], [c.rowCode || '']];
  }
  return relation;
}

// The choice a file column's title names: its DBF name, its title or its key, without regard to case.
export function matchColumn(choices, title) {
  const wanted = String(title || '').trim().toUpperCase();
  if (!wanted) return null;
  return choices.find((c) => c.dbf === wanted || c.title.toUpperCase() === wanted || c.key === wanted) || null;
}

export const separators = [
  {value: 'TAB', text: '制表符', char: '\t'}, {value: ',', text: '逗号 ,', char: ','},
  {value: '|', text: '竖线 |', char: '|'}, {value: ';', text: '分号 ;', char: ';'},
];

export function separatorChar(value) {
  return (separators.find((s) => s.value === value) || separators[0]).char;
}

// The fields of a line as the import reads them: a field in double quotes (blanks around them allowed,
// "" inside for one quote) is its text between them, separator included; a quote not closed before the
// next separator leaves the field as it stands; other fields lose the blanks at their ends.
export function splitFields(line, separator) {
  const fields = [];
  let start = 0;
  const skipBlanks = (at) => {
    if (separator !== ' ') while (line[at] === ' ') at += 1;
    return at;
  };
  for (;;) {
    const open = skipBlanks(start);
    let text = null;
    let next = -1;
    if (line[open] === '"') {
      let at = open + 1;
      let inner = '';
      for (;;) {
        const close = line.indexOf('"', at);
        if (close < 0) break;
        inner += line.slice(at, close);
        if (line[close + 1] === '"') {
          inner += '"';
          at = close + 2;
          continue;
        }
        const rest = skipBlanks(close + 1);
        if (rest >= line.length) text = inner;
        else if (line.startsWith(separator, rest)) [text, next] = [inner, rest + separator.length];
        break;
      }
    }
    if (text !== null) {
      fields.push(text);
      if (next < 0) return fields;
      start = next;
      continue;
    }
    const at = line.indexOf(separator, start);
    fields.push(line.slice(start, at < 0 ? undefined : at).replace(/^[\s\u3000]+|[\s\u3000]+$/g, ''));
    if (at < 0) return fields;
    start = at + separator.length;
  }
}

// The periods of a form's table type, newest first: [{code, name}].
export async function loadPeriods(formId) {
  const reply = await kit.call('oneTabImport_findPeriods', {form_id: formId, field: [['code'], ['indicator_name']]});
  return (Array.isArray(reply.value) ? reply.value : []).map((row) => ({code: String(row[0]), name: String(row[1] ?? '')}));
}

// The logged-in user's management level code, "" when it cannot be told.
export async function loadUserLevel() {
  const reply = await kit.call('mainPage_findUserName', {}, {quiet: true}).catch(() => null);
  const user = reply && reply.value && typeof reply.value === 'object' ? reply.value : {};
  return String(user.mgt_level ?? '').trim();
}

// The links between the package and single-table pages of one direction ('export' or 'import').
export function exchangeLinks(direction, current) {
  const el = kit.el;
  const pages = direction === 'export'
    ? [['package', '数据包导出', '/WEBAPP/velmo/dataExchange/export/index.html'],
       ['single', '单表导出', '/WEBAPP/velmo/dataExchange/singleTable/export.html']]
    : [['package', '数据包导入', '/WEBAPP/velmo/dataExchange/import/index.html'],
       ['single', '单表导入', '/WEBAPP/velmo/dataExchange/singleTable/import.html']];
  return el('nav', {class: 'exch-links'}, pages.map(([key, text, href]) => (key === current
    ? el('strong', {'aria-current': 'page'}, text) : el('a', {href, id: 'link-' + key}, text))));
}

// A page's template list in its select, `selectId` chosen; `listCommand` answers id, code and name rows
// for the columns asked in `field`.
export async function loadTemplateList(select, listCommand, selectId = '', field = [['model_id'], ['model_code'], ['model_name']]) {
  const el = kit.el;
  const reply = await kit.call(listCommand, {field});
  const rows = Array.isArray(reply.value) ? reply.value : [];
  select.replaceChildren(el('option', {value: ''}, '（不用模板）'),
    ...rows.map(([id, code, name]) => el('option', {value: String(id), 'data-code': String(code)}, `${name}（${code}）`)));
  select.value = selectId;
}

// Asks a template's code and name (the chosen template's as the start) and saves `content` under them
// with `saveCommand`; the list is then read again with the saved one chosen (`reload(id)` where the
// page reads its list itself). Answers the name, or null.
export async function saveTemplateAs(select, title, saveCommand, listCommand, content, reload = null) {
  const option = select.selectedOptions[0];
  const values = await kit.openFormDialog(title, [
    {name: 'code', label: '模板代码', type: 'code', required: true, maxLength: 40,
     check: (v) => (/^[0-9A-Za-z_-]+$/.test(v) ? null : '只能用字母、数字、“_”和“-”')},
    {name: 'name', label: '模板名称', type: 'text', required: true, maxLength: 80,
     check: (v) => (/['"\\]/.test(v) ? '不能含有引号或反斜杠' : null)},
  ], select.value ? {code: option.dataset.code, name: option.textContent.replace(/（[^（]*）$/, '')} : {});
  if (!values) return null;
  await kit.call(saveCommand, {model_code: values.code, model_name: values.name, model_content: content});
  if (reload) {
    await reload();
    const saved = [...select.options].find((o) => o.dataset.code === values.code);
    select.value = saved ? saved.value : '';
    return values.name;
  }
  const list = await kit.call(listCommand, {field: [['model_id'], ['model_code']]});
  const saved = (Array.isArray(list.value) ? list.value : []).find((row) => String(row[1]) === values.code);
  await loadTemplateList(select, listCommand, saved ? String(saved[0]) : '');
  return values.name;
}

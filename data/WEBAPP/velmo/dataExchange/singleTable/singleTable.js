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

// The columns of `formCode`: [{key, title, source, sid, x, y, type, rowCode, dbf}], `key` unique.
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
      choices.push({key: `${cell.sid}:${cell.x}:${cell.y}`, title: cell.name, source: String(cell.sid), sid: cell.sid,
                    x: cell.x, y: cell.y, type, rowCode, dbf: name});
    }
  }
  return choices;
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

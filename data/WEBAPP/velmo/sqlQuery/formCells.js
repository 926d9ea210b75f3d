// The cells of a form as its published structure describes them: per sub-table, its rows (the
// X indicators) by its columns (the Y indicators), each with its code, id and data type.

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { loadFormPage } from '/WEBAPP/velmo/common/formCells.js';

function member(object, name) {
  if (!object || typeof object !== 'object') return undefined;
  const key = Object.keys(object).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : object[key];
}

function indicators(norm, setName, names) {
  const set = member(norm, String(setName || ''));
  if (!set || typeof set !== 'object') return [];
  const named = names.get(String(setName)) || new Map();
  return Object.entries(set).filter(([, item]) => Array.isArray(item))
    .map(([code, item]) => ({code, name: named.get(code) || code, id: Number(item[1]), type: String(item[4] ?? '')}))
    .sort((a, b) => a.id - b.id);
}

// The names of a set's indicators by code; none when the set cannot be read (the codes stand in).
async function indicatorNames(setCode) {
  try {
    // Rows of indicator_id, logic_type, seq_num, layer, code, indicator_name, …
    const rows = await kit.callRows('indicator_findAllIndicatorBySetCode', {ISET_CODE: setCode}, {quiet: true});
    return new Map(rows.filter((r) => Array.isArray(r) && r.length > 5)
      .map((r) => [String(r[4]), String(r[5] ?? '').trim()]));
  } catch {
    return new Map();
  }
}

// The cells each sub-table holds: Map sid -> {cols: Set of column ids, rows: Set of row ids}. A set's
// indicators under "Norm" are the form's, whichever sub-table uses them: a sub-table holds only those its
// cells were laid out with, which the designer lists under "Cells" ([sid, column id, row id or number,
// …]) and the form's page marks on its cells. Null when neither tells.
async function laidOutCells(stru, formCode) {
  const held = new Map();
  const add = (sid, col, row) => {
    if (!held.has(String(sid))) held.set(String(sid), {cols: new Set(), rows: new Set()});
    const sub = held.get(String(sid));
    if (col !== '') sub.cols.add(String(col));
    if (row !== '') sub.rows.add(String(row));
  };
  const designed = member(stru, 'Cells');
  if (Array.isArray(designed) && designed.length) {
    for (const cell of designed) if (Array.isArray(cell)) add(cell[0], String(cell[1] ?? ''), String(cell[2] ?? ''));
    return held;
  }
  let html = '';
  try {
    ({html} = await loadFormPage({form_code: formCode}));
  } catch {
    return null;
  }
  const norm = member(stru, 'Norm') || {};
  const subs = member(stru, 'sub') || {};
  const idOf = (set, code) => {
    const entry = member(member(norm, String(set || '')), String(code));
    return Array.isArray(entry) ? String(entry[1]) : '';
  };
  // As data entry reads a cell's place: data-xid (the row) and data-yid (the column), or the designer's
  // marks, the column's and row's codes, else the column id (data-x) and the row id or number (data-y).
  const page = new DOMParser().parseFromString(html || '', 'text/html');
  for (const td of page.querySelectorAll('[data-sid][data-xid][data-yid], td.dc[data-sid]')) {
    const {sid, xid, yid, x, y, xc, yc} = td.dataset;
    const sets = Array.isArray(member(subs, sid)) ? member(subs, sid) : [];
    const col = yid ?? ((xc !== undefined && idOf(sets[1], xc)) || x || '');
    const row = xid ?? ((yc !== undefined && idOf(sets[2], yc)) || y || '');
    add(sid, col, row);
  }
  return held.size ? held : null;
}

// [{sid, cells: [{sid, x, y, name, label, type}]}] of the form: each cell's name by its row's and
// column's indicator codes, its label by their names; [] when it has no structure.
export async function loadFormCells(formCode) {
  const reply = await kit.call('oneTabImport_findFormStruDesc', {form_code: formCode});
  const stru = reply.value && typeof reply.value === 'object' ? reply.value : {};
  const subs = member(stru, 'sub') || {};
  const norm = member(stru, 'Norm') || {};
  const setCodes = [...new Set(Object.values(subs).filter(Array.isArray).flatMap((e) => [e[1], e[2]])
    .filter((code) => code !== undefined && code !== null && String(code) !== '').map(String))];
  const [names, held] = await Promise.all([
    Promise.all(setCodes.map(async (code) => [code, await indicatorNames(code)])).then((pairs) => new Map(pairs)),
    laidOutCells(stru, formCode),
  ]);
  // The decimals a real cell declares: its column indicator's, or its row's where no column set gives
  // the type (the structure's "Scale"); null for none.
  const scale = member(stru, 'Scale') || {};
  const placesOf = (set, code) => {
    const places = set && scale[set] && typeof scale[set] === 'object' ? scale[set][code] : undefined;
    return Number.isInteger(places) && places >= 0 ? places : null;
  };
  const tables = [];
  for (const [sid, entry] of Object.entries(subs)) {
    if (!Array.isArray(entry)) continue;
    const own = held ? held.get(String(sid)) || {cols: new Set(), rows: new Set()} : null;
    const columns = indicators(norm, entry[1], names).filter((c) => !own || own.cols.has(String(c.id)));
    const rows = indicators(norm, entry[2], names).filter((r) => !own || own.rows.has(String(r.id)));
    const cells = [];
    for (const row of rows.length ? rows : [{code: '', name: '', id: 1, type: ''}])
      for (const column of columns)
        cells.push({sid: Number(sid), x: row.id, y: column.id, type: column.type || row.type,
                    places: entry[1] ? placesOf(String(entry[1]), column.code) : placesOf(String(entry[2] || ''), row.code),
                    name: row.code ? `${row.code}·${column.code}` : column.code,
                    label: row.code ? `${row.name}·${column.name}` : column.name});
    tables.push({sid: Number(sid), cells});
  }
  return tables.sort((a, b) => a.sid - b.sid);
}

export function cellKey(cell) {
  return `${cell.sid}:${cell.x}:${cell.y}`;
}

function quoteName(name) {
  return '"' + String(name).replace(/"/g, '""') + '"';
}

function quoteText(value) {
  return "'" + String(value).replace(/'/g, "''") + "'";
}

const numeric = /^[+-]?(\d+\.?\d*|\.\d+)$/;

// One condition as SQL over the joined cell `alias`; the value always a literal.
function conditionSql(alias, operator, value) {
  const v = String(value ?? '').trim();
  if (operator === 'contains') return `${alias}.VAL like ${quoteText('%' + v.replace(/[%_\\]/g, (c) => '\\' + c) + '%')} escape '\\'`;
  if (operator === 'empty') return `(${alias}.VAL is null or ${alias}.VAL = '')`;
  const sqlOperator = {eq: '=', ne: '<>', gt: '>', ge: '>=', lt: '<', le: '<='}[operator] || '=';
  if (numeric.test(v)) return `cast(${alias}.VAL as real) ${sqlOperator} ${Number(v)}`;
  return `${alias}.VAL ${sqlOperator} ${quoteText(v)}`;
}

export const operators = [
  {value: 'eq', text: '等于'}, {value: 'ne', text: '不等于'}, {value: 'gt', text: '大于'},
  {value: 'ge', text: '大于等于'}, {value: 'lt', text: '小于'}, {value: 'le', text: '小于等于'},
  {value: 'contains', text: '包含'}, {value: 'empty', text: '为空'},
];

// The SELECT of a single-form query: the report code first, then the chosen cells, for the
// reports whose cells meet every condition ([cell, operator, value]).
export function buildCellQuery(cells, conditions) {
  const joined = new Map();
  const aliasOf = (cell) => {
    const key = cellKey(cell);
    if (!joined.has(key)) joined.set(key, {alias: 'v' + joined.size, cell});
    return joined.get(key).alias;
  };
  // A real shows its declared places, as data entry shows it ("12.50"); one stored with more is shown whole.
  const shown = (alias, cell) => {
    const places = (cell.type || 'NFLOAT') === 'NFLOAT' && Number.isInteger(cell.places) ? cell.places : null;
    if (places === null) return `${alias}.VAL`;
    return `case when typeof(${alias}.VAL) in ('real', 'integer') and round(${alias}.VAL, ${places}) = ${alias}.VAL ` +
      `then printf('%.${places}f', ${alias}.VAL) else ${alias}.VAL end`;
  };
  const selected = cells.map((cell) => `${shown(aliasOf(cell), cell)} as ${quoteName(cell.label ?? cell.name)}`);
  const where = conditions.map(([cell, operator, value]) => conditionSql(aliasOf(cell), operator, value));
  const joins = [...joined.values()].map(({alias, cell}) =>
    `left join A ${alias} on ${alias}.VID = c.VID and ${alias}.SID = ${Number(cell.sid)} and ` +
    `${alias}.XID = ${Number(cell.x)} and ${alias}.YID = ${Number(cell.y)}`);
  return [`select c.VAL${selected.map((s) => ', ' + s).join('')}`, 'from A c', ...joins,
    'where c.SID = 0 and c.XID = 0 and c.YID = 1' + where.map((w) => '\n  and ' + w).join(''),
    'order by c.VAL'].join('\n');
}

// The form of one report as a spreadsheet: the published form page's cells (elements marked with
// data-sid, data-xid and data-yid) or, for a form page without marked cells, a grid drawn from the
// structure description (tableDES). Cells show their text; one editor moves to the cell chosen, as in a
// spreadsheet (a form of a thousand inputs costs the browser a thousand editors to lay out). A value is
// checked against the cell's data type as it is typed, and a wrong value is marked in its cell and never
// handed out as a change.

import { readFormPage } from '/WEBAPP/velmo/common/kit/kit.js';
import { rangeKey } from './valueRanges.js';

const NUMBER_TYPES = new Set(['NINT', 'NFLOAT']);
// The header cells the program itself writes from the report's code, period and level.
const PROGRAM_HEADERS = new Set(['1', '3', '4']);
// The cells of a form page: marked with the store's address, or as the form designer marks them.
const CELL_SELECTOR = '[data-sid][data-xid][data-yid], td.dc[data-sid]';
// Extra blank rows offered below a floating sub-table's rows.
const FLOATING_SPARE_ROWS = 3;

export function cellKey(sid, xid, yid) {
  return `${sid}:${xid}:${yid}`;
}

// The number of decimals a plain number text shows, trailing zeros left out; exponents as the number
// they write ("1.5e-3" has 4).
function decimalPlaces(plain, number) {
  const match = /^[+-]?\d*(?:\.(\d*))?$/.exec(plain);
  if (match) return (match[1] || '').replace(/0+$/, '').length;
  let places = 0;
  while (places < 20 && Number(number.toFixed(places)) !== number) places++;
  return places;
}

// The significant digits a real keeps safely: the store holds a real as a double and writes 15.
const REAL_DIGITS = 15;

// Whether a number text (its decimals already within `places`) shown at `places` decimals (its own when
// null) needs at most REAL_DIGITS digits, from its first significant one down to its last place.
export function fitsRealDigits(plain, places = null) {
  const match = /^[+-]?(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(plain);
  if (!match) return true;
  const digits = (match[1] || '') + (match[2] || '');
  const first = digits.search(/[1-9]/);
  if (first < 0) return true;
  const lastPower = Number(match[3] || 0) - (match[2] || '').length;
  const highest = lastPower + digits.length - first - 1;
  const lowest = places !== null && places !== undefined && places >= 0 ? -places
    : Math.min(0, lastPower + digits.length - 1 - digits.search(/[1-9]0*$/));
  return highest < lowest || highest - lowest + 1 <= REAL_DIGITS;
}

// A number rounded to `places` decimals, half away from zero, as the store keeps it.
export function roundToPlaces(number, places) {
  if (!Number.isFinite(number) || places === null || places === undefined || places < 0) return number;
  const sign = number < 0 ? -1 : 1;
  // Through the decimal text, so that 1.005 rounds up as written (a text in exponent form through the
  // product).
  const text = String(Math.abs(number));
  const shifted = /e/i.test(text) ? Math.abs(number) * 10 ** places : Number(`${text}e${places}`);
  const rounded = Number(`${Math.round(shifted)}e-${places}`);
  return Number.isFinite(rounded) ? sign * rounded || 0 : number;
}

// The value as the store keeps it, or {reason} when the text is no value of the type. Empty text is
// the empty value (the cell is removed). `places`: the decimals a real number's indicator declares
// (null for none); a value with more is refused. `range`: the code set a value must belong to.
export function checkCellValue(type, text, places = null, range = null) {
  const checked = checkTypedValue(type, text, places);
  if (range && !checked.reason && checked.value !== '' && !range.codes.has(checked.value))
    return { reason: `不在取值范围内：须为代码集“${range.name}”的编码` };
  return checked;
}

function checkTypedValue(type, text, places) {
  const value = String(text ?? '');
  if (!NUMBER_TYPES.has(type)) {
    if (value.length > 4000) return { reason: '文字不能超过 4000 个字符' };
    return { value };
  }
  let plain = value.trim();
  if (plain === '') return { value: '' };
  // Spreadsheets copy large numbers with thousands separators.
  if (/^[+-]?\d{1,3}(,\d{3})+(\.\d*)?$/.test(plain)) plain = plain.replace(/,/g, '');
  if (type === 'NINT') {
    if (!/^[+-]?\d+$/.test(plain)) return { reason: '必须是整数' };
    const number = Number(plain);
    if (!Number.isSafeInteger(number)) return { reason: '整数超出范围' };
    return { value: String(number) };
  }
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(plain)) return { reason: '必须是数字' };
  const number = Number(plain);
  if (!Number.isFinite(number)) return { reason: '数字超出范围' };
  if (places !== null && places !== undefined && decimalPlaces(plain, number) > places)
    return { reason: places === 0 ? '不能有小数' : `最多 ${places} 位小数` };
  if (!fitsRealDigits(plain, places)) return { reason: `超出精度：实数最多 ${REAL_DIGITS} 位有效数字` };
  // Written as the number it is ("-1e3" as -1000), so that the store takes it as a number.
  return { value: String(number) };
}

// Whether a cell's value differs from the stored one: numbers by their value, as the store renders a
// real 7 as "7.0".
function differs(type, value, stored) {
  if (value === stored) return false;
  if (NUMBER_TYPES.has(type) && value !== '' && stored !== '') return Number(value) !== Number(stored);
  return true;
}

// The cell's text as the form scripts read it: a number for the number types, text otherwise,
// undefined when empty or wrong.
function scriptValue(cell) {
  if (cell.bad || cell.value === '') return undefined;
  return NUMBER_TYPES.has(cell.type) ? Number(cell.value) : cell.value;
}

// The structure description's set member entry: [order, indicator id, …, type].
function setMembers(des, set) {
  const members = (des.Norm && des.Norm[set]) || {};
  return Object.keys(members).map((code) => {
    const entry = members[code] || [];
    return { code, id: String(entry[1] ?? ''), type: String(entry[4] ?? '') };
  });
}

// The sub-table kind whose rows the user adds; every other kind has the rows the form gives it.
const FLOATING_KIND = '4';

// Sub-table sid -> {kind, cols, rows} sets, as "sub" names them: [kind, column set, row set].
function subSets(des) {
  const subs = new Map();
  for (const [sid, entry] of Object.entries(des.sub || {}))
    subs.set(String(sid), { kind: String(entry?.[0] ?? ''), colSet: String(entry?.[1] ?? ''), rowSet: String(entry?.[2] ?? '') });
  return subs;
}

// A stored number as it was typed: the store renders a real 2100 as "2100.0". A real with declared
// places shows them all (2345.50 at 2).
export function shownNumber(type, text, places = null) {
  if (!NUMBER_TYPES.has(type) || !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return text;
  const number = Number(text);
  if (!Number.isFinite(number) || Math.abs(number) >= 1e21) return text;
  if (type === 'NFLOAT' && places !== null && places !== undefined && places >= 0)
    return roundToPlaces(number, places).toFixed(places);
  return String(number);
}

function cellType(des, sid, colType, rowType) {
  const item = des.Item && des.Item[sid];
  return colType || rowType || (Array.isArray(item) && item[1]) || 'NFLOAT';
}

export class Sheet {
  // host: the element the form goes in; des: the structure description; formHtml: the published form
  // page's text. onEdit(cells) once after cells' values changed by typing or pasting; onMessage(text,
  // kind).
  constructor(host, { des, formHtml, ranges = new Map(), onEdit = () => {}, onMessage = () => {} }) {
    this.host = host;
    this.des = des || {};
    this.ranges = ranges; // rangeKey(set, code) -> {name, codes}: the codes an indicator's cells take
    this.subs = subSets(this.des);
    this.onEdit = onEdit;
    this.onMessage = onMessage;
    this.cells = new Map(); // key -> cell
    this.order = []; // cells in document order
    this.grid = new Map(); // "t:r:c" -> cell
    this.extra = new Map(); // cells written by the scripts that the form does not show
    this.saved = new Map(); // key -> {type, value} as stored
    this.sources = new Map(); // alias -> Map(key -> value): cells of other reports the program gave
    this.current = null;
    // Spreadsheet keys: typing replaces the chosen cell's value and the arrows move between cells;
    // after F2 or a double click the arrows move the caret inside the value.
    this.editing = false;
    this.before = ''; // the cell's text when it was chosen, which Escape brings back
    this.locked = ''; // why no cell may be changed (a reported report), or ''
    this.byTd = new WeakMap(); // td -> cell
    this.editor = document.createElement('input');
    this.editor.className = 'cell-input';
    this.editor.autocomplete = 'off';
    this.editor.spellcheck = false;
    host.replaceChildren();
    host.classList.add('sheet');
    if (!this.buildFromPage(formHtml)) this.buildFromStructure();
    // The editor's events, and a press on any cell to choose it.
    this.listeners = [];
    const on = (target, type, handler) => {
      target.addEventListener(type, handler);
      this.listeners.push([target, type, handler]);
    };
    const withCell = (handler) => (event) => this.current && handler(this.current, event);
    on(this.editor, 'input', withCell((cell) => this.typed(cell)));
    on(this.editor, 'keydown', withCell((cell, event) => this.keyDown(cell, event)));
    on(this.editor, 'paste', withCell((cell, event) => this.pasted(cell, event)));
    const cellOf = (event) => {
      const td = event.target.closest && event.target.closest('td.cell');
      return td ? this.byTd.get(td) : null;
    };
    on(host, 'mousedown', (event) => {
      const cell = cellOf(event);
      // A press chooses the cell whole; only inside a value being edited does it place the caret.
      if (cell && !(cell === this.current && this.editing && document.activeElement === this.editor)) {
        event.preventDefault();
        this.select(cell);
      }
    });
    on(host, 'dblclick', (event) => {
      const cell = cellOf(event);
      if (cell && cell === this.current) this.beginEdit();
    });
  }

  // Leaves the host to the next sheet.
  detach() {
    for (const [target, type, listener] of this.listeners) target.removeEventListener(type, listener);
    this.listeners = [];
  }

  // The form page's marked cells; false when it marks none.
  buildFromPage(formHtml) {
    if (!formHtml) return false;
    // The stored page is data: rebuilt from what a form may hold, nothing of it runs.
    const page = readFormPage(formHtml);
    if (!page.querySelector(CELL_SELECTOR)) return false;
    page.classList.add('sheet-page');
    // The cells are made before the page is shown, so that the document lays it out once.
    this.indexCells(page.querySelectorAll(CELL_SELECTOR));
    this.host.append(page);
    return true;
  }

  // A grid per sub-table: the row set's indicators down, the column set's across; a floating sub-table's
  // rows are numbered 1, 2, … (spare rows at first; load() adds the stored ones), and one without a row
  // set that does not float has the single row 1.
  buildFromStructure() {
    const marked = [];
    for (const [sid, sets] of [...this.subs].sort((a, b) => Number(a[0]) - Number(b[0]))) {
      const cols = setMembers(this.des, sets.colSet);
      let rows = setMembers(this.des, sets.rowSet);
      const floating = this.floating(sid);
      if (floating)
        rows = Array.from({ length: FLOATING_SPARE_ROWS }, (_, i) => ({ code: String(i + 1), id: String(i + 1), type: '' }));
      else if (!sets.rowSet) rows = [{ code: '1', id: '1', type: '' }];
      if (!cols.length || !rows.length) continue;
      const table = document.createElement('table');
      table.className = 'sheet-grid';
      table.dataset.sid = sid;
      const caption = table.createCaption();
      caption.textContent = `表 ${sid}${floating ? '（浮动行）' : ''}`;
      const head = table.createTHead().insertRow();
      head.append(Object.assign(document.createElement('th'), { textContent: floating ? '行' : '项目' }));
      for (const col of cols) head.append(Object.assign(document.createElement('th'), { textContent: col.code }));
      const body = table.createTBody();
      for (const row of rows) {
        const tr = body.insertRow();
        tr.append(Object.assign(document.createElement('th'), { textContent: row.code }));
        for (const col of cols) {
          const td = tr.insertCell();
          td.dataset.sid = sid;
          td.dataset.xid = row.id;
          td.dataset.yid = col.id;
          td.dataset.type = cellType(this.des, sid, col.type, row.type);
          marked.push(td);
        }
      }
      this.host.append(table);
    }
    this.indexCells(marked);
  }

  // The decimals a real cell's indicator declares (the structure's "Scale": the column's, or the row's
  // in a sub-table without a column set); null for none.
  placesOf(sid, xid, yid) {
    const sets = this.subs.get(String(sid));
    if (!sets) return null;
    const [set, id] = sets.colSet ? [sets.colSet, String(yid)] : [sets.rowSet, String(xid)];
    const member = setMembers(this.des, set).find((m) => m.id === id);
    const places = member && this.des.Scale && this.des.Scale[set] ? this.des.Scale[set][member.code] : undefined;
    return Number.isInteger(places) && places >= 0 ? places : null;
  }

  // Whether the form holds the cell: the header's, or a member of its sub-table's column set and of its
  // row set (any row of a floating sub-table). A set wider than its form lends no cells.
  holds(sid, xid, yid) {
    if (String(sid) === '0') return true;
    const sets = this.subs.get(String(sid));
    if (!sets) return false;
    const member = (set, id) => !set || setMembers(this.des, set).some((m) => m.id === String(id));
    const row = this.floating(String(sid)) ? Number(xid) >= 1 : sets.rowSet ? member(sets.rowSet, xid) : String(xid) === '1';
    return row && member(sets.colSet, yid);
  }

  // The type of a cell of the form page: its own data-type, else the structure's.
  typeOf(sid, xid, yid) {
    const sets = this.subs.get(String(sid));
    if (!sets) return String(sid) === '0' ? 'CCHAR' : 'NFLOAT';
    const col = setMembers(this.des, sets.colSet).find((m) => m.id === String(yid));
    const row = setMembers(this.des, sets.rowSet).find((m) => m.id === String(xid));
    return cellType(this.des, String(sid), col?.type, row?.type);
  }

  // The value range of a cell: its column indicator's, else its row indicator's; null when neither has one.
  rangeOf(sid, xid, yid) {
    const sets = this.subs.get(String(sid));
    if (!sets || !this.ranges.size) return null;
    const col = setMembers(this.des, sets.colSet).find((m) => m.id === String(yid));
    const row = setMembers(this.des, sets.rowSet).find((m) => m.id === String(xid));
    return (col && this.ranges.get(rangeKey(sets.colSet, col.code)))
      || (row && this.ranges.get(rangeKey(sets.rowSet, row.code))) || null;
  }

  // A marked cell's place in the store: data-xid (the row indicator) and data-yid (the column
  // indicator) as they stand; or the designer's marks, the column and row codes (data-xc, data-yc)
  // looked up in the structure, else the column id (data-x) and the row id or number (data-y).
  address(td) {
    const { sid, xid, yid, x, y, xc, yc } = td.dataset;
    if (xid !== undefined && yid !== undefined) return { sid, xid, yid };
    const sets = this.subs.get(String(sid));
    const rowId = (yc !== undefined && sets && this.idOfCode(sets.rowSet, yc)) || y;
    const colId = (xc !== undefined && sets && this.idOfCode(sets.colSet, xc)) || x;
    return rowId && colId ? { sid, xid: rowId, yid: colId } : null;
  }

  indexCells(elements) {
    const tables = new Map();
    for (const td of elements) {
      const address = this.address(td);
      if (!address) continue;
      const { sid, xid, yid } = address;
      const key = cellKey(sid, xid, yid);
      if (this.cells.has(key)) continue;
      const type = (td.dataset.type || this.typeOf(sid, xid, yid)).toUpperCase();
      const shown = document.createElement('span');
      shown.className = 'cell-text';
      td.replaceChildren(shown);
      td.classList.add('cell', `cell-${type.toLowerCase()}`);
      // The line telling why a value is wrong is made when a value first is (a form of a thousand cells
      // costs the page a thousand more elements to lay out otherwise).
      const cell = { key, sid: String(sid), xid: String(xid), yid: String(yid), type, td, shown, reason: null, text: '', value: '', bad: null,
        places: type === 'NFLOAT' ? this.placesOf(sid, xid, yid) : null, range: this.rangeOf(sid, xid, yid) };
      if (String(sid) === '0' && String(xid) === '0' && PROGRAM_HEADERS.has(String(yid))) {
        cell.fixed = true;
        cell.readOnly = true;
      }
      // Grid place: the table, the row among that table's rows with cells, the cell within its row.
      const table = td.closest('table') || this.host;
      if (!tables.has(table)) tables.set(table, { index: tables.size, rows: new Map() });
      const t = tables.get(table);
      const tr = td.closest('tr') || td;
      if (!t.rows.has(tr)) t.rows.set(tr, { index: t.rows.size, count: 0 });
      const r = t.rows.get(tr);
      Object.assign(cell, { t: t.index, r: r.index, c: r.count++ });
      this.grid.set(`${cell.t}:${cell.r}:${cell.c}`, cell);
      this.cells.set(key, cell);
      this.order.push(cell);
      this.byTd.set(td, cell);
    }
  }

  // Fills the cells from the stored rows: [[type, [[sid, xid, yid, val], …]], …]. A floating sub-table
  // grows to hold its stored rows (one drawn from the structure keeps spare rows below them).
  load(storedRows) {
    const rowsWanted = new Map();
    for (const [, rows] of storedRows)
      for (const [sid, xid] of rows)
        if (this.floating(sid)) rowsWanted.set(String(sid), Math.max(rowsWanted.get(String(sid)) || 0, Number(xid) || 0));
    const spare = this.host.querySelector('.sheet-page') ? 0 : FLOATING_SPARE_ROWS;
    for (const [sid, count] of rowsWanted) this.growFloating(sid, count + spare, false);
    if (rowsWanted.size) this.reindex();
    this.saved.clear();
    this.extra.clear();
    for (const cell of this.order) this.setCell(cell, '');
    for (const [type, rows] of storedRows)
      for (const [sid, xid, yid, val] of rows) {
        const key = cellKey(sid, xid, yid);
        this.saved.set(key, { type, value: String(val ?? '') });
        const cell = this.cells.get(key);
        if (cell) {
          cell.type = type; // the store's type is the cell's
          this.setCell(cell, shownNumber(type, String(val ?? ''), cell.places));
        }
      }
    // What each cell shows of the store: a cell shown so is unchanged, even where the store holds a
    // real with more places than the cell shows (stored before its indicator declared fewer).
    for (const cell of this.order) cell.loadedText = cell.text;
  }

  // Names a row of a sub-table in its row head, where the grid has one (the totals name floating rows by
  // their row code).
  labelRow(sid, xid, text) {
    const table = this.host.querySelector(`table.sheet-grid[data-sid="${CSS.escape(String(sid))}"]`);
    const head = table?.querySelector(`td[data-xid="${CSS.escape(String(xid))}"]`)?.parentElement?.querySelector('th');
    if (head) head.textContent = text;
  }

  // A floating sub-table: its rows are numbered and the user adds them.
  floating(sid) {
    const sets = this.subs.get(String(sid));
    return !!sets && sets.kind === FLOATING_KIND;
  }

  // The last row of a floating sub-table and its number.
  lastFloatingRow(sid) {
    let tr = null;
    let max = 0;
    for (const cell of this.order)
      if (cell.sid === String(sid) && Number(cell.xid) >= max) {
        max = Number(cell.xid);
        tr = cell.td.closest('tr');
      }
    return { tr, max };
  }

  // Adds rows below a floating sub-table, copies of its last row, until it has `count`; false when it
  // has them already.
  growFloating(sid, count, reindex = true) {
    let { tr, max } = this.lastFloatingRow(sid);
    if (!tr || max >= count) return false;
    while (max < count) {
      max += 1;
      const copy = tr.cloneNode(true);
      for (const td of copy.querySelectorAll('td.cell')) {
        td.classList.remove('cell-current', 'cell-changed', 'cell-bad', 'cell-computed');
        td.removeAttribute('title');
        td.replaceChildren();
        if (td.dataset.xid !== undefined) td.dataset.xid = String(max);
        else {
          td.dataset.y = String(max);
          delete td.dataset.yc;
        }
      }
      const label = copy.querySelector('th');
      if (label && /^\d+$/.test(label.textContent)) label.textContent = String(max);
      tr.after(copy);
      tr = copy;
    }
    if (reindex) this.reindex();
    return true;
  }

  // Indexes the cells again after rows were added, each keeping its text, type and marks.
  reindex() {
    const before = new Map(this.order.map((c) => [c.key, c]));
    this.editor.remove();
    if (this.current) this.current.td.classList.remove('cell-current');
    this.current = null;
    this.cells.clear();
    this.grid.clear();
    this.order = [];
    this.indexCells(this.host.querySelectorAll(CELL_SELECTOR));
    for (const cell of this.order) {
      const old = before.get(cell.key);
      cell.td.classList.remove('cell-changed', 'cell-bad');
      if (!old) continue;
      Object.assign(cell, { type: old.type, computed: old.computed, readOnly: old.readOnly });
      cell.td.classList.toggle('cell-computed', !!old.computed);
      this.setCell(cell, old.text);
    }
  }

  setCell(cell, text) {
    if (cell.text !== text) {
      cell.text = text;
      cell.shown.textContent = text;
    }
    if (cell === this.current && this.editor.value !== text) this.editor.value = text;
    this.validate(cell);
  }

  validate(cell) {
    const checked = checkCellValue(cell.type, cell.text, cell.type === 'NFLOAT' ? cell.places : null, cell.range);
    const wasBad = cell.bad;
    cell.bad = checked.reason || null;
    cell.value = checked.reason ? cell.text : checked.value;
    if (cell.bad || wasBad) {
      cell.td.classList.toggle('cell-bad', !!cell.bad);
      if (cell.bad && !cell.reason) {
        cell.reason = document.createElement('span');
        cell.reason.className = 'cell-reason';
        cell.td.append(cell.reason);
      }
      if (cell.reason) cell.reason.textContent = cell.bad || '';
      cell.td.title = cell.bad ? `${cell.text}：${cell.bad}` : '';
      if (cell === this.current) this.markEditor(cell);
    }
    const changed = !cell.bad && differs(cell.type, cell.value, this.saved.get(cell.key)?.value ?? '');
    if (changed !== !!cell.changed) {
      cell.changed = changed;
      cell.td.classList.toggle('cell-changed', changed);
    }
  }

  markEditor(cell) {
    if (cell.bad) {
      this.editor.setAttribute('aria-invalid', 'true');
      this.editor.setAttribute('aria-description', cell.bad);
    } else {
      this.editor.removeAttribute('aria-invalid');
      this.editor.removeAttribute('aria-description');
    }
  }

  typed(cell) {
    cell.text = this.editor.value;
    cell.shown.textContent = cell.text;
    this.validate(cell);
    this.onEdit([cell]);
  }

  // The editor goes to the cell, which takes the keyboard.
  select(cell) {
    if (!cell) return;
    this.editing = false;
    if (this.current !== cell) this.settle(this.current);
    this.before = cell.text;
    if (this.current !== cell) {
      if (this.current) this.current.td.classList.remove('cell-current');
      this.current = cell;
      cell.td.classList.add('cell-current');
      const editor = this.editor;
      editor.value = cell.text;
      editor.readOnly = !!cell.readOnly || !!this.locked;
      editor.inputMode = NUMBER_TYPES.has(cell.type) ? 'decimal' : 'text';
      editor.setAttribute('aria-label', `单元格 ${cell.sid}-${cell.xid}-${cell.yid}`);
      this.markEditor(cell);
      cell.td.insertBefore(editor, cell.shown);
    }
    this.editor.focus();
    this.editor.select();
    cell.td.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  // A real the user left shows at its declared places at once ("12.5" as "12.50"), as when reopened.
  settle(cell) {
    if (!cell || cell.type !== 'NFLOAT' || cell.bad || cell.text === '') return;
    const shown = shownNumber(cell.type, cell.value, cell.places);
    if (shown !== cell.text) this.setCell(cell, shown);
  }

  selectKey(sid, xid, yid) {
    this.select(this.cells.get(cellKey(sid, xid, yid)));
  }

  // The cell at that place; with the row or the column unknown (or the cell not on the form), the
  // sub-table's first cell of the row, else of the column.
  cellAt(sid, xid, yid) {
    const match = (x, y) => this.order.find((c) => (!sid || c.sid === String(sid)) &&
      (!x || c.xid === String(x)) && (!y || c.yid === String(y)));
    return (xid && yid && match(xid, yid)) || (xid && match(xid, '')) || (yid && match('', yid)) || null;
  }

  first() {
    return this.order.find((c) => !c.readOnly) || this.order[0];
  }

  // The cell one row down (dr 1) or up (-1) nearest to the same column, crossing into the next table.
  vertical(cell, dr) {
    let t = cell.t;
    let r = cell.r + dr;
    for (let guard = 0; guard < 2; guard++) {
      const row = this.rowCells(t, r);
      if (row.length) return row.reduce((a, b) => (Math.abs(b.c - cell.c) < Math.abs(a.c - cell.c) ? b : a));
      t += dr;
      const rows = this.order.filter((c) => c.t === t).map((c) => c.r);
      if (!rows.length) return null;
      r = dr > 0 ? Math.min(...rows) : Math.max(...rows);
    }
    return null;
  }

  rowCells(t, r) {
    return this.order.filter((c) => c.t === t && c.r === r);
  }

  step(cell, dn) {
    const at = this.order.indexOf(cell) + dn;
    return at >= 0 && at < this.order.length ? this.order[at] : null;
  }

  // Edits inside the current cell's value, the caret at its end.
  beginEdit() {
    if (!this.current) return;
    this.editing = true;
    const end = this.editor.value.length;
    this.editor.focus();
    this.editor.setSelectionRange(end, end);
  }

  // No cell may be changed any more, for the reason given (told when the user tries).
  lock(reason) {
    this.locked = reason;
    this.editor.readOnly = true;
    this.host.classList.add('sheet-locked');
  }

  // The cell of the same row at the given end (-1 first, 1 last).
  rowEnd(cell, end) {
    const row = this.rowCells(cell.t, cell.r);
    return end < 0 ? row[0] : row[row.length - 1];
  }

  keyDown(cell, event) {
    const input = this.editor;
    let target = null;
    if (this.locked && (event.key.length === 1 || event.key === 'Delete' || event.key === 'Backspace') && !event.ctrlKey && !event.metaKey) {
      this.onMessage(this.locked, 'info');
      return;
    }
    switch (event.key) {
      case 'F2':
        event.preventDefault();
        this.beginEdit();
        return;
      case 'Tab':
        target = this.step(cell, event.shiftKey ? -1 : 1);
        event.preventDefault();
        break;
      case 'Enter':
        target = this.vertical(cell, event.shiftKey ? -1 : 1);
        // Enter in the last row of a floating sub-table adds a row.
        if (!event.shiftKey && this.floating(cell.sid) && this.lastFloatingRow(cell.sid).max === Number(cell.xid)) {
          const next = cellKey(cell.sid, String(Number(cell.xid) + 1), cell.yid);
          if (this.growFloating(cell.sid, Number(cell.xid) + 1)) target = this.cells.get(next);
        }
        event.preventDefault();
        break;
      case 'ArrowDown':
      case 'ArrowUp':
        target = this.vertical(cell, event.key === 'ArrowDown' ? 1 : -1);
        break;
      case 'ArrowLeft':
      case 'ArrowRight':
        if (this.editing) return;
        target = this.step(cell, event.key === 'ArrowLeft' ? -1 : 1);
        event.preventDefault();
        break;
      case 'Home':
      case 'End':
        if (this.editing) return;
        target = this.rowEnd(cell, event.key === 'Home' ? -1 : 1);
        event.preventDefault();
        break;
      case 'Escape': {
        // The value the cell had when it was chosen comes back, the whole of it chosen again.
        event.preventDefault();
        this.editing = false;
        if (input.value !== this.before && !cell.readOnly) {
          this.setCell(cell, this.before);
          this.onEdit([cell]);
        }
        input.select();
        return;
      }
      default:
        return;
    }
    // At the form's edge the cell stays, chosen whole again, so that typing replaces its value.
    event.preventDefault();
    this.select(target || cell);
  }

  // A block copied from a spreadsheet (tab-separated columns, one line a row) fills the cells from this
  // one rightwards and downwards; a single value is pasted as the browser does.
  pasted(cell, event) {
    if (this.locked) {
      event.preventDefault();
      this.onMessage(this.locked, 'info');
      return;
    }
    const text = event.clipboardData?.getData('text/plain') ?? '';
    const lines = text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n');
    if (lines.length < 2 && !lines[0].includes('\t')) return;
    event.preventDefault();
    this.fillBlock(cell, lines.map((line) => line.split('\t')));
  }

  fillBlock(start, block) {
    let filled = 0;
    let skipped = 0;
    // A floating sub-table grows to take every line, as Enter grows it; the cells are made anew, and the
    // chosen one takes the keyboard again.
    if (this.floating(start.sid) && !start.readOnly && this.growFloating(start.sid, Number(start.xid) + block.length - 1)) {
      start = this.cells.get(start.key) || start;
      this.select(start);
    }
    let rowStart = start;
    const changed = [];
    for (const values of block) {
      if (!rowStart) {
        skipped += values.length;
        continue;
      }
      for (let j = 0; j < values.length; j++) {
        const cell = this.grid.get(`${rowStart.t}:${rowStart.r}:${rowStart.c + j}`);
        if (!cell || cell.readOnly) {
          skipped++;
          continue;
        }
        this.setCell(cell, values[j].trim());
        changed.push(cell);
        filled++;
      }
      rowStart = this.vertical(rowStart, 1);
      // The block keeps its columns: the next row starts in the same column when it has one.
      if (rowStart) rowStart = this.grid.get(`${rowStart.t}:${rowStart.r}:${start.c}`) || rowStart;
    }
    if (changed.length) this.onEdit(changed);
    const bad = changed.filter((c) => c.bad).length;
    let text = `已粘贴 ${filled} 个单元格`;
    if (skipped) text += `，${skipped} 个值超出表格或落在不可填的单元格上，未粘贴`;
    if (bad) text += `，其中 ${bad} 个值不正确，已在单元格中标出`;
    this.onMessage(text, bad || skipped ? 'error' : 'ok');
  }

  // A value the form scripts computed: shown in its cell, or kept for the save when the form does not
  // show that cell.
  writeComputed(sid, xid, yid, val, type) {
    const key = cellKey(sid, xid, yid);
    const cell = this.cells.get(key);
    if (!cell && !this.holds(sid, xid, yid)) return;
    let text = val === null || val === undefined || (typeof val === 'number' && !Number.isFinite(val)) ? '' : String(val);
    // A computed real is kept at its declared places, as a typed one must be.
    const places = cell ? (cell.type === 'NFLOAT' ? cell.places : null) : (type || 'NFLOAT') === 'NFLOAT' ? this.placesOf(sid, xid, yid) : null;
    if (places !== null && text !== '' && !checkCellValue('NFLOAT', text).reason) text = shownNumber('NFLOAT', text, places);
    if (cell) {
      cell.computed = true;
      cell.readOnly = true;
      if (cell === this.current) this.editor.readOnly = true;
      cell.td.classList.add('cell-computed');
      if (cell.text !== text) this.setCell(cell, text);
      return;
    }
    if (text === '' && !this.saved.has(key)) this.extra.delete(key);
    else this.extra.set(key, { sid: String(sid), xid: String(xid), yid: String(yid), type: type || 'NFLOAT', value: text });
  }

  // Cells a script deletes: one cell, or with null as xid or yid a whole row, column or sub-table.
  deleteComputed(sid, xid, yid) {
    const match = (c) =>
      c.sid === String(sid) && (xid === null || c.xid === String(xid)) && (yid === null || c.yid === String(yid));
    for (const cell of this.order) if (match(cell)) this.writeComputed(cell.sid, cell.xid, cell.yid, '', cell.type);
    for (const [key, value] of this.saved)
      if (!this.cells.has(key)) {
        const [s, x, y] = key.split(':');
        if (match({ sid: s, xid: x, yid: y })) this.extra.set(key, { sid: s, xid: x, yid: y, type: value.type, value: '' });
      }
  }

  // A header value of a report not yet saved (the program writes it at the first save), for the
  // scripts that read it.
  setHeader(yid, value) {
    const key = cellKey('0', '0', yid);
    if (!this.saved.has(key)) this.saved.set(key, { type: 'CCHAR', value: String(value) });
  }

  // The reader the form scripts get: alias "A" (or "$") is this report; another source's cells are
  // those the program gave (numbers as numbers).
  getter() {
    return (alias, sid, xid, yid) => {
      if (alias !== undefined && alias !== 'A' && alias !== '$') {
        const value = this.sources.get(alias)?.get(cellKey(sid, xid, yid));
        if (value === undefined || value === null || value === '' || value === 'null') return undefined;
        return checkCellValue('NFLOAT', value).reason ? String(value) : Number(value);
      }
      const key = cellKey(sid, xid, yid);
      const cell = this.cells.get(key);
      if (cell) return scriptValue(cell);
      const extra = this.extra.get(key);
      const stored = extra || this.saved.get(key);
      if (!stored || stored.value === '') return undefined;
      return NUMBER_TYPES.has(stored.type) ? Number(stored.value) : stored.value;
    };
  }

  badCells() {
    return this.order.filter((c) => c.bad);
  }

  // The row ("x") or column ("y") ids of a sub-table that hold a value, ascending: the runs of a check
  // whose "#" stands on the rows of a floating sub-table. Another source's are those the program gave.
  presentIds(alias, sid, axis) {
    const ids = new Set();
    const take = (key, value) => {
      const [s, x, y] = key.split(':');
      if (s === String(sid) && value !== undefined && value !== null && value !== '') ids.add(Number(axis === 'x' ? x : y));
    };
    if (alias !== undefined && alias !== 'A' && alias !== '$') {
      for (const [key, value] of this.sources.get(alias) || []) take(key, value);
    } else {
      const get = this.getter();
      const keys = new Set([...this.cells.keys(), ...this.extra.keys(), ...this.saved.keys()]);
      for (const key of keys) take(key, get('A', ...key.split(':')));
    }
    return [...ids].filter(Number.isFinite).sort((a, b) => a - b);
  }

  // The changes since the last load or save, as the save command takes them: per data type, rows
  // [sid, xid, yid, value] to write and [sid, xid, yid] to remove. Wrong cells are left out.
  changes() {
    const replace = {};
    const remove = {};
    const add = (map, type, row) => (map[type] ||= []).push(row);
    const visit = (key, sid, xid, yid, type, value) => {
      const stored = this.saved.get(key);
      if (value === '') {
        if (stored && stored.value !== '') add(remove, stored.type, [sid, xid, yid]);
      } else if (!stored || stored.type !== type || differs(type, value, stored.value)) {
        add(replace, type, [sid, xid, yid, value]);
        // A cell stored under another type goes from that type's table.
        if (stored && stored.type !== type) add(remove, stored.type, [sid, xid, yid]);
      }
    };
    for (const cell of this.order)
      if (!cell.bad && !cell.fixed && cell.text !== cell.loadedText) visit(cell.key, cell.sid, cell.xid, cell.yid, cell.type, cell.value);
    for (const [key, e] of this.extra) visit(key, e.sid, e.xid, e.yid, e.type, e.value);
    const count = Object.values(replace).reduce((n, r) => n + r.length, 0) + Object.values(remove).reduce((n, r) => n + r.length, 0);
    return { replace, remove, count };
  }

  isDirty() {
    return this.changes().count > 0 || this.badCells().length > 0;
  }

  // After a save: what was sent is what is stored.
  markSaved() {
    for (const cell of this.order) {
      if (cell.bad || cell.fixed || cell.text === cell.loadedText) continue;
      if (cell.value === '') this.saved.delete(cell.key);
      else this.saved.set(cell.key, { type: cell.type, value: cell.value });
      cell.loadedText = cell.text;
      this.validate(cell);
    }
    for (const [key, e] of this.extra) {
      if (e.value === '') this.saved.delete(key);
      else this.saved.set(key, { type: e.type, value: e.value });
    }
    this.extra.clear();
  }

  // The row or column indicator of a set that a check error names (by its id, or by its code):
  // {id, code}, or null.
  indicator(set, named) {
    const members = (this.des.Norm && this.des.Norm[set]) || {};
    const text = String(named);
    for (const [code, entry] of Object.entries(members))
      if (String(entry?.[1]) === text) return { id: text, code };
    return members[text] ? { id: String(members[text][1]), code: text } : null;
  }

  idOfCode(set, code) {
    const entry = this.des.Norm && this.des.Norm[set] && this.des.Norm[set][code];
    return entry ? String(entry[1]) : null;
  }

  // The sub-tables whose row set (axis "x") or column set (axis "y") is the set.
  subsWithSet(set) {
    const found = [];
    for (const [sid, sets] of this.subs) {
      if (sets.rowSet === set) found.push({ sid, axis: 'xid' });
      if (sets.colSet === set) found.push({ sid, axis: 'yid' });
    }
    return found;
  }
}

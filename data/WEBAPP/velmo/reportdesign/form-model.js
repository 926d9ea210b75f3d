// The designed form as data: a grid of rows and columns, header rows and columns, merged header cells,
// sub-tables as row ranges and the indicators of their data cells. No page code here, so the same
// model writes the structure description, the form page and reads a saved structure back.
//
// Rows and columns carry stable ids; every map is keyed by ids, so inserting or deleting a row or a
// column never has to renumber texts, merges or indicator choices.

// The words are those of the indicator dictionary.
export const DATA_TYPES = [
  { value: 'NINT', text: '整数' },
  { value: 'NFLOAT', text: '数值' },
  { value: 'CCHAR', text: '文本' },
];

export const BLOCK_TYPES = [
  { value: '2', text: '二维表（行、列指标）' },
  { value: '1', text: '一维表（仅列指标）' },
  { value: '4', text: '浮动行表（仅列指标，行由填报添加）' },
];

// Sub-table types whose rows carry no row indicator.
const NO_ROW_AXIS = new Set(['1', '4']);

export class FormModel {
  constructor(rowCount = 8, colCount = 6) {
    this.nextId = 1;
    this.rows = [];
    this.cols = [];
    for (let i = 0; i < rowCount; i++) this.rows.push(this.newLine());
    for (let i = 0; i < colCount; i++) this.cols.push({ ...this.newLine(), width: 0 });
    this.texts = new Map(); // "rowId:colId" -> header or free text
    this.merges = []; // {r0, c0, r1, c1} as ids: anchor and far corner
    this.blocks = []; // {sid, name, type, colSet, rowSet, r0, r1, c0, c1}: row ids, and column ids or null for the whole width
    this.colInd = new Map(); // "sid:colId" -> indicator code of the column axis
    this.rowInd = new Map(); // "sid:rowId" -> indicator code of the row axis
    this.types = new Map(); // "set:code" -> data type chosen on this form
    this.indicators = new Map(); // "set:code" -> {id, name} of indicators placed
  }

  newLine() {
    return { id: this.nextId++, head: false };
  }

  rowIndex(id) {
    return this.rows.findIndex((row) => row.id === id);
  }

  colIndex(id) {
    return this.cols.findIndex((col) => col.id === id);
  }

  key(r, c) {
    return `${this.rows[r].id}:${this.cols[c].id}`;
  }

  getText(r, c) {
    return this.texts.get(this.key(r, c)) ?? '';
  }

  setText(r, c, text) {
    if (text) this.texts.set(this.key(r, c), text);
    else this.texts.delete(this.key(r, c));
  }

  // Merges as positions {r0, c0, r1, c1}, dropping any whose corners are gone.
  mergeAreas() {
    const areas = [];
    for (const merge of this.merges) {
      const area = {
        r0: this.rowIndex(merge.r0),
        c0: this.colIndex(merge.c0),
        r1: this.rowIndex(merge.r1),
        c1: this.colIndex(merge.c1),
      };
      if (area.r0 >= 0 && area.c0 >= 0 && area.r1 >= area.r0 && area.c1 >= area.c0) areas.push(area);
    }
    return areas;
  }

  // The merge area covering (r, c), or null.
  mergeAt(r, c) {
    return this.mergeAreas().find((a) => r >= a.r0 && r <= a.r1 && c >= a.c0 && c <= a.c1) ?? null;
  }

  // How merges lay out: anchor "r,c" -> area, and the set of "r,c" that an anchor covers.
  mergeLayout() {
    const covered = new Set();
    const spans = new Map();
    for (const a of this.mergeAreas()) {
      spans.set(`${a.r0},${a.c0}`, a);
      for (let r = a.r0; r <= a.r1; r++)
        for (let c = a.c0; c <= a.c1; c++) if (r !== a.r0 || c !== a.c0) covered.add(`${r},${c}`);
    }
    return { covered, spans };
  }

  blockAreas() {
    return this.blocks.map((block) => ({
      block,
      r0: this.rowIndex(block.r0),
      r1: this.rowIndex(block.r1),
      c0: block.c0 == null ? 0 : this.colIndex(block.c0),
      c1: block.c1 == null ? this.cols.length - 1 : this.colIndex(block.c1),
    }));
  }

  blockAtRow(r) {
    return this.blockAreas().find((a) => r >= a.r0 && r <= a.r1)?.block ?? null;
  }

  // A data cell lies in a sub-table's rows and columns, off the header rows and header columns.
  isDataCell(r, c) {
    if (this.rows[r].head || this.cols[c].head) return false;
    const area = this.blockAreas().find((a) => r >= a.r0 && r <= a.r1);
    return area !== undefined && c >= area.c0 && c <= area.c1;
  }

  // The data cells bound to one indicator as its value (its type is theirs): [{r, c}].
  cellsOfIndicator(set, code) {
    const found = [];
    for (let r = 0; r < this.rows.length; r++)
      for (let c = 0; c < this.cols.length; c++) {
        const b = this.cellBinding(r, c);
        if (b && b.valueSet === set && b.valueCode === code) found.push({ r, c });
      }
    return found;
  }

  // What a data cell is bound to: its sub-table, indicators and data type.
  cellBinding(r, c) {
    const block = this.blockAtRow(r);
    if (!block || !this.isDataCell(r, c)) return null;
    const colCode = this.colInd.get(`${block.sid}:${this.cols[c].id}`) ?? '';
    const rowCode = this.rowInd.get(`${block.sid}:${this.rows[r].id}`) ?? '';
    const valueSet = block.colSet || block.rowSet;
    const valueCode = block.colSet ? colCode : rowCode;
    const type = valueCode ? this.types.get(`${valueSet}:${valueCode}`) ?? '' : '';
    return { block, colCode, rowCode, type, valueSet, valueCode };
  }

  // Row and column editing ------------------------------------------------------------------------

  insertRow(at) {
    const row = this.newLine();
    // A row inserted inside a header band is a header row as well.
    if (at > 0 && at < this.rows.length && this.rows[at - 1].head && this.rows[at].head) row.head = true;
    this.rows.splice(at, 0, row);
    // Inserting before a block's first row or after its last keeps the row outside the block.
    return row;
  }

  insertCol(at) {
    const col = { ...this.newLine(), width: 0 };
    if (at > 0 && at < this.cols.length && this.cols[at - 1].head && this.cols[at].head) col.head = true;
    this.cols.splice(at, 0, col);
    return col;
  }

  // Removes row r; merges and sub-tables whose edge it was shrink to the neighbouring row.
  deleteRow(r) {
    if (this.rows.length <= 1) return false;
    const id = this.rows[r].id;
    const before = this.rows[r - 1]?.id;
    const after = this.rows[r + 1]?.id;
    for (const merge of this.merges) {
      if (merge.r0 === id && merge.r1 === id) merge.dead = true;
      else if (merge.r0 === id) merge.r0 = after;
      else if (merge.r1 === id) merge.r1 = before;
    }
    this.merges = this.merges.filter((m) => !m.dead);
    for (const block of this.blocks) {
      if (block.r0 === id && block.r1 === id) block.dead = true;
      else if (block.r0 === id) block.r0 = after;
      else if (block.r1 === id) block.r1 = before;
    }
    this.dropBlocks(this.blocks.filter((b) => b.dead));
    this.rows.splice(r, 1);
    this.forgetKeys(this.texts, (k) => k.startsWith(`${id}:`));
    this.forgetKeys(this.rowInd, (k) => k.endsWith(`:${id}`));
    return true;
  }

  deleteCol(c) {
    if (this.cols.length <= 1) return false;
    const id = this.cols[c].id;
    const before = this.cols[c - 1]?.id;
    const after = this.cols[c + 1]?.id;
    for (const merge of this.merges) {
      if (merge.c0 === id && merge.c1 === id) merge.dead = true;
      else if (merge.c0 === id) merge.c0 = after;
      else if (merge.c1 === id) merge.c1 = before;
    }
    this.merges = this.merges.filter((m) => !m.dead);
    for (const block of this.blocks) {
      if (block.c0 === id && block.c1 === id) block.dead = true;
      else if (block.c0 === id) block.c0 = after;
      else if (block.c1 === id) block.c1 = before;
    }
    this.dropBlocks(this.blocks.filter((b) => b.dead));
    this.cols.splice(c, 1);
    this.forgetKeys(this.texts, (k) => k.endsWith(`:${id}`));
    this.forgetKeys(this.colInd, (k) => k.endsWith(`:${id}`));
    return true;
  }

  forgetKeys(map, test) {
    for (const k of [...map.keys()]) if (test(k)) map.delete(k);
  }

  // Merging and header marks ----------------------------------------------------------------------

  // Merges the area into one cell; answers a refusal text or null.
  merge(area) {
    if (area.r0 === area.r1 && area.c0 === area.c1) return '请先用 Shift+方向键选中两个以上的单元格';
    for (let r = area.r0; r <= area.r1; r++)
      for (let c = area.c0; c <= area.c1; c++)
        if (this.isDataCell(r, c)) return '数据单元格不能合并，只能合并表头或文字单元格';
    // Merges partly inside the area would overlap: they are taken into the new one only when wholly in.
    for (const other of this.mergeAreas()) {
      const overlaps = !(other.r1 < area.r0 || other.r0 > area.r1 || other.c1 < area.c0 || other.c0 > area.c1);
      const inside = other.r0 >= area.r0 && other.r1 <= area.r1 && other.c0 >= area.c0 && other.c1 <= area.c1;
      if (overlaps && !inside) return '选中区域与已合并的单元格部分重叠';
    }
    this.merges = this.merges.filter((m) => {
      const r0 = this.rowIndex(m.r0);
      const c0 = this.colIndex(m.c0);
      return !(r0 >= area.r0 && r0 <= area.r1 && c0 >= area.c0 && c0 <= area.c1);
    });
    // The merged cell keeps the texts of the area, the first one first.
    const texts = [];
    for (let r = area.r0; r <= area.r1; r++)
      for (let c = area.c0; c <= area.c1; c++) {
        const text = this.getText(r, c);
        if (text) texts.push(text);
        this.setText(r, c, '');
      }
    this.setText(area.r0, area.c0, texts.join(' '));
    this.merges.push({
      r0: this.rows[area.r0].id,
      c0: this.cols[area.c0].id,
      r1: this.rows[area.r1].id,
      c1: this.cols[area.c1].id,
    });
    return null;
  }

  // Splits the merge at (r, c); false when the cell is not merged.
  split(r, c) {
    const area = this.mergeAt(r, c);
    if (!area) return false;
    const anchorRow = this.rows[area.r0].id;
    const anchorCol = this.cols[area.c0].id;
    this.merges = this.merges.filter((m) => !(m.r0 === anchorRow && m.c0 === anchorCol));
    return true;
  }

  // Marks the rows of the area as header rows, or unmarks them when all already are.
  toggleHeadRows(r0, r1) {
    const all = this.rows.slice(r0, r1 + 1).every((row) => row.head);
    for (let r = r0; r <= r1; r++) this.rows[r].head = !all;
  }

  toggleHeadCols(c0, c1) {
    const all = this.cols.slice(c0, c1 + 1).every((col) => col.head);
    for (let c = c0; c <= c1; c++) this.cols[c].head = !all;
  }

  // Sub-tables ------------------------------------------------------------------------------------

  // Makes rows r0..r1 a new sub-table, of columns c0..c1 when given (else the whole width); answers a
  // refusal text or the block.
  addBlock(r0, r1, { name, type, colSet, rowSet }, c0 = null, c1 = null) {
    for (const area of this.blockAreas())
      if (!(area.r1 < r0 || area.r0 > r1)) return `所选行与子表“${area.block.name}”重叠`;
    const sid = String(this.blocks.reduce((max, b) => Math.max(max, Number(b.sid)), 0) + 1);
    const block = {
      sid,
      name: name || `子表${sid}`,
      type: type || '2',
      colSet: colSet || '',
      rowSet: NO_ROW_AXIS.has(type) ? '' : rowSet || '',
      r0: this.rows[r0].id,
      r1: this.rows[r1].id,
      c0: c0 == null ? null : this.cols[c0].id,
      c1: c1 == null ? null : this.cols[c1].id,
    };
    this.blocks.push(block);
    return block;
  }

  updateBlock(block, { name, type, colSet, rowSet }) {
    if (colSet !== block.colSet) this.forgetKeys(this.colInd, (k) => k.startsWith(`${block.sid}:`));
    const nextRowSet = NO_ROW_AXIS.has(type) ? '' : rowSet;
    if (nextRowSet !== block.rowSet) this.forgetKeys(this.rowInd, (k) => k.startsWith(`${block.sid}:`));
    Object.assign(block, { name: name || block.name, type, colSet, rowSet: nextRowSet });
  }

  dropBlocks(blocks) {
    for (const block of blocks) {
      this.forgetKeys(this.colInd, (k) => k.startsWith(`${block.sid}:`));
      this.forgetKeys(this.rowInd, (k) => k.startsWith(`${block.sid}:`));
    }
    this.blocks = this.blocks.filter((b) => !blocks.includes(b));
  }

  // Binds a data cell: its column's and row's indicators within the sub-table and the value type.
  bindCell(r, c, { colCode, rowCode, type }, indicatorInfo) {
    const block = this.blockAtRow(r);
    if (!block) return;
    const colKey = `${block.sid}:${this.cols[c].id}`;
    const rowKey = `${block.sid}:${this.rows[r].id}`;
    if (colCode !== undefined) {
      if (colCode) this.colInd.set(colKey, colCode);
      else this.colInd.delete(colKey);
    }
    if (rowCode !== undefined) {
      if (rowCode) this.rowInd.set(rowKey, rowCode);
      else this.rowInd.delete(rowKey);
    }
    for (const [set, code] of [
      [block.colSet, colCode],
      [block.rowSet, rowCode],
    ])
      if (set && code && indicatorInfo?.(set, code)) this.indicators.set(`${set}:${code}`, indicatorInfo(set, code));
    const binding = this.cellBinding(r, c);
    if (type !== undefined && binding.valueCode) this.types.set(`${binding.valueSet}:${binding.valueCode}`, type);
  }

  // What is missing before the form can be published: [{r, c, text}].
  problems() {
    const found = [];
    if (this.blocks.length === 0) found.push({ r: 0, c: 0, text: '表式还没有子表：选中行后按“新建子表”' });
    for (const area of this.blockAreas()) {
      const { block } = area;
      if (!block.colSet && !block.rowSet) found.push({ r: area.r0, c: area.c0, text: `子表“${block.name}”没有选择指标集` });
      // Values are entered by column indicator: a two-axis sub-table without one has no enterable cell.
      else if (block.type === '2' && !block.colSet)
        found.push({ r: area.r0, c: area.c0, text: `子表“${block.name}”是二维表，必须选择列指标集（宾栏）：在右侧“列指标集（宾栏）”中选择，或把子表类型改为一维表` });
      let dataCells = 0;
      for (let r = area.r0; r <= area.r1; r++)
        for (let c = 0; c < this.cols.length; c++) {
          const b = this.cellBinding(r, c);
          if (!b) continue;
          dataCells++;
          if (block.colSet && !b.colCode) found.push({ r, c, text: '数据单元格缺少列指标' });
          else if (block.rowSet && !NO_ROW_AXIS.has(block.type) && !b.rowCode) found.push({ r, c, text: '数据单元格缺少行指标' });
          else if (!b.type) found.push({ r, c, text: '数据单元格缺少数据类型' });
        }
      if (dataCells === 0) found.push({ r: area.r0, c: area.c0, text: `子表“${block.name}”没有数据单元格（表头行、表头列以外的格）` });
    }
    return found;
  }
}

// Writing -------------------------------------------------------------------------------------------

// Text as HTML without any double quote, backslash or line break, so the page reads the same whether
// it is stored plain or JSON-escaped, and no quote can end a text that the program unescapes.
export function htmlText(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;')
    .replace(/\\/g, '&#92;')
    .replace(/\r\n|\r|\n/g, '<br>');
}

// An unquoted attribute value: everything but letters, digits and a few marks as character references.
function attr(value) {
  return String(value).replace(/[^A-Za-z0-9_.\-\u0080-\uffff]/g, (ch) => `&#${ch.codePointAt(0)};`);
}

// The structure description (tableDES) of the form, as an object.
export function buildStructure(model) {
  const sub = {};
  const norm = {};
  const item = {};
  const cells = [];
  const addNorm = (set, code, xy, type) => {
    const info = model.indicators.get(`${set}:${code}`) ?? { id: '', name: '' };
    norm[set] ??= {};
    norm[set][code] = [info.name, Number(info.id), xy, '', type];
  };
  for (const area of model.blockAreas()) {
    const { block } = area;
    sub[block.sid] = [block.type, block.colSet, block.rowSet, block.name, area.r0, area.r1];
    const types = new Set();
    let dataRow = 0;
    for (let r = area.r0; r <= area.r1; r++) {
      if (model.rows[r].head) continue;
      dataRow++;
      for (let c = 0; c < model.cols.length; c++) {
        const b = model.cellBinding(r, c);
        if (!b) continue;
        if (b.colCode) addNorm(block.colSet, b.colCode, '1', block.colSet ? b.type : '');
        if (b.rowCode) addNorm(block.rowSet, b.rowCode, '2', block.colSet ? '' : b.type);
        if (b.type) types.add(b.type);
        const x = b.colCode ? model.indicators.get(`${block.colSet}:${b.colCode}`)?.id ?? '' : '';
        const y = b.rowCode ? model.indicators.get(`${block.rowSet}:${b.rowCode}`)?.id ?? '' : '';
        cells.push([block.sid, String(x), String(y || dataRow), b.type, b.colCode, b.rowCode, r, c]);
      }
    }
    // NFLOAT last, so that a list closed by it tells the storage a form has real numbers.
    item[block.sid] = [block.colSet || block.rowSet, ...['CCHAR', 'NINT', 'NFLOAT'].filter((t) => types.has(t))];
  }
  return { sub, Norm: norm, Item: item, Cells: cells, Design: writeDesign(model) };
}

// The grid itself, positional, so reopening shows the form as it was saved.
function writeDesign(model) {
  const texts = [];
  for (let r = 0; r < model.rows.length; r++)
    for (let c = 0; c < model.cols.length; c++) {
      const text = model.getText(r, c);
      if (text) texts.push([r, c, text]);
    }
  const colInd = [];
  const rowInd = [];
  for (const [k, code] of model.colInd) {
    const [sid, id] = k.split(':');
    colInd.push([sid, model.colIndex(Number(id)), code]);
  }
  for (const [k, code] of model.rowInd) {
    const [sid, id] = k.split(':');
    rowInd.push([sid, model.rowIndex(Number(id)), code]);
  }
  return {
    version: 1,
    rows: model.rows.length,
    cols: model.cols.length,
    headRows: model.rows.flatMap((row, i) => (row.head ? [i] : [])),
    headCols: model.cols.flatMap((col, i) => (col.head ? [i] : [])),
    widths: model.cols.map((col) => col.width || 0),
    texts,
    merges: model.mergeAreas().map((a) => [a.r0, a.c0, a.r1, a.c1]),
    blocks: model.blockAreas().map((a) => ({
      ...a.block, r0: a.r0, r1: a.r1, c0: a.block.c0 == null ? null : a.c0, c1: a.block.c1 == null ? null : a.c1,
    })),
    colInd,
    rowInd,
    types: [...model.types].map(([k, type]) => [...splitPair(k), type]),
    indicators: [...model.indicators].map(([k, info]) => [...splitPair(k), String(info.id), info.name]),
  };
}

// "set:code" split at its first colon (codes may hold colons, set codes do not).
function splitPair(k) {
  const at = k.indexOf(':');
  return [k.slice(0, at), k.slice(at + 1)];
}

// Reads a saved structure description back into a model; null when it holds no grid.
export function readStructure(structure) {
  const design = structure?.Design;
  if (!design || !Number.isInteger(design.rows) || !Number.isInteger(design.cols)) return null;
  const model = new FormModel(design.rows, design.cols);
  for (const r of design.headRows ?? []) if (model.rows[r]) model.rows[r].head = true;
  for (const c of design.headCols ?? []) if (model.cols[c]) model.cols[c].head = true;
  (design.widths ?? []).forEach((w, c) => model.cols[c] && (model.cols[c].width = Number(w) || 0));
  for (const [r, c, text] of design.texts ?? []) if (model.rows[r] && model.cols[c]) model.setText(r, c, String(text));
  for (const [r0, c0, r1, c1] of design.merges ?? [])
    if (model.rows[r0] && model.rows[r1] && model.cols[c0] && model.cols[c1])
      model.merges.push({ r0: model.rows[r0].id, c0: model.cols[c0].id, r1: model.rows[r1].id, c1: model.cols[c1].id });
  for (const b of design.blocks ?? [])
    if (model.rows[b.r0] && model.rows[b.r1])
      model.blocks.push({ sid: String(b.sid), name: String(b.name ?? ''), type: String(b.type ?? '2'),
        colSet: String(b.colSet ?? ''), rowSet: String(b.rowSet ?? ''), r0: model.rows[b.r0].id, r1: model.rows[b.r1].id,
        c0: b.c0 != null && model.cols[b.c0] ? model.cols[b.c0].id : null,
        c1: b.c1 != null && model.cols[b.c1] ? model.cols[b.c1].id : null });
  for (const [sid, c, code] of design.colInd ?? []) if (model.cols[c]) model.colInd.set(`${sid}:${model.cols[c].id}`, String(code));
  for (const [sid, r, code] of design.rowInd ?? []) if (model.rows[r]) model.rowInd.set(`${sid}:${model.rows[r].id}`, String(code));
  for (const [set, code, type] of design.types ?? []) model.types.set(`${set}:${code}`, String(type));
  for (const [set, code, id, name] of design.indicators ?? []) model.indicators.set(`${set}:${code}`, { id: String(id), name: String(name) });
  return model;
}

// The form page (FORM_LOOK): a style block and one table; data cells carry their binding as attributes.
export function buildFormPage(model, formCode) {
  const { covered, spans } = model.mergeLayout();
  let html =
    '<style>table.tbform{border-collapse:collapse;margin:8px 0}' +
    'table.tbform td{border:1px solid #444;padding:3px 6px;min-width:4em;height:1.6em}' +
    'table.tbform td.th{background:#eef1f5;text-align:center;font-weight:bold}' +
    'table.tbform td.tx{border:none}table.tbform td.dc{background:#fff}</style>';
  html += `<table class=tbform data-form=${attr(formCode)}>`;
  const widths = model.cols.map((col) => col.width);
  if (widths.some((w) => w > 0)) html += '<colgroup>' + widths.map((w) => (w > 0 ? `<col width=${Math.round(w)}>` : '<col>')).join('') + '</colgroup>';
  for (let r = 0; r < model.rows.length; r++) {
    const block = model.blockAtRow(r);
    html += block ? `<tr data-sid=${attr(block.sid)}>` : '<tr>';
    let dataRow = 0;
    if (block) for (let k = model.rowIndex(block.r0); k <= r; k++) if (!model.rows[k].head) dataRow++;
    for (let c = 0; c < model.cols.length; c++) {
      if (covered.has(`${r},${c}`)) continue;
      const a = spans.get(`${r},${c}`);
      const span = a ? `${a.r1 > a.r0 ? ` rowspan=${a.r1 - a.r0 + 1}` : ''}${a.c1 > a.c0 ? ` colspan=${a.c1 - a.c0 + 1}` : ''}` : '';
      const b = model.cellBinding(r, c);
      if (b && !a) {
        const blk = b.block;
        const x = b.colCode ? model.indicators.get(`${blk.colSet}:${b.colCode}`)?.id ?? '' : '';
        const y = b.rowCode ? model.indicators.get(`${blk.rowSet}:${b.rowCode}`)?.id ?? '' : String(dataRow);
        const parts = [`class=dc`, `id=c_${attr(blk.sid)}_${attr(x)}_${attr(y)}`, `data-sid=${attr(blk.sid)}`];
        if (x) parts.push(`data-x=${attr(x)}`);
        if (y) parts.push(`data-y=${attr(y)}`);
        if (b.colCode) parts.push(`data-xc=${attr(b.colCode)}`);
        if (b.rowCode) parts.push(`data-yc=${attr(b.rowCode)}`);
        if (b.type) parts.push(`data-type=${attr(b.type)}`);
        html += `<td ${parts.join(' ')}></td>`;
      } else {
        const head = model.rows[r].head || model.cols[c].head;
        html += `<td class=${head ? 'th' : 'tx'}${span}>${htmlText(model.getText(r, c))}</td>`;
      }
    }
    html += '</tr>';
  }
  return html + '</table>';
}

// The basic structure description: the sub-tables alone.
export function buildBasicStructure(structure) {
  return { sub: structure.sub };
}

// A table of many rows: paging (the whole list held by the page, pages counted by the program, or
// next-page after the last row shown), sorting by a header click, selection by mouse and keyboard,
// and copying as tab-separated text.

import { el } from './dom.js';
import { Reply, call } from './bridge.js';
import { showError, showMessage } from './message.js';
import { confirmAction } from './dialog.js';
import { copyText } from './format.js';

const collator = new Intl.Collator('zh-Hans-CN', { numeric: true });
const numberPattern = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function compareValues(a, b) {
  const x = a ?? '';
  const y = b ?? '';
  if (typeof x === 'number' && typeof y === 'number') return x - y;
  const sx = String(x);
  const sy = String(y);
  if (numberPattern.test(sx) && numberPattern.test(sy)) return Number(sx) - Number(sy);
  return collator.compare(sx, sy);
}

// The generic list-query parameter of the list commands for one page: sorted by `sort` (the
// column's SQL name from `sortColumns`, else its key), continuing after `lastRow` by the sort
// column's and the key column's values in it.
export function listParameter({ fields = null, key = null, conditions = [], sortColumns = {}, defaultSort = null, extra = {} } = {},
                              { pageSize = 50, sort = null, desc = false, lastRow = null } = {}, fetchRows = pageSize) {
  const sortKey = sort || defaultSort || key;
  const column = (name) => sortColumns[name] || name;
  const lastValue = (name) => (lastRow && name ? String(lastRow[String(name).toLowerCase()] ?? '') : '');
  const parameter = { ...extra };
  if (fields) parameter.FIELDS = fields;
  if (key) parameter.KEY = { [column(key)]: lastValue(key) };
  parameter.GETALL = lastRow ? '0' : '1';
  parameter.ONCEROWS = String(fetchRows);
  parameter.SORTITEM = sortKey ? [[column(sortKey), lastValue(sortKey)]] : [];
  parameter.DESC = desc ? '1' : '0';
  parameter.CONDITION = conditions.map((c) => c.map((part) => String(part)));
  return parameter;
}

// A DataTable loader for a list command that pages by the last row shown. One row more than the page
// is asked for, so that the last page is known without an empty one after it. `conditions` may be
// a function, read at each load (for the page's filters).
export function listQuery(name, options = {}) {
  return async (request) => {
    const conditions = typeof options.conditions === 'function' ? options.conditions() : options.conditions || [];
    const parameter = listParameter({ ...options, conditions }, request, request.pageSize + 1);
    const reply = await call(name, parameter, { quiet: true });
    const rows = reply.rows();
    return { rows: rows.slice(0, request.pageSize), more: rows.length > request.pageSize, fields: reply.field };
  };
}

// The rows of a loader's answer: an array, a Reply, or {rows, total, more, fields}.
function normalise(result) {
  if (Array.isArray(result)) return { rows: result, whole: true };
  if (result instanceof Reply) return { rows: result.rows(), fields: result.field, whole: true };
  const rows = result && Array.isArray(result.rows) ? result.rows : [];
  const whole = result.total === undefined && result.more === undefined;
  return { rows, total: result.total, more: !!result.more, fields: result.fields, whole };
}

function columnsFromRows(rows, fields) {
  const keys = fields && fields.length ? fields.map((f) => String(f).toLowerCase())
    : rows.length && typeof rows[0] === 'object' ? Object.keys(rows[0]) : [];
  return keys.map((key) => ({ key, title: key }));
}

export class DataTable {
  // options: {columns: [{key, title, format(value, row), sortable, align, width}], load, pageSize,
  // selectable: 'none'|'single'|'multi', onSelect(rows), onOpen(row), onDelete(rows) (Delete asks
  // first, then calls it), rowKey (a key name or a function), emptyText, deleteText(rows)}.
  constructor(element, options = {}) {
    this.element = element;
    this.options = { pageSize: 50, selectable: 'single', emptyText: '没有数据', ...options };
    this.columns = options.columns ? options.columns.map((c) => ({ ...c })) : null;
    this.pageSize = this.options.pageSize;
    this.pageIndex = 0;
    this.sort = null;
    this.desc = false;
    this.rows = [];          // the rows shown
    this.allRows = null;     // the whole list when the page holds it
    this.total = undefined;
    this.more = false;
    this.pageStarts = [null]; // the last row before each page, for next-page paging
    this.selected = new Set();
    this.cursor = -1;
    this.anchor = -1;
    this.loadCount = 0;
    this.build();
    if (this.options.load) this.reload();
    else if (this.options.rows) this.setRows(this.options.rows);
  }

  build() {
    this.countText = el('span', { class: 'kit-table-count' });
    this.copyButton = el('button', { type: 'button', class: 'kit-button kit-small', title: '复制所选行（未选时复制本页），可粘贴到电子表格 (Ctrl+C)', onclick: () => this.copy() }, '复制');
    this.pager = el('span', { class: 'kit-pager' });
    this.thead = el('thead');
    this.tbody = el('tbody');
    this.table = el('table', { class: 'kit-table' }, this.thead, this.tbody);
    this.scroller = el('div', { class: 'kit-table-scroll', tabIndex: 0, role: 'grid', 'aria-multiselectable': this.options.selectable === 'multi' ? 'true' : null }, this.table);
    this.element.classList.add('kit-datatable');
    this.element.replaceChildren(
      el('div', { class: 'kit-table-bar' }, this.countText, el('span', { class: 'kit-spacer' }), this.copyButton, this.pager),
      this.scroller);
    this.scroller.addEventListener('keydown', (event) => this.onKey(event));
    this.tbody.addEventListener('click', (event) => this.onClick(event));
    this.tbody.addEventListener('dblclick', (event) => {
      const index = this.rowIndexOf(event.target);
      if (index >= 0 && this.options.onOpen) this.options.onOpen(this.rows[index]);
    });
  }

  keyOf(row, index) {
    const rowKey = this.options.rowKey;
    if (typeof rowKey === 'function') return String(rowKey(row));
    if (rowKey) return String(row[rowKey]);
    return 'i' + (this.pageIndex * this.pageSize + index);
  }

  // Loads the current page again (the first page when the sort changed or the table was emptied).
  async reload({ keepPage = true } = {}) {
    if (!this.options.load) { this.render(); return; }
    if (!keepPage) { this.pageIndex = 0; this.pageStarts = [null]; }
    if (this.allRows && keepPage && this.wholeFromLoad) this.allRows = null;
    await this.loadPage(this.pageIndex);
  }

  async loadPage(pageIndex) {
    const ticket = ++this.loadCount;
    this.element.classList.add('kit-loading');
    try {
      const request = { pageIndex, pageSize: this.pageSize, sort: this.sort, desc: this.desc, lastRow: this.pageStarts[pageIndex] ?? null };
      const result = normalise(await this.options.load(request));
      if (ticket !== this.loadCount) return;
      if (!this.columns) this.columns = columnsFromRows(result.rows, result.fields);
      if (result.whole) {
        // The loader answered the whole list: the page pages and sorts it itself from now on.
        this.wholeFromLoad = true;
        this.allRows = result.rows;
        this.sortHeld();
        this.showHeldPage(Math.min(pageIndex, Math.max(0, this.pageCount() - 1)));
        return;
      }
      this.allRows = null;
      this.pageIndex = pageIndex;
      this.rows = result.rows;
      this.total = result.total;
      this.more = result.more;
      if (this.total === undefined && result.rows.length) this.pageStarts[pageIndex + 1] = result.rows[result.rows.length - 1];
      this.render();
    } catch (error) {
      if (ticket !== this.loadCount) return;
      this.rows = [];
      this.render();
      showError(error, this.scroller);
    } finally {
      if (ticket === this.loadCount) this.element.classList.remove('kit-loading');
    }
  }

  // Static data, paged and sorted in the page.
  setRows(rows) {
    this.allRows = Array.isArray(rows) ? rows.slice() : [];
    this.wholeFromLoad = false;
    if (!this.columns) this.columns = columnsFromRows(this.allRows);
    this.sortHeld();
    this.showHeldPage(Math.min(this.pageIndex, Math.max(0, this.pageCount() - 1)));
  }

  getRows() { return this.allRows ? this.allRows.slice() : this.rows.slice(); }

  getShownRows() { return this.rows.slice(); }

  getSelected() {
    const source = this.allRows || this.rows;
    if (!this.allRows) return this.rows.filter((row, i) => this.selected.has(this.keyOf(row, i)));
    return source.filter((row) => this.selected.has(this.keyOfHeld(row)));
  }

  keyOfHeld(row) {
    const rowKey = this.options.rowKey;
    if (typeof rowKey === 'function') return String(rowKey(row));
    if (rowKey) return String(row[rowKey]);
    return 'r' + this.allRows.indexOf(row);
  }

  sortHeld() {
    if (!this.allRows || !this.sort) return;
    const key = this.sort;
    const sign = this.desc ? -1 : 1;
    this.allRows.sort((a, b) => sign * compareValues(a[key], b[key]));
  }

  pageCount() {
    if (this.allRows) return Math.max(1, Math.ceil(this.allRows.length / this.pageSize));
    if (this.total !== undefined) return Math.max(1, Math.ceil(this.total / this.pageSize));
    return undefined;
  }

  showHeldPage(pageIndex) {
    this.pageIndex = pageIndex;
    const start = pageIndex * this.pageSize;
    this.rows = this.allRows.slice(start, start + this.pageSize);
    this.total = this.allRows.length;
    this.more = start + this.pageSize < this.allRows.length;
    this.render();
  }

  goToPage(pageIndex) {
    if (pageIndex < 0) return;
    const count = this.pageCount();
    if (count !== undefined && pageIndex >= count) return;
    if (count === undefined && pageIndex > this.pageIndex && !this.more) return;
    this.cursor = -1;
    if (this.allRows) this.showHeldPage(pageIndex);
    else this.loadPage(pageIndex);
  }

  sortBy(key) {
    const column = this.columns.find((c) => c.key === key);
    if (!column || column.sortable === false) return;
    if (this.sort === key) this.desc = !this.desc;
    else { this.sort = key; this.desc = false; }
    this.cursor = -1;
    if (this.allRows) { this.sortHeld(); this.showHeldPage(0); }
    else { this.pageStarts = [null]; this.loadPage(0); }
  }

  rowKeyAt(index) { return this.allRows ? this.keyOfHeld(this.rows[index]) : this.keyOf(this.rows[index], index); }

  rowIndexOf(target) {
    const tr = target.closest && target.closest('tr[data-index]');
    return tr ? Number(tr.dataset.index) : -1;
  }

  render() {
    const columns = this.columns || [];
    const headRow = el('tr');
    for (const column of columns) {
      const sortable = column.sortable !== false;
      const mark = this.sort === column.key ? (this.desc ? ' ▼' : ' ▲') : '';
      const th = el('th', { scope: 'col', class: sortable ? 'kit-sortable' : null, title: sortable ? '点击排序' : null,
        style: column.width ? { width: column.width } : null, 'aria-sort': this.sort === column.key ? (this.desc ? 'descending' : 'ascending') : null },
        column.title ?? column.key, mark);
      if (sortable) th.addEventListener('click', () => this.sortBy(column.key));
      headRow.appendChild(th);
    }
    this.thead.replaceChildren(headRow);
    const body = document.createDocumentFragment();
    this.rows.forEach((row, index) => {
      const tr = el('tr', { dataset: { index: String(index) }, role: 'row' });
      if (this.selected.has(this.rowKeyAt(index))) { tr.classList.add('kit-selected'); tr.setAttribute('aria-selected', 'true'); }
      if (index === this.cursor) tr.classList.add('kit-cursor');
      for (const column of columns) {
        const raw = row[column.key];
        const shown = column.format ? column.format(raw, row) : raw;
        const td = el('td', { class: column.align === 'right' ? 'kit-right' : column.align === 'center' ? 'kit-center' : null });
        if (shown instanceof Node) td.appendChild(shown);
        else td.textContent = shown ?? '';
        tr.appendChild(td);
      }
      body.appendChild(tr);
    });
    if (!this.rows.length) {
      body.appendChild(el('tr', { class: 'kit-empty' }, el('td', { colSpan: Math.max(1, columns.length) }, this.options.emptyText)));
    }
    this.tbody.replaceChildren(body);
    this.renderBar();
  }

  renderBar() {
    const first = this.pageIndex * this.pageSize + 1;
    const last = this.pageIndex * this.pageSize + this.rows.length;
    let text;
    if (this.total !== undefined) text = this.total === 0 ? '共 0 行' : (this.total > this.rows.length ? `第 ${first}–${last} 行，` : '') + `共 ${this.total} 行`;
    else text = this.rows.length ? `第 ${first}–${last} 行` + (this.more ? '，还有更多' : '') : '共 0 行';
    const chosen = this.selected.size;
    this.countText.textContent = text + (chosen ? `，已选 ${chosen} 行` : '');
    const count = this.pageCount();
    const pager = [];
    const button = (label, page, title, current = false) => el('button', {
      type: 'button', class: 'kit-button kit-small' + (current ? ' kit-current' : ''), title, 'aria-current': current ? 'page' : null,
      disabled: page === null, onclick: () => this.goToPage(page) }, label);
    const hasPrevious = this.pageIndex > 0;
    const hasNext = count !== undefined ? this.pageIndex + 1 < count : this.more;
    if (count === 1 && !hasPrevious) { this.pager.replaceChildren(); return; }
    pager.push(button('上一页', hasPrevious ? this.pageIndex - 1 : null, '上一页 (PageUp)'));
    if (count !== undefined) {
      for (const page of pageNumbers(this.pageIndex, count)) {
        pager.push(page === null ? el('span', { class: 'kit-ellipsis' }, '…') : button(String(page + 1), page, `第 ${page + 1} 页`, page === this.pageIndex));
      }
    } else {
      pager.push(el('span', { class: 'kit-page-number' }, `第 ${this.pageIndex + 1} 页`));
    }
    pager.push(button('下一页', hasNext ? this.pageIndex + 1 : null, '下一页 (PageDown)'));
    this.pager.replaceChildren(...pager);
  }

  setCursor(index, { extend = false, toggle = false, keep = false } = {}) {
    if (!this.rows.length) return;
    index = Math.max(0, Math.min(this.rows.length - 1, index));
    const mode = this.options.selectable;
    if (mode !== 'none' && !keep) {
      if (mode === 'multi' && extend) {
        const from = this.anchor >= 0 ? this.anchor : index;
        this.selected.clear();
        for (let i = Math.min(from, index); i <= Math.max(from, index); i++) this.selected.add(this.rowKeyAt(i));
      } else if (mode === 'multi' && toggle) {
        const key = this.rowKeyAt(index);
        if (this.selected.has(key)) this.selected.delete(key); else this.selected.add(key);
        this.anchor = index;
      } else {
        this.selected.clear();
        this.selected.add(this.rowKeyAt(index));
        this.anchor = index;
      }
    }
    this.cursor = index;
    this.markRows();
    const tr = this.tbody.querySelector(`tr[data-index="${index}"]`);
    if (tr && tr.scrollIntoView) tr.scrollIntoView({ block: 'nearest' });
    if (mode !== 'none' && !keep && this.options.onSelect) this.options.onSelect(this.getSelected());
  }

  // Selects the row with that key when it is shown; true when found.
  selectKey(key) {
    const index = this.rows.findIndex((row, i) => this.rowKeyAt(i) === String(key));
    if (index >= 0) this.setCursor(index);
    return index >= 0;
  }

  clearSelection() { this.selected.clear(); this.markRows(); }

  // Marks the selection and the cursor on the rows shown, which stay in place: a row redrawn under the
  // pointer between two clicks would never get their double click.
  markRows() {
    for (const tr of this.tbody.querySelectorAll('tr[data-index]')) {
      const index = Number(tr.dataset.index);
      const chosen = this.selected.has(this.rowKeyAt(index));
      tr.classList.toggle('kit-selected', chosen);
      if (chosen) tr.setAttribute('aria-selected', 'true'); else tr.removeAttribute('aria-selected');
      tr.classList.toggle('kit-cursor', index === this.cursor);
    }
    this.renderBar();
  }

  onClick(event) {
    const index = this.rowIndexOf(event.target);
    if (index < 0) return;
    if (event.target.closest('a, button, input, select')) return;
    this.scroller.focus({ preventScroll: true });
    this.setCursor(index, { extend: event.shiftKey, toggle: event.ctrlKey || event.metaKey });
  }

  async onKey(event) {
    if (event.target !== this.scroller) return;
    const key = event.key;
    const pageRows = Math.max(1, Math.floor(this.scroller.clientHeight / 26) - 1);
    const options = { extend: event.shiftKey, toggle: false };
    let handled = true;
    if (key === 'ArrowDown') this.setCursor(this.cursor + 1, options);
    else if (key === 'ArrowUp') this.setCursor(this.cursor < 0 ? 0 : this.cursor - 1, options);
    else if (key === 'Home' && event.ctrlKey) this.goToPage(0);
    else if (key === 'Home') this.setCursor(0, options);
    else if (key === 'End') this.setCursor(this.rows.length - 1, options);
    else if (key === 'PageDown') {
      if (this.cursor >= this.rows.length - 1 || event.ctrlKey) this.goToPage(this.pageIndex + 1);
      else this.setCursor(this.cursor + pageRows, options);
    } else if (key === 'PageUp') {
      if (this.cursor <= 0 || event.ctrlKey) this.goToPage(this.pageIndex - 1);
      else this.setCursor(this.cursor - pageRows, options);
    } else if (key === ' ' && this.options.selectable === 'multi' && this.cursor >= 0) this.setCursor(this.cursor, { toggle: true });
    else if (key === 'Enter' && this.cursor >= 0 && this.options.onOpen) this.options.onOpen(this.rows[this.cursor]);
    else if ((key === 'Delete') && this.options.onDelete) this.deleteSelected();
    else if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === 'a' && this.options.selectable === 'multi') {
      this.rows.forEach((row, i) => this.selected.add(this.rowKeyAt(i)));
      this.markRows();
      if (this.options.onSelect) this.options.onSelect(this.getSelected());
    } else if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === 'c') this.copy();
    else handled = false;
    if (handled) event.preventDefault();
  }

  // Asks, then hands the selected rows to onDelete; the table reloads after it.
  async deleteSelected() {
    const rows = this.getSelected();
    if (!rows.length || !this.options.onDelete) return;
    const text = this.options.deleteText ? this.options.deleteText(rows) : `确定删除所选的 ${rows.length} 行吗？`;
    if (!(await confirmAction(text, { okText: '删除', danger: true }))) { this.scroller.focus(); return; }
    try {
      await this.options.onDelete(rows);
      this.selected.clear();
      await this.reload();
    } catch (error) {
      showError(error, this.tbody.querySelector('tr.kit-cursor') || this.scroller);
    }
    this.scroller.focus();
  }

  // The selected rows, or every shown row when none is selected, as tab-separated text with the
  // column titles first.
  async copy() {
    const selected = this.getSelected();
    const rows = selected.length ? selected : this.rows;
    const columns = this.columns || [];
    const clean = (value) => String(value ?? '').replace(/[\t\r\n]+/g, ' ');
    const lines = [columns.map((c) => clean(c.title ?? c.key)).join('\t')];
    for (const row of rows) {
      lines.push(columns.map((c) => {
        const shown = c.format ? c.format(row[c.key], row) : row[c.key];
        return clean(shown instanceof Node ? shown.textContent : shown);
      }).join('\t'));
    }
    const done = await copyText(lines.join('\r\n') + '\r\n');
    showMessage(done ? `已复制 ${rows.length} 行，可粘贴到电子表格` : '未能复制到剪贴板', done ? 'ok' : 'error');
  }
}

// The page numbers to offer: the first, the last, and those around the current one; null for a gap.
export function pageNumbers(current, count) {
  const pages = [];
  for (let page = 0; page < count; page++) {
    if (page === 0 || page === count - 1 || Math.abs(page - current) <= 2) pages.push(page);
    else if (pages[pages.length - 1] !== null) pages.push(null);
  }
  return pages;
}

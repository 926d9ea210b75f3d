// A tree of nodes {id, text, children, data}: arrows move and open, Enter opens, the mouse too.

import { el } from './dom.js';
import { showError } from './message.js';
import { confirmAction } from './dialog.js';

// Rows to nodes by each row's parent id; a row whose parent is not among the rows is a root.
export function buildTreeByParent(rows, idKey, parentKey, textKey) {
  const nodes = new Map();
  for (const row of rows) nodes.set(String(row[idKey]), { id: String(row[idKey]), text: String(row[textKey] ?? ''), children: [], data: row });
  const roots = [];
  for (const node of nodes.values()) {
    const parent = node.data[parentKey];
    const parentNode = parent === null || parent === undefined ? null : nodes.get(String(parent));
    if (parentNode && parentNode !== node) parentNode.children.push(node);
    else roots.push(node);
  }
  return roots;
}

// Rows to nodes by codes whose prefixes name their ancestors ("11" under "1", "1101" under "11"):
// each node hangs under the longest other code that begins it.
export function buildTreeByCode(rows, codeKey, textKey) {
  const sorted = rows.slice().sort((a, b) => String(a[codeKey]).localeCompare(String(b[codeKey])));
  const nodes = new Map();
  const roots = [];
  for (const row of sorted) {
    const code = String(row[codeKey] ?? '');
    const node = { id: code, text: String(row[textKey] ?? ''), children: [], data: row };
    if (nodes.has(code)) continue;
    let parent = null;
    // The empty code (the top level's, trimmed) begins every code.
    for (let length = code.length - 1; length >= 0 && !parent; length--) parent = nodes.get(code.slice(0, length)) || null;
    (parent ? parent.children : roots).push(node);
    nodes.set(code, node);
  }
  return roots;
}

export class TreeView {
  // options: {load: async () => nodes, nodes (static), onSelect(node), onOpen(node), onDelete(node)
  // (Delete asks first), expandDepth (levels open at first, 1), format(node) -> text or element,
  // emptyText}.
  constructor(element, options = {}) {
    this.element = element;
    this.options = { expandDepth: 1, emptyText: '没有数据', ...options };
    this.nodes = [];
    this.byId = new Map();
    this.parents = new Map();
    this.expanded = new Set();
    this.selectedId = null;
    this.firstLoad = true;
    this.list = el('ul', { class: 'kit-tree', role: 'tree', tabIndex: 0 });
    element.classList.add('kit-treeview');
    element.replaceChildren(this.list);
    this.list.addEventListener('keydown', (event) => this.onKey(event));
    this.list.addEventListener('click', (event) => this.onClick(event));
    this.list.addEventListener('dblclick', (event) => {
      const node = this.nodeOf(event.target);
      if (node && !event.target.closest('.kit-twisty') && this.options.onOpen) this.options.onOpen(node);
    });
    if (options.load) this.reload();
    else this.setNodes(options.nodes || []);
  }

  // Loads again, keeping what was open and the selection where the nodes are still there.
  async reload() {
    try {
      this.element.classList.add('kit-loading');
      this.setNodes(await this.options.load());
    } catch (error) {
      this.setNodes([]);
      showError(error, this.element);
    } finally {
      this.element.classList.remove('kit-loading');
    }
  }

  setNodes(nodes) {
    this.nodes = nodes || [];
    this.byId.clear();
    this.parents.clear();
    const walk = (list, parent, depth) => {
      for (const node of list) {
        node.id = String(node.id);
        node.children = node.children || [];
        this.byId.set(node.id, node);
        this.parents.set(node.id, parent);
        if (this.firstLoad && depth < this.options.expandDepth && node.children.length) this.expanded.add(node.id);
        walk(node.children, node, depth + 1);
      }
    };
    walk(this.nodes, null, 0);
    this.firstLoad = this.firstLoad && this.nodes.length === 0;
    if (this.selectedId !== null && !this.byId.has(this.selectedId)) this.selectedId = null;
    this.render();
  }

  getNodes() { return this.nodes; }
  find(id) { return this.byId.get(String(id)) || null; }
  getParent(node) { return this.parents.get(node.id) || null; }
  getSelected() { return this.selectedId === null ? null : this.find(this.selectedId); }

  // Selects the node, opening its ancestors and showing it; false when there is none of that id.
  select(id, { notify = true } = {}) {
    const node = this.find(id);
    if (!node) return false;
    for (let parent = this.getParent(node); parent; parent = this.getParent(parent)) this.expanded.add(parent.id);
    this.selectedId = node.id;
    this.render();
    const item = this.itemOf(node.id);
    if (item && item.scrollIntoView) item.scrollIntoView({ block: 'nearest' });
    if (notify && this.options.onSelect) this.options.onSelect(node);
    return true;
  }

  expand(id, open = true) {
    if (open) this.expanded.add(String(id)); else this.expanded.delete(String(id));
    this.render();
  }

  expandAll() { for (const [id, node] of this.byId) if (node.children.length) this.expanded.add(id); this.render(); }
  collapseAll() { this.expanded.clear(); this.render(); }

  itemOf(id) { return [...this.list.querySelectorAll('li[data-id]')].find((li) => li.dataset.id === id) || null; }

  nodeOf(target) {
    const li = target.closest && target.closest('li[data-id]');
    return li ? this.find(li.dataset.id) : null;
  }

  visibleNodes() {
    const shown = [];
    const walk = (list) => {
      for (const node of list) {
        shown.push(node);
        if (node.children.length && this.expanded.has(node.id)) walk(node.children);
      }
    };
    walk(this.nodes);
    return shown;
  }

  render() {
    const build = (list, depth) => {
      const fragment = document.createDocumentFragment();
      for (const node of list) {
        const hasChildren = node.children.length > 0;
        const open = hasChildren && this.expanded.has(node.id);
        const label = this.options.format ? this.options.format(node) : node.text;
        const row = el('div', { class: 'kit-tree-row' + (node.id === this.selectedId ? ' kit-selected' : ''), style: { paddingLeft: (depth * 16 + 4) + 'px' } },
          el('span', { class: 'kit-twisty' + (hasChildren ? '' : ' kit-leaf'), 'aria-hidden': 'true' }, hasChildren ? (open ? '▾' : '▸') : ''),
          el('span', { class: 'kit-tree-text' }, label));
        const item = el('li', { role: 'treeitem', dataset: { id: node.id }, 'aria-expanded': hasChildren ? String(open) : null,
          'aria-selected': node.id === this.selectedId ? 'true' : 'false' }, row);
        if (open) item.appendChild(el('ul', { role: 'group' }, build(node.children, depth + 1)));
        fragment.appendChild(item);
      }
      return fragment;
    };
    this.list.replaceChildren(build(this.nodes, 0));
    if (!this.nodes.length) this.list.appendChild(el('li', { class: 'kit-empty' }, this.options.emptyText));
  }

  onClick(event) {
    const node = this.nodeOf(event.target);
    if (!node) return;
    this.list.focus({ preventScroll: true });
    if (event.target.closest('.kit-twisty') && node.children.length) {
      this.expand(node.id, !this.expanded.has(node.id));
      return;
    }
    this.select(node.id);
  }

  onKey(event) {
    const shown = this.visibleNodes();
    if (!shown.length) return;
    const current = this.getSelected();
    const index = current ? shown.indexOf(current) : -1;
    let handled = true;
    switch (event.key) {
      case 'ArrowDown': this.select(shown[Math.min(shown.length - 1, index + 1)].id); break;
      case 'ArrowUp': this.select(shown[Math.max(0, index - 1)].id); break;
      case 'Home': this.select(shown[0].id); break;
      case 'End': this.select(shown[shown.length - 1].id); break;
      case 'ArrowRight':
        if (!current) this.select(shown[0].id);
        else if (current.children.length && !this.expanded.has(current.id)) this.expand(current.id, true);
        else if (current.children.length) this.select(current.children[0].id);
        break;
      case 'ArrowLeft':
        if (current && current.children.length && this.expanded.has(current.id)) this.expand(current.id, false);
        else if (current && this.getParent(current)) this.select(this.getParent(current).id);
        break;
      case 'Enter':
        if (current && this.options.onOpen) this.options.onOpen(current);
        else if (current && current.children.length) this.expand(current.id, !this.expanded.has(current.id));
        break;
      case 'Delete':
        if (current && this.options.onDelete) this.deleteSelected();
        else handled = false;
        break;
      default: handled = false;
    }
    if (handled) event.preventDefault();
  }

  async deleteSelected() {
    const node = this.getSelected();
    if (!node || !this.options.onDelete) return;
    if (!(await confirmAction(`确定删除“${node.text}”吗？`, { okText: '删除', danger: true }))) { this.list.focus(); return; }
    try {
      await this.options.onDelete(node);
      await this.reload();
    } catch (error) {
      showError(error, this.itemOf(node.id) || this.element);
    }
    this.list.focus();
  }
}

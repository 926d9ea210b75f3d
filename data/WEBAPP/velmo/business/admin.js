// What the administration pages share beyond the kit: element building, list parameters, trees from
// pre-ordered rows, toolbars whose buttons show their own refusals, and uploaded files as paths.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

// h('button', {id: 'x', onclick}, '文字', child…): attributes starting with "on" are handlers, "class"
// and "for" are written as such, everything else as a property.
export function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') element.addEventListener(key.slice(2), value);
    else if (key === 'class') element.className = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else if (key === 'for' || key.startsWith('aria-') || key.startsWith('data-')) element.setAttribute(key, value);
    else element[key] = value;
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return element;
}

// The list parameter of the list commands, every row at once (the lists of these pages are short and
// are paged in the page).
export function listParam({fields = [], conditions = [], sort = [], desc = false} = {}) {
  return {
    fields,
    condition: conditions.map(([field, op, value]) => [String(field), String(op), String(value)]),
    SortItem: sort,
    Desc: desc ? '1' : '0',
  };
}

// A tree from rows in pre-order that carry their depth: each row hangs under the nearest earlier row
// of a lower layer.
export function treeFromLayers(rows, {idKey, layerKey, textKey, text}) {
  const roots = [];
  const stack = [];
  for (const row of rows) {
    const layer = Number(row[layerKey]) || 0;
    const node = {id: String(row[idKey]), text: text ? text(row) : String(row[textKey] ?? ''), children: [],
                  data: row};
    while (stack.length && stack[stack.length - 1].layer >= layer) stack.pop();
    (stack.length ? stack[stack.length - 1].node.children : roots).push(node);
    stack.push({layer, node});
  }
  return roots;
}

// A row of buttons; each click runs its action with the button disabled, and a refusal or failure is
// shown beside the button that caused it.
export function toolbar(container, buttons) {
  const bar = h('div', {class: 'admin-toolbar'});
  const made = {};
  for (const spec of buttons) {
    const button = h('button', {type: 'button', id: spec.id, textContent: spec.text, title: spec.title || ''});
    button.addEventListener('click', () => act(button, spec.action));
    made[spec.id || spec.text] = button;
    bar.append(button);
  }
  container.append(bar);
  return made;
}

export async function act(near, action) {
  if (near) near.disabled = true;
  try {
    await action();
  } catch (error) {
    kit.showError(error, near);
  } finally {
    if (near) near.disabled = false;
  }
}

// A reply's "value" text shown as the outcome of an action, beside what caused it.
export function showDone(reply, near, fallback = '成功') {
  const text = reply && typeof reply.value === 'string' && reply.value ? reply.value : fallback;
  kit.showMessage(text, 'ok', near);
}

// A file the user chose, as the path that a command which reads a file by path takes.
export function uploadedPath(chosen) {
  if (!chosen) return null;
  if (chosen.path) return chosen.path;
  return `temp/upload/${chosen.token}/${chosen.name}`;
}

// The parts of a "field"/"value" reply whose rows are arrays without field names, as objects.
export function rowsOf(reply, keys) {
  const value = reply && Array.isArray(reply.value) ? reply.value : [];
  return value.map((row) => Object.fromEntries(keys.map((key, i) => [key, row[i] ?? ''])));
}

// A labelled block of the page.
export function section(title, ...children) {
  return h('section', {class: 'admin-section'}, h('h2', {}, title), ...children);
}

export function addStyle() {
  if (document.getElementById('admin-style')) return;
  document.head.append(h('style', {id: 'admin-style', textContent: `
.admin-split { display: flex; gap: 16px; align-items: flex-start; }
.admin-split > .admin-side { flex: 0 0 300px; max-height: 75vh; overflow: auto; border: 1px solid #ccd; padding: 4px; }
.admin-split > .admin-main { flex: 1; min-width: 0; }
.admin-toolbar { display: flex; gap: 8px; flex-wrap: wrap; margin: 8px 0; }
.admin-section { margin: 12px 0; }
.admin-section > h2 { font-size: 15px; margin: 8px 0; }
.admin-fields { display: grid; grid-template-columns: max-content 1fr; gap: 4px 12px; }
.admin-menu-group { border: 1px solid #dde; margin: 6px 0; padding: 4px 8px; }
.admin-menu-group label { display: inline-block; margin: 2px 12px 2px 0; }
.admin-hint { color: #555; font-size: 13px; }
`}));
}

// A file a command wrote below the program folder's temp/ or Export/ folder and named by its path in
// the reply: offered for download (the files a save dialog produced come as the reply's own list).
export function offerWrittenFile(reply, path, near) {
  if (reply && reply.files && reply.files.length) {
    kit.offerFiles(reply.files, near);
    return;
  }
  const text = String(path || '').replace(/\\/g, '/');
  const at = text.search(/\/(temp|Export)\//i);
  if (at < 0) {
    kit.showMessage(`文件已写到 ${text}`, 'ok', near);
    return;
  }
  const relative = text.slice(at + 1);
  const name = relative.slice(relative.lastIndexOf('/') + 1);
  const url = '/.tabron/file/' + relative.split('/').map(encodeURIComponent).join('/') + '?download=1';
  kit.offerFiles([{name, url}], near);
}

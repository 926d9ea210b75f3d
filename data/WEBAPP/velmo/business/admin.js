// What the administration pages share beyond the kit: whole lists, trees from pre-ordered rows,
// toolbars whose buttons show their own refusals.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

// The list parameter of a list command asking for the whole list at once (the page pages it).
export function wholeList({fields = null, conditions = [], sort = null} = {}) {
  return kit.listParameter({fields, conditions, defaultSort: sort}, {pageSize: 100000});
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
  const bar = el('div', {class: 'admin-toolbar'});
  const made = {};
  for (const spec of buttons) {
    const button = el('button', {type: 'button', class: 'kit-button', id: spec.id, title: spec.title || null}, spec.text);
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

// The parts of a "field"/"value" reply whose rows are arrays without field names, as objects.
export function rowsOf(reply, keys) {
  const value = reply && Array.isArray(reply.value) ? reply.value : [];
  return value.map((row) => Object.fromEntries(keys.map((key, i) => [key, row[i] ?? ''])));
}

// A labelled block of the page.
export function section(title, ...children) {
  return el('section', {class: 'admin-section'}, el('h2', null, title), ...children);
}

export function addStyle() {
  if (document.getElementById('admin-style')) return;
  document.head.append(el('style', {id: 'admin-style'}, `
.admin-split { display: flex; gap: 16px; align-items: flex-start; }
.admin-split > .admin-side { flex: 0 0 300px; max-height: 75vh; overflow: auto; border: 1px solid #ccd; padding: 4px; }
.admin-split > .admin-main { flex: 1; min-width: 0; }
.admin-toolbar { display: flex; gap: 8px; flex-wrap: wrap; margin: 8px 0; }
.admin-links { display: flex; gap: 8px; }
.admin-section { margin: 12px 0; }
.admin-section > h2, .admin-main > h2 { font-size: 15px; margin: 8px 0; }
.admin-fields { display: grid; grid-template-columns: max-content 1fr; gap: 4px 12px; }
.admin-menu-group { border: 1px solid #dde; margin: 6px 0; padding: 4px 8px; }
.admin-menu-group label { display: inline-block; margin: 2px 12px 2px 0; }
.admin-hint { color: #555; font-size: 13px; }
[role=tab][aria-selected=true] { font-weight: bold; border-bottom: 2px solid #2a5db0; }
`));
}

// The page's frame: the kit's header and message bar, and these pages' own few styles.
export function adminPage(title, actions = null) {
  addStyle();
  return kit.initPage({title, actions});
}

// A page of the system user's own work (the specialities, the management levels) or of the keeper of
// the roles (the system user, a speciality's administrator): to anyone else it says so and the page
// goes no further, offering nothing the commands would refuse.
async function keptBy(main, what, keeper) {
  const {sessionRights} = await import('/WEBAPP/velmo/business/user/users.js');
  const rights = await sessionRights().catch(() => ({system: false, keeper: false}));
  if (keeper ? rights.keeper : rights.system) return;
  main.append(el('p', {class: 'admin-hint', id: 'keptElsewhere'},
    `${what}由${keeper ? '系统用户和专业管理员' : '系统用户'}维护，您不能在这里修改。`));
  await new Promise(() => {});
}

export function systemUserOnly(main, what) {
  return keptBy(main, what, false);
}

export function keeperOnly(main, what) {
  return keptBy(main, what, true);
}

// A page whose work the keepers of the roles have and a role whose menu holds the page's item: to
// anyone else it says so and goes no further. Answers the session's rights.
export async function menuPageOnly(main, what, item, menuName) {
  const {sessionRights} = await import('/WEBAPP/velmo/business/user/users.js');
  const rights = await sessionRights().catch(() => ({system: false, keeper: false, may: () => false}));
  if (rights.may(item)) return rights;
  main.append(el('p', {class: 'admin-hint', id: 'keptElsewhere'},
    `${what}由系统用户、专业管理员和菜单里有“${menuName}”的角色维护，您不能在这里修改。`));
  return new Promise(() => {});
}

// A dialog listing rows to pick several of: the picked rows ([] when closed or none picked).
export async function pickRows({title, columns, load, rowKey, okText}) {
  const box = el('div');
  const picker = new kit.DataTable(box, {columns, selectable: 'multi', rowKey, load});
  const chosen = await kit.openDialog({title, content: box,
    buttons: [{text: okText, value: 'ok', primary: true}, {text: '取消', value: null}]});
  return chosen === 'ok' ? picker.getSelected() : [];
}

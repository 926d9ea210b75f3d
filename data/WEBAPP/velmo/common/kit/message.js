// The message bar at the top of the page, and messages that stand beside what they are about.
//
// No message moves a control: the bar has its place below the header whether it shows anything or
// not (a longer text spreads over the page below it), and a message about an element floats just
// below that element, over whatever lies there, letting clicks through. A message lasts as long as
// what it speaks of: a newer one takes the bar, correcting a field takes that field's refusal away, and
// once the user changes anything on the page (types, chooses, picks another item of a list or tree)
// the other messages go, the refusals beside fields excepted.

import { el, enclosingDialog } from './dom.js';
import { CommandError } from './bridge.js';

let bar = null;
// The elements with a success note beside them: a later refusal takes those notes away, so that no
// success stands beside a button after the work has been refused.
const okNotes = new Set();
// Every element with a note beside it.
const noted = new Set();

// The bar's own place, which keeps its height whether the bar shows a message or not.
function reservePlace(box) {
  if (!box.parentElement || box.parentElement.classList.contains('kit-message-place')) return;
  const place = el('div', { class: 'kit-message-place' });
  box.before(place);
  place.appendChild(box);
}

// A new message bar in its place, the place answered (to be put below the page's header).
export function makeMessageBar() {
  return el('div', { class: 'kit-message-place' }, el('div', { class: 'kit-message-bar', role: 'alert', hidden: true }));
}

function ensureBar() {
  if (bar && bar.isConnected) return bar;
  bar = document.querySelector('.kit-message-bar');
  if (!bar) {
    const place = makeMessageBar();
    const header = document.querySelector('.kit-header');
    if (header) header.after(place);
    else document.body.prepend(place);
    bar = place.firstChild;
  }
  reservePlace(bar);
  return bar;
}

// A bar written into the page's own markup gets its place before anything is shown in it.
document.querySelectorAll('.kit-message-bar').forEach(reservePlace);

// A field's refusal stays until the field is corrected; any other note goes when the page changes.
function isFieldNote(near) {
  return /^(INPUT|SELECT|TEXTAREA)$/.test(near.tagName) || near.classList.contains('kit-field-control');
}

// Where a message about `near` is written: right after the field (or its label), after the table
// holding a row, or after any other element; it is drawn below that element.
export function showNear(near, text, kind = 'error') {
  clearNear(near);
  if (kind === 'error') for (const other of [...okNotes]) clearNear(other);
  else if (kind === 'ok') okNotes.add(near);
  const note = el('div', { class: 'kit-near-message kit-' + kind, role: kind === 'error' ? 'alert' : 'status' }, text);
  const anchor = near.tagName === 'TR' ? near : near.closest('.kit-field-control') || near;
  (anchor.tagName === 'TR' ? anchor.closest('table') || anchor : anchor).after(note);
  note._kitAnchor = anchor;
  near._kitNote = note;
  noted.add(near);
  if (kind === 'error') {
    near.classList.add('kit-invalid');
    if (/^(INPUT|SELECT|TEXTAREA)$/.test(near.tagName)) {
      near.setAttribute('aria-invalid', 'true');
      // Correcting the field takes its message away.
      const clear = () => {
        clearNear(near);
        near.removeEventListener('input', clear);
        near.removeEventListener('change', clear);
      };
      near.addEventListener('input', clear);
      near.addEventListener('change', clear);
    }
  }
  scrollingBox(anchor, note);
  placeNote(note);
  followNotes();
  if (note.scrollIntoView) note.scrollIntoView({ block: 'nearest' });
  return note;
}

export function clearNear(near) {
  if (!near) return;
  okNotes.delete(near);
  noted.delete(near);
  if (near._kitNote) { near._kitNote.remove(); near._kitNote = null; }
  near.classList.remove('kit-invalid');
  near.removeAttribute('aria-invalid');
}

// A note inside a scrolling box is placed within that box, so that it scrolls with what it is about.
function scrollingBox(anchor, note) {
  for (let box = anchor.parentElement; box && box !== document.body; box = box.parentElement) {
    if (!box.contains(note)) return;
    const style = getComputedStyle(box);
    if (style.position !== 'static') return;
    if (/(auto|scroll)/.test(style.overflowX + style.overflowY)) {
      box.style.position = 'relative';
      return;
    }
  }
}

// Puts the note right below its element, in the coordinates of the box it is placed in; a note whose
// element is no longer shown is hidden with it.
function placeNote(note) {
  const anchor = note._kitAnchor;
  if (!anchor || !note.isConnected) return;
  const box = anchor.getBoundingClientRect();
  const shown = anchor.isConnected && (box.width > 0 || box.height > 0);
  const visibility = shown ? '' : 'hidden';
  if (note.style.visibility !== visibility) note.style.visibility = visibility;
  if (!shown) return;
  const parent = note.offsetParent;
  let left = box.left + window.scrollX;
  let top = box.bottom + window.scrollY;
  if (parent && !(parent === document.body && getComputedStyle(parent).position === 'static')) {
    const frame = parent.getBoundingClientRect();
    left = box.left - frame.left - parent.clientLeft + parent.scrollLeft;
    top = box.bottom - frame.top - parent.clientTop + parent.scrollTop;
  }
  const x = Math.round(left) + 'px';
  const y = Math.round(top) + 2 + 'px';
  if (note.style.left !== x) note.style.left = x;
  if (note.style.top !== y) note.style.top = y;
}

let following = false;

// While notes stand, each follows its element when the page's layout moves that element; a note whose
// element has left the page goes with it.
function followNotes() {
  if (following) return;
  following = true;
  const step = () => {
    for (const near of [...noted]) {
      const note = near._kitNote;
      if (!note || !note.isConnected || !note._kitAnchor.isConnected) { clearNear(near); continue; }
      placeNote(note);
    }
    if (noted.size) requestAnimationFrame(step);
    else following = false;
  };
  requestAnimationFrame(step);
}

// Shows `text` in the message bar (or, inside a dialog, in the dialog's own bar) and, with `near`,
// beside that element too.
export function showMessage(text, kind = 'error', near = null) {
  kind = ['error', 'ok', 'info'].includes(kind) ? kind : 'error';
  if (kind === 'error' && !near) for (const other of [...okNotes]) clearNear(other);
  const dialog = enclosingDialog(near) || document.querySelector('dialog[open]');
  const target = dialog ? dialog.querySelector('.kit-dialog-message') : ensureBar();
  if (target) {
    target.replaceChildren(el('span', { class: 'kit-message-text' }, text),
      el('button', { type: 'button', class: 'kit-message-close', title: '关闭', 'aria-label': '关闭', onclick: () => hideMessage(target) }, '×'));
    target.className = (dialog ? 'kit-dialog-message' : 'kit-message-bar') + ' kit-' + kind;
    target.hidden = false;
  }
  if (near && near.isConnected) showNear(near, text, kind);
}

export function hideMessage(target = null) {
  const box = target || (bar && bar.isConnected ? bar : null);
  if (box) { box.hidden = true; box.replaceChildren(); }
}

// What the messages spoke of changed: every message goes but the refusals beside fields, which go when
// their field is corrected. Inside a dialog only the dialog's own go.
export function clearStaleMessages(within = null) {
  const dialog = enclosingDialog(within);
  for (const near of [...noted]) {
    if (isFieldNote(near) || enclosingDialog(near) !== dialog) continue;
    clearNear(near);
  }
  const box = dialog ? dialog.querySelector('.kit-dialog-message') : bar && bar.isConnected ? bar : null;
  if (box && !box.hidden) hideMessage(box);
}

// The user's own changes: typing, choosing, picking an item of a list or a tree (with the pointer or
// the keys). A page's own setting of values is no change of the user's.
function onUserChange(event) {
  if (!event.isTrusted) return;
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  if (event.type === 'click' && !target.closest('.kit-tree-row, .kit-datatable tbody tr')) return;
  // A text field's change comes when it loses the focus, after its typing was told by its input events:
  // a button pressed then must keep its place and get its click, and what came after the typing stays.
  const typedIn = target.tagName === 'TEXTAREA' || (target.tagName === 'INPUT' && !['checkbox', 'radio', 'file'].includes(target.type));
  if (event.type === 'change' && typedIn) return;
  if (event.type === 'keydown' && !(target.closest('.kit-tree, .kit-table-scroll') && /^(Arrow|Page|Home|End)/.test(event.key))) return;
  clearStaleMessages(target);
}
for (const type of ['input', 'change', 'click', 'keydown']) document.addEventListener(type, onUserChange, true);

// The plain words for an error: the program's refusal as it stands, anything else said simply.
// The program names a speciality without a current period of a kind by the kind's code ("YB"): the
// user is told the kind's name and where it is set.
const kPeriodKinds = { NB: '年报', BNB: '半年报', JB: '季报', YB: '月报' };

function withWayThere(text) {
  return text.replace(/\s*-\s*当前专业未设置(\w+)当前期/, (whole, kind) =>
    `：本专业还没有设置${kPeriodKinds[kind] || kind}的当前期，请到 业务管理 › 当前报告期，在“本专业各报告期别的当前期”中填写并保存`);
}

export function describeError(error) {
  if (error instanceof CommandError) return withWayThere(error.message);
  if (error && error.name === 'TypeError' && /fetch/i.test(error.message)) return '无法连接程序';
  if (error && error.message) return error.message;
  return String(error || '发生错误');
}

export function showError(error, near = null) {
  if (!(error instanceof CommandError)) console.error(error);
  showMessage(describeError(error), 'error', near);
}

// When the program says it closed connections to make room (bridge.js), the user is told once for
// each new count, in every page of this browser tab, in a notice of its own that stays until closed.
const kCrowdedShown = 'tabron-crowded-shown';
window.addEventListener('tabron-crowded', (event) => {
  const closed = event.detail && event.detail.closed;
  let shown = 0;
  try { shown = Number(window.sessionStorage.getItem(kCrowdedShown) || 0); } catch (e) { /* none kept */ }
  if (!(closed > shown)) return;
  try { window.sessionStorage.setItem(kCrowdedShown, String(closed)); } catch (e) { /* told again later */ }
  let notice = document.querySelector('.kit-notice');
  if (!notice) {
    notice = el('div', { class: 'kit-notice', role: 'alert' });
    const header = document.querySelector('.kit-header');
    if (header) header.after(notice);
    else document.body.prepend(notice);
  }
  notice.replaceChildren(el('span', { class: 'kit-message-text' },
    '本机有其他程序向本程序建立了大量连接，程序已关闭其中 ' + closed + ' 个等待最久的连接以继续运行。' +
    '如果页面变慢或出错，请检查本机正在运行的其他程序，必要时重新启动本程序。'),
  el('button', { type: 'button', class: 'kit-message-close', title: '关闭', 'aria-label': '关闭', onclick: () => notice.remove() }, '×'));
});

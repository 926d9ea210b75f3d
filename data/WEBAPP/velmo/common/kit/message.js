// The message bar at the top of the page, and messages that stand beside what they are about.
//
// No message moves a control: the bar has its place below the header whether it shows anything or
// not (a longer text spreads over the page below it), and a message about an element floats beside
// that element where it covers no control and no words of the page (right of it, else below, above or
// left of it, else right of the controls that follow it on its line), letting clicks through. A message
// lasts as long as what it speaks of: a newer one takes the bar, correcting a field takes that field's
// refusal away, and once the user changes anything on the page (types, chooses, picks another item of
// a list or tree) the other messages go, the refusals beside fields excepted.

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
// holding a row, or after any other element; it is drawn beside that element where it covers nothing.
export function showNear(near, text, kind = 'error') {
  clearNear(near);
  if (kind === 'error') for (const other of [...okNotes]) clearNear(other);
  else if (kind === 'ok') okNotes.add(near);
  const note = el('div', { class: 'kit-near-message kit-floating kit-' + kind, role: kind === 'error' ? 'alert' : 'status' }, text);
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

// What a floating box must not cover: the controls and the words the page shows (each line of text by
// its own box, so that the empty end of a line counts as free), other floating boxes excepted, and the
// message bar's place, empty or not.
const kControls = 'button, input, select, textarea, a[href], img, canvas, iframe, svg, .kit-tree-row, .kit-message-place';

function occupiedBoxes(own, region) {
  const boxes = [];
  const near = (rect) => rect.left < region.right && region.left < rect.right && rect.top < region.bottom && region.top < rect.bottom;
  const keep = (rect) => { if (rect.width > 0 && rect.height > 0 && near(rect)) boxes.push(rect); };
  // Only what stands near the element is looked at: a part of the page away from it is passed over
  // whole (a sheet of a thousand cells costs its rows, not its cells). A box without one of its own
  // (display: contents) is looked into.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      if (node === own || node.classList.contains('kit-floating') || /^(SCRIPT|STYLE|TEMPLATE|OPTION)$/.test(node.tagName))
        return NodeFilter.FILTER_REJECT;
      // A field's hint is the line its refusal speaks over.
      if (node.classList.contains('kit-field-hint') && node.parentElement && node.parentElement.contains(own)) return NodeFilter.FILTER_REJECT;
      const rect = node.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0) return NodeFilter.FILTER_SKIP;
      return near(rect) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
    },
  });
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.matches(kControls)) keep(node.getBoundingClientRect());
      continue;
    }
    if (!/\S/.test(node.data) || node.parentElement.closest('select, button')) continue;
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) keep(rect);
  }
  return boxes;
}

const overlaps = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;

// The places beside its element a box may take, in the order tried: right of it on its line, below
// it, above it, left of it, and at last right of the controls that follow it on its line (`lineEnd`, the
// right edge of the last of them). Each in the window's coordinates, kept within the window's width.
function placesBeside(box, width, height, lineEnd = box.right) {
  const room = document.documentElement.clientWidth;
  const fit = (left) => Math.max(0, Math.min(left, room - width - 2));
  const middle = box.top + (box.height - height) / 2;
  return {
    right: { left: box.right + 6, top: middle, whole: box.right + 6 + width <= room },
    below: { left: fit(box.left), top: box.bottom + 2, whole: true },
    above: { left: fit(box.left), top: box.top - height - 2, whole: box.top - height - 2 >= 0 },
    left: { left: box.left - width - 6, top: middle, whole: box.left - width - 6 >= 0 },
    end: { left: lineEnd + 6, top: middle, whole: lineEnd + 6 + width <= room },
  };
}

// The right edge of what stands beside the element on its line (its siblings of the same row).
function lineEndOf(anchor) {
  const box = anchor.getBoundingClientRect();
  let right = box.right;
  for (const sibling of anchor.parentElement ? anchor.parentElement.children : []) {
    if (sibling.classList.contains('kit-floating')) continue;
    const rect = sibling.getBoundingClientRect();
    if (rect.width && rect.top < box.bottom && rect.bottom > box.top) right = Math.max(right, rect.right);
  }
  return right;
}

// The part of the window where the box can be seen: the window, less what the boxes it stands in clip.
function visibleFrame(floating) {
  // The page itself scrolls up and down to whatever it holds.
  const frame = { left: 0, top: -window.scrollY, right: document.documentElement.clientWidth, bottom: Infinity };
  for (let box = floating.parentElement; box && box !== document.body && box !== document.documentElement; box = box.parentElement) {
    const style = getComputedStyle(box);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const r = box.getBoundingClientRect();
    frame.left = Math.max(frame.left, r.left + box.clientLeft);
    frame.top = Math.max(frame.top, r.top + box.clientTop);
    frame.right = Math.min(frame.right, r.left + box.clientLeft + box.clientWidth);
    frame.bottom = Math.min(frame.bottom, r.top + box.clientTop + box.clientHeight);
  }
  return frame;
}

// Chooses where the box stands beside its element: the first place, wholly seen, that covers nothing
// the user reads or uses; when every place would, the first one wholly seen (a note lets clicks
// through, an offer holds only its own buttons), below it at the last.
function chooseSide(floating) {
  const box = floating._kitAnchor.getBoundingClientRect();
  const width = floating.offsetWidth;
  const height = floating.offsetHeight;
  const frame = visibleFrame(floating);
  const seen = Object.entries(placesBeside(box, width, height, lineEndOf(floating._kitAnchor))).filter(([, place]) => place.whole &&
    place.left >= frame.left && place.top >= frame.top && place.left + width <= frame.right && place.top + height <= frame.bottom);
  const taken = occupiedBoxes(floating, { left: box.left - width - 8, right: Math.max(...seen.map(([, place]) => place.left + width + 8), box.right + width + 8),
    top: box.top - height - 4, bottom: box.bottom + height + 4 });
  for (const [side, place] of seen) {
    const rect = { left: place.left, top: place.top, right: place.left + width, bottom: place.top + height };
    if (!taken.some((other) => overlaps(rect, other))) return side;
  }
  return seen.length ? seen[0][0] : 'below';
}

// Puts a floating box at its side of its element, in the coordinates of the box it is placed in; a box
// whose element is no longer shown is hidden with it. It chooses its side again when its size changed.
function placeNote(note) {
  const anchor = note._kitAnchor;
  if (!anchor || !note.isConnected) return;
  const box = anchor.getBoundingClientRect();
  const shown = anchor.isConnected && (box.width > 0 || box.height > 0);
  const visibility = shown ? '' : 'hidden';
  if (note.style.visibility !== visibility) note.style.visibility = visibility;
  if (!shown) return;
  const size = note.offsetWidth + 'x' + note.offsetHeight;
  if (note._kitSize !== size) {
    note._kitSize = size;
    note._kitSide = chooseSide(note);
  }
  const side = note._kitSide || 'below';
  const place = placesBeside(box, note.offsetWidth, note.offsetHeight, side === 'end' ? lineEndOf(anchor) : box.right)[side];
  const parent = note.offsetParent;
  let left = place.left + window.scrollX;
  let top = place.top + window.scrollY;
  if (parent && !(parent === document.body && getComputedStyle(parent).position === 'static')) {
    const frame = parent.getBoundingClientRect();
    left = place.left - frame.left - parent.clientLeft + parent.scrollLeft;
    top = place.top - frame.top - parent.clientTop + parent.scrollTop;
  }
  const x = Math.round(left) + 'px';
  const y = Math.round(top) + 'px';
  if (note.style.left !== x) note.style.left = x;
  if (note.style.top !== y) note.style.top = y;
}

let following = false;
// Floating boxes that are no note (the offers of files), each beside its element.
const floats = new Set();

// While floating boxes stand, each follows its element when the page's layout moves that element; a
// note whose element has left the page goes with it, and so does an offer.
function followNotes() {
  if (following) return;
  following = true;
  const step = () => {
    for (const near of [...noted]) {
      const note = near._kitNote;
      if (!note || !note.isConnected || !note._kitAnchor.isConnected) { clearNear(near); continue; }
      placeNote(note);
    }
    for (const box of [...floats]) {
      if (!box.isConnected || !box._kitAnchor.isConnected) { box.remove(); floats.delete(box); continue; }
      placeNote(box);
    }
    if (noted.size || floats.size) requestAnimationFrame(step);
    else following = false;
  };
  requestAnimationFrame(step);
}

// Lets `box` (placed in the page right after `anchor`) float beside that element instead of taking
// room in the page's flow: nothing moves when it comes, changes or goes.
export function floatBeside(box, anchor) {
  box.classList.add('kit-floating');
  box._kitAnchor = anchor;
  floats.add(box);
  scrollingBox(anchor, box);
  placeNote(box);
  followNotes();
  return box;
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

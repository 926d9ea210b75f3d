// The message bar at the top of the page, and messages that stand beside what they are about.

import { el, enclosingDialog } from './dom.js';
import { CommandError } from './bridge.js';

const fadeMs = { ok: 5000, info: 8000 };
let bar = null;
let fadeTimer = null;
// The elements with a success note beside them: a later refusal takes those notes away, so that no
// success stands beside a button after the work has been refused.
const okNotes = new Set();

function ensureBar() {
  if (bar && bar.isConnected) return bar;
  bar = document.querySelector('.kit-message-bar');
  if (!bar) {
    bar = el('div', { class: 'kit-message-bar', role: 'alert', hidden: true });
    const header = document.querySelector('.kit-header');
    if (header) header.after(bar);
    else document.body.prepend(bar);
  }
  return bar;
}

// Where a message about `near` is written: after the field (or its label), in a row below a table
// row, or after any other element.
export function showNear(near, text, kind = 'error') {
  clearNear(near);
  if (kind === 'error') for (const other of [...okNotes]) clearNear(other);
  else if (kind === 'ok') okNotes.add(near);
  const note = el('div', { class: 'kit-near-message kit-' + kind, role: kind === 'error' ? 'alert' : 'status' }, text);
  if (near.tagName === 'TR') {
    const cells = near.cells.length || 1;
    const row = el('tr', { class: 'kit-near-row' }, el('td', { colSpan: cells }, note));
    near.after(row);
    near._kitNote = row;
  } else {
    const anchor = near.closest('.kit-field-control') || near;
    anchor.after(note);
    near._kitNote = note;
  }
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
  if (note.scrollIntoView) note.scrollIntoView({ block: 'nearest' });
  return note;
}

export function clearNear(near) {
  if (!near) return;
  okNotes.delete(near);
  if (near._kitNote) { near._kitNote.remove(); near._kitNote = null; }
  near.classList.remove('kit-invalid');
  near.removeAttribute('aria-invalid');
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
    clearTimeout(fadeTimer);
    if (fadeMs[kind] && !dialog) fadeTimer = setTimeout(() => hideMessage(target), fadeMs[kind]);
  }
  if (near && near.isConnected) showNear(near, text, kind);
}

export function hideMessage(target = null) {
  const box = target || (bar && bar.isConnected ? bar : null);
  if (box) { box.hidden = true; box.replaceChildren(); }
}

// The plain words for an error: the program's refusal as it stands, anything else said simply.
export function describeError(error) {
  if (error instanceof CommandError) return error.message;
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
    '本机有其他程序向本程序建立了大量连接，程序已关闭其中 ' + closed + ' 个未发出请求的连接以继续运行。' +
    '如果页面变慢或出错，请检查本机正在运行的其他程序，必要时重新启动本程序。'),
  el('button', { type: 'button', class: 'kit-message-close', title: '关闭', 'aria-label': '关闭', onclick: () => notice.remove() }, '×'));
});

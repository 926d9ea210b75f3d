// The wait indicator: shown only when the work lasts, so quick commands do not flicker.

import { el } from './dom.js';

const showDelayMs = 250;
let overlay = null;
let pending = 0;
let timer = null;

function ensureOverlay() {
  if (!overlay) {
    overlay = el('div', { class: 'kit-wait', role: 'status', 'aria-live': 'polite', hidden: true },
      el('div', { class: 'kit-wait-box' }, el('span', { class: 'kit-spinner' }), el('span', { class: 'kit-wait-text' })));
    document.body.appendChild(overlay);
  }
  return overlay;
}

function show(text) {
  const box = ensureOverlay();
  box.querySelector('.kit-wait-text').textContent = text || '正在处理…';
  // Over an open modal dialog the overlay must stand in the top layer too.
  const dialog = document.querySelector('dialog[open]');
  if (dialog && box.parentNode !== dialog) dialog.appendChild(box);
  else if (!dialog && box.parentNode !== document.body) document.body.appendChild(box);
  box.hidden = false;
}

export function beginWait(text) {
  pending += 1;
  if (pending === 1) {
    clearTimeout(timer);
    timer = setTimeout(() => show(text), showDelayMs);
  } else if (overlay && !overlay.hidden) {
    overlay.querySelector('.kit-wait-text').textContent = text || '正在处理…';
  }
}

export function endWait() {
  pending = Math.max(0, pending - 1);
  if (pending === 0) {
    clearTimeout(timer);
    if (overlay) overlay.hidden = true;
  }
}

// Runs a promise (or a function answering one) with the wait indicator showing; answers its result.
export async function withWait(promiseOrFn, text) {
  beginWait(text);
  try {
    return await (typeof promiseOrFn === 'function' ? promiseOrFn() : promiseOrFn);
  } finally {
    endWait();
  }
}

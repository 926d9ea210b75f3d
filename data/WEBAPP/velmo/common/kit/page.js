// The frame of every page, the program's mode, and long commands with their progress.

import { el } from './dom.js';
import { call, CommandError } from './bridge.js';
import { makeMessageBar, showError } from './message.js';
import { confirmAction, openDialog } from './dialog.js';

let mode = null;
let modeAsked = null;

// The window's engine names itself in its user agent; the program's answer, once it came, decides.
function guessMode() {
  return /QtWebEngine/.test(navigator.userAgent) ? 'window' : 'headless';
}

// Asks the program once; a program without the mode answer counts as headless.
export function loadMode() {
  if (!modeAsked) {
    modeAsked = fetch('/.tabron/mode', { cache: 'no-store', credentials: 'same-origin' })
      .then((response) => (response.ok ? response.json() : null))
      .then((answer) => { mode = answer && (answer.mode === 'window' || answer.mode === 'headless') ? answer.mode : 'headless'; return mode; })
      .catch(() => { mode = 'headless'; return mode; });
  }
  return modeAsked;
}

// 'window' or 'headless', at once (a file input must open within the user's click).
export function getMode() {
  if (!mode) loadMode();
  return mode || guessMode();
}

// The header with the title, the message bar and the page's main element, which is answered.
export function initPage({ title = document.title, actions = null } = {}) {
  if (title) document.title = title;
  document.body.classList.add('kit-page');
  const header = el('header', { class: 'kit-header' }, el('h1', { class: 'kit-title' }, title), el('span', { class: 'kit-spacer' }), actions);
  const main = el('main', { class: 'kit-main' });
  document.body.prepend(header, makeMessageBar(), main);
  loadMode();
  catchStrayRefusals();
  return main;
}

// A page holding unsaved work asks before it is left, in the kit's own dialog: the main page and the
// window ask the page (tabronMayLeave) before another menu item, a reload, a logout or the end of the
// program. With `save` (answering true once saved) the question offers to save first; a save that
// fails keeps the page, its refusal shown there. The browser's prompt stays for a browser that closes
// its tab or window.
export function guardLeaving(isDirty, text = '本页有未保存的修改，离开将丢失这些修改。确定离开？', { save = null } = {}) {
  let agreed = false;
  const mayLeave = async () => {
    if (!isDirty()) return true;
    if (!save) {
      agreed = await confirmAction(text, { okText: '放弃修改并离开', danger: true });
      return agreed;
    }
    const answer = await openDialog({
      title: 'TABRON',
      content: el('p', { class: 'kit-confirm-text' }, text),
      buttons: [{ text: '保存并离开', value: 'save', primary: true }, { text: '放弃修改并离开', value: 'leave', danger: true }, { text: '取消', value: null }],
      className: 'kit-confirm',
    });
    if (answer === 'save') agreed = (await save()) === true && !isDirty();
    else agreed = answer === 'leave';
    return agreed;
  };
  window.tabronMayLeave = mayLeave;
  window.addEventListener('beforeunload', (event) => {
    if (agreed || !isDirty()) return;
    event.preventDefault();
    event.returnValue = '';
  });
  return mayLeave;
}

let catching = false;

// A refusal no page handler caught is still told in the message bar, never lost in the console.
export function catchStrayRefusals() {
  if (catching) return;
  catching = true;
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason instanceof CommandError) { event.preventDefault(); showError(event.reason); }
  });
}

const pollMs = 300;

// The progress panel: the title, a bar when the program tells how far it is, and 取消.
function openProgressPanel(title) {
  const bar = el('div', { class: 'kit-progress-bar' }, el('div', { class: 'kit-progress-fill' }));
  const status = el('div', { class: 'kit-progress-status' }, '正在处理…');
  const cancel = el('button', { type: 'button', class: 'kit-button', hidden: true }, '取消');
  const panel = el('dialog', { class: 'kit-dialog kit-progress', 'aria-label': title },
    el('div', { class: 'kit-dialog-title' }, el('span', null, title)),
    el('div', { class: 'kit-dialog-body' }, status, bar),
    el('div', { class: 'kit-dialog-buttons' }, cancel));
  bar.classList.add('kit-busy');
  panel.addEventListener('cancel', (event) => event.preventDefault());
  document.body.appendChild(panel);
  panel.showModal();
  return { panel, bar, status, cancel };
}

// Runs a command that may take long: a progress panel with its title, the program's progress and a
// cancel button while it runs. Answers as call() does.
export async function callLong(name, params = {}, { title = '正在处理', upload = null } = {}) {
  const view = openProgressPanel(title);
  let running = true;
  let polling = true;
  view.cancel.addEventListener('click', async () => {
    view.cancel.disabled = true;
    view.status.textContent = '正在取消…';
    try {
      const response = await fetch('/.tabron/cancel', { method: 'POST', credentials: 'same-origin' });
      const answer = response.ok ? await response.json() : null;
      if (!answer || !answer.ok) view.cancel.disabled = false;
    } catch (e) {
      view.cancel.disabled = false;
    }
  });
  const poll = async () => {
    while (running && polling) {
      await new Promise((resolve) => setTimeout(resolve, pollMs));
      if (!running) break;
      try {
        const response = await fetch('/.tabron/progress', { cache: 'no-store', credentials: 'same-origin' });
        // Without the progress answer the panel shows only that work goes on.
        if (!response.ok) { polling = false; break; }
        const progress = await response.json();
        if (!running) break;
        showProgress(view, progress);
      } catch (e) {
        polling = false;
      }
    }
  };
  poll();
  try {
    return await call(name, params, { upload, quiet: true });
  } finally {
    running = false;
    view.panel.close();
    view.panel.remove();
  }
}

function showProgress(view, progress) {
  if (!progress || !progress.running) return;
  if (progress.title) view.status.textContent = progress.title;
  const position = Number(progress.position);
  if (position >= 0) {
    view.bar.classList.remove('kit-busy');
    view.bar.firstChild.style.width = Math.min(100, position / 10) + '%';
  } else {
    view.bar.classList.add('kit-busy');
  }
  view.cancel.hidden = !progress.cancelable;
}

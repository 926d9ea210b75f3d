// The kit's modal dialogs: Esc or the close button answers null, a button answers its value.

import { el } from './dom.js';

// buttons: [{text, value, primary, onClick(value, dialog)}]; onClick answering false (or a promise of
// false) keeps the dialog open, e.g. while a refusal is shown in it.
export function openDialog({ title = '', content = null, buttons = [{ text: '确定', value: true, primary: true }, { text: '取消', value: null }], className = '', focus = null } = {}) {
  return new Promise((resolve) => {
    // The dialog's message stands left of its buttons, where showing it moves none of them.
    const message = el('div', { class: 'kit-dialog-message', hidden: true, role: 'alert' });
    const footer = el('div', { class: 'kit-dialog-buttons' }, message);
    const closeButton = el('button', { type: 'button', class: 'kit-dialog-close', title: '关闭 (Esc)', 'aria-label': '关闭' }, '×');
    const dialog = el('dialog', { class: 'kit-dialog ' + className, 'aria-label': title },
      el('div', { class: 'kit-dialog-title' }, el('span', null, title), closeButton),
      el('div', { class: 'kit-dialog-body' }, content),
      footer);
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    };
    let busy = false;
    for (const button of buttons) {
      const element = el('button', { type: 'button', class: 'kit-button' + (button.primary ? ' kit-primary' : '') + (button.danger ? ' kit-danger' : '') }, button.text);
      element.addEventListener('click', async () => {
        if (busy) return;
        if (button.onClick) {
          busy = true;
          let keep;
          try { keep = await button.onClick(button.value, dialog); } finally { busy = false; }
          if (keep === false) return;
          finish(keep === undefined || keep === true ? button.value ?? null : keep);
          return;
        }
        finish(button.value ?? null);
      });
      button.element = element;
      footer.appendChild(element);
    }
    closeButton.addEventListener('click', () => finish(null));
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); if (!busy) finish(null); });
    dialog.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && !busy) { event.preventDefault(); finish(null); }
    });
    document.body.appendChild(dialog);
    dialog.showModal();
    const first = focus || dialog.querySelector('.kit-dialog-body input:not([type=hidden]):not([disabled]), .kit-dialog-body select, .kit-dialog-body textarea')
      || footer.querySelector('.kit-primary') || footer.querySelector('button');
    if (first) first.focus();
    dialog._kitFinish = finish;
  });
}

// The kit's confirmation, under the program's name as every question: true when the user confirms.
// Every delete asks through it.
export async function confirmAction(text, { okText = '确定', cancelText = '取消', title = 'TABRON', danger = false } = {}) {
  const answer = await openDialog({
    title,
    content: el('p', { class: 'kit-confirm-text' }, text),
    buttons: [{ text: okText, value: true, primary: true, danger }, { text: cancelText, value: false }],
    className: 'kit-confirm',
  });
  return answer === true;
}

export async function alertMessage(text, { title = 'TABRON' } = {}) {
  await openDialog({ title, content: el('p', { class: 'kit-confirm-text' }, text), buttons: [{ text: '确定', value: true, primary: true }] });
}

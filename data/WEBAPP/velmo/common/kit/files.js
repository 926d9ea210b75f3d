// Files to and from the program: in headless the browser's own file input and downloads; in the
// window the program's own dialogs, so nothing is done here.

import { el } from './dom.js';
import { getMode } from './page.js';
import { CommandError, describeStatus, parseReplyText } from './bridge.js';
import { withWait } from './wait.js';
import { showMessage } from './message.js';

function pickFile(accept) {
  return new Promise((resolve) => {
    const input = el('input', { type: 'file', accept: accept || null, style: { display: 'none' } });
    let done = false;
    const finish = (file) => {
      if (done) return;
      done = true;
      window.removeEventListener('focus', onFocus);
      input.remove();
      resolve(file);
    };
    // Older engines tell no cancel: the page getting its focus back without a file means cancelled.
    const onFocus = () => setTimeout(() => finish(input.files && input.files[0] ? input.files[0] : null), 800);
    input.addEventListener('change', () => finish(input.files[0] || null));
    input.addEventListener('cancel', () => finish(null));
    document.body.appendChild(input);
    window.addEventListener('focus', onFocus);
    input.click();
  });
}

export async function uploadFile(file) {
  let response;
  try {
    response = await fetch('/.tabron/upload?name=' + encodeURIComponent(file.name), {
      method: 'POST', body: file, credentials: 'same-origin', headers: { 'Content-Type': 'application/octet-stream' },
    });
  } catch (e) {
    throw new CommandError('无法连接程序');
  }
  const text = await response.text().catch(() => '');
  const answer = parseReplyText(text);
  if (!response.ok) {
    if (response.status === 404) throw new CommandError('本程序还不能接收浏览器上传的文件', null, { status: 404 });
    const message = answer && (answer.message || answer.value || answer.error);
    throw new CommandError(typeof message === 'string' ? message : text && response.status === 413 ? text : describeStatus(response.status), null, { status: response.status });
  }
  if (!answer || !answer.token) throw new CommandError('上传文件失败');
  // path: where the program placed it, for the commands that read a file by its path.
  return { token: String(answer.token), name: String(answer.name || file.name), path: answer.path ? String(answer.path) : '' };
}

// In headless: the user picks a file, it is uploaded, and {token, name, path} is answered (null when the
// user cancelled). In the window: {token: null}, the command's own dialog will ask. Call it straight
// from the user's click, before any await, or the browser refuses to open its file input.
export async function chooseFile({ accept = '' } = {}) {
  if (getMode() === 'window') return { token: null, name: '' };
  const file = await pickFile(accept);
  if (!file) return null;
  return withWait(uploadFile(file), '正在上传 ' + file.name + '…');
}

function downloadUrl(url) {
  return url + (url.includes('?') ? '&' : '?') + 'download=1';
}

// The files a command wrote for the user: download links in headless, their names in the window.
export function offerFiles(files, near = null) {
  if (!files || !files.length) return null;
  const headless = getMode() !== 'window';
  const box = el('div', { class: 'kit-files' }, el('span', null, headless ? '生成的文件：' : '已保存：'),
    files.map((file) => (headless && file.url
      ? el('a', { href: downloadUrl(file.url), download: file.name, class: 'kit-file-link' }, file.name)
      : el('span', { class: 'kit-file-name' }, file.name))));
  if (near && near.isConnected) {
    const old = near.parentNode && near.parentNode.querySelector(':scope > .kit-files');
    if (old) old.remove();
    near.after(box);
  } else {
    showMessage('文件已生成', 'ok');
    const bar = document.querySelector('.kit-message-bar');
    if (bar) bar.insertBefore(box, bar.lastChild);
  }
  return box;
}

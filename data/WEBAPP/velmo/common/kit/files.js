// Files to and from the program, one road for every page, the same in the window and in a browser.
//   openFile: the file a command is to read. In the window the program's own open dialog answers the
//     user's file itself; in a browser the user picks it with the browser's file input and it is uploaded.
//   deliverFile: a file a command wrote for the user. In the window the program's own Save As dialog
//     opens at once; in a browser the download starts at once. Either way the offer stays beside what
//     made the file, for another copy, and the program keeps the file until the user has it or leaves.

import { el } from './dom.js';
import { getMode } from './page.js';
import { call, CommandError, describeStatus, parseReplyText } from './bridge.js';
import { withWait } from './wait.js';
import { floatBeside } from './message.js';

// The pick still open, ended as cancelled when the next begins: an engine that tells no cancel
// leaves it open, and nothing is judged by the time a choice takes.
let openPick = null;

function pickFile(accept) {
  if (openPick) openPick(null);
  return new Promise((resolve) => {
    const input = el('input', { type: 'file', accept: accept || null, style: { display: 'none' } });
    const finish = (file) => {
      if (openPick !== finish) return;
      openPick = null;
      input.remove();
      resolve(file);
    };
    openPick = finish;
    input.addEventListener('change', () => finish(input.files[0] || null));
    input.addEventListener('cancel', () => finish(null));
    document.body.appendChild(input);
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

// The kinds of file the dialogs name, by extension.
const fileKinds = {
  zip: 'ZIP 压缩文件', txt: '文本文件', csv: '文本文件', dbf: 'DBF 表', js: '表格结构文件', json: '表格结构文件',
  htm: '网页文件', html: '网页文件', xls: 'Excel 文件', xlsx: 'Excel 文件',
};

// The dialog's filter for an input's accept list ('.txt,.csv,text/plain'): the listed extensions first,
// then all files. Each description names the kind; the dialog shows its patterns beside it.
export function dialogFilter(accept) {
  const extensions = String(accept || '').split(',').map((part) => part.trim().toLowerCase())
    .filter((part) => /^\.[a-z0-9]+$/.test(part)).map((part) => part.slice(1));
  const all = '所有文件|*.*|';
  if (!extensions.length) return all + '|';
  const kinds = [...new Set(extensions.map((extension) => fileKinds[extension] || extension.toUpperCase() + ' 文件'))];
  const described = kinds.length === 1 ? kinds[0] : '可用的文件';
  return `${described}|${extensions.map((extension) => '*.' + extension).join(';')}|${all}|`;
}

// Pages that are left with uploads they still hold let them go.
const heldUploads = new Set();
window.addEventListener('pagehide', () => {
  for (const chosen of heldUploads) chosen.release({ leaving: true });
});

// A file chosen to be read by commands: `path` names it to them, `name` is the user's name of it. In a
// browser it is an upload (`token`): pass the file to the last command that reads it as `upload` in
// call() (it goes after that command), or call release() once no command will read it.
class ChosenFile {
  constructor({ name, path, token = null }) {
    this.name = name;
    this.path = path;
    this.token = token;
    if (token) heldUploads.add(this);
  }

  // The command that took the upload has run: it is gone.
  spent() {
    heldUploads.delete(this);
  }

  release({ leaving = false } = {}) {
    if (!this.token || !heldUploads.has(this)) return;
    this.spent();
    fetch('/.tabron/upload/release?token=' + encodeURIComponent(this.token),
      { method: 'POST', credentials: 'same-origin', keepalive: leaving }).catch(() => {});
  }
}

// The file a command is to read, chosen by the user: a ChosenFile, null when the user cancelled. Call it
// straight from the user's click, before any await, or the browser refuses to open its file input.
export async function openFile({ accept = '', title = '' } = {}) {
  if (getMode() === 'window') {
    let answer = null;
    try {
      const response = await fetch('/.tabron/choose', {
        method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json; charset=utf-8' },
        body: JSON.stringify({ title, filter: dialogFilter(accept) }),
      });
      if (!response.ok) throw new CommandError(describeStatus(response.status), null, { status: response.status });
      answer = await response.json();
    } catch (error) {
      throw error instanceof CommandError ? error : new CommandError('无法连接程序');
    }
    const path = answer && typeof answer.path === 'string' ? answer.path : '';
    return path ? new ChosenFile({ name: String(answer.name || path.split('/').pop()), path }) : null;
  }
  const file = await pickFile(accept);
  if (!file) return null;
  const uploaded = await withWait(uploadFile(file), '正在上传 ' + file.name + '…');
  if (!uploaded.path) throw new CommandError('本程序没有告知上传文件的位置，不能使用该文件');
  return new ChosenFile(uploaded);
}

function downloadUrl(url) {
  return url + (url.includes('?') ? '&' : '?') + 'download=1';
}

// Where an offer stands: after the element it is about, floating beside it (so that nothing moves when
// it comes or its text changes), replacing an earlier offer there; at the end of the page's main part
// without one.
function placeOffer(box, near) {
  if (near && near.isConnected) {
    const old = near.parentNode && near.parentNode.querySelector(':scope > .kit-files');
    if (old) old.remove();
    near.after(box);
    floatBeside(box, near);
  } else {
    (document.querySelector('.kit-main') || document.body).append(box);
  }
  return box;
}

// Links to files at the program's file addresses (a browser), or their names: the offer's own box.
export function offerFiles(files, near = null) {
  if (!files || !files.length) return null;
  const headless = getMode() !== 'window';
  const box = el('div', { class: 'kit-files' }, el('span', null, headless ? '生成的文件：' : '已保存：'),
    files.map((file) => (headless && file.url
      ? el('a', { href: downloadUrl(file.url), download: file.name, class: 'kit-file-link' }, file.name)
      : el('span', { class: 'kit-file-name' }, file.name))));
  return placeOffer(box, near);
}

let homeAsked = null;

// The program folder, where the paths in the commands' replies lie.
export function programFolder() {
  if (!homeAsked) {
    homeAsked = fetch('/.tabron/home', { cache: 'no-store', credentials: 'same-origin' })
      .then((response) => (response.ok ? response.json() : null))
      .then((answer) => String((answer && answer.home) || ''))
      .catch(() => '');
  }
  return homeAsked.then((home) => {
    if (!home) homeAsked = null;
    return home;
  });
}

// The address of a file the program wrote below its folder (for a frame that shows it, or a link).
export function fileAddress(relativePath) {
  return '/.tabron/file/' + String(relativePath).split('/').map(encodeURIComponent).join('/');
}

// A path as the program's replies give it, relative to the program folder.
async function belowProgramFolder(path) {
  if (!path.startsWith('/')) return path.replace(/^\.?\/+/, '');
  const home = (await programFolder()).replace(/\/+$/, '');
  if (!home || !path.startsWith(home + '/')) throw new CommandError('文件不在本程序的文件夹中：' + path);
  return path.slice(home.length + 1);
}

// The files this page offers its user: the program keeps each (the clean-up of temporary files passes
// it over) until the user has it (saved in the window, downloaded in a browser) or leaves the page.
const heldOffers = new Set();

function tellOffer(path, hold, leaving = false) {
  const address = hold ? '/.tabron/offer' : '/.tabron/offer/release';
  return fetch(address + '?file=' + encodeURIComponent(path),
    { method: 'POST', credentials: 'same-origin', keepalive: leaving }).catch(() => {});
}

async function holdOffer(path) {
  if (heldOffers.has(path)) return;
  heldOffers.add(path);
  await tellOffer(path, true);
}

function releaseOffer(path, leaving = false) {
  if (!heldOffers.delete(path)) return;
  tellOffer(path, false, leaving);
}

window.addEventListener('pagehide', () => {
  for (const path of [...heldOffers]) releaseOffer(path, true);
});

// The window: the program's Save As dialog for the file, now and from the offer's button again.
async function offerSaveAs(path, name, near) {
  const box = el('div', { class: 'kit-files' });
  placeOffer(box, near);
  const again = el('button', { type: 'button', class: 'kit-button kit-small kit-save-as' }, '另存为…');
  const show = (text, saved) => {
    box.replaceChildren(el('span', { class: saved ? 'kit-file-saved' : 'kit-file-unsaved' }, text), again);
  };
  const save = async () => {
    again.disabled = true;
    try {
      const reply = await call('mainPage_download', { file: path });
      const saved = reply.json && typeof reply.json.path === 'string' ? reply.json.path : '';
      show(saved ? `已保存到 ${saved}` : `未保存 ${name}（可再点“另存为…”保存）`, Boolean(saved));
      if (saved) releaseOffer(path);
      // The page may tell where the file went in words of its own.
      box.dispatchEvent(new CustomEvent('kit-file-saved', { bubbles: true, detail: { path: saved, name } }));
      return saved;
    } catch (error) {
      show(`未能保存 ${name}：${error instanceof CommandError ? error.message : '无法连接程序'}`, false);
      return '';
    } finally {
      again.disabled = false;
    }
  };
  again.addEventListener('click', () => { save(); });
  return save();
}

// Offers a file a command wrote for the user: `file` is its path as the reply gives it (absolute, or
// relative to the program folder: 'Export/a.zip'). In the window the Save As dialog opens at once; in a
// browser the download starts at once. The offer stands after `near`. Answers where the file went: the
// path chosen in the window ('' when not saved), the file's name in a browser.
export async function deliverFile(file, near = null) {
  const path = String(file || '').replace(/\\/g, '/');
  const name = path.split('/').pop();
  if (!name) throw new CommandError('程序没有告知生成的文件');
  await holdOffer(path);
  if (getMode() === 'window') return offerSaveAs(path, name, near);
  const box = offerFiles([{ name, url: fileAddress(await belowProgramFolder(path)) }], near);
  const link = box.querySelector('a');
  if (link) link.click();
  return name;
}

// What the data-exchange pages share: the forms the role may use and the files the exports write.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

// The forms of the current role: {formId, code, name, tabTypeId}.
export async function loadForms() {
  const reply = await kit.call('oneTabImport_findFormsByRole', {});
  const rows = Array.isArray(reply.value) ? reply.value : [];
  return rows.map((row) => ({formId: String(row[0]), code: String(row[1]), name: String(row[3]),
                             tabTypeId: String(row[5])}));
}

// A file an export wrote below the program folder (`file`, as the reply names it; a bare name lies in
// Export/): a download link in the browser; in the window the program's own save dialog, where the user
// chooses the place (`path` answers the machine's path of the file for that dialog).
// `start`: the browser's download begins at once, the link stays for another copy. Answers where the
// file went: the place the user chose in the window ('' when the dialog was cancelled), the name in the
// browser's downloads otherwise.
export async function offerExportFile(file, path, near, {start = false} = {}) {
  const below = file.includes('/') ? file : 'Export/' + file;
  const name = below.split('/').pop();
  if (kit.getMode() === 'window') {
    const reply = await kit.call('mainPage_download', {file: await path()});
    const saved = reply.json && typeof reply.json.path === 'string' ? reply.json.path : '';
    kit.offerFiles(saved ? [{name: saved}] : reply.files.length ? reply.files : [{name}], near);
    return saved;
  }
  const box = kit.offerFiles([{name, url: '/.tabron/file/' + below.split('/').map(encodeURIComponent).join('/')}], near);
  const link = box && box.querySelector('a');
  if (start && link) link.click();
  return name;
}

// A labelled field row.
export function field(label, control) {
  return el('label', {class: 'exch-field'}, el('span', null, label), control);
}

export function addStyle() {
  if (document.getElementById('exch-style')) return;
  document.head.append(el('style', {id: 'exch-style'}, `
.exch-field { display: grid; grid-template-columns: 8em 1fr; gap: 8px; align-items: center; margin: 6px 0; max-width: 640px; }
.exch-forms { border: 1px solid #ccd; padding: 6px 10px; max-height: 260px; overflow: auto; max-width: 640px; }
.exch-forms label { display: block; margin: 3px 0; }
.exch-actions { display: flex; gap: 8px; margin: 12px 0; }
.exch-report { white-space: pre-wrap; background: #f7f7fa; border: 1px solid #dde; padding: 8px; max-width: 900px; }
section.exch-step { margin: 14px 0; }
.exch-links { display: flex; gap: 16px; margin: 4px 0 10px; }
.exch-columns { border: 1px solid #ccd; padding: 6px 10px; max-height: 300px; overflow: auto; max-width: 640px; columns: 2; }
.exch-columns label { display: block; margin: 2px 0; break-inside: avoid; }
.exch-inline { display: flex; gap: 10px; flex-wrap: wrap; align-items: center; }
.exch-mapping select { min-width: 14em; }
section.exch-step > h2 { font-size: 15px; margin: 8px 0; }
`));
}

// What the data-exchange pages share: the forms the role may use, and their fields and styles.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

// The forms of the current role: {formId, code, name, tabTypeId}.
export async function loadForms() {
  const reply = await kit.call('oneTabImport_findFormsByRole', {});
  const rows = Array.isArray(reply.value) ? reply.value : [];
  return rows.map((row) => ({formId: String(row[0]), code: String(row[1]), name: String(row[3]),
                             tabTypeId: String(row[5])}));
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
/* A chosen name takes what room is left on its line, never a line of its own: nothing below moves. */
.exch-inline.exch-chosen { flex-wrap: nowrap; min-width: 0; }
.exch-chosen > span { min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.exch-mapping select { min-width: 14em; }
section.exch-step > h2 { font-size: 15px; margin: 8px 0; }
`));
}

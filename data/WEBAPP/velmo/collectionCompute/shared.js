// What the calculation and summary pages share: the level tree under the current level, the forms
// and periods the user may use, a titled section, and the files a command wrote below the program
// folder offered through the program's file address.

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

export function section(title, ...content) {
  return el('section', { class: 'kit-panel cc-section' }, el('h2', { class: 'kit-panel-title' }, title), ...content);
}

// The levels under (and with) the current one, as a tree by their codes.
export async function loadLevelTree() {
  const reply = await kit.call('mgtlevel_findMgtLevelByCurMgtLevel', {
    FIELDS: ['mgt_level_code', 'mgt_level_name'], SORTITEM: [['mgt_level_code', '']], DESC: '0', GETALL: '1',
    ONCEROWS: '5000', CONDITION: [] }, { quiet: true });
  const rows = reply.rows().map((r) => ({ ...r, mgt_level_code: String(r.mgt_level_code || '').trim() }));
  return kit.buildTreeByCode(rows.map((r) => ({ ...r, text: `${r.mgt_level_code} ${r.mgt_level_name}` })),
    'mgt_level_code', 'text');
}

// The forms, their table types and the periods of each table type ({forms, tabTypeIds, periods}).
export async function loadFormInfo() {
  const reply = await kit.call('reportEdit_findReportInfo', {}, { quiet: true });
  const json = reply.json || {};
  const tabTypeIds = new Map(reply.rowsOf('tabType').map((r) => [String(r.tab_type_code), String(r.tab_type_id)]));
  const periods = new Map(Object.entries(json.period || {}).map(([id, list]) => [String(id), list]));
  return { forms: reply.rowsOf('tabList'), tabTypeIds, periods };
}

// The file a reply names below the program folder ("file"), at the program's file address.
export function fileAddress(file) {
  return '/.tabron/file/' + String(file).split('/').map(encodeURIComponent).join('/');
}

// A reply's files to offer: those the program's save dialog was answered with for the page, else the
// file the reply names below the program folder.
export function replyFiles(reply) {
  if (reply.files && reply.files.length) return reply.files;
  const file = reply.json && reply.json.file;
  if (!file) return [];
  // The window shows where on this machine the program wrote it.
  const name = kit.getMode() === 'window' && typeof reply.value === 'string' ? reply.value : String(file).split('/').pop();
  return [{ name, url: fileAddress(file) }];
}

export const style = `
.cc-split { display: flex; gap: 12px; align-items: flex-start; }
.cc-side { flex: 0 0 260px; max-height: 70vh; overflow: auto; }
.cc-body { flex: 1 1 auto; min-width: 0; display: flex; flex-direction: column; gap: 12px; }
.cc-bar { display: flex; gap: 8px; align-items: center; flex-wrap: wrap; margin: 6px 0; }
.cc-bar label { display: inline-flex; gap: 4px; align-items: center; }
.cc-hint { color: #666; margin: 4px 0; }
.cc-frame { width: 100%; height: 60vh; border: 1px solid #ccc; background: #fff; }
.cc-changed { color: #b00; font-weight: bold; }
`;

export function addStyle() {
  document.head.append(el('style', null, style));
}

// What the calculation and summary pages share: the level tree under the current level, the forms
// and periods the user may use, a form's current period and calculation formulas, a titled section,
// and the files a command wrote below the program folder offered through the program's file address.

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

// The current period of the form's table type, which a run computes: '' when none is set (the
// program's refusal); a bridge that fails stays a failure.
export async function findCurrentPeriod(form) {
  if (!form) return '';
  try {
    const reply = await kit.call('reportPeriod_findCurPeriodByFormCode', { form_code: form.form_code }, { quiet: true });
    return String((reply.value && reply.value.period) || '').trim();
  } catch (error) {
    if (error instanceof kit.CommandError && error.reply) return '';
    throw error;
  }
}

// A formula without an end runs on: its end period is all nines, after every period of its kind.
export function isOpenEnd(end) {
  return /^9+$/.test(String(end ?? ''));
}

// The calculation formulas of a form (`all`: also those outside the current period), each {id, code,
// name, start, end ('' when open-ended), span, exec, kind, batch, stopped}.
export async function findFormulas(form, all) {
  const reply = await kit.call('compute_findFormula', { Form_id: [[String(form.form_id)]], if_all: all ? '1' : '0' }, { quiet: true });
  const rows = (reply.value && reply.value[String(form.form_id)]) || [];
  return rows.map(([id, code, name, start, end, stop, exec]) => {
    const inPage = String(exec) === '1' || String(exec) === '3';
    return {
      id: String(id), code: String(code), name: String(name ?? ''), start: String(start ?? ''), end: isOpenEnd(end) ? '' : String(end ?? ''),
      span: isOpenEnd(end) ? `${start} 起` : `${start} — ${end}`, exec: String(exec), kind: inPage ? '页面' : '批量', batch: !inPage,
      stopped: String(stop) === '1' ? '停用' : '启用',
    };
  });
}

// The columns of a formula list.
export const formulaColumns = [
  { key: 'code', title: '公式编码' },
  { key: 'name', title: '公式名称' },
  { key: 'span', title: '适用报告期', sortable: false },
  { key: 'kind', title: '执行方式' },
  { key: 'stopped', title: '状态' },
];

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

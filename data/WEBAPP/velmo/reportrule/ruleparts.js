// Small pieces the rule pages (rules and forms, indicators, checks) share on top of the kit.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

// The whole reply object of a command, whatever members it carries besides "field" and "value".
export function replyObject(reply) {
  if (reply && reply.json && typeof reply.json === 'object') return reply.json;
  if (reply && typeof reply.raw === 'string') {
    try { return JSON.parse(reply.raw); } catch (e) { return {}; }
  }
  if (reply && reply.raw && typeof reply.raw === 'object') return reply.raw;
  return reply || {};
}

// Rows of one {field, value} member as objects keyed by lower-case field names.
export function partRows(part) {
  if (!part || !Array.isArray(part.field) || !Array.isArray(part.value)) return [];
  const names = part.field.map((f) => String(Array.isArray(f) ? f[0] : f).toLowerCase());
  return part.value.map((row) => {
    const object = {};
    names.forEach((name, i) => { object[name] = row[i] == null ? '' : row[i]; });
    return object;
  });
}

// Runs a command that changes something: the wait indicator while it runs, its refusal beside `near`,
// its success text in the message bar. Answers the reply, or null when it was refused.
export async function act(name, params, near, okText) {
  try {
    const reply = await kit.withWait(kit.call(name, params), '正在处理…');
    if (reply.state === undefined) {
      kit.showMessage('程序没有给出结果', 'error', near);
      return null;
    }
    kit.showMessage(okText || (typeof reply.value === 'string' && reply.value) || '完成', 'ok');
    return reply;
  } catch (error) {
    kit.showError(error, near);
    return null;
  }
}

// A button in a toolbar.
export function button(text, onClick, { primary = false, danger = false } = {}) {
  const classes = 'kit-button' + (primary ? ' kit-primary' : '') + (danger ? ' kit-danger' : '');
  return kit.el('button', { type: 'button', class: classes, onclick: onClick }, text);
}

// Two-column table of labels and values for the selected item.
export function detailsTable(pairs) {
  const el = kit.el;
  return el('table', { class: 'rule-details' },
    pairs.map(([label, value]) => el('tr', null, el('th', null, label), el('td', null, value == null ? '' : String(value)))));
}

// Days and milliseconds: the rule and indicator dates are kept as milliseconds since 1970 (local).
export function dateToMs(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  if (!m) return '';
  return String(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime());
}

export function msToDate(ms) {
  const n = Number(ms);
  if (!ms || !Number.isFinite(n)) return '';
  const d = new Date(n);
  const pad = (v) => String(v).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// Validity shown in words.
export function validity(begin, end) {
  return `${msToDate(begin) || '—'} 至 ${msToDate(end) || '—'}`;
}

// Period kinds of a report type and the shape of their period codes.
export const PERIOD_KINDS = [
  { value: 'NB', text: '年报', pattern: /^\d{4}$/, sample: '2026' },
  { value: 'BNB', text: '半年报', pattern: /^\d{4}0[12]$/, sample: '202601' },
  { value: 'JB', text: '季报', pattern: /^\d{4}0[1-4]$/, sample: '202601' },
  { value: 'YB', text: '月报', pattern: /^\d{4}(0[1-9]|1[0-2])$/, sample: '202601' },
];

// How period codes are written, said beside a period field before anything is typed.
export const PERIOD_CODE_HINT = '年报 4 位数字，如 2026；半年报、季报、月报 6 位，年份加期次，如 202601';

export function periodKindText(code) {
  const kind = PERIOD_KINDS.find((k) => k.value === String(code || '').toUpperCase());
  return kind ? kind.text : code || '';
}

// A period code of the kind, or a message saying what it must look like.
export function checkPeriodCode(value, kindCode) {
  const kind = PERIOD_KINDS.find((k) => k.value === String(kindCode || '').toUpperCase());
  if (!value) return null;
  if (kind && !kind.pattern.test(value)) return `须是${kind.text}的报告期代码，例如 ${kind.sample}`;
  if (!kind && !/^\d{4,8}$/.test(value)) return '须是 4 到 8 位数字的报告期代码';
  return null;
}

// A dialog's submit that runs a command: its refusal stands beside the field it is about (found by
// the words of the message), the dialog stays open to correct it. Answers the reply. `run`, when
// given, sends the commands itself (values in, the last reply out) in place of one call of `name`.
export function submitCommand(name, toParams, fieldsByWords = [], run = null) {
  return async (values, form) => {
    try {
      return await kit.withWait(run ? run(values, form) : kit.call(name, toParams(values, form)), '正在处理…');
    } catch (error) {
      if (error instanceof kit.CommandError && !error.field) {
        const hit = fieldsByWords.find(([words]) => error.message.includes(words));
        if (hit) error.field = hit[1];
      }
      throw error;
    }
  };
}

// The speciality the main page has chosen (its chooser, when this page runs in its frame); asking the
// program would choose one itself, since its speciality list makes the first one current.
export function chosenSpeciality() {
  try {
    const chooser = window.top !== window && window.top.document.getElementById('spec');
    if (chooser && chooser.value) return chooser.value;
  } catch (e) { /* another origin: no chooser to read */ }
  return '';
}

// The specialities to make a rule or system in, as options: the one the main page has chosen, as the
// program makes them only there; all of them, the chosen first, where none is chosen.
export async function specialityOptions() {
  const chosen = chosenSpeciality();
  let rows = [];
  try { rows = await kit.callRows('Speciality_List', {}); } catch (e) { /* the refusal of the save will tell */ }
  const options = rows.map((s) => ({ value: s.spe_code, text: `${s.spe_name}（${s.spe_code}）` }));
  if (options.some((o) => o.value === chosen)) return options.filter((o) => o.value === chosen);
  return options;
}

// Rows kept as a tree in pre-order with their depth (LAYER) to tree nodes: each row's node, made by
// `makeNode(row)`, hangs under the nearest earlier row of a smaller depth.
export function treeByLayer(rows, makeNode) {
  const roots = [];
  const open = [];
  for (const row of rows) {
    const node = makeNode(row);
    const layer = Number(row.layer) || 1;
    while (open.length && open[open.length - 1].layer >= layer) open.pop();
    (open.length ? open[open.length - 1].node.children : roots).push(node);
    open.push({ layer, node });
  }
  return roots;
}

// What the reporting and check pages share: the forms the role may use with their current periods,
// the session's management level, and a form chooser.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

// Rows of a {field, value} table as objects keyed by lower-case field names.
export function tableRows(table) {
  if (!table || !Array.isArray(table.value)) return [];
  const fields = (table.field || table.fields || []).map((f) => String(f).toLowerCase());
  return table.value.map((row) => {
    const object = {};
    fields.forEach((f, i) => { object[f] = Array.isArray(row) ? row[i] : undefined; });
    return object;
  });
}

// The forms of the current role, each {form_id, form_code, form_name, tab_type_id, cur_period}.
export async function loadForms() {
  const reply = await kit.call('reportRule_findRuleAndFormByForm', { if_all: '1' });
  const rows = tableRows(reply.json.re_fm_desc);
  const seen = new Set();
  return rows.filter((r) => {
    if (seen.has(r.form_id)) return false;
    seen.add(r.form_id);
    return true;
  }).map((r) => ({
    form_id: String(r.form_id), form_code: String(r.form_code), form_name: String(r.form_name || ''),
    tab_type_id: String(r.tab_type_id), cur_period: String(r.cur_period || ''),
  }));
}

// The session's management level and the levels directly below it: {current: {code, name, layer},
// levels: [current, children...]} in tree order.
export async function loadLevels() {
  const query = (conditions, rows) => kit.callRows('mgtlevel_findMgtLevelByCurMgtLevel', {
    FIELDS: ['mgt_level_code', 'mgt_level_name', 'layer', 'order_num'], SORTITEM: [['order_num', '']], DESC: '0',
    ONCEROWS: String(rows), GETALL: '1', CONDITION: conditions,
  }, { quiet: true });
  const level = (r) => ({ code: String(r.mgt_level_code ?? ''), name: String(r.mgt_level_name ?? ''), layer: Number(r.layer ?? 0) });
  // The subtree's first level in tree order is the level itself.
  const [first] = await query([], 1);
  if (!first) return { current: { code: '', name: '', layer: 0 }, levels: [] };
  const current = level(first);
  const children = (await query([['layer', '=', String(current.layer + 1)]], 10000)).map(level);
  return { current, levels: [current, ...children] };
}

// A labelled select of the forms, with a first choice of them all when `all` names it; onChange(form)
// when the choice changes (null for all of them). Answers {element, select, selected()}.
export function formChooser(forms, onChange, { all = '' } = {}) {
  const select = kit.el('select', { name: 'form' },
    all ? kit.el('option', { value: '' }, all) : null,
    forms.map((f) => kit.el('option', { value: f.form_id }, `${f.form_code} ${f.form_name}`)));
  const label = kit.el('label', null, '报表 ', select);
  const selected = () => forms.find((f) => f.form_id === select.value) || null;
  select.addEventListener('change', () => onChange(selected()));
  return { element: label, select, selected };
}

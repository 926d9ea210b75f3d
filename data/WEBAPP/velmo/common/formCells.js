// A published form as the pages that point at its cells see it: its sub-tables with the indicator sets
// of their axes, its rows and columns by id, code and name, and its page. A cell (sub-table, row id
// XID, column id YID) is named as the form shows it, and a cell reference of the formula language
// ([sub-table:row,column] by codes) is turned into that cell.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const CONTENT = '/WEBAPP/velmo/collectionProcess/dataEdit/content/';

function setOf(des, sid) {
  const entry = des.sub && des.sub[sid];
  return Array.isArray(entry) ? { colSet: String(entry[1] ?? ''), rowSet: String(entry[2] ?? '') } : null;
}

// The sets of a sub-table's axes ({colSet, rowSet}, '' for an axis without one), null for no such
// sub-table.
export function axisSets(structure, sid) {
  return setOf(structure.des, String(sid));
}

// The member of a set by its id, or null.
export function setMember(structure, set, id) {
  return structure.sets.get(String(set))?.byId.get(String(id)) || null;
}

// The indicators of a set in their order: [{id, code, name}]; the set's codes from the structure when
// the names cannot be read.
async function setIndicators(des, set) {
  const fallback = Object.entries((des.Norm && des.Norm[set]) || {})
    .map(([code, entry]) => ({ id: String(Array.isArray(entry) ? entry[1] : ''), code, name: '' }));
  try {
    const reply = await kit.call('indicator_findIncicatorBySetCode', {
      fields: ['indicator_id', 'code', 'indicator_name'],
      condition: [['iset_code', '=', set], ['layer', '=', '-1']],
      SortItem: [['seq_num', '']], Desc: '0', isper: '2',
    }, { quiet: true });
    const rows = (Array.isArray(reply.value) ? reply.value : []).map(([id, code, name]) => ({ id: String(id), code: String(code), name: String(name ?? '') }));
    return rows.length ? rows : fallback;
  } catch (error) {
    return fallback;
  }
}

// {des, sets: Map set -> {byId, byCode, order}} for a structure description (tableDES).
export async function describeForm(des) {
  const structure = { des: des || {}, sets: new Map() };
  const used = new Set();
  for (const sid of Object.keys(structure.des.sub || {})) {
    const sets = setOf(structure.des, sid);
    if (sets.colSet) used.add(sets.colSet);
    if (sets.rowSet) used.add(sets.rowSet);
  }
  await Promise.all([...used].map(async (set) => {
    const list = await setIndicators(structure.des, set);
    structure.sets.set(set, {
      byId: new Map(list.map((m, i) => [m.id, { ...m, order: i + 1 }])),
      byCode: new Map(list.map((m, i) => [m.code, { ...m, order: i + 1 }])),
    });
  }));
  return structure;
}

// The structure description of a form by its id, with its sets named.
export async function loadFormStructure(formId) {
  const reply = await kit.call('dataEdit_getTabDes', { FORM_ID: String(formId) }, { quiet: true });
  return describeForm(reply.json && typeof reply.json.tabDes === 'object' ? reply.json.tabDes : {});
}

// The form's page and structure as the data-entry page shows them ({html, des}); the page is '' when
// the form has none of its own.
export async function loadFormPage(form) {
  await kit.call('dataEdit_getPageURL', { form_code: form.form_code }, { quiet: true });
  const base = CONTENT + encodeURIComponent(form.form_code);
  const [html, desText] = await Promise.all([
    fetch(base + '_form.htm', { cache: 'no-store' }).then((r) => (r.ok ? r.text() : '')),
    fetch(base + '_des.js', { cache: 'no-store' }).then((r) => (r.ok ? r.text() : '')),
  ]);
  try {
    return { html, des: JSON.parse(desText.replace(/^\s*tableDES\s*=\s*/, '').replace(/;\s*$/, '')) };
  } catch (error) {
    const reply = await kit.call('dataEdit_getTabDes', { FORM_ID: String(form.form_id) }, { quiet: true });
    return { html, des: reply.json && typeof reply.json.tabDes === 'object' ? reply.json.tabDes : {} };
  }
}

// One axis of a cell as the form shows it: the indicator's name (its code when it has none), or the
// place of a row or column that no set names.
function axisText(structure, set, id, ordinalWord) {
  const member = set ? structure.sets.get(set)?.byId.get(String(id)) : null;
  if (member) return member.name || member.code;
  return `第 ${id} ${ordinalWord}`;
}

// The cell's row and column as the form shows them: {row, col, text}.
export function cellPlace(structure, sid, xid, yid) {
  const sets = setOf(structure.des, String(sid)) || { colSet: '', rowSet: '' };
  const row = xid === '' || xid == null ? '' : axisText(structure, sets.rowSet, xid, '行');
  const col = yid === '' || yid == null ? '' : axisText(structure, sets.colSet, yid, '列');
  const text = [row && `行「${row}」`, col && `列「${col}」`].filter(Boolean).join(' ');
  return { row, col, text: String(sid) === '0' ? `表头 ${text}` : text };
}

// The id of a row (axis 'row') or column ('col') named in a reference: the indicator of that code in
// the sub-table's set, or the number itself on an axis without a set; '' for '#', ranges and '*'.
export function axisId(structure, sid, axis, named) {
  const text = String(named ?? '').trim();
  if (!text || text === '#' || text === '*' || text.includes('..')) return '';
  const sets = setOf(structure.des, String(sid));
  const set = sets ? (axis === 'row' ? sets.rowSet : sets.colSet) : '';
  if (set) return structure.sets.get(set)?.byCode.get(text)?.id || '';
  return /^\d+$/.test(text) ? text : '';
}

// The cell references of an expression that name the own form (no source letter, $ or A), in order:
// [{sid, row, col}] with the row and column as written.
export function ownReferences(expression) {
  const found = [];
  const pattern = /([A-Za-z_$][A-Za-z0-9_]*)?\s*\[\s*(\d+)\s*:\s*([^,\]]*?)\s*,\s*([^\]]*?)\s*\]/g;
  for (const [, source, sid, row, col] of String(expression || '').matchAll(pattern)) {
    if (source && source !== 'A' && source !== '$') continue;
    found.push({ sid, row, col });
  }
  return found;
}

// The code of a row or column of a sub-table by its id, as a reference names it.
export function axisCode(structure, sid, axis, id) {
  const sets = setOf(structure.des, String(sid));
  const set = sets ? (axis === 'row' ? sets.rowSet : sets.colSet) : '';
  if (!set) return String(id);
  return structure.sets.get(set)?.byId.get(String(id))?.code || '';
}

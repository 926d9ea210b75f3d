// The value ranges of a form's indicators: an indicator whose set has a REF_ISET column names there a
// code set, and its cells take only that set's indicator codes.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

export function rangeKey(set, code) {
  return `${set}\u0000${code}`;
}

async function setHasRangeColumn(set) {
  const reply = await kit.call('indicatorSet_getIndStruDesc', { iset_code: set }, { quiet: true });
  const columns = Array.isArray(reply.value) ? reply.value : [];
  return columns.some((c) => c && String(c.fields ?? '').toUpperCase() === 'REF_ISET');
}

async function codesOf(set) {
  const reply = await kit.call('indicator_findIncicatorBySetCode', {
    fields: ['code'], condition: [['iset_code', '=', set], ['layer', '=', '-1']],
    SortItem: [['seq_num', '']], Desc: '0', isper: '2',
  }, { quiet: true });
  return new Set((Array.isArray(reply.value) ? reply.value : []).map((row) => String(Array.isArray(row) ? row[0] : row)));
}

// Map rangeKey(set, code) -> {set, name, codes: Set} for the indicators of the structure description
// (tableDES) that have a range. A range that cannot be read throws: a cell must not pass unchecked.
export async function loadValueRanges(des) {
  const ranges = new Map();
  const norm = (des && des.Norm) || {};
  const referenced = new Map(); // code set -> Promise of its codes
  await Promise.all(Object.keys(norm).map(async (set) => {
    if (!(await setHasRangeColumn(set))) return;
    await Promise.all(Object.keys(norm[set] || {}).map(async (code) => {
      let scope;
      try {
        scope = (await kit.call('collectRptDesign_findValueScope', { iset_code: set, code }, { quiet: true })).json || {};
      } catch (error) {
        // An indicator the dictionary no longer has has no range there (a refusal without words); a
        // range that cannot be read is told.
        if (error.reply && !error.reply.value) return;
        throw error;
      }
      if (scope.if_exist_value_area !== '1' || !scope.ISET_CODE) return;
      if (!referenced.has(scope.ISET_CODE)) referenced.set(scope.ISET_CODE, codesOf(scope.ISET_CODE));
      const codes = await referenced.get(scope.ISET_CODE);
      ranges.set(rangeKey(set, code), { set: scope.ISET_CODE, name: scope.ISET_NAME || scope.ISET_CODE, codes });
    }));
  }));
  return ranges;
}

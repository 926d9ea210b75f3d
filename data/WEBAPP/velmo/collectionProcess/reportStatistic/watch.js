// The user's watched indicators of a form: cells of the form whose values the statistics aggregate per
// unit (sum, average, largest, smallest, count), chosen from the form's sub-tables, rows and columns.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const itemNames = ['col_code', 'col_name', 'col_fun', 'col_sid', 'col_xid', 'col_yid', 'col_logic'];
const functions = [
  { value: 'sum', text: '合计' }, { value: 'AVG', text: '平均' }, { value: 'max', text: '最大' },
  { value: 'min', text: '最小' }, { value: 'count', text: '个数' },
];

export function functionText(fun) {
  const found = functions.find((f) => f.value.toLowerCase() === String(fun).toLowerCase());
  return found ? found.text : String(fun);
}

// The watched indicators: [{code, name, fun, sid, xid, yid, logic}].
export async function loadWatched(form) {
  const reply = await kit.call('reportStat_findWatchIndicator', { form_id: form.form_id }, { quiet: true });
  const setting = reply.value && typeof reply.value === 'object' ? reply.value : {};
  return (Array.isArray(setting.value) ? setting.value : [])
    .filter((row) => Array.isArray(row) && row.length >= itemNames.length)
    .map(([code, name, fun, sid, xid, yid, logic]) => ({ code, name, fun, sid, xid, yid, logic }));
}

async function saveWatched(form, watched) {
  await kit.call('reportStat_saveWatchIndicator', {
    form_id: form.form_id,
    stru: { field: itemNames, value: watched.map((w) => [w.code, w.name, w.fun, w.sid, w.xid, w.yid, w.logic]) },
  }, { waitText: '正在保存' });
}

// Indicator code -> [name, id, logic type] of each set of the form, from its structure.
async function formCells(form) {
  const reply = await kit.call('dataEdit_getTabDes', { FORM_ID: form.form_id }, { quiet: true });
  const des = (reply.json && reply.json.tabDes) || {};
  const sets = (iset) => Object.entries((des.Norm || {})[iset] || {})
    .map(([code, d]) => ({ code, id: String(d[1]), logic: String(d[4] || '') }));
  return Object.entries(des.sub || {}).map(([sid, [, colSet, rowSet]]) => ({ sid, columns: sets(colSet), rows: sets(rowSet) }));
}

// The dialog that edits the list; answers true when a changed list was saved.
export async function editWatched(form) {
  let watched;
  let subs;
  try {
    [watched, subs] = await kit.withWait(Promise.all([loadWatched(form), formCells(form)]));
  } catch (error) {
    kit.showError(error);
    return false;
  }
  const list = kit.el('ul', { class: 'watch-list' });
  const showList = () => list.replaceChildren(...(watched.length ? watched.map((w, i) => kit.el('li', null, `${w.name}（${functionText(w.fun)}）`,
    kit.el('button', { type: 'button', class: 'kit-button kit-small', onclick: () => { watched.splice(i, 1); showList(); } }, '删除')))
    : [kit.el('li', null, '尚无关注指标')]));
  showList();
  const subSelect = kit.el('select', { name: 'watchsub' }, subs.map((s) => kit.el('option', { value: s.sid }, `子表 ${s.sid}`)));
  const rowSelect = kit.el('select', { name: 'watchrow' });
  const colSelect = kit.el('select', { name: 'watchcol' });
  const funSelect = kit.el('select', { name: 'watchfun' }, functions.map((f) => kit.el('option', { value: f.value }, f.text)));
  const fillCells = () => {
    const sub = subs.find((s) => s.sid === subSelect.value) || { rows: [], columns: [] };
    rowSelect.replaceChildren(kit.el('option', { value: '-1' }, '全部行'), ...sub.rows.map((r) => kit.el('option', { value: r.id }, r.code)));
    colSelect.replaceChildren(...sub.columns.map((c) => kit.el('option', { value: c.id, dataset: { logic: c.logic, code: c.code } }, c.code)));
  };
  subSelect.addEventListener('change', fillCells);
  fillCells();
  const addButton = kit.el('button', { type: 'button', class: 'kit-button' }, '加入');
  addButton.addEventListener('click', () => {
    const column = colSelect.selectedOptions[0];
    if (!column) { kit.showMessage('该子表没有可选的列', 'error', colSelect); return; }
    if (!['NINT', 'NFLOAT'].includes(column.dataset.logic) && funSelect.value !== 'count') {
      kit.showMessage('文字列只能统计个数', 'error', funSelect);
      return;
    }
    const rowText = rowSelect.value === '-1' ? '全部行' : rowSelect.selectedOptions[0].textContent;
    watched.push({
      code: `${subSelect.value}_${rowSelect.value}_${colSelect.value}`, name: `${rowText} ${column.dataset.code}`,
      fun: funSelect.value, sid: subSelect.value, xid: rowSelect.value, yid: colSelect.value, logic: column.dataset.logic,
    });
    showList();
  });
  const content = kit.el('div', { class: 'watch-editor' }, list,
    kit.el('div', { class: 'state-toolbar' }, subSelect, kit.el('label', null, '行 ', rowSelect), kit.el('label', null, '列 ', colSelect),
      kit.el('label', null, '方式 ', funSelect), addButton));
  const answer = await kit.openDialog({
    title: `关注指标：${form.form_code} ${form.form_name}`, content,
    buttons: [{ text: '保存', value: 'save', primary: true }, { text: '取消', value: null }],
  });
  if (answer !== 'save') return false;
  try {
    await saveWatched(form, watched);
    return true;
  } catch (error) {
    kit.showError(error);
    return false;
  }
}

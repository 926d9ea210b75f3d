// Batch check: the forms, checks and unit chosen, the run with progress and cancel, each check's
// outcome, and the errors found by unit, form, check and cell, filtered, paged and exported; an
// error opens its report at its cell on the data-entry page.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { formChooser, loadForms, loadLevels } from '/WEBAPP/velmo/collectionProcess/reportStatistic/context.js';
import { axisId, axisSets, cellPlace, loadFormStructure, ownReferences, setMember } from '/WEBAPP/velmo/common/formCells.js';

const entryPage = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';

const checkStateTexts = { '-3': '审核失败', 1: '审核中', 2: '待审核', 3: '已审核', 0: '未审核或已停用' };
const errTypeTexts = { 0: '错误', 1: '警告' };

// Where an error stands. A formula run over a set (`#`) names the run's indicator and its set in the
// error, and one run over the rows of a floating sub-table the row's number without a set; the other
// coordinate, and both for a formula without a run, come from the formula's cell reference (the first
// holding the `#`, else the first naming one cell). Ids are the store's: row = XID, column = YID; the
// text names them as the form shows them.
export function locateError(error, expression, structure) {
  const references = ownReferences(expression);
  const id = String(error.row_col_code ?? '').trim();
  const iset = String(error.row_col_iset ?? '').trim();
  const run = iset !== '' && id !== '' && id !== '0';
  const numbered = iset === '' && id !== '' && id !== '0';
  const single = (r) => axisId(structure, r.sid, 'row', r.row) && axisId(structure, r.sid, 'col', r.col);
  const reference = (run || numbered ? references.find((r) => r.row === '#' || r.col === '#') : references.find(single)) || references[0];
  if (!reference) return { sid: '', row: '', col: '', text: '' };
  const sid = reference.sid;
  let row = numbered && reference.row === '#' ? id : axisId(structure, sid, 'row', reference.row);
  let col = numbered && reference.col === '#' ? id : axisId(structure, sid, 'col', reference.col);
  if (run) {
    const sets = axisSets(structure, sid) || { colSet: '', rowSet: '' };
    let axis = iset === sets.rowSet ? 'row' : iset === sets.colSet ? 'col' : '';
    let runId = id;
    if (!axis) {
      // A '#' on another set's axis reads the indicator of the same code there.
      axis = reference.row === '#' ? 'row' : reference.col === '#' ? 'col' : String(error.chk_flg) === '2' ? 'col' : 'row';
      const member = setMember(structure, iset, id);
      runId = member ? axisId(structure, sid, axis, member.code) : '';
    }
    if (axis === 'row') row = runId;
    else col = runId;
  }
  return { sid, row, col, text: cellPlace(structure, sid, row, col).text };
}

export function entryLink({ vid, formId, sid, row, col }) {
  const query = new URLSearchParams({ rpt: vid, form: formId });
  if (sid) query.set('sid', sid);
  if (row) query.set('row', row);
  if (col) query.set('col', col);
  return `${entryPage}?${query}`;
}

export async function startBatchCheckPage() {
  const main = kit.initPage({ title: '批量审核' });
  let forms;
  let levels;
  try {
    [forms, levels] = await kit.withWait(Promise.all([loadForms(), loadLevels()]), '正在读取报表');
  } catch (error) {
    kit.showError(error);
    return;
  }
  if (!forms.length) {
    main.append(kit.el('p', null, '当前角色没有可用的报表。'));
    return;
  }
  const structures = new Map();
  const formulas = new Map();
  // The form's structure with its rows and columns named, read once per form.
  const formStructure = (formId) => {
    if (!structures.has(formId)) structures.set(formId, loadFormStructure(formId));
    return structures.get(formId);
  };
  let checks = [];

  // Choices: the form, its checks, the unit.
  const chooser = formChooser(forms, () => loadChecks(), { all: '全部报表' });
  const checkBox = kit.el('fieldset', { class: 'check-list' }, kit.el('legend', null, '审核'));
  const unitSelect = kit.el('select', { name: 'unit' },
    levels.levels.map((l, i) => kit.el('option', { value: l.code }, `${i === 0 ? '全部（' : ''}${l.code.trim() || '顶层'} ${l.name}${i === 0 ? '）' : ''}`)));
  const runButton = kit.el('button', { type: 'button', class: 'kit-button kit-primary', name: 'run' }, '执行审核');
  const states = kit.el('div', { class: 'check-states' });
  main.append(
    kit.el('div', { class: 'check-choices' },
      kit.el('div', null, chooser.element),
      checkBox,
      kit.el('label', null, '单位 ', unitSelect),
      runButton),
    states);

  // The errors: a check, the kind and the unit filter them.
  const errCheck = kit.el('select', { name: 'errcheck' });
  const errKind = kit.el('select', { name: 'errkind' },
    kit.el('option', { value: '' }, '错误和警告'), kit.el('option', { value: '0' }, '只看错误'), kit.el('option', { value: '1' }, '只看警告'));
  const exportText = kit.el('button', { type: 'button', class: 'kit-button', name: 'exporttext' }, '导出文本');
  const exportExcel = kit.el('button', { type: 'button', class: 'kit-button', name: 'exportexcel' }, '导出 Excel');
  const tableHolder = kit.el('div');
  main.append(
    kit.el('h2', null, '审核结果'),
    kit.el('div', { class: 'state-toolbar' }, kit.el('label', null, '审核 ', errCheck), kit.el('label', null, '类型 ', errKind), exportText, exportExcel),
    tableHolder);

  const table = new kit.DataTable(tableHolder, {
    selectable: 'single', pageSize: 50, emptyText: '没有审核错误',
    columns: [
      { key: 'rpt_code', title: '单位代码' },
      { key: 'unit_name', title: '单位名称' },
      { key: 'form', title: '报表' },
      { key: 'check', title: '审核' },
      { key: 'message', title: '错误信息' },
      { key: 'cell', title: '位置', format: (v, row) => kit.el('a', { href: row.link, class: 'check-cell' }, v || '打开报表') },
      { key: 'kind', title: '类型', format: (v) => kit.el('span', { class: v === '错误' ? 'check-error' : 'check-warning' }, v) },
      { key: 'err_data', title: '数据' },
    ],
    onOpen: (row) => { location.href = row.link; },
    load: (request) => loadErrors(request),
  });

  function conditions() {
    const list = [['check_code', '=', errCheck.value], ['mgt_level', 'like', unitSelect.value.trim()]];
    if (errKind.value) list.push(['err_type', '=', errKind.value]);
    return list;
  }

  async function loadErrors({ pageIndex, pageSize }) {
    const code = errCheck.value;
    const check = checks.find((c) => c.check_code === code);
    if (!check) return { rows: [], total: 0 };
    const reply = await kit.call('batchcheck_findErrors', {
      condition: conditions(), isper: '0', topRow: String(pageIndex * pageSize + 1), onceRows: String(pageSize),
      count: '-1', fields: ['VID', 'err_num', 'row_col_code', 'row_col_iset', 'err_type', 'err_data', 'chk_flg'],
      SortItem: [['VID', ''], ['err_num', '']], Desc: '0',
    }, { quiet: true });
    const errors = (reply.value || []).map((r) => ({
      vid: String(r[0]), err_num: String(r[1]), row_col_code: String(r[2]), row_col_iset: String(r[3] ?? ''),
      err_type: String(r[4]), err_data: String(r[5] ?? ''), chk_flg: String(r[6] ?? ''),
    }));
    const total = Number(reply.json.count) || 0;
    // No error to place: the formulas and the form's structure are not asked for.
    if (!errors.length) return { rows: [], total };
    const vids = [...new Set(errors.map((e) => e.vid))];
    const [names, texts, structure] = await Promise.all([
      vids.length ? kit.call('batchcheck_findVRptName', { [code]: vids.map(Number) }, { quiet: true }).then((r) => r.value || {}) : {},
      checkFormulas(code),
      formStructure(check.form.form_id),
    ]);
    const rows = errors.map((e) => {
      const unit = names[e.vid] || [];
      const formula = texts[e.err_num] || [];
      const where = locateError(e, formula[1], structure);
      return {
        ...e, rpt_code: unit[0] || '', unit_name: unit[1] || '',
        form: `${check.form.form_code} ${check.form.form_name}`, check: `${check.check_code} ${check.check_name}`,
        message: formula[0] || `公式 ${e.err_num}`,
        cell: where.text,
        kind: errTypeTexts[e.err_type] ?? e.err_type,
        link: entryLink({ vid: e.vid, formId: check.form.form_id, sid: where.sid, row: where.row, col: where.col }),
      };
    });
    return { rows, total };
  }

  // Formula number -> [message, expression, ...] of a check, read once per run.
  async function checkFormulas(code) {
    if (!formulas.has(code)) {
      const reply = await kit.call('batchcheck_findErrAndFormula', { CHECK_CODE: [code] }, { quiet: true });
      formulas.set(code, (reply.value && reply.value[code]) || {});
    }
    return formulas.get(code);
  }

  async function loadChecks() {
    const chosenForms = chooser.selected() ? [chooser.selected()] : forms;
    checkBox.replaceChildren(kit.el('legend', null, '审核'));
    try {
      const rows = await kit.callRows('check_findByFormId', { form_id: chosenForms.map((f) => [f.form_id]), if_all: '0' }, { quiet: true });
      // The form's default check (its code is the form's) is listed first, as the formula page lists it.
      checks = rows.map((r) => ({
        check_code: String(r.check_code), check_name: String(r.check_name || ''),
        form: forms.find((f) => f.form_code === String(r.form_code)),
        stopped: String(r.suspend_flag) !== '1', byDefault: String(r.check_code) === String(r.form_code),
      })).filter((c) => c.form).sort((a, b) => Number(b.byDefault) - Number(a.byDefault));
    } catch (error) {
      checks = [];
      kit.showError(error, checkBox);
    }
    errCheck.replaceChildren(...checks.map((c) => kit.el('option', { value: c.check_code }, `${c.check_code} ${c.check_name}`)));
    formulas.clear();
    states.replaceChildren();
    // The outcomes and the errors are asked for beside the compile states: none waits for another.
    const listed = Promise.all([showStates(checks.map((c) => c.check_code)), table.reload({ keepPage: false })]);
    await markUncompiled(checks);
    if (!checks.length) checkBox.append(kit.el('p', null, '所选报表没有审核'));
    for (const c of checks) {
      const note = c.stopped ? '（已停用）' : c.uncompiled ? '（没有编译通过的公式，请在“审核关系”中编写并编译）' : '';
      checkBox.append(kit.el('label', { class: 'check-choice' },
        kit.el('input', { type: 'checkbox', name: 'check', value: c.check_code, checked: !note, disabled: !!note }),
        ` ${c.check_code} ${c.check_name}${chosenForms.length > 1 ? `（${c.form.form_code}）` : ''}${note}`), kit.el('br'));
    }
    await listed;
  }

  // A check without a compiled formula cannot run: a form's default check starts so.
  async function markUncompiled(list) {
    if (!list.length) return;
    try {
      const reply = await kit.call('batchcheck_findComipleStates', { check_code: list.map((c) => [c.check_code]), field: [['CHECK_CODE'], ['COMPILE_STATE']] }, { quiet: true });
      const states = new Map((Array.isArray(reply.value) ? reply.value : []).map(([code, state]) => [String(code), String(state ?? '')]));
      for (const c of list) c.uncompiled = states.has(c.check_code) && states.get(c.check_code) !== '1';
    } catch (error) {
      // Unknown states leave the checks to the run, which names those it cannot run.
    }
  }

  // Each check's outcome in the user's subtree; a failed run with its message.
  async function showStates(codes) {
    if (!codes.length) return;
    try {
      const reply = await kit.call('batchcheck_findCheckStates', { CHECK_CODE: codes.map((c) => [c]) }, { quiet: true });
      const found = reply.value || [];
      // A failed run's message, each asked for at once.
      const messages = await Promise.all(found.map(([code, state]) => (String(state) === '-3'
        ? kit.call('batchcheck_findCheckErrorMsg', { check_code: code }, { quiet: true }).then((r) => r.value, () => '') : '')));
      const items = [];
      for (const [i, [code, state, time]] of found.entries()) {
        let text = checkStateTexts[state] ?? state;
        if (messages[i]) text += `：${messages[i]}`;
        const finished = Number(time) > 0 ? `，${kit.formatTime(Number(time))}` : '';
        const check = checks.find((c) => c.check_code === String(code));
        const named = check ? `${code} ${check.check_name}` : code;
        items.push(kit.el('li', { class: String(state) === '-3' ? 'check-error' : null, dataset: { check: code } }, `${named}：${text}${finished}`));
      }
      states.replaceChildren(kit.el('ul', null, items));
    } catch (error) {
      kit.showError(error, states);
    }
  }

  runButton.addEventListener('click', async () => {
    const chosen = [...checkBox.querySelectorAll('input[name="check"]:checked')].map((i) => i.value);
    if (!chosen.length) {
      kit.showMessage('请至少选择一个审核', 'error', checkBox);
      return;
    }
    try {
      await kit.callLong('batchcheck_exeFormula', { CHECK_CODE: chosen }, { title: '正在审核' });
      kit.showMessage('审核完成', 'ok');
    } catch (error) {
      kit.showError(error, runButton);
    }
    formulas.clear();
    if (!chosen.includes(errCheck.value)) errCheck.value = chosen[0];
    await showStates(chosen);
    table.reload({ keepPage: false });
  });

  for (const control of [errCheck, errKind, unitSelect]) control.addEventListener('change', () => table.reload({ keepPage: false }));

  async function exportErrors(type, button) {
    if (!errCheck.value) return;
    try {
      const reply = await kit.call('batchcheck_exportErrors', { condition: conditions(), type }, { waitText: '正在导出' });
      if (typeof reply.value !== 'string' || !reply.value) {
        kit.showMessage('该审核没有当前报告期，没有可导出的错误', 'info', button);
        return;
      }
      await kit.deliverFile(String(reply.value), button);
    } catch (error) {
      kit.showError(error, button);
    }
  }
  exportText.addEventListener('click', () => exportErrors('1', exportText));
  exportExcel.addEventListener('click', () => exportErrors('2', exportExcel));

  await loadChecks();
}

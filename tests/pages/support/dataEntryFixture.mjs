// A published form to enter data in, arranged through the program's own commands as the end-to-end
// transcript arranges it: levels 11 > 1101 (made with 11) > 110101, speciality TJ with rule M, a column set with the
// data types and a row set, form F1 of table type T1 with sub-table 1 (rows by columns) and a page whose
// cells are marked with their sub-table, row and column indicators, a current period, the rights of
// role 1 (the system user's) on the form, an in-page calculation and a check.

// The arrangement goes through the program's session: editing an indicator set takes its user's edit
// lock and a new form grants the current role its rights, which a command run with `tabron --run` (no
// session) cannot do. So it runs, before the workflow under test, in the logged-in browser's page.

import { startProgram, openBrowser, loginAs } from './harness.mjs';

// Runs body(program, page) with a started program and a browser logged in as the system user, then
// ends both.
export async function withSystemUser(body) {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    await loginAs(browser.page, program, 'system', 'system');
    await body(program, browser.page);
  } finally {
    if (browser) await browser.close();
    await program.stop();
  }
}

// call(name, params) -> reply object for the logged-in page; a reply that is not "state" "1" fails the
// arrangement.
export function bridgeCaller(page) {
  return async (name, params) => {
    const text = await page.evaluate(async ([command, parameter]) => {
      const at = command.indexOf('_');
      const response = await fetch('/.tabron/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json; charset=utf-8' },
        body: JSON.stringify({ run: command.slice(0, at), method: command.slice(at + 1), parameter: JSON.stringify(parameter) }),
      });
      return response.text();
    }, [name, params]);
    let reply = null;
    try { reply = JSON.parse(text); } catch { /* not JSON: refused below */ }
    if (!reply || String(reply.state) !== '1') throw new Error(`${name} failed: ${text}`);
    return reply;
  };
}

const ISET_STRU = [
  { typeName: 'N', width: '6', orders: '-1', fields: 'INDICATOR_ID', name: '内部编码', dot: '0' },
  { typeName: 'C', width: '20', orders: '-1', fields: 'LOGIC_TYPE', name: '逻辑类型', dot: '0' },
  { typeName: 'N', width: '6', orders: '-1', fields: 'SEQ_NUM', name: '顺序号', dot: '0' },
  { typeName: 'N', width: '2', orders: '-1', fields: 'LAYER', name: '层次号', dot: '0' },
  { typeName: 'C', width: '20', orders: '1', fields: 'CODE', name: '指标编码', dot: '0' },
  { typeName: 'C', width: '80', orders: '2', fields: 'INDICATOR_NAME', name: '指标名称', dot: '0' },
  { typeName: 'C', width: '40', orders: '3', fields: 'INDICATOR_GUID', name: '统一编码', dot: '0' },
  { typeName: 'C', width: '3', orders: '4', fields: 'DATA_TYPE', name: '数据类型', dot: '0' },
  { typeName: 'N', width: '4', orders: '5', fields: 'LENGTH', name: '长度', dot: '0' },
  { typeName: 'N', width: '4', orders: '6', fields: 'SCALE', name: '小数位', dot: '0' },
];

const FOREVER = { BEGIN_DATE: '1000000000000', END_DATE: '4000000000000' };

// The form's page: one table, the row names down, the column names across, each data cell marked as
// the form designer marks it (its sub-table, the column's id and code, the row's id and code).
export function formLook(title, rows, cols, sid = 1) {
  const head = '<tr><th>项目</th>' + cols.map((c) => `<th>${c.name}</th>`).join('') + '</tr>';
  const body = rows.map((r) => `<tr data-sid=${sid}><th>${r.name}</th>` + cols.map((c) =>
    `<td class=dc data-sid=${sid} data-x=${c.id} data-y=${r.id} data-xc=${c.code} data-yc=${r.code} data-type=${c.type}></td>`).join('') +
    '</tr>').join('');
  return `<h2>${title}</h2><table border=1>${head}${body}</table>`;
}

// A floating sub-table's page: numbered rows as the designer lays them out, the given columns.
export function floatingLook(sid, cols, rows) {
  const head = '<tr><th>序号</th>' + cols.map((c) => `<th>${c.name}</th>`).join('') + '</tr>';
  const body = Array.from({ length: rows }, (_, i) => `<tr data-sid=${sid}><th>${i + 1}</th>` + cols.map((c) =>
    `<td class=dc data-sid=${sid} data-x=${c.id} data-y=${i + 1} data-xc=${c.code} data-type=${c.type}></td>`).join('') +
    '</tr>').join('');
  return `<table border=1>${head}${body}</table>`;
}

// A one-row sub-table of columns only, as the designer lays it out (its single row numbered 1).
export function singleRowLook(sid, cols) {
  return '<table border=1><tr>' + cols.map((c) => `<th>${c.name}</th>`).join('') + `</tr><tr data-sid=${sid}>` +
    cols.map((c) => `<td class=dc data-sid=${sid} data-x=${c.id} data-y=1 data-xc=${c.code} data-type=${c.type}></td>`).join('') + '</tr></table>';
}

// cols: [{code, name, type: 'NINT'|'NFLOAT'|'CCHAR'}], rows: [{code, name}]; check: {code, name, formula,
// message} or, for several row formulas, {code, name, formulas: [[formula, message], …]}; single: {codes}, a one-row
// sub-table 3 of those columns (placed before the floating one); floating: {codes, rows}, a floating
// sub-table 2 of those columns; plain: a form page without marked cells; lookExtra: markup added to the
// form page as it is stored. Answers the ids given.
export async function arrangeForm(run, { cols, rows, period = '202611', calc = null, check = null, floating = null, single = null, plain = false, title = '月度情况表', lookExtra = '' }) {
  await run('mainPage_changeSpec', { SPE_CODE: 'TJ' });
  await run('mainPage_changeRole', { ROLE_ID: '1' });
  await run('mgtlevel_init', { MGT_LEVEL_CODE: '11' });
  await run('mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '11' });
  await run('mgtlevel_createMgtLevel', { mgt_level_code: '110101', mgt_level_name: '东华门' });
  await run('reportRule_createSubrule', { spe_code: 'TJ', PARENT_ID: '0', RULE_CODE: 'M', RULE_NAME: '月报制度', ...FOREVER });
  await run('indicatorSys_createIndicatorSys', { ISYS_CODE: 'SYS', ISYS_NAME: '月报指标', ...FOREVER, p_isys_code: '', spe_code: 'TJ', if_public: '0' });
  for (const [code, name] of [['COLS', '栏目'], ['ROWS', '项目']])
    await run('indicatorSet_createIndicatorSetBase', { ISET_CODE: code, ISET_NAME: name, ...FOREVER, P_ISYS_CODE: 'SYS', spe_code: 'TJ' });
  await run('indicatorSet_modifyISetStruDesc', { iset_code: 'COLS', stru_desc: ISET_STRU, changedcolumn: { deleted: [], newdesc: [7, 8, 9] } });
  const others = { NINT: '"N","10",""', NFLOAT: '"N","12","2"', CCHAR: '"C","40",""' };
  for (const [i, c] of cols.entries())
    await run('indicator_createIndicator', { iset_code: 'COLS', INDICATOR_ID: '', OTHERS: others[c.type], code: c.code, INDICATOR_NAME: c.name, seq_num: String(i + 1), LAYER: '1' });
  await run('indicatorSet_submitModify', { iset_code: 'COLS', form_id: [] });
  for (const [i, r] of rows.entries())
    await run('indicator_createIndicator', { iset_code: 'ROWS', INDICATOR_ID: '', code: r.code, INDICATOR_NAME: r.name, seq_num: String(i + 1), LAYER: '1' });
  await run('indicatorSet_submitModify', { iset_code: 'ROWS', form_id: [] });
  // Indicator ids follow the order of creation within each set.
  cols.forEach((c, i) => { c.id = String(i + 1); });
  rows.forEach((r, i) => { r.id = String(i + 1); });

  await run('reportRule_createReportForm', {
    RPT_PERIOD: 'YB', TAB_TYPE_CODE: 'T1', FORM_CODE: 'F1', FORM_NAME: title, form_num: '表1', ORGAN_INFO: '统计局',
    rule_id: '1', begin_date: '201001', end_date: '209912', ref_form_id: '0', prev_form_id: '-1' });
  await run('reportRule_setFormDesign', { form_id: '1' });
  const norm = (list, typed) => Object.fromEntries(list.map((m) => [m.code, [0, Number(m.id), 0, 0, typed ? m.type : '']]));
  const des = { sub: { 1: ['2', 'COLS', 'ROWS'] }, Norm: { COLS: norm(cols, true), ROWS: norm(rows, false) } };
  let look = (plain ? `<p>${title}</p>` : formLook(title, rows, cols)) + lookExtra;
  const pick = (codes) => codes.map((code) => cols.find((c) => c.code === code));
  if (single) {
    des.sub[3] = ['1', 'COLS', ''];
    if (!plain) look += singleRowLook(3, pick(single.codes));
  }
  if (floating) {
    des.sub[2] = ['4', 'COLS', ''];
    if (!plain) look += floatingLook(2, pick(floating.codes), floating.rows);
  }
  // The design commands take the structure as a JSON text escaped once more.
  const escaped = (value) => JSON.stringify(JSON.stringify(value)).slice(1, -1);
  await run('reportdesign_modifyReportTableByID', {
    form_id: '1', form_code: 'F1', TAB_TYPE_CODE: 'T1', FORM_NAME: title, ORGAN_INFO: '统计局',
    STRU_DESC: escaped(des), FORM_LOOK: look, STRU_DESC_BASIC: escaped({ sub: des.sub }) });
  await run('reportDesign_replaceReportTableByID', { FORM_ID: '1' });
  await run('roleRight_saveFormRight', { ROLE_ID: '1', RIGHT: {
    field: ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'],
    value: [['1', '20', '1', '1', '10', '10', ['1']]] } });
  await run('reportPeriod_create', { TAB_TYPE_ID: '1', periods: { code: period, name: '十一月', shortening: '11', start_time: '2026-11-01', end_time: '2026-11-30' } });
  await run('reportPeriod_active', { TAB_TYPE_ID: '1', periods: { code: period } });
  if (check) {
    await run('check_createBase', { FORM_CODE: 'F1', CHECK_CODE: check.code, CHECK_NAME: check.name, BEGIN_DATE: '202601', END_DATE: '202612' });
    await run('check_modifyCheckObject', { CHECK_CODE: check.code, check_object: {
      datasource: { field: ['no', 'source', 'period', 'type'], value: [['A', 'F1', 'this', '1']] },
      list: { field: ['FORMULA_NUM', 'IF_ROW_CHECK', 'FORMULA_EXPRESSIONS', 'FORMULA_ERRMSG', 'FORMULA_ERRDATA', 'FORMULA_EXCEPTION', 'IF_USED', 'FORMULA_TYPE', 'SHAREDCODE'],
        value: (check.formulas || [[check.formula, check.message]]).map(([formula, message], i) =>
          [String(i + 1), '1', formula, message, '', '', '1', '0', '']) } } });
  }
  if (calc) {
    await run('compute_createFormula', { Form_id: '1', calc_formula_Code: calc.code, calc_formula_Name: calc.name, Start_time: '202601', End_time: '202612', exec_type: '1' });
    await run('compute_saveFormulaText', { calc_formula_id: '1', calc_txt: calc.text });
  }
  return { cols, rows, period, tabTypeId: '1', formId: '1' };
}

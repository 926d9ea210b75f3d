// A published form to enter data in, arranged through the program's own commands (as the end-to-end
// transcript arranges it): levels 11 > 1101 (made with 11) > 110101, speciality TJ with rule M, a column set with the
// data types and a row set, form F1 of table type T1 with sub-table 1 (rows by columns) and a page whose
// cells are marked with their sub-table, row and column indicators, a current period, the rights of
// role 1 (the system user's) on the form, an in-page calculation and a check.

// run(name, params) -> reply object; a reply that is not "state" "1" fails the arrangement. sql(text)
// runs a statement on the main database.
export function makeRunner(runCommand, home) {
  return (name, params) => {
    const reply = runCommand(home, name, params);
    if (!reply || String(reply.state) !== '1')
      throw new Error(`${name} failed: ${JSON.stringify(reply)}`);
    return reply;
  };
}


const FOREVER = { BEGIN_DATE: '1000000000000', END_DATE: '4000000000000' };

// The form's page: one table, the row names down, the column names across, each data cell marked.
export function formLook(title, rows, cols, sid = 1) {
  const head = '<tr><th>项目</th>' + cols.map((c) => `<th>${c.name}</th>`).join('') + '</tr>';
  const body = rows.map((r) => `<tr><th>${r.name}</th>` +
    cols.map((c) => `<td data-sid=${sid} data-xid=${r.id} data-yid=${c.id}></td>`).join('') + '</tr>').join('');
  return `<h2>${title}</h2><table border=1>${head}${body}</table>`;
}

// cols: [{code, name, type: 'NINT'|'NFLOAT'|'CCHAR'}], rows: [{code, name}]. Answers the ids given.
export function arrangeForm(run, sql, { cols, rows, period = '202611', calc = null, check = null, title = '月度情况表' }) {
  run('mgtlevel_init', { MGT_LEVEL_CODE: '11' });
  run('mgtlevel_createMgtLevel', { mgt_level_code: '110101', mgt_level_name: '东华门' });
  run('reportRule_createSubrule', { spe_code: 'TJ', PARENT_ID: '0', RULE_CODE: 'M', RULE_NAME: '月报制度', ...FOREVER });
  run('indicatorSys_createIndicatorSys', { ISYS_CODE: 'SYS', ISYS_NAME: '月报指标', ...FOREVER, p_isys_code: '', spe_code: 'TJ', if_public: '0' });
  for (const [code, name] of [['COLS', '栏目'], ['ROWS', '项目']])
    run('indicatorSet_createIndicatorSetBase', { ISET_CODE: code, ISET_NAME: name, ...FOREVER, P_ISYS_CODE: 'SYS', spe_code: 'TJ' });
  // An indicator set is edited under its user's edit lock, which a command run outside a session
  // cannot hold: the indicators are written as the store keeps them, as the program's own tests do.
  cols.forEach((c, i) => { c.id = String(i + 1); });
  rows.forEach((r, i) => { r.id = String(i + 1); });
  const quote = (text) => "'" + String(text).replace(/'/g, "''") + "'";
  const values = (set, list, typed) => list.map((m, i) =>
    `(${quote(set)},${m.id},${i + 1},${quote(m.code)},1,${quote(m.name)},${typed ? quote(m.type) : 'NULL'})`).join(',');
  sql('insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, LOGIC_TYPE) values ' +
    values('COLS', cols, true) + ',' + values('ROWS', rows, false));

  run('reportRule_createReportForm', {
    RPT_PERIOD: 'YB', TAB_TYPE_CODE: 'T1', FORM_CODE: 'F1', FORM_NAME: title, form_num: '表1', ORGAN_INFO: '统计局',
    rule_id: '1', begin_date: '201001', end_date: '209912', ref_form_id: '0', prev_form_id: '-1' });
  run('reportRule_setFormDesign', { form_id: '1' });
  const norm = (list, typed) => Object.fromEntries(list.map((m) => [m.code, [0, Number(m.id), 0, 0, typed ? m.type : '']]));
  const des = { sub: { 1: ['2', 'COLS', 'ROWS'] }, Norm: { COLS: norm(cols, true), ROWS: norm(rows, false) } };
  // The design commands take the structure as a JSON text escaped once more.
  const escaped = (value) => JSON.stringify(JSON.stringify(value)).slice(1, -1);
  run('reportdesign_modifyReportTableByID', {
    form_id: '1', form_code: 'F1', TAB_TYPE_CODE: 'T1', FORM_NAME: title, ORGAN_INFO: '统计局',
    STRU_DESC: escaped(des), FORM_LOOK: formLook(title, rows, cols), STRU_DESC_BASIC: escaped({ sub: des.sub }) });
  run('reportDesign_replaceReportTableByID', { FORM_ID: '1' });
  run('roleRight_saveFormRight', { ROLE_ID: '1', RIGHT: {
    field: ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'],
    value: [['1', '20', '1', '1', '10', '10', ['1']]] } });
  run('reportPeriod_create', { TAB_TYPE_ID: '1', periods: { code: period, name: '十一月', shortening: '11', start_time: '2026-11-01', end_time: '2026-11-30' } });
  run('reportPeriod_active', { TAB_TYPE_ID: '1', periods: { code: period } });
  if (check) {
    run('check_createBase', { FORM_CODE: 'F1', CHECK_CODE: check.code, CHECK_NAME: check.name, BEGIN_DATE: '202601', END_DATE: '202612' });
    run('check_modifyCheckObject', { CHECK_CODE: check.code, check_object: {
      datasource: { field: ['no', 'source', 'period', 'type'], value: [['A', 'F1', 'this', '1']] },
      list: { field: ['FORMULA_NUM', 'IF_ROW_CHECK', 'FORMULA_EXPRESSIONS', 'FORMULA_ERRMSG', 'FORMULA_ERRDATA', 'FORMULA_EXCEPTION', 'IF_USED', 'FORMULA_TYPE', 'SHAREDCODE'],
        value: [['1', '1', check.formula, check.message, '', '', '1', '0', '']] } } });
  }
  if (calc) {
    run('compute_createFormula', { Form_id: '1', calc_formula_Code: calc.code, calc_formula_Name: calc.name, Start_time: '202601', End_time: '202612', exec_type: '1' });
    run('compute_saveFormulaText', { calc_formula_id: '1', calc_txt: calc.text });
  }
  return { cols, rows, period, tabTypeId: '1', formId: '1' };
}

// The rule package as its users move it: exported from one program folder through the export page
// (the rule with its form and the indicator system chosen, the package downloaded), imported into
// another through the import page (the file chosen, the comparison shown, then applied), and the
// second store then holds the rule, the form and the indicator sets of the first; imported again over
// them with an object kept and the rest updated.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, runCommand, querySql, takeDownload, takeScreenshot, waitFor } from './support/harness.mjs';
import { runInSession, systemSession, checkSteps, designedFormSteps } from './fixtures/monthlyReports.mjs';
import { arrangeStatistician, loginAsStatistician, statistician } from './fixtures/statistician.mjs';
import { assertNothingCovered } from './support/layout.mjs';

const ruleRows = `select r.RULE_CODE, r.RULE_NAME, f.FORM_CODE, f.FORM_NAME, f.TAB_TYPE_CODE, f.STRU_DESC
  from RE_RULE r join RL_FORM_RULE l on l.RULE_ID = r.RULE_ID join RE_FORM f on f.FORM_ID = l.FORM_ID order by 1, 3`;
// The indicator system's sets the package carries (the levels' and the periods' own sets belong to
// each installation).
const setRows = "select ISET_CODE, CODE, INDICATOR_NAME from IN_INDICATOR where ISET_CODE in ('COLS', 'ROWS') order by 1, 2";

// The rules' other contents, made as the statistician sun: check K1 (sun's role may use it), a
// calculation, a summary table with its compiled style and a saved SQL query.
const sunSession = [['login_login_local', { login_Name: 'sun', login_Pwd: 'sun' }], ['mainPage_changeSpec', { SPE_CODE: 'TJ' }],
  ['mainPage_changeRole', { ROLE_ID: '1' }], ['mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '11' }]];
const kForever = { start_time: '1000000000000', end_time: '4000000000000' };
const summaryStyle = { iset_code: [['ROWS'], ['COLS']],
  setting: { 1: { base: { TabNum: 'S1', Name: '数量汇总' }, data_source: [['A', 'F1', 'this', '', '本期']] } },
  rows: [{ comb: 'R1', row: '1:R1' }, { comb: 'R2', row: '1:R2' }], cols: [{ comb: 'QTY', expr: 'A[1:#,QTY]' }],
  print: { paginal_line: '20', paginal_column: '10', show_col_line: '1', title_height: '30', unit: 'mm' } };

// A second form F2 (form id 2) with its check K2 of two formulas: a check travels whole whatever its
// form's id.
const secondFormDescription = JSON.stringify({
  sub: { 1: ['2', 'COLS', 'ROWS'] },
  Norm: { COLS: { QTY: [0, 1, 0, 0, 'NINT'] }, ROWS: { R1: [0, 1, 0, 0, ''], R2: [0, 2, 0, 0, ''] } },
  Item: { 1: ['COLS', 'NINT'] },
});
const secondFormSteps = [
  ...designedFormSteps({ id: '2', code: 'F2', name: '月度补充表', number: '表2', type: 'T2', description: secondFormDescription, after: '1' }),
  ['check_createBase', { FORM_CODE: 'F2', CHECK_CODE: 'K2', CHECK_NAME: '补充数量', BEGIN_DATE: '202601', END_DATE: '202612' }],
  ['check_modifyCheckObject', { CHECK_CODE: 'K2', check_object: {
    datasource: { field: ['no', 'source', 'period', 'type'], value: [['A', 'F2', 'this', '1']] },
    list: {
      field: ['FORMULA_NUM', 'IF_ROW_CHECK', 'FORMULA_EXPRESSIONS', 'FORMULA_ERRMSG', 'FORMULA_ERRDATA', 'FORMULA_EXCEPTION', 'IF_USED', 'FORMULA_TYPE', 'SHAREDCODE'],
      value: [['1', '1', 'A[1:#,QTY]>=0', '补充数量不能为负', '', '', '1', '0', ''], ['2', '1', 'A[1:#,QTY]<=1000', '补充数量不超过一千', '', '', '1', '1', '']],
    } } }],
];

async function arrangeWholeRules(home) {
  await arrangeStatistician(home, [...checkSteps.slice(0, 2), ...secondFormSteps,
    ['roleRight_saveCheck', { ROLE_ID: '1', RIGHT: { field: ['check_code', 'exec_right'], value: [['K1', '1'], ['K2', '1']] } }]]);
  await runInSession(home, [...sunSession,
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'AMT10', calc_formula_Name: '金额为数量的十倍', Start_time: '202601', End_time: '202612', exec_type: '2' }],
    ['compute_saveFormulaText', { calc_formula_id: '1', calc_txt: '[1:#,AMT] := [1:#,QTY] * 10\r\n' }],
    ['collectRptBrowse_createClass', { parent_class_id: '', Class_code: 'C1', Class_name: '月报汇总', ...kForever }],
    ['collectRptBrowse_createCollectRpt', { class_id: '1', table_code: 'S1', table_name: '数量汇总', ...kForever, ref_table_code: '', prev_table_id: '' }],
    ['collectRptDesign_saveCollectRptStyle', { table_id: '1', style: summaryStyle }],
    ['query_saveSqlQuery', { FORMULA_NUM: 'D1', Formula_desc: '数量SQL', des: { value: [['', '', '', '', '', '1', '', '11', '202611']] },
      source: [['A', '1', '202611']], top: '0', sql: 'select c.VAL from A c where c.SID = 1 and c.XID = 1' }],
  ]);
}

// What must be equal in both stores: the check's formulas, the calculation's text, the summary table's
// style and class, the saved query.
const contentQueries = [
  `select c.CHECK_CODE, c.CHECK_NAME, c.CHECK_OBJECT, f.FORMULA_NUM, f.FORMULA_EXPRESSIONS, f.FORMULA_ERRMSG, f.FORMULA_TYPE
     from CK_CHECK c join CK_FORMULA f on f.CHECK_CODE = c.CHECK_CODE where c.CHECK_CODE in ('K1', 'K2') order by 1, 4`,
  'select CALC_FORMULA_CODE, CALC_FORMULA_NAME, CALC_TXT from CALC_FORMULA',
  `select c.CLASS_CODE, c.CLASS_NAME, t.TABLE_CODE, t.TABLE_NAME, t.STYLE from SUMMARY_TABLE t
     join RL_SUMMARY_TABLE_CLASS l on l.TABLE_ID = t.TABLE_ID join SUMMARY_TABLE_CLASS c on c.CLASS_ID = l.CLASS_ID`,
  "select q.FORMULA_NUM, q.FORMULA_TYPE, q.FORMULA_DESC, q.ORIGIN_FORMULA, u.LOGIN_NAME from QUERY_FORMULA_LOGIN q join US_USER u on u.USR_ID = q.USER_ID where q.FORMULA_NUM = 'D1'",
];

// Rule packages are the speciality's: its manager moves them, in the speciality the main page chose.
async function openAsManager(program, pagePath, login, beforePage = async () => {}) {
  const browser = await openBrowser(program);
  await login(browser.page, program);
  await beforePage(browser.page);
  await browser.page.goto(program.origin + pagePath);
  return browser;
}

// The manager's menu offers the query catalogue, opened in the work frame.
async function openQueryCatalogue(page) {
  await page.locator('#menu .main-menu-top', { hasText: '查询分析' }).click();
  await page.locator('#menu a', { hasText: '查询表目录' }).click();
  await waitFor(() => /\/H401\.htm$/i.test(page.frame({ name: 'mainframe' })?.url() || ''), { message: 'the query catalogue in the work frame' });
  await page.frame({ name: 'mainframe' }).locator('#newClass').waitFor();
  assert.equal(await page.locator('#module').textContent(), '查询分析 › 查询表目录');
}

// The second program folder: its levels and the speciality's manager sun, and no rule yet.
async function arrangeEmptyFolder(home) {
  assert.equal(runCommand(home, 'mgtlevel_init', { MGT_LEVEL_CODE: '11' }).state, '1');
  await runInSession(home, [...systemSession,
    ['user_create', { usr_cls_code: '2', login_name: 'sun', usr_name: '孙统计', mgt_level: '11', login_pwd: 'sun' }],
    ['roleRight_createUsers', { ROLE_ID: '1', USR_ID: ['1'] }]]);
}

async function loginAsManager(page, program) {
  await loginAs(page, program, statistician.login, statistician.password);
  await page.waitForFunction(() => (document.getElementById('level')?.textContent ?? '—').trim() !== '—');
}

test('a rule package exported from one program folder and imported into another holds the same rule, form, check, calculation, summary and query', async () => {
  const source = await startProgram({ setup: arrangeWholeRules });
  const target = await startProgram({ setup: (home) => arrangeEmptyFolder(home) });
  const browsers = [];
  try {
    const sourceBrowser = await openAsManager(source, '/WEBAPP/velmo/system/export/index.html', loginAsStatistician, openQueryCatalogue);
    browsers.push(sourceBrowser);
    let page = sourceBrowser.page;
    await page.locator('#rules label', { hasText: 'F1 月度情况表' }).waitFor();
    assert.ok(await page.locator('#indicators label', { hasText: 'COLS 栏目' }).locator('input').isChecked());
    // Every section lists the speciality's contents, chosen at first.
    for (const [box, text] of [['#checks', 'K1 数量非负'], ['#checks', 'K2 补充数量'], ['#calcs', 'AMT10 金额为数量的十倍'], ['#summaries', 'S1 数量汇总'], ['#queries', 'SQL查询 D1 数量SQL']])
      assert.ok(await page.locator(box + ' label', { hasText: text }).locator('input').isChecked(), text);
    await page.locator('#readme').fill('月报制度包');
    // The package downloads as soon as it is made, and the page says so; its link stays for a copy.
    const download = await takeDownload(page, () => page.locator('#export').click());
    const link = page.locator('#result a.kit-file-link');
    await link.waitFor();
    const name = (await page.locator('#packageName strong').innerText()).trim();
    assert.match(name, /^[^/\\]+\.zip$/);
    assert.equal(download.name, name);
    await page.getByRole('status').getByText(`制度包已导出：${name}，浏览器已开始下载`).waitFor();
    // The offered file stands beside the package's name, over none of the export's report.
    await assertNothingCovered(page, 'the rule export');
    await takeScreenshot(page, 'rule-1');
    assert.equal((await takeDownload(page, () => link.click())).name, name);

    const targetBrowser = await openAsManager(target, '/WEBAPP/velmo/system/import/index.html', loginAsManager);
    browsers.push(targetBrowser);
    page = targetBrowser.page;
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await chooser.setFiles(download.path);
    // The comparison: every object of the package new to this store, nothing applied yet.
    const formRow = page.locator('#compareTable tr', { hasText: 'F1' });
    await formRow.waitFor();
    assert.match(await formRow.innerText(), /表式\s+F1\s+月度情况表\s+没有同代码对象\s+新增/);
    for (const [kind, code, name] of [['审核公式', 'K1', '数量非负'], ['计算公式', 'AMT10', '金额为数量的十倍'], ['汇总表分类', 'C1', '月报汇总'],
      ['汇总表', 'S1', '数量汇总'], ['查询模板', 'D1', '数量SQL']])
      assert.match(await page.locator('#compareTable tr', { hasText: code }).first().innerText(), new RegExp(`${kind}\\s+${code}\\s+${name}\\s+没有同代码对象\\s+新增`));
    await page.locator('#comparison', { hasText: '月报制度包' }).waitFor();
    // The speciality the package came from, by its name.
    await page.locator('#comparison p', { hasText: '来自专业：综合统计（TJ）' }).waitFor();
    assert.deepEqual(querySql(target.home, ruleRows), []);
    await takeScreenshot(page, 'rule-2');
    await page.locator('#import').click();
    await page.locator('#outcome', { hasText: '导入成功' }).waitFor();
    // Neither form has a period in this folder yet: the result names them and the way to make one.
    const noPeriod = page.locator('#noPeriod');
    await noPeriod.waitFor();
    assert.match(await noPeriod.innerText(), /月度情况表（F1）、月度补充表（F2）[\s\S]*业务管理 › 当前报告期[\s\S]*新建报告期/);

    const imported = querySql(target.home, ruleRows);
    assert.equal(imported.length, 2);

    // A code checked on the same page: the imported form's code is taken, another form code is free.
    assert.equal(querySql(target.home, "select count(*) as n from RE_FORM where FORM_CODE = 'F1'")[0].n, 1);
    await page.locator('#codeKind').selectOption('3');
    for (const [code, said] of [['F1', '表式编码“F1”：此编码在系统中已经存在'], ['F9', '表式编码“F9”在本系统中未被使用']]) {
      await page.locator('#codeToCheck').fill(code);
      await page.locator('#codeToCheck').press('Enter');
      await page.getByText(said).first().waitFor();
    }
    assert.deepEqual(imported, querySql(source.home, ruleRows));
    const sets = querySql(source.home, setRows);
    assert.equal(sets.length, 5);
    assert.deepEqual(querySql(target.home, setRows), sets);
    for (const sql of contentQueries) {
      const rows = querySql(source.home, sql);
      assert.equal(rows.length > 0, true, sql);
      assert.deepEqual(querySql(target.home, sql), rows, sql);
    }

    // The same package again, over what the unit changed since: the check is updated from the package,
    // the form kept as the unit has it; nothing is doubled and the result says which was which.
    querySql(target.home, "update CK_FORMULA set FORMULA_EXPRESSIONS = 'A[1:#,QTY]>=1' where CHECK_CODE = 'K1'");
    querySql(target.home, "update RE_FORM set FORM_NAME = '本单位的表名' where FORM_CODE = 'F1'");
    const [again] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await again.setFiles(download.path);
    const formChoice = page.getByLabel('表式 F1 的处理');
    await formChoice.waitFor();
    assert.equal(await formChoice.inputValue(), '1');
    assert.match(await page.locator('#compareTable tr', { hasText: 'K1' }).first().innerText(), /审核公式\s+K1\s+数量非负\s+.*（K1）/);
    await page.locator('#allKeep').click();
    assert.equal(await page.getByLabel('审核公式 K1 的处理').inputValue(), '0');
    await page.locator('#allRenew').click();
    await formChoice.selectOption('0');
    await takeScreenshot(page, 'rule-3');
    await page.locator('#import').click();
    await page.locator('#outcome', { hasText: '导入成功' }).waitFor();
    const summary = await page.locator('#choiceSummary').innerText();
    assert.match(summary, /保留本系统的 1 项（未导入）：表式月度情况表（F1）/);
    assert.match(summary, /用制度包更新 \d+ 项：.*审核公式数量非负（K1）/);
    await takeScreenshot(page, 'rule-4');
    assert.deepEqual(querySql(target.home, "select FORM_NAME from RE_FORM where FORM_CODE = 'F1'"), [{ FORM_NAME: '本单位的表名' }]);
    assert.deepEqual(querySql(target.home, contentQueries[0]), querySql(source.home, contentQueries[0]));
    assert.equal(querySql(target.home, ruleRows).length, 2);
    assert.deepEqual(querySql(target.home, setRows), sets);
    for (const sql of contentQueries.slice(1)) assert.deepEqual(querySql(target.home, sql), querySql(source.home, sql), sql);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await source.stop(), 0, source.output());
    assert.equal(await target.stop(), 0, target.output());
  }
});

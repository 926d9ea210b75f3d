// A summary set up, run, viewed and exported from its page as a user does it: a class and a table made
// in dialogs, the style chosen in fields, the run with its progress, the program's own summary page shown
// in the page, and the workbook downloaded and read back with openpyxl; then the published table found
// in the archive page.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, openBrowser, querySql, takeScreenshot, takeDownload } from './support/harness.mjs';
import { arrangeStatistician, loginAsStatistician } from './fixtures/statistician.mjs';

const kPage = '/WEBAPP/velmo/collectionCompute/dataCollection/index.html';
const kArchive = '/WEBAPP/velmo/collectionCompute/summaryArchive/index.html';

async function fillDialog(page, values) {
  const dialog = page.locator('dialog[open]');
  for (const [name, value] of Object.entries(values)) await dialog.locator(`[name="${name}"]`).fill(value);
  await dialog.getByRole('button', { name: '确定' }).click();
  await dialog.waitFor({ state: 'detached' });
}

// Every cell of every sheet of the workbook, read by Debian's openpyxl: {sheet: [[values of a row]]}.
function readWorkbook(file) {
  const script = 'import json, sys, openpyxl\n' +
    'book = openpyxl.load_workbook(sys.argv[1])\n' +
    'print(json.dumps({s.title: [[c for c in r] for r in s.iter_rows(values_only=True)] for s in book.worksheets}, default=str))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
}

// Starts the program on a folder `setup` arranges, logs the statistician in on the summary page and
// runs `work(page, program)`; the browser and the program end whatever happens.
async function onSummaryPage(setup, work) {
  const program = await startProgram({ setup });
  let browser = null;
  try {
    browser = await openBrowser(program);
    await loginAsStatistician(browser.page, program);
    await browser.page.goto(program.origin + kPage);
    await work(browser.page, program);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
}

test('Pages: a summary is set up, run, shown as its summary page, exported to Excel and DBF and published', () => onSummaryPage((home) => arrangeStatistician(home), async (page, program) => {

  // A table needs its class first: the refusal says so beside the button.
  await page.click('#newTable');
  await page.locator('.kit-near-message', { hasText: '请先在左边选择汇总表所属的分类' }).waitFor();
  await page.click('#newClass');
  await fillDialog(page, { code: 'C1', name: '月报汇总' });
  await page.locator('#catalogue').getByText('月报汇总（C1）').click();
  await page.click('#newTable');
  await fillDialog(page, { code: 'S1', name: '数量汇总' });
  await page.locator('#tableTitle', { hasText: '数量汇总（S1）' }).waitFor();

  // The style in fields: both rows, the quantity column only, and the number of reports.
  await page.locator('#colItems input[value="QTY"]').waitFor();
  await page.locator('#colItems input[value="AMT"]').uncheck();
  await page.locator('#countReports').check();
  await page.click('#saveStyle');
  await page.locator('.kit-near-message', { hasText: '表样已保存并编译' }).waitFor();
  const [table] = querySql(program.home, "select COMPILE_STATE as state, json_extract(STYLE,'$.cols') as cols, json_extract(STYLE,'$.rows') as rows from SUMMARY_TABLE where TABLE_CODE='S1'");
  assert.equal(table.state, 1);
  assert.deepEqual(JSON.parse(table.cols).map((c) => c.expr), ['A[1:#,QTY]', 'count()']);
  // The rows in the form's order, which places R2 above R1.
  assert.deepEqual(JSON.parse(table.rows).map((r) => r.comb), ['R2', 'R1']);

  // Without the speciality's current month the run is refused with the kind's name and the way there.
  const [setting] = querySql(program.home, "select SPE_CODE, PERIOD_TYPE, CUR_PERIOD from RE_SPECIALITY_PERIODS where PERIOD_TYPE = 'YB'");
  querySql(program.home, "delete from RE_SPECIALITY_PERIODS where PERIOD_TYPE = 'YB'");
  await page.click('#runSummary');
  await page.getByText('本专业还没有设置月报的当前期，请到 业务管理 › 当前报告期，在“本专业各报告期别的当前期”中填写并保存').first().waitFor();
  querySql(program.home, `insert into RE_SPECIALITY_PERIODS (SPE_CODE, PERIOD_TYPE, CUR_PERIOD) values ('${setting.SPE_CODE}', 'YB', '${setting.CUR_PERIOD}')`);

  await page.click('#runSummary');
  await page.locator('.kit-near-message', { hasText: '汇总完成' }).waitFor();
  // The program's own summary page, shown inside the page: the top level's sums of both reports.
  const frame = page.frameLocator('#resultFrame');
  await frame.getByText('数量汇总').first().waitFor();
  const shown = await frame.locator('body').innerText();
  assert.match(shown, /一季[\s\S]*8[\s\S]*2/);
  await takeScreenshot(page, 'calc-2');

  const link = page.locator('.kit-files a', { hasText: '.xlsx' });
  await page.click('#exportExcel');
  const saved = await takeDownload(page, () => link.click());
  const book = readWorkbook(saved.path);
  // One sheet a page, a page a unit; on each, row R1 sums 3 + 5 over both reports and row R2 4 + 6.
  assert.deepEqual(Object.keys(book), ['S1_1', 'S1_2', 'S1_3', 'S1_4']);
  const rowsOf = (sheet) => book[sheet].map((r) => r.map((v) => String(v ?? '').trim()));
  assert.match(rowsOf('S1_4')[1][0], /110101001/);
  for (const sheet of Object.keys(book)) {
    // The sums and the number of reports are numbers of the sheet, the names as they are named.
    const rows = book[sheet];
    assert.deepEqual(rows.find((r) => r[0] === '一季'), ['一季', 'R1', 8, 2], sheet);
    assert.deepEqual(rows.find((r) => r[0] === '二季'), ['二季', 'R2', 10, 2], sheet);
  }

  // The DBF, converted from the text export, read by dbfread: a record per unit and row.
  await page.click('#exportDbf');
  const dbf = await takeDownload(page, () => page.locator('.kit-files a', { hasText: '.dbf' }).click());
  const records = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import json, sys, dbfread\nprint(json.dumps([list(r.values()) for r in dbfread.DBF(sys.argv[1], encoding="gbk")], default=str))',
    dbf.path], { encoding: 'utf8' }));
  assert.equal(records.length, 8, JSON.stringify(records));
  assert.deepEqual(records.find((r) => String(r[0]).trim() === '110101001' && String(r[3]).trim() === 'R2').slice(4), [10, 2]);

  await page.click('#publish');
  await page.locator('.kit-near-message', { hasText: '发布汇总表' }).waitFor();

  // The archive lists the published table and shows it.
  await page.goto(program.origin + kArchive);
  await page.locator('#archived tr', { hasText: 'S1' }).click();
  await page.frameLocator('#resultFrame').getByText('数量汇总').first().waitFor();
  await takeScreenshot(page, 'calc-3');
  assert.deepEqual(querySql(program.home, "select TABLE_CODE, ARCHIVE_PERIOD from SARC_TABLE"), [{ TABLE_CODE: 'S1', ARCHIVE_PERIOD: '202611' }]);

  // Shared with the street's user qian: a copy of the table and its results in qian's archive.
  await page.click('#share');
  const receivers = page.locator('dialog[open] #receivers');
  await receivers.getByText('钱街道').click();
  await page.locator('dialog[open]').getByRole('button', { name: '共享' }).click();
  await page.locator('.kit-near-message', { hasText: '已共享' }).waitFor();
  const shared = querySql(program.home, `select s.TABLE_CODE, s.ARCHIVE_PERIOD, r.LOGIN_NAME as receiver, p.LOGIN_NAME as publisher
    from SARC_TABLE s join US_USER r on r.USR_ID = s.USR_ID join US_USER p on p.USR_ID = s.PUBLISH_USR where r.LOGIN_NAME = 'qian'`);
  assert.deepEqual(shared, [{ TABLE_CODE: 'S1', ARCHIVE_PERIOD: '202611', receiver: 'qian', publisher: 'sun' }]);
  const copies = (table) => querySql(program.home, `select count(*) as n from ${table} t join SARC_TABLE s on s.TABLE_ID = t.TABLE_ID
    join US_USER u on u.USR_ID = s.USR_ID where u.LOGIN_NAME = 'qian'`)[0].n;
  const [qian] = querySql(program.home, "select USR_ID from US_USER where LOGIN_NAME = 'qian'");
  assert.ok(copies(`SARC_TABLE_DATA_${qian.USR_ID}`) > 0);

  // Filed: a class of the archive made, the table filed in it, and the period's list shows it there.
  await page.click('#newClass');
  await fillDialog(page, { code: 'A1', name: '十一月归档' });
  // The page knows the new class once its list shows it.
  await page.locator('#classes', { hasText: '十一月归档' }).waitFor();
  await page.locator('#archived tr', { hasText: 'S1' }).click();
  await page.click('#fileTable');
  await page.locator('dialog[open]').getByRole('button', { name: '确定' }).click();
  await page.locator('.kit-near-message', { hasText: '已归入分类' }).waitFor();
  assert.deepEqual(querySql(program.home, `select c.CLASS_NAME, s.TABLE_CODE from RL_SARC_TABLE_CLASS l join SARC_CLASS c on c.CLASS_ID = l.CLASS_ID
    join SARC_TABLE s on s.TABLE_ID = l.TABLE_ID`), [{ CLASS_NAME: '十一月归档', TABLE_CODE: 'S1' }]);
  await page.locator('#archivePeriod').fill('202611');
  await page.click('#find');
  await page.locator('#archived tr', { hasText: '十一月归档' }).waitFor();
}));

// The form's first sub-table holds the unit's own items (one set, no rows): the summary is set up on
// the sub-table whose rows are one set and columns another, its rows chosen by their names. Two tables
// of one class, this period's and the last's, run together: the last period's partition is gone, so
// its group fails and the page shows which table failed and why beside the other's success.
async function arrangeTwoSubTables(home) {
  await arrangeStatistician(home, [['reportPeriod_create', { TAB_TYPE_ID: '1', periods: { code: '202610', name: '十月', shortening: '10', start_time: '2026-10-01', end_time: '2026-10-31' } }]]);
  querySql(home, `update RE_FORM set STRU_DESC = json_set(STRU_DESC, '$.sub."0"', json('["1","COLS",""]')) where FORM_CODE = 'F1';
    drop table RI_2;`);
}

test('Pages: a summary of a form with row and column sets is set up by names, run with another, and the failed one shows its reason', () => onSummaryPage(arrangeTwoSubTables, async (page, program) => {
  const catalogue = page.locator('#catalogue');
  const near = (text) => page.locator('.kit-near-message', { hasText: text });

  await page.click('#newClass');
  await fillDialog(page, { code: 'C1', name: '月报汇总' });
  await catalogue.getByText('月报汇总（C1）').click();
  await page.click('#newTable');
  await fillDialog(page, { code: 'S1', name: '本期汇总' });
  await page.locator('#tableTitle', { hasText: '本期汇总（S1）' }).waitFor();

  // Only the sub-table with both sets is offered; its rows and columns by name, in the form's order.
  await page.locator('#rowItems label').first().waitFor();
  assert.deepEqual(await page.locator('#subTable option').allInnerTexts(), ['1（行：ROWS，栏：COLS）']);
  assert.deepEqual(await page.locator('#rowItems label').allInnerTexts(), ['二季（R2）', '一季（R1）']);
  assert.deepEqual(await page.locator('#colItems label').allInnerTexts(), ['数量（QTY）', '金额（AMT）']);
  // Before its style is saved the run says what to do instead of failing the compile.
  await page.click('#runSummary');
  await near('请先设置表样').waitFor();
  await page.click('#saveStyle');
  await near('表样已保存并编译').waitFor();
  await page.locator('#compileState', { hasText: '已编译' }).waitFor();

  await catalogue.getByText('月报汇总（C1）').click();
  await page.click('#newTable');
  await fillDialog(page, { code: 'S2', name: '上期汇总' });
  await page.locator('#tableTitle', { hasText: '上期汇总（S2）' }).waitFor();
  await page.locator('#rowItems label').first().waitFor();
  await page.locator('#sourcePeriod').selectOption({ label: '上期' });
  await page.click('#saveStyle');
  await near('表样已保存并编译').waitFor();
  // Each table reopens with its own period.
  for (const [name, period] of [['本期汇总（S1）', 'this'], ['上期汇总（S2）', 'this-1'], ['本期汇总（S1）', 'this']]) {
    await catalogue.getByText(name).click();
    await page.locator('#tableTitle', { hasText: name }).waitFor();
    await page.locator('#compileState', { hasText: '已编译' }).waitFor();
    assert.equal(await page.locator('#sourcePeriod').inputValue(), period, name);
  }
  await page.reload();
  await catalogue.getByText('上期汇总（S2）').click();
  await page.locator('#compileState', { hasText: '已编译' }).waitFor();
  assert.equal(await page.locator('#sourcePeriod').inputValue(), 'this-1');
  const sources = querySql(program.home, "select TABLE_CODE, json_extract(STYLE, '$.setting.1.data_source[0][2]') as period from SUMMARY_TABLE order by 1");
  assert.deepEqual(sources, [{ TABLE_CODE: 'S1', period: 'this' }, { TABLE_CODE: 'S2', period: 'this-1' }]);

  // The class's tables run together: S1 done, S2 failed with the reason the program recorded.
  await catalogue.getByText('月报汇总（C1）').click();
  await page.click('#runClass');
  await near('汇总未完成：1 张汇总表失败').waitFor();
  const status = (code) => page.locator(`#statusTable tr[data-code="${code}"]`);
  assert.equal(await status('S1').locator('td').nth(1).innerText(), '已完成');
  assert.equal(await status('S2').locator('td').nth(1).innerText(), '失败');
  const reason = (await status('S2').locator('td').nth(3).innerText()).trim();
  assert.match(reason, /F1.*202610/);
  await status('S2').getByRole('button', { name: '原因全文' }).click();
  await page.locator('dialog[open]', { hasText: reason.replace(/…$/, '') }).waitFor();
  await page.locator('dialog[open]').getByRole('button', { name: '确定' }).click();
  assert.equal(await page.locator('.kit-near-message', { hasText: /^汇总完成/ }).count(), 0);
  await takeScreenshot(page, 'calc-4');
  const [sun] = querySql(program.home, "select USR_ID from US_USER where LOGIN_NAME = 'sun'");
  const index = querySql(program.home, `select TABLE_CODE, EXEC_STATE, ERROR_MSG from SUMMARY_TABLE_INDEX_${sun.USR_ID} order by 1`);
  assert.deepEqual(index.map((r) => [r.TABLE_CODE, r.EXEC_STATE]), [['S1', 4], ['S2', -3]]);
  assert.ok(String(index[1].ERROR_MSG).includes(reason), `${index[1].ERROR_MSG} / ${reason}`);
  // S1's sums over both reports of this period, at the top level: quantities and amounts.
  assert.deepEqual(querySql(program.home, `select COMB_CODE, ROW_DATA from SUMMARY_TABLE_DATA_${sun.USR_ID} where TABLE_CODE = 'S1' and UNIT_CODE = '11' order by GROUP_NUM`),
    [{ COMB_CODE: 'R2', ROW_DATA: '[10,14]' }, { COMB_CODE: 'R1', ROW_DATA: '[8,40]' }]);

  // S2 renamed and moved to a class of its own.
  await page.click('#newClass');
  await fillDialog(page, { code: 'C2', name: '上期对比' });
  // The new class is chosen once the catalogue is read again: S2 is picked after that, or the class is renamed.
  await catalogue.locator('[aria-selected="true"]', { hasText: '上期对比（C2）' }).waitFor();
  await catalogue.getByText('上期汇总（S2）').click();
  await catalogue.locator('[aria-selected="true"]', { hasText: '上期汇总（S2）' }).waitFor();
  await page.click('#rename');
  await fillDialog(page, { name: '十月汇总' });
  await catalogue.getByText('十月汇总（S2）').click();
  await page.click('#move');
  await page.locator('dialog[open] [name="target"]').selectOption({ label: '上期对比（C2）' });
  await page.locator('dialog[open]').getByRole('button', { name: '确定' }).click();
  await near('汇总表已移动').waitFor();
  assert.deepEqual(querySql(program.home, `select c.CLASS_CODE, t.TABLE_CODE, t.TABLE_NAME from RL_SUMMARY_TABLE_CLASS l
    join SUMMARY_TABLE_CLASS c on c.CLASS_ID = l.CLASS_ID join SUMMARY_TABLE t on t.TABLE_ID = l.TABLE_ID order by 2`),
  [{ CLASS_CODE: 'C1', TABLE_CODE: 'S1', TABLE_NAME: '本期汇总' }, { CLASS_CODE: 'C2', TABLE_CODE: 'S2', TABLE_NAME: '十月汇总' }]);

  // A table made from S1's style is compiled at once under its own code and name.
  await catalogue.getByText('月报汇总（C1）').click();
  await page.click('#newTable');
  const dialog = page.locator('dialog[open]');
  await dialog.locator('[name="code"]').fill('S3');
  await dialog.locator('[name="name"]').fill('本期汇总二');
  await dialog.locator('[name="ref"]').selectOption({ label: '本期汇总（S1）' });
  await dialog.getByRole('button', { name: '确定' }).click();
  await page.locator('#tableTitle', { hasText: '本期汇总二（S3）' }).waitFor();
  await page.locator('#compileState', { hasText: '已编译' }).waitFor();
  const styles = querySql(program.home, `select TABLE_CODE, json_extract(STYLE, '$.setting.1.base.TabNum') as code,
    json_extract(STYLE, '$.setting.1.base.Name') as name, json_extract(STYLE, '$.rows') as rows from SUMMARY_TABLE where TABLE_CODE in ('S1', 'S3') order by 1`);
  assert.deepEqual(styles.map((r) => [r.TABLE_CODE, r.code, r.name]), [['S1', 'S1', '本期汇总'], ['S3', 'S3', '本期汇总二']]);
  assert.equal(styles[1].rows, styles[0].rows);
}));

// A form whose sub-tables are a one-row table of columns and a floating one has no rows of an indicator
// set to sum by: before a table is built the page names it among the forms that cannot be summed, and
// choosing it says why beside the field.
test('Pages: the summary page tells which forms can be summed and why', () => onSummaryPage((home) => arrangeStatistician(home, [
  ['reportRule_createReportForm', { RPT_PERIOD: 'YB', TAB_TYPE_CODE: 'T2', FORM_CODE: 'F2', FORM_NAME: '企业名录', form_num: '表2', ORGAN_INFO: '统计局',
    rule_id: '1', begin_date: '201001', end_date: '209912', ref_form_id: '0', prev_form_id: '-1' }],
  ['reportRule_setFormDesign', { form_id: '2' }],
  ['reportdesign_modifyReportTableByID', {
    form_id: '2', form_code: 'F2', TAB_TYPE_CODE: 'T2', FORM_NAME: '企业名录', ORGAN_INFO: '统计局',
    STRU_DESC: JSON.stringify({ sub: { 1: ['1', 'COLS', ''], 2: ['4', 'COLS', ''] },
      Norm: { COLS: { QTY: [0, 1, 0, 0, 'NINT'], NOTE: [0, 3, 0, 0, 'CCHAR'] } } }).replace(/"/g, '\\"'),
    FORM_LOOK: '<HTML><HEAD><TITLE>企业名录</TITLE></HEAD><BODY>表2</BODY></HTML>',
    STRU_DESC_BASIC: JSON.stringify({ sub: { 1: ['1', 'COLS', ''], 2: ['4', 'COLS', ''] } }).replace(/"/g, '\\"'),
  }],
  ['reportDesign_replaceReportTableByID', { FORM_ID: '2' }],
  ['reportPeriod_create', { TAB_TYPE_ID: '2', periods: { code: '202611', name: '十一月', shortening: '11', start_time: '2026-11-01', end_time: '2026-11-30' } }],
  ['reportPeriod_active', { TAB_TYPE_ID: '2', periods: { code: '202611' } }],
  ['roleRight_saveFormRight', { ROLE_ID: '1', RIGHT: {
    field: ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'],
    value: [['1', '20', '1', '1', '8', '8', ['1']], ['2', '20', '1', '1', '8', '8', ['2']]] } }],
]), async (page) => {
  const hint = page.locator('#summableForms');
  await hint.waitFor();
  assert.match(await hint.textContent(), /须有行和栏各取一个指标集的子表/);
  assert.match(await hint.textContent(), /企业名录（只有浮动行子表和没有行指标集的固定行子表）/);
  assert.doesNotMatch(await hint.textContent(), /月度情况表/);
  await takeScreenshot(page, 'summary-forms');

  await page.click('#newClass');
  await fillDialog(page, { code: 'C1', name: '月报汇总' });
  await page.locator('#catalogue').getByText('月报汇总（C1）').click();
  await page.click('#newTable');
  await fillDialog(page, { code: 'S1', name: '名录汇总' });
  await page.locator('#colItems input[value="QTY"]').waitFor();
  await page.locator('#sourceForm option', { hasText: '企业名录' }).filter({ hasText: '不能汇总' }).waitFor({ state: 'attached' });
  await page.locator('#sourceForm').selectOption({ label: await page.locator('#sourceForm option', { hasText: '企业名录' }).textContent() });
  await page.locator('.kit-near-message', { hasText: '此表式没有行和栏各取一个指标集的子表（只有浮动行子表和没有行指标集的固定行子表），不能按行汇总' }).waitFor();
}));

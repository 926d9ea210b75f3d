// The query pages in a real browser: an SQL query typed, run, shown with the unit codes and names,
// paged and exported (the workbook read back with openpyxl); a single-form query built by choosing
// its cells and a condition; the history data of a form's reports paged and shown row by row; the
// last unnamed query cleared; a period's time span changed; the header cells of the stored reports
// checked and repaired. Judged by what the saved queries, the result table, the exported file and the
// report store hold.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, runCommand, waitFor, kWaitMs } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, runInSession, lowerSession, reportStep, period } from './fixtures/monthlyReports.mjs';
import { assertNothingCovered, gapBetween } from './support/layout.mjs';

// 22 reports of 110101001: U01 … U22, named 单位01 …, quantity of R1 10 + n and of R2 n.
const units = Array.from({ length: 22 }, (_, i) => {
  const n = String(i + 1).padStart(2, '0');
  return { code: 'U' + n, name: '单位' + n, r1: 10 + i + 1, r2: i + 1 };
});

let program;
let browser;
let userId;

before(async () => {
  program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, ...units.map((u) => reportStep(u.code, u.name, [u.r1, u.r2]))]);
      // The speciality's administrator, who keeps the periods.
      runCommand(home, 'user_create', { usr_cls_code: '2', login_name: 'guan', usr_name: '管理员', mgt_level: '11' });
      const [{ id }] = querySql(home, "select USR_ID as id from US_USER where LOGIN_NAME = 'guan'");
      runCommand(home, 'roleRight_createUsers', { ROLE_ID: '1', USR_ID: [String(id)] });
    },
  });
  [{ USR_ID: userId }] = querySql(program.home, "select USR_ID from US_USER where LOGIN_NAME = 'zhao'");
  browser = await openBrowser(program);
  // The lower level's user, who may query the form; the main page chooses the speciality and role.
  await loginAs(browser.page, program, 'zhao', 'zhao');
  await browser.page.waitForLoadState('networkidle');
});

after(async () => {
  if (browser) await browser.browser.close();
  if (program) await program.stop();
});

async function openPage(page, address) {
  await page.goto(`${program.origin}/WEBAPP/velmo/${address}`);
  await page.waitForSelector('body[data-ready="1"]', { timeout: kWaitMs });
}

async function chooseFormAndPeriod(page) {
  await page.selectOption('#formChoice', '1');
  await page.waitForSelector(`#periodChoice option[value="${period}"]`, { state: 'attached' });
  await page.selectOption('#periodChoice', period);
}

const tableRows = (page) => page.$$eval('#resultTable tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));

test('Pages: an SQL query typed, run with Ctrl+Enter, shown with unit codes and names, paged and exported', async () => {
  const { page } = browser;
  await openPage(page, 'sqlQuery/sqlQuery.htm');
  await chooseFormAndPeriod(page);
  // The chosen form's cells stand beside the editor with the numbers a query names them by; a click
  // writes the cell's condition into the statement.
  const numbers = async (label) => (await page.locator('#formCells tbody tr', { hasText: label }).first().locator('td').allTextContents()).slice(0, 3);
  await page.locator('#formCells tbody tr', { hasText: '二季·金额' }).waitFor();
  assert.deepEqual(await numbers('单位代码'), ['0', '0', '1']);
  assert.deepEqual(await numbers('一季·数量'), ['1', '1', '1']);
  assert.deepEqual(await numbers('二季·金额'), ['1', '2', '2']);
  await page.fill('#sqlText', '');
  await page.locator('#formCells tbody tr', { hasText: '一季·数量' }).click();
  assert.equal(await page.inputValue('#sqlText'), 'SID = 1 and XID = 1 and YID = 1');
  await page.fill('#sqlText', '');
  await page.fill('#queryName', '一季数量');
  await page.click('#sqlText');
  await page.keyboard.type('select c.VAL, q.VAL as 数量 from A c join A q on q.VID = c.VID ' +
    'where c.SID = 0 and c.XID = 0 and c.YID = 1 and q.SID = 1 and q.XID = 1 and q.YID = 1 order by c.VAL');
  // Saved first, so that the run is the named query's.
  await page.click('#saveQuery');
  await page.waitForSelector('#savedQueries li[data-num]');
  await page.click('#sqlText');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelectorAll('#resultTable tbody tr').length === 20, null, { timeout: kWaitMs });
  await page.waitForFunction(() => /单位01/.test(document.querySelector('#resultTable tbody')?.textContent || ''), null, { timeout: kWaitMs });
  let shown = await tableRows(page);
  assert.deepEqual(shown[0].slice(0, 4), ['1', 'U01', '单位01', '11']);
  assert.deepEqual(shown[19].slice(0, 4), ['20', 'U20', '单位20', '30']);
  assert.match(await page.textContent('#resultSummary'), /共 22 行/);
  await page.screenshot({ path: '/work/shots/query-1.png', fullPage: true }).catch(() => {});

  // The second page holds the last two units.
  await page.locator('#resultTable .kit-pager button', { hasText: '2' }).first().click();
  await page.waitForFunction(() => document.querySelectorAll('#resultTable tbody tr').length === 2, null, { timeout: kWaitMs });
  shown = await tableRows(page);
  assert.deepEqual(shown.map((r) => r.slice(1, 4)), [['U21', '单位21', '31'], ['U22', '单位22', '32']]);

  // What the store holds: the named query, run to its end, and its 22 rows with their codes.
  const [saved] = querySql(program.home, `select FORMULA_NUM, EXEC_MSG from QUERY_FORMULA_LOGIN where FORMULA_DESC = '一季数量' and FORMULA_TYPE = 2`);
  assert.equal(String(saved.EXEC_MSG), '5');
  const stored = querySql(program.home, `select RPT_CODE, DATA from QUERY_RESULT_${userId}_TJ where FORMULA_NUM = '${saved.FORMULA_NUM}' order by ROW_NUM`);
  assert.deepEqual(stored.map((r) => [r.RPT_CODE, String(r.DATA)]), units.map((u) => [u.code, String(u.r1)]));

  // Exported as a workbook below the program folder, named in the page.
  await page.click('#exportExcel');
  const link = page.locator('.kit-files a, .kit-files .kit-file-name').first();
  await link.waitFor({ timeout: kWaitMs });
  // The file stands beside its button, over nothing of the page.
  await assertNothingCovered(page, 'the query\'s workbook');
  const [across, down] = gapBetween(await page.locator('.kit-files').first().boundingBox(), await page.locator('#exportExcel').boundingBox());
  assert.ok(across <= 8 && down <= 8, `the workbook offered ${across} px across and ${down} px down from its button`);
  const name = (await link.textContent()).trim();
  assert.equal(name, `QUERY_${userId}_${saved.FORMULA_NUM}.xlsx`);
  const book = path.join(program.home, 'temp', name);
  const cells = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import json,sys,openpyxl; s=openpyxl.load_workbook(sys.argv[1]).active; print(json.dumps([[c.value for c in r] for r in s.iter_rows()]))', book],
  { encoding: 'utf8' }));
  // Each row names its unit by code and name, and its quantity is a number of the sheet.
  assert.deepEqual(cells[0], ['单位代码', '单位名称', '数量']);
  assert.deepEqual(cells.slice(1), units.map((u) => [u.code, u.name, u.r1]));

  // A faulty statement after that run: refused in words beside the statement, naming where it fails;
  // no success of before stays beside a button.
  await page.click('#sqlText');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('select c.VAL from A c wher c.SID = 0');
  await page.keyboard.press('Control+Enter');
  const refusal = page.locator('.kit-near-message.kit-error');
  await refusal.waitFor({ timeout: kWaitMs });
  const said = await refusal.textContent();
  assert.match(said, /语法错误/);
  assert.match(said, /wher/);
  assert.doesNotMatch(said, /syntax|LuaSQL/i);
  assert.equal(await page.locator('.kit-near-message.kit-ok').count(), 0);
  // The result's place says the query did not run: a refusal is no empty answer.
  assert.match(await page.textContent('#resultSummary'), /^查询未能执行/);
});

test('Pages: a single-form query built by choosing cells and a condition', async () => {
  const { page } = browser;
  await openPage(page, 'singleReportQuery/reportQuery.htm');
  await chooseFormAndPeriod(page);
  await page.waitForSelector('#cellChoice input[name=cell]');
  await page.check('#cellChoice input[name=cell][value="1:1:1"]');
  await page.check('#cellChoice input[name=cell][value="1:2:1"]');
  // Only the units whose second-quarter quantity is above 20.
  await page.selectOption('#conditionCell', '1:2:1');
  await page.selectOption('#conditionOperator', 'gt');
  await page.fill('#conditionValue', '20');
  await page.press('#conditionValue', 'Enter');
  await page.waitForSelector('.q-condition');
  await page.fill('#queryName', '二季大于20');
  await page.click('#runQuery');
  await page.waitForFunction(() => document.querySelectorAll('#resultTable tbody tr').length === 2, null, { timeout: kWaitMs });
  await page.waitForFunction(() => /单位21/.test(document.querySelector('#resultTable tbody')?.textContent || ''), null, { timeout: kWaitMs });
  const shown = await tableRows(page);
  assert.deepEqual(shown.map((r) => r.slice(1, 5)), [['U21', '单位21', '31', '21'], ['U22', '单位22', '32', '22']]);
  await page.screenshot({ path: '/work/shots/query-2.png', fullPage: true }).catch(() => {});
  const [saved] = querySql(program.home, `select FORMULA_NUM, EXEC_MSG, ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where FORMULA_DESC = '二季大于20' and FORMULA_TYPE = 1`);
  assert.equal(String(saved.EXEC_MSG), '5');
  // The cells are named by their indicators, in the saved query and over the result's columns.
  assert.deepEqual(JSON.parse(saved.ORIGIN_FORMULA).select, [[{ name: '一季·数量' }], [{ name: '二季·数量' }]]);
  const headers = await page.$$eval('#resultTable thead th', (cells) => cells.map((c) => c.textContent.trim()));
  assert.ok(headers.includes('一季·数量') && headers.includes('二季·数量'), headers.join('|'));
  const stored = querySql(program.home, `select RPT_CODE, DATA from QUERY_RESULT_${userId}_TJ where FORMULA_NUM = '${saved.FORMULA_NUM}' order by ROW_NUM`);
  assert.deepEqual(stored.map((r) => [r.RPT_CODE, r.DATA]), [['U21', '31,21'], ['U22', '32,22']]);

  // Exported as text (in the system code page): the unit's code and name before its values.
  await page.click('#exportText');
  const link = page.locator('.kit-files a, .kit-files .kit-file-name', { hasText: '.txt' }).first();
  await link.waitFor({ timeout: kWaitMs });
  const text = new TextDecoder('gbk').decode(fs.readFileSync(path.join(program.home, 'temp', (await link.textContent()).trim())));
  assert.equal(text, '单位代码,单位名称,一季·数量,二季·数量\r\nU21,单位21,31,21\r\nU22,单位22,32,22');
});

test('Pages: the history data of a form\'s reports, page by page', async () => {
  const { page } = browser;
  await openPage(page, 'historyData/main.html');
  await chooseFormAndPeriod(page);
  await page.waitForSelector('#subTable option[value="1"]', { state: 'attached' });
  await page.selectOption('#pageSize', '10');
  await page.click('#findReports');
  const rows = () => page.$$eval('#historyTable tbody tr', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent)));
  await page.waitForFunction(() => /单位01/.test(document.querySelector('#historyTable tbody')?.textContent || ''), null, { timeout: kWaitMs });
  let shown = await rows();
  assert.equal(shown.length, 10);
  assert.deepEqual(shown[0].slice(0, 3), ['U01', '单位01', '11']);
  await page.screenshot({ path: '/work/shots/query-3.png', fullPage: true }).catch(() => {});
  await page.locator('#historyTable .kit-pager button', { hasText: '3' }).first().click();
  await waitFor(async () => (await rows()).length === 2 && /U21/.test((await rows())[0][0]), { message: 'the third page' });
  shown = await rows();
  assert.deepEqual(shown.map((r) => r.slice(0, 3)), [['U21', '单位21', '31'], ['U22', '单位22', '32']]);
  // A unit code narrows the list.
  await page.fill('#unitCode', 'U1');
  await page.press('#unitCode', 'Enter');
  await waitFor(async () => (await rows()).length === 10 && (await rows())[0][0] === 'U10', { message: 'the units U10 … U19' });
});

test('Pages: the history of chosen units shown row by row of their two-axis sub-table', async () => {
  const { page } = browser;
  await openPage(page, 'historyData/main.html');
  await chooseFormAndPeriod(page);
  await page.waitForSelector('#subTable option[value="1"]', { state: 'attached' });
  await page.fill('#unitCode', 'U1');
  await page.click('#findReports');
  const unit = (code) => page.locator('#historyTable tbody tr', { hasText: code });
  await unit('U10').waitFor();
  await unit('U10').click();
  await unit('U11').click({ modifiers: ['Control'] });
  await page.click('#byRows');
  const lines = () => page.$$eval('#rowsTable tbody tr', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent)));
  await waitFor(async () => (await lines()).length === 4, { message: 'four lines' });
  // The stored cells of U10 and U11: 数量 of 一季 10 + n and of 二季 n, 金额 20 and 7, no 备注.
  assert.deepEqual(await lines(), [['U10', '单位10', '一季', '20', '20', ''], ['U10', '单位10', '二季', '10', '7', ''],
    ['U11', '单位11', '一季', '21', '20', ''], ['U11', '单位11', '二季', '11', '7', '']]);
});

test('Pages: the last query run without a name cleared with its result, asked first', async () => {
  const { page } = browser;
  await openPage(page, 'sqlQuery/sqlQuery.htm');
  await chooseFormAndPeriod(page);
  await page.click('#sqlText');
  await page.keyboard.type('select c.VAL, q.VAL from A c join A q on q.VID = c.VID ' +
    'where c.SID = 0 and c.XID = 0 and c.YID = 1 and q.SID = 1 and q.XID = 2 and q.YID = 1');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => /共 22 行/.test(document.querySelector('#resultSummary')?.textContent || ''), null, { timeout: kWaitMs });
  const kept = () => querySql(program.home, `select (select count(*) from QUERY_FORMULA_LOGIN where FORMULA_NUM = 'Q000000' and USER_ID = ${userId}) as doc, ` +
    `(select count(*) from QUERY_RESULT_${userId}_TJ where FORMULA_NUM = 'Q000000') as result, ` +
    `(select count(*) from QUERY_FORMULA_LOGIN where FORMULA_NUM <> 'Q000000') as named`)[0];
  const before = kept();
  assert.ok(before.doc === 1 && before.result === 22, JSON.stringify(before));
  // Declined, nothing goes; confirmed, the last query and its rows go, the saved query stays.
  await page.click('#clearLast');
  await page.getByRole('button', { name: '取消' }).click();
  assert.equal(kept().doc, 1);
  await page.click('#clearLast');
  await page.getByRole('button', { name: '确定' }).click();
  await page.getByText('清除查询结果成功').first().waitFor();
  assert.deepEqual(kept(), { doc: 0, result: 0, named: before.named });
  assert.match(await page.textContent('#resultSummary'), /尚未执行查询/);
  // The several-form query page clears its own slot the same way, leaving the others.
  querySql(program.home, `insert into QUERY_FORMULA_LOGIN (USER_ID,FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,ORIGIN_FORMULA,SPE_CODE) values (${userId},'M000000',3,'上次查询','{}','TJ')`);
  await openPage(page, 'multiReportQuery/multiReportQuery.html');
  await page.click('#clearLast');
  await page.getByRole('button', { name: '确定' }).click();
  await page.getByText('清除查询结果成功').first().waitFor();
  assert.deepEqual(querySql(program.home, `select count(*) as n from QUERY_FORMULA_LOGIN where FORMULA_NUM = 'M000000'`), [{ n: 0 }]);
  assert.equal(kept().named, before.named);
});

test('Pages: a period\'s time span changed on the period page', async () => {
  const { page } = browser;
  // Periods are every user's: the speciality's administrator changes them.
  await loginAs(page, program, 'guan', 'guan');
  await page.goto(`${program.origin}/WEBAPP/velmo/reportrule_new/reportperiod_index.htm`);
  await page.locator('#tabTypes tbody tr', { hasText: '月报' }).first().click();
  await page.locator('#periodTable tbody tr', { hasText: period }).click();
  await page.click('#editSpan');
  const dialog = page.locator('dialog[open]');
  // An end before the start is refused beside the field, nothing saved.
  await dialog.locator('[name=start_time]').fill('2026-11-05');
  await dialog.locator('[name=end_time]').fill('2026-11-01');
  await dialog.getByRole('button', { name: '确定' }).click();
  await dialog.getByText('结束日期不能早于开始日期').waitFor();
  const span = () => querySql(program.home, `select START_TIME as s, END_TIME as e from RE_PERIODS_STATE where PERIOD = '${period}'`);
  assert.deepEqual(span(), [{ s: '2026-11-01', e: '2026-11-30' }]);
  await dialog.locator('[name=end_time]').fill('2026-12-03');
  await dialog.getByRole('button', { name: '确定' }).click();
  await dialog.waitFor({ state: 'detached' });
  await waitFor(() => span()[0].s === '2026-11-05', { message: 'the saved span' });
  assert.deepEqual(span(), [{ s: '2026-11-05', e: '2026-12-03' }]);
});

test('Pages: a wrong and a missing header cell found on the partition page and repaired, asked first', async () => {
  const { page } = browser;
  // The store's partitions are looked after by the keeper of the roles, here the administrator.
  await loginAs(page, program, 'guan', 'guan');
  const [{ name }] = querySql(program.home, "select substr(name, 4) as name from sqlite_master where type = 'table' and name like 'RI\\_%' escape '\\' limit 1");
  const [{ VID: wrongVid }, { VID: missingVid }] = querySql(program.home, `select VID, MGT_LEVEL from RI_${name} order by RPT_CODE limit 2`);
  querySql(program.home, `update DA_${name}_CCHAR set VAL = 'XX' where VID = ${wrongVid} and SID = 0 and XID = 0 and YID = 4;` +
    `delete from DA_${name}_CCHAR where VID = ${missingVid} and SID = 0 and XID = 0 and YID = 4;`);
  const levels = () => querySql(program.home, `select R.VID as vid, D.VAL = R.MGT_LEVEL as same from RI_${name} R left join DA_${name}_CCHAR D ` +
    `on D.VID = R.VID and D.SID = 0 and D.XID = 0 and D.YID = 4 where R.VID in (${wrongVid}, ${missingVid}) order by R.VID`);
  await page.goto(`${program.origin}/WEBAPP/velmo/sysManagement/tableSplit/splitTable.html`);
  await page.locator('#headerForm option[value="F1"]').waitFor({ state: 'attached' });
  await page.selectOption('#headerForm', 'F1');
  await page.click('#analyseHeaders');
  const levelCount = () => page.$$eval('#headerTable tbody tr', (trs) => trs.map((r) => r.cells[6].textContent));
  await waitFor(async () => (await levelCount()).length > 0, { message: 'the counts' });
  assert.deepEqual(await levelCount(), ['2']);
  assert.ok(levels().every((r) => r.same !== 1), JSON.stringify(levels()));
  // Declined, nothing changes; confirmed, both cells hold the index row's level again.
  await page.click('#repairHeaders');
  await page.getByRole('button', { name: '取消' }).click();
  assert.ok(levels().every((r) => r.same !== 1));
  await page.click('#repairHeaders');
  await page.getByRole('button', { name: '确定' }).click();
  await page.getByText('修复完成，仍有 0 处不一致').first().waitFor();
  assert.deepEqual(levels().map((r) => r.same), [1, 1]);
  assert.deepEqual(await levelCount(), ['0']);
});

// The duplicate-code and the other checks' pages as their user works them: the duplicate-code check
// lists a report stored under a suffixed code beside its plain one and gives it a code of its own; the
// other checks count this period's reports and list the new ones. Judged by the reports and the
// checks' tables in the store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, querySql } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, lowerSession, reportStep, runInSession } from './fixtures/monthlyReports.mjs';

test('the duplicate-code check lists a suffixed code beside its plain one and recodes it; the other checks count and list reports', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U1:9', '多福巷一厂补报', [1, 2])]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'qian', 'qian');
    await page.waitForLoadState('networkidle');

    await page.goto(program.origin + '/WEBAPP/velmo/datacheck/repeatcheck/mainframe.html');
    await page.locator('.state-note', { hasText: '尚未做过重码审核' }).waitFor();
    await page.locator('button[name="run"]').click();
    await page.locator('.state-note', { hasText: '重码报表 2 张' }).waitFor();
    const listed = page.locator('tr[data-index]');
    await listed.nth(1).waitFor();
    assert.deepEqual(await listed.evaluateAll((rows) => rows.map((r) => r.innerText.split('\t').join('|'))),
      ['U1|多福巷一厂|110101001', 'U1:9|多福巷一厂补报|110101001']);
    // The suffixed report gets a code of its own, typed in the dialog.
    await listed.filter({ hasText: 'U1:9' }).locator('td').first().click();
    await page.locator('button[name="recode"]').click();
    const code = page.locator('dialog input[name="code"]');
    await code.fill('U3');
    await code.press('Enter');
    await page.locator('.kit-message-bar', { hasText: '代码已修改' }).waitFor();
    assert.deepEqual(querySql(program.home, 'select RPT_CODE from RI_1 order by RPT_CODE').map((r) => r.RPT_CODE), ['U1', 'U3']);
    assert.deepEqual(querySql(program.home, 'select RPT_CODE from RE_REPEAT_CODES order by RPT_CODE').map((r) => r.RPT_CODE), ['U1']);

    // The other checks: this period's reports counted, the new ones since the last period listed.
    await page.goto(program.origin + '/WEBAPP/velmo/datacheck/maincheck/index.htm');
    await page.locator('input[name="form"][value="1"]').check();
    await page.locator('button[name="run"]').click();
    const counted = page.locator('tr[data-index]', { hasText: '本期新增的报表' });
    await counted.waitFor();
    assert.match(await page.locator('tr[data-index]', { hasText: '本期报表数' }).innerText(), /\s2\s/);
    await counted.locator('td').first().click();
    await page.locator('h2', { hasText: '审核出的报表：F1 月度情况表，本期新增的报表' }).waitFor();
    await page.locator('tr[data-index]', { hasText: 'U3' }).waitFor();
    assert.deepEqual(querySql(program.home, `select check_type as T, rpt_num as N from re_checks_statistic where form_id = 1 order by check_type`)
      .map((r) => `${r.T}:${r.N}`), ['1:2', '2:0', '3:0', '4:0', '5:2']);

    // A report taken out of the result, asked first: gone from the list, the check's details and its
    // count, the report itself kept.
    const detail = () => querySql(program.home, "select name from sqlite_master where name like 'OtherCheckDetail_TJ_%'")
      .flatMap(({ name }) => querySql(program.home, `select RPT_CODE from "${name}" where form_id = 1 and check_type = 5 order by RPT_CODE`))
      .map((r) => r.RPT_CODE);
    assert.ok(detail().includes('U3'), detail().join());
    await page.locator('tr[data-index]', { hasText: 'U3' }).click();
    await page.locator('button[name="removefromresult"]').click();
    await page.getByRole('button', { name: '确定' }).click();
    await page.getByText('已从审核结果中移除 1 张报表').first().waitFor();
    await page.locator('tr[data-index]', { hasText: 'U3' }).waitFor({ state: 'detached' });
    assert.ok(!detail().includes('U3'), detail().join());
    assert.equal(querySql(program.home, 'select rpt_num as N from re_checks_statistic where form_id = 1 and check_type = 5')[0].N, 1);
    await page.locator('tr[data-index]', { hasText: '本期新增的报表' }).locator('td', { hasText: /^1$/ }).waitFor();
    assert.deepEqual(querySql(program.home, "select RPT_CODE from RI_1 where RPT_CODE = 'U3'").length, 1);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

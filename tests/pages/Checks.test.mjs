// The checks pages as their user works them: a batch check run from its page finds the planted wrong
// value, shown by the unit's code and name with its message and cell, exported, and its link opens the
// report with that cell chosen; once the value is corrected the check runs clean. Judged by the check's result
// tables in the store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, checkSteps, lowerSession, reportStep, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

const batchPage = '/WEBAPP/velmo/datacheck/batchcheck/mainframe.html';

function storedErrors(home) {
  return querySql(home, `select r.RPT_CODE, c.ROW_COL_CODE, c.ERR_TYPE from CK_VID_K1_CONTENT c join RI_1 r on r.VID = c.VID order by 1`)
    .map((e) => `${e.RPT_CODE}:${e.ROW_COL_CODE}:${e.ERR_TYPE}`);
}

test('a batch check finds the planted error by unit and cell, exports it, opens its report, and runs clean once corrected', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      // U2's second-row quantity, -3, breaks the check.
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [8, -3])]);
      await runInSession(home, [...systemSession, ...checkSteps]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'qian', 'qian');
    await page.waitForLoadState('networkidle');
    await page.goto(program.origin + batchPage);

    // The form's check is offered and chosen; the run shows its progress panel and then the outcome.
    const k1 = page.locator('input[name="check"][value="K1"]');
    await k1.waitFor();
    assert.ok(await k1.isChecked());
    await page.locator('button[name="run"]').click();
    await page.locator('.check-states li[data-check="K1"]', { hasText: '已审核' }).waitFor();
    assert.deepEqual(storedErrors(program.home), ['U2:2:0']);

    // The error by the unit's code and name (not the report's id), form, check, message, cell and kind.
    const error = page.locator('tr[data-index]', { hasText: '多福巷二厂' });
    await error.waitFor();
    assert.match(await error.innerText(), /^U2\s+多福巷二厂\s+F1 月度情况表\s+K1 数量非负\s+数量不能为负\s+行 R2 列 QTY\s+错误\s/);
    assert.equal(await page.locator('tr[data-index]').count(), 1);
    // Only the warnings: none.
    await page.locator('select[name="errkind"]').selectOption('1');
    await page.locator('tr.kit-empty', { hasText: '没有审核错误' }).waitFor();
    await page.locator('select[name="errkind"]').selectOption('');
    await error.waitFor();
    await takeScreenshot(page, 'state-checks');

    // Exported as text: the file the program wrote, offered by its address.
    await page.locator('button[name="exporttext"]').click();
    const link = page.locator('a.kit-file-link');
    await link.waitFor();
    const name = await link.innerText();
    assert.match(name, /^ChkErr_\d+\.txt$/);
    assert.match(await link.getAttribute('href'), new RegExp(`^/\\.tabron/file/Export/${name}\\?download=1$`));
    const exported = fs.readFileSync(path.join(program.home, 'Export', name), 'utf8');
    assert.match(exported, /^U2,多福巷二厂,110101001,1,行R2数量不能为负,/m);
    const downloaded = await takeDownload(page, () => link.click());
    assert.equal(fs.readFileSync(downloaded.path, 'utf8'), exported);

    // The error's cell opens the report there on the data-entry page.
    const vid = querySql(program.home, `select VID from RI_1 where RPT_CODE = 'U2'`)[0].VID;
    await error.locator('a.check-cell').click();
    await page.waitForURL(/reportEdit\.html/);
    const opened = new URL(page.url());
    assert.equal(opened.pathname, '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html');
    assert.deepEqual(Object.fromEntries(opened.searchParams), { rpt: String(vid), form: '1', sid: '1', row: '2', col: '1' });
    // There the report is open with that cell chosen: the keyboard is in it, showing the planted value.
    await page.waitForFunction(() => {
      const td = document.activeElement && document.activeElement.closest('td.cell-current');
      return td && td.dataset.sid === '1' && td.dataset.xid === '2' && td.dataset.yid === '1';
    });
    assert.equal(await page.evaluate(() => document.activeElement.value), '-3');
    assert.match(await page.locator('#reportTitle').innerText(), /U2/);

    // Corrected by the lower level; the check run again from its page finds nothing.
    await runInSession(program.home, [...lowerSession, reportStep('U2', '多福巷二厂', [8, 3], vid)]);
    await page.goto(program.origin + batchPage);
    await page.locator('input[name="check"][value="K1"]').waitFor();
    await page.locator('button[name="run"]').click();
    await page.locator('.check-states li[data-check="K1"]', { hasText: '已审核' }).waitFor();
    await page.locator('tr.kit-empty', { hasText: '没有审核错误' }).waitFor();
    assert.deepEqual(storedErrors(program.home), []);
    assert.deepEqual(querySql(program.home, `select distinct CHECK_FLAG from CK_VID_K1`), [{ CHECK_FLAG: 3 }]);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

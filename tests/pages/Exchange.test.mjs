// The data package as its users move it: exported from one program folder through the export page
// (forms and period chosen, the package downloaded), imported into another through the import page
// (the file chosen, the run followed, its results shown), and the two stores then hold the same cells.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, lowerSession, reportStep, runInSession } from './fixtures/monthlyReports.mjs';

const stored = `select r.RPT_CODE, r.MGT_LEVEL, d.SID, d.XID, d.YID, d.VAL from RI_1 r
  join (select * from DA_1_CCHAR union all select * from DA_1_NINT) d on d.VID = r.VID`;
const cells = `${stored} order by 1, 3, 4, 5`;
// What the import writes by rule beside the package's cells: every report's table-type header cell (NINT,
// YID 2, table type 1) and, in the two-axis sub-table 1, a row-code cell (YID 0) for each row with values.
const cellsWithRuleCells = `${stored}
  union all select RPT_CODE, MGT_LEVEL, 0, 0, 2, '1' from RI_1
  union all select RPT_CODE, MGT_LEVEL, 1, x.XID, 0, x.CODE from RI_1, (select 1 as XID, 'R1' as CODE union all select 2, 'R2') x
  order by 1, 3, 4, 5`;

test('a data package exported from one program folder and imported into another holds the same cells', async () => {
  const source = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [3, 4])]);
    },
  });
  const target = await startProgram({ setup: (home) => arrangeLevelsUsersAndForm(home) });
  const browsers = [];
  try {
    const sourceBrowser = await openBrowser(source);
    browsers.push(sourceBrowser);
    let page = sourceBrowser.page;
    await loginAs(page, source, 'qian', 'qian');
    await page.goto(source.origin + '/WEBAPP/velmo/dataExchange/export/index.html');
    const form = page.locator('#forms label', { hasText: 'F1 月度情况表' });
    await form.locator('select').selectOption('202611');
    await form.locator('input[type=checkbox]').check();
    await page.locator('#level').fill('110101');
    await page.locator('#desc').fill('十一月报表');
    await page.locator('#export').click();
    const link = page.locator('#result a.kit-file-link');
    await link.waitFor();
    const name = (await page.locator('#packageName strong').innerText()).trim();
    assert.match(name, /^[^/\\]+\.zip$/);
    await takeScreenshot(page, 'exch-1');
    const download = await takeDownload(page, () => link.click());
    assert.equal(download.name, name);

    // The choice kept as a template comes back on a fresh page.
    await page.locator('#savePackageTemplate').click();
    await page.locator('dialog[open] [name=code]').fill('P1');
    await page.locator('dialog[open] [name=name]').fill('月报数据包');
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#packageTemplate option:checked', { hasText: '月报数据包（P1）' }).waitFor({ state: 'attached' });
    await page.reload();
    await page.locator('#packageTemplate option', { hasText: '月报数据包（P1）' }).waitFor({ state: 'attached' });
    await form.locator('input[type=checkbox]').uncheck();
    await page.locator('#packageTemplate').selectOption({ label: '月报数据包（P1）' });
    await page.locator('.kit-near-message', { hasText: '已载入模板' }).waitFor();
    assert.equal(await form.locator('input[type=checkbox]').isChecked(), true);
    assert.deepEqual([await form.locator('select').inputValue(), await page.locator('#level').inputValue(), await page.locator('#desc').inputValue()],
      ['202611', '110101', '十一月报表']);

    const targetBrowser = await openBrowser(target);
    browsers.push(targetBrowser);
    page = targetBrowser.page;
    await loginAs(page, target, 'qian', 'qian');
    await page.goto(target.origin + '/WEBAPP/velmo/dataExchange/import/index.html');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await chooser.setFiles(download.path);
    await page.locator('#packageTable tr[data-index]', { hasText: '月度情况表（F1）' }).waitFor();
    await page.locator('#mode').selectOption('1');
    await page.locator('#import').click();
    const row = page.locator('#resultTable tr[data-index]', { hasText: 'F1' });
    await row.waitFor();
    assert.match(await row.innerText(), /202611\s+2\s+2\s+无/);
    await page.locator('#importReport', { hasText: '成功导入2条报表记录' }).waitFor();
    await takeScreenshot(page, 'exch-2');

    const imported = querySql(target.home, cells);
    assert.ok(imported.length > 0);
    assert.deepEqual(imported, querySql(source.home, cellsWithRuleCells));
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await source.stop(), 0, source.output());
    assert.equal(await target.stop(), 0, target.output());
  }
});

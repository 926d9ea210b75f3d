// A unit's corrected package imported at the upper level, where one of its two reports was returned
// and the other is still accepted (reported at the upper level): through the import page the returned
// report is replaced, the reported one kept as it is and named by code and unit name with what to do.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, querySql, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, choosePackage, exportUnitPackage, lowerSession, openImportPage, reportStep, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

const names = `select RPT_CODE, VAL from RI_1 r join DA_1_CCHAR d on d.VID = r.VID where d.SID = 0 and d.YID = 10 order by 1`;
const states = `select r.RPT_CODE || ':' || s.YID || '=' || s.VAL as s from ST_1_NINT s join RI_1 r on r.VID = s.VID order by 1`;

test('a corrected package replaces the returned report and keeps the one still reported here, naming it with what to do', async () => {
  const unit = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [3, 4])]);
    },
  });
  // The upper level holds both reports: U1 accepted in place of the lower level (reported here too),
  // U2 returned to be corrected (no state left).
  const upper = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...systemSession, reportStep('U1', '旧一厂', [1, 1]), reportStep('U2', '旧二厂', [2, 2])]);
      querySql(home, `create table if not exists ST_1_NINT (VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, VAL INTEGER)`);
      querySql(home, `insert into ST_1_NINT select VID, 99, 2, 1, 8 from RI_1 where RPT_CODE = 'U1'
        union all select VID, 99, 2, 2, 8 from RI_1 where RPT_CODE = 'U1'`);
    },
  });
  const browsers = [];
  try {
    const download = await exportUnitPackage(unit, browsers);
    const page = await openImportPage(upper, browsers);
    await choosePackage(page, download.path);
    await page.locator('#mode').selectOption('2');
    // By default the reports still reported here are kept and the rest imported.
    assert.equal(await page.locator('#affirmChoice option:checked').innerText(), '保留系统中的这些报表，数据包中的其余报表照常导入');
    await page.locator('#import').click();
    const row = page.locator('#resultTable tr[data-index]', { hasText: 'F1' });
    await row.waitFor();
    assert.match(await row.innerText(),
      /202611\s+2\s+1\s+在本系统中已上报、未替换的报表：U1 旧一厂（要替换这些报表，请先在 采集处理 › 报表统计 中退回，再重新导入数据包）/);
    assert.match(await page.locator('.kit-near-message').first().innerText(), /已导入1张报表；未导入：.*U1 旧一厂/);
    // The job is listed where the import is made, with what it did.
    const job = page.locator('#jobs tbody tr', { hasText: '数据包' }).locator('.exch-job-state');
    await job.waitFor();
    assert.match(await job.innerText(), /已完成（部分导入）：导入1\/2张报表；未导入：月度情况表（F1）：1张报表在本系统中已上报，未替换（U1 旧一厂），要替换请先在 采集处理 › 报表统计 中退回，再重新导入/);
    await takeScreenshot(page, 'exch-reported-kept');

    // U2 is the unit's corrected report; U1 is the accepted copy, with its states, and neither doubled.
    assert.deepEqual(querySql(upper.home, names), [{ RPT_CODE: 'U1', VAL: '旧一厂' }, { RPT_CODE: 'U2', VAL: '多福巷二厂' }]);
    assert.deepEqual(querySql(upper.home, states).map((r) => r.s), ['U1:1=8', 'U1:2=8']);
    assert.deepEqual(querySql(upper.home, `select count(*) as n from RI_1`), [{ n: 2 }]);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await unit.stop(), 0, unit.output());
    assert.equal(await upper.stop(), 0, upper.output());
  }
});

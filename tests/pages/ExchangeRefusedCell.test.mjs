// A unit's package replacing the reports the upper level holds, one of its whole-number cells holding a
// text (as a store written elsewhere may): the import page takes the rest of the report, says a cell was
// refused and lists it with its value and the reason.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, querySql, runCommand, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, choosePackage, exportUnitPackage, lowerSession, openImportPage, reportStep, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

const cells = `select r.RPT_CODE, d.SID, d.XID, d.YID, d.VAL from RI_1 r
  join (select * from DA_1_CCHAR union all select * from DA_1_NINT) d on d.VID = r.VID
  where d.YID <> 0 and (d.SID > 0 or d.YID = 10) order by 1, 2, 3, 4`;

test('a replacing import keeps a report whole but for the cell whose value its type refuses, and lists that cell', async () => {
  const unit = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [3, 4])]);
      querySql(home, `update DA_1_NINT set VAL = '三' where SID = 1 and XID = 1 and YID = 1
        and VID = (select VID from RI_1 where RPT_CODE = 'U2')`);
    },
  });
  // The upper level holds an older copy of both reports.
  const upper = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...systemSession, reportStep('U1', '旧一厂', [1, 1]), reportStep('U2', '旧二厂', [2, 2])]);
    },
  });
  const browsers = [];
  try {
    const download = await exportUnitPackage(unit, browsers);
    const page = await openImportPage(upper, browsers);
    const names = `select RPT_CODE, VAL from RI_1 r join DA_1_CCHAR d on d.VID = r.VID where d.SID = 0 and d.YID = 10 order by 1`;
    const importPackage = async (indicatorChoice) => {
      await choosePackage(page, download.path);
      await page.locator('#mode').selectOption('2');
      await page.locator('#indicatorChoice').selectOption(indicatorChoice);
      await page.locator('#import').click();
      const row = page.locator('#resultTable tr[data-index]', { hasText: 'F1' });
      await row.waitFor();
      return row;
    };

    // Asked to leave the form out for such a cell: nothing of the package lands.
    const refused = await importPackage('不导入该表式');
    assert.match(await refused.innerText(), /202611\s+2\s+0\s+因为该导入文件中所含有报表与系统中指标校验不匹配；指标校验未通过、未导入的单元格1个/);
    assert.deepEqual(querySql(upper.home, names), [{ RPT_CODE: 'U1', VAL: '旧一厂' }, { RPT_CODE: 'U2', VAL: '旧二厂' }]);

    // By default the cell alone stays out.
    const row = await importPackage('不导入这些单元格，报表的其余数据照常导入');
    assert.match(await row.innerText(), /202611\s+2\s+2\s+指标校验未通过、未导入的单元格1个/);
    await row.locator('button', { hasText: '查看' }).click();
    const listed = page.locator('#details pre[data-kind="1"]');
    await listed.waitFor();
    assert.equal((await listed.innerText()).trim(), '[报表=U2 多福巷二厂，行=一季，列=数量，数据值=三，原因=本表式中该格为整数，数据包中的值不是整数]');
    // A cell refused by its type says what to do when the rules differ; none was beyond precision.
    const notes = await page.locator('#details p.kit-muted').allInnerTexts();
    assert.ok(notes.some((note) => note.startsWith('数据包与本系统的制度不一致时会有这些单元格')), notes.join('\n'));
    assert.ok(!notes.some((note) => note.includes('超出精度')), notes.join('\n'));
    await takeScreenshot(page, 'exch-refused-cell');

    // Both reports are the package's; the refused cell left no value, the old copy's included.
    assert.deepEqual(querySql(upper.home, cells), querySql(unit.home, cells).filter((c) => c.VAL !== '三'));
    assert.deepEqual(querySql(upper.home, `select count(*) as n from RI_1 r join DA_1_NINT d on d.VID = r.VID
      where r.RPT_CODE = 'U2' and d.SID = 1 and d.XID = 1 and d.YID = 1`), [{ n: 0 }]);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await unit.stop(), 0, unit.output());
    assert.equal(await upper.stop(), 0, upper.output());
  }
});

// The unit 多福巷's installation, holding its one report U1 of F1.
function startUnitOfOneReport() {
  return startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5])]);
    },
  });
}

test('a package of a form this installation lacks is refused with the way there: its rule package first', async () => {
  const unit = await startUnitOfOneReport();
  // The upper level has not imported the rules that bring F1.
  const upper = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      querySql(home, `delete from RE_FORM where FORM_CODE = 'F1'`);
    },
  });
  const browsers = [];
  try {
    const download = await exportUnitPackage(unit, browsers);
    const page = await openImportPage(upper, browsers);
    await choosePackage(page, download.path);
    const way = '先导入含这些表式的制度包（系统维护 › 制度导入），再导入数据包';
    assert.match(await page.locator('#packageTable tr[data-index]', { hasText: 'F1' }).innerText(), new RegExp(`没有对应的表式（${way}）`));
    assert.equal(await page.locator('.kit-near-message').first().innerText(), `数据包中的表式在本系统中都没有对应的表式，不能导入：${way}`);
    assert.equal(await page.locator('#import').isDisabled(), true);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await unit.stop(), 0, unit.output());
    assert.equal(await upper.stop(), 0, upper.output());
  }
});

test('an import the rights refuse says why in the result row, and the job list names its user and level', async () => {
  const unit = await startUnitOfOneReport();
  // A unit user of the neighbouring level 银闸, who enters F1 there.
  const other = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      runCommand(home, 'user_create', { usr_cls_code: '2', login_name: 'sun', usr_name: '孙银闸', mgt_level: '110101002', login_pwd: 'sun' });
      await runInSession(home, [...systemSession, ['roleRight_createUsers', { ROLE_ID: '4', USR_ID: ['3'] }]]);
    },
  });
  const browsers = [];
  try {
    const download = await exportUnitPackage(unit, browsers);
    const page = await openImportPage(other, browsers, 'sun');
    await choosePackage(page, download.path);
    await page.locator('#import').click();
    // The package's reports are of 多福巷, outside sun's level: the refusal's words beside the import
    // and in the form's result row.
    const refusal = '管理级别“110101001”不在您的管理级别之内';
    const row = page.locator('#resultTable tr[data-index]', { hasText: 'F1' });
    await row.waitFor();
    assert.match(await row.innerText(), new RegExp(`202611\\s+1\\s+0\\s+${refusal}\\s*$`));
    assert.match(await page.locator('.kit-near-message', { hasText: refusal }).first().innerText(), new RegExp(refusal));
    assert.deepEqual(querySql(other.home, 'select count(*) as n from RI_1'), [{ n: 0 }]);
    // The job list names who chose the package and at which level.
    const job = page.locator('#jobs tbody tr');
    await job.first().waitFor();
    const cells = await job.first().locator('td').allInnerTexts();
    assert.deepEqual(cells.slice(2, 4), ['孙银闸', '银闸（110101002）']);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await unit.stop(), 0, unit.output());
    assert.equal(await other.stop(), 0, other.output());
  }
});

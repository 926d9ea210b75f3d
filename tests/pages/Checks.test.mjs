// The checks pages as their user works them: a batch check run from its page finds the planted wrong
// values, of a check of its own and of the form's default check, each shown by the unit's code and name
// with its message and its cell named as the form names it, exported, and its link opens the report
// with that cell chosen; once the value is corrected the check runs clean. Judged by the checks' result
// tables in the store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, checkSteps, lowerSession, reportStep, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

const batchPage = '/WEBAPP/velmo/datacheck/batchcheck/mainframe.html';

function storedErrors(home, check = 'K1') {
  return querySql(home, `select r.RPT_CODE, c.ROW_COL_CODE, c.ERR_TYPE from CK_VID_${check}_CONTENT c join RI_1 r on r.VID = c.VID order by 1`)
    .map((e) => `${e.RPT_CODE}:${e.ROW_COL_CODE}:${e.ERR_TYPE}`);
}

// The form's default check F1, as the formula page writes it: one cell, R1's quantity, below 10 (a
// formula without a run over a set, whose errors name no indicator of their own).
const defaultCheckSteps = [
  ['check_modifyCheckObject', {
    CHECK_CODE: 'F1',
    check_object: {
      datasource: { field: ['no', 'source', 'period', 'type'], value: [['A', 'F1', 'this', '1']] },
      list: {
        field: ['FORMULA_NUM', 'IF_ROW_CHECK', 'FORMULA_EXPRESSIONS', 'FORMULA_ERRMSG', 'FORMULA_ERRDATA', 'FORMULA_EXCEPTION', 'IF_USED', 'FORMULA_TYPE', 'SHAREDCODE'],
        value: [['1', '1', 'A[1:R1,QTY]<10', '一季数量应小于10', '', '', '1', '0', '']],
      },
    },
  }],
  ['roleRight_saveCheck', { ROLE_ID: '5', RIGHT: { field: ['check_code', 'exec_right'], value: [['K1', '1'], ['F1', '1']] } }],
];

test('a batch check finds the planted errors of a check and of the form default check by unit and cell, exports them, opens their cells, and runs clean once corrected', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      // U2's second-row quantity, -3, breaks the check; U1's first-row quantity, 10, the default check.
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [8, -3])]);
      await runInSession(home, [...systemSession, ...checkSteps, ...defaultCheckSteps]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'qian', 'qian');
    await page.waitForLoadState('networkidle');
    await page.goto(program.origin + batchPage);

    // Where an error stands, by the kind of formula: a run over the rows or the columns (the error names
    // the run's indicator), a formula without a run, another source's cells and ranges passed over.
    const located = await page.evaluate(async () => {
      const { locateError } = await import('/WEBAPP/velmo/datacheck/batchcheck/batchcheck.js');
      const set = (members) => ({
        byId: new Map(members.map(([id, code, name]) => [id, { id, code, name }])),
        byCode: new Map(members.map(([id, code, name]) => [code, { id, code, name }])),
      });
      const structure = {
        des: { sub: { 1: ['2', 'COLS', 'ROWS'], 2: ['4', 'COLS', ''] } },
        sets: new Map([['COLS', set([['1', 'QTY', '数量'], ['2', 'AMT', '金额']])], ['ROWS', set([['1', 'R1', '一季'], ['2', 'R2', '二季']])]]),
      };
      const cases = [
        [{ row_col_code: '2', row_col_iset: 'ROWS', chk_flg: '1' }, 'A[1:#,QTY]>=0'],
        [{ row_col_code: '2', row_col_iset: 'COLS', chk_flg: '2' }, 'A[1:R1,#]>0'],
        [{ row_col_code: '0', row_col_iset: '', chk_flg: '1' }, 'A[1:R2,AMT]<10'],
        [{ row_col_code: '0', row_col_iset: '', chk_flg: '1' }, 'B[1:R1,QTY]=[1:R2,QTY]'],
        [{ row_col_code: '0', row_col_iset: '', chk_flg: '1' }, 'sum(A[1:R1..R2,QTY])>A[1:R1,AMT]'],
        [{ row_col_code: '3', row_col_iset: '', chk_flg: '1' }, 'A[2:#,AMT]>=A[2:#,QTY]'],
      ];
      return cases.map(([error, expression]) => {
        const where = locateError(error, expression, structure);
        return `${where.sid}:${where.row}:${where.col} ${where.text}`;
      });
    });
    assert.deepEqual(located, ['1:2:1 行「二季」 列「数量」', '1:1:2 行「一季」 列「金额」', '1:2:2 行「二季」 列「金额」',
      '1:2:1 行「二季」 列「数量」', '1:1:2 行「一季」 列「金额」', '2:3:2 行「第 3 行」 列「金额」']);

    // The form's default check is offered first, then its own check, both chosen; the run shows its
    // progress panel and then the outcome of each.
    const k1 = page.locator('input[name="check"][value="K1"]');
    await k1.waitFor();
    assert.deepEqual(await page.locator('input[name="check"]').evaluateAll((inputs) => inputs.map((i) => `${i.value}:${i.checked}`)), ['F1:true', 'K1:true']);
    assert.match(await page.locator('label.check-choice').first().innerText(), /F1 默认审核公式/);
    await page.locator('button[name="run"]').click();
    await page.locator('.check-states li[data-check="K1"]', { hasText: '已审核' }).waitFor();
    await page.locator('.check-states li[data-check="F1"]', { hasText: '已审核' }).waitFor();
    assert.deepEqual(storedErrors(program.home), ['U2:2:0']);
    assert.deepEqual(storedErrors(program.home, 'F1'), ['U1:0:0']);

    // The default check's error: its cell named as the form names its row and column.
    const byDefault = page.locator('tr[data-index]', { hasText: '多福巷一厂' });
    await byDefault.waitFor();
    assert.match(await byDefault.innerText(), /^U1\s+多福巷一厂\s+F1 月度情况表\s+F1 默认审核公式\s+一季数量应小于10\s+行「一季」 列「数量」\s+错误\s/);
    const defaultLink = new URL(await byDefault.locator('a.check-cell').getAttribute('href'), program.origin);
    const u1 = querySql(program.home, `select VID from RI_1 where RPT_CODE = 'U1'`)[0].VID;
    assert.deepEqual(Object.fromEntries(defaultLink.searchParams), { rpt: String(u1), form: '1', sid: '1', row: '1', col: '1' });

    // The own check's error by the unit's code and name (not the report's id), form, check, message, cell and kind.
    await page.locator('select[name="errcheck"]').selectOption('K1');
    const error = page.locator('tr[data-index]', { hasText: '多福巷二厂' });
    await error.waitFor();
    assert.match(await error.innerText(), /^U2\s+多福巷二厂\s+F1 月度情况表\s+K1 数量非负\s+数量不能为负\s+行「二季」 列「数量」\s+错误\s/);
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

    // The own check's error names its cell for the data-entry page.
    const vid = querySql(program.home, `select VID from RI_1 where RPT_CODE = 'U2'`)[0].VID;
    const ownLink = new URL(await error.locator('a.check-cell').getAttribute('href'), program.origin);
    assert.equal(ownLink.pathname, '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html');
    assert.deepEqual(Object.fromEntries(ownLink.searchParams), { rpt: String(vid), form: '1', sid: '1', row: '2', col: '1' });

    // The default check's error opens its report at its cell: the keyboard is in it, showing the value.
    await page.locator('select[name="errcheck"]').selectOption('F1');
    await byDefault.locator('a.check-cell').click();
    await page.waitForURL(/reportEdit\.html/);
    await page.waitForFunction(() => {
      const td = document.activeElement && document.activeElement.closest('td.cell-current');
      return td && td.dataset.sid === '1' && td.dataset.xid === '1' && td.dataset.yid === '1';
    });
    assert.equal(await page.evaluate(() => document.activeElement.value), '10');
    assert.match(await page.locator('#reportTitle').innerText(), /U1/);

    // Corrected by the lower level; the own check run again alone from its page finds nothing.
    await runInSession(program.home, [...lowerSession, reportStep('U2', '多福巷二厂', [8, 3], vid)]);
    await page.goto(program.origin + batchPage);
    await page.locator('input[name="check"][value="K1"]').waitFor();
    await page.locator('input[name="check"][value="F1"]').uncheck();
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

test("a report opened by a role that may not run its form's checks says so in both panes, not that the form has none", async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U2', '多福巷二厂', [8, -3])]);
      await runInSession(home, [...systemSession, ...checkSteps]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'zhao', 'zhao');
    const vid = querySql(program.home, `select VID from RI_1 where RPT_CODE = 'U2'`)[0].VID;
    await page.goto(`${program.origin}/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html?rpt=${vid}&form=1`);
    await page.locator('#reportTitle', { hasText: 'U2' }).waitFor();
    await page.locator('#storedErrors', { hasText: '您的角色没有本表式审核公式的执行权' }).waitFor();
    assert.equal(await page.getByRole('button', { name: '程序审核' }).isDisabled(), true);
    await page.getByRole('button', { name: '审核', exact: true }).click();
    await page.locator('#checkErrors', { hasText: '您的角色没有本表式审核公式的执行权' }).waitFor();
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// A calculation run from its page as a user runs it: the unit chosen in the level tree, the formula in
// the form's list, the run with its progress, and the changed cells shown, then read back from the store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, querySql, takeScreenshot } from './support/harness.mjs';
import { arrangeStatistician, loginAsStatistician } from './fixtures/statistician.mjs';

const kPage = '/WEBAPP/velmo/collectionCompute/dataCompute/index.html';

// Form F1 with two reports of 110101001 and the batch formula AMT = QTY * 10 on every row.
async function arrange(home) {
  await arrangeStatistician(home, [
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'AMT10', calc_formula_Name: '金额为数量的十倍', Start_time: '202601', End_time: '202612', exec_type: '2' }],
    ['compute_saveFormulaText', { calc_formula_id: '1', calc_txt: '[1:#,AMT] := [1:#,QTY] * 10\r\n' }],
    // A page formula of the same form: listed, but refused for a batch run.
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'PAGE1', calc_formula_Name: '页面公式', Start_time: '202601', End_time: '202612', exec_type: '1' }],
  ]);
}

function amounts(home) {
  return querySql(home, "select r.RPT_CODE as code, d.XID as row, d.VAL as val from DA_1_NINT d join RI_1 r on r.VID=d.VID " +
    'where d.SID=1 and d.YID=2 order by r.RPT_CODE, d.XID').map((r) => `${r.code}:${r.row}=${r.val}`);
}

test('Pages: a calculation is run over the chosen unit and its changed cells are shown and stored', async () => {
  const program = await startProgram({ setup: arrange });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAsStatistician(page, program);
    await page.goto(program.origin + kPage);
    assert.deepEqual(amounts(program.home), ['U1:1=20', 'U1:2=7', 'U2:1=20', 'U2:2=7']);

    // The page formula cannot run in a batch: the refusal stands beside the list.
    await page.locator('#formulas tr', { hasText: 'PAGE1' }).click();
    await page.click('#run');
    await page.locator('.kit-near-message', { hasText: '只在填报页面中执行' }).waitFor();

    // The whole tree from level 11 (its subtree holds the reports) and the batch formula.
    await page.locator('#levels').getByText('11 北京市', { exact: true }).click();
    await page.locator('#formulas tr', { hasText: 'AMT10' }).click();
    await page.click('#run');
    await page.locator('#resultText', { hasText: '计算完成' }).waitFor();
    const text = await page.locator('#resultText').textContent();
    assert.match(text, /2 张报表中 2 张有 4 个数据被改变/);
    const shown = await page.locator('#changes tbody tr').allTextContents();
    assert.equal(shown.length, 4, shown.join('\n'));
    assert.ok(shown.some((row) => row.includes('U1') && row.includes('R2 行 AMT 栏') && row.includes('7') && row.includes('40')), shown.join('\n'));
    // The formula's last completed run is the one just made.
    await page.locator('#formulas tr', { hasText: 'AMT10' }).filter({ hasText: /\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/ }).waitFor();
    await takeScreenshot(page, 'calc-1');

    // The store holds what the page showed; the run is recorded as finished.
    assert.deepEqual(amounts(program.home), ['U1:1=30', 'U1:2=40', 'U2:1=50', 'U2:2=60']);
    assert.deepEqual(querySql(program.home, 'select EXE_STATE from CALC_TASK_QUEUE where CALC_FORMULA_ID=1'), [{ EXE_STATE: 3 }]);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

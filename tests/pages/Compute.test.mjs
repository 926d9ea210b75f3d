// Calculation formulas as a user works them: a formula written beside the form (its cells clicked, not
// typed), refused by the compiler with the words beside the line they name, corrected, compiled,
// described, stopped and started; another removed; then run from its page over the chosen unit in the
// current period (the second of two open ones), its changed and emptied cells shown and read back from
// the store.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, querySql, takeScreenshot } from './support/harness.mjs';
import { arrangeStatistician, statistician } from './fixtures/statistician.mjs';

const formulaPage = '/WEBAPP/velmo/collectionCompute/calcFormula/index.html';
const computePage = '/WEBAPP/velmo/collectionCompute/dataCompute/index.html';
const current = '202612';

// A report of 110101001 in December: quantities of rows R1 and R2, amounts 20 and 7.
function decemberReport(code, name, quantities) {
  return ['dataEdit_saveData', {
    tab_type_id: '1', period: current, rpt_code: code, vid: '', mgt_level_code: '110101001',
    replace: {
      CCHAR: [[['0', '0', '10', name]]],
      NINT: [[['1', '1', '1', String(quantities[0])], ['1', '1', '2', '20'], ['1', '2', '1', String(quantities[1])], ['1', '2', '2', '7']]],
    },
  }];
}

// Form F1 with the November reports of the fixture, December opened after it and made current with
// reports of its own, a page formula and an old formula to remove.
async function arrange(home) {
  await arrangeStatistician(home, [
    ['reportPeriod_create', { TAB_TYPE_ID: '1', periods: { code: current, name: '十二月', shortening: '12', start_time: '2026-12-01', end_time: '2026-12-31' } }],
    ['reportPeriod_active', { TAB_TYPE_ID: '1', periods: { code: current } }],
    ['reportPeriod_savePeriodSetting', { yb: current }],
    decemberReport('U1', '一号', [7, 8]), decemberReport('U2', '二号', [9, 1]),
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'PAGE1', calc_formula_Name: '页面公式', Start_time: '202601', End_time: '202612', exec_type: '1' }],
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'OLD1', calc_formula_Name: '旧公式', Start_time: '202601', End_time: '202612', exec_type: '2' }],
  ]);
}

// The quantities (YID 1) and amounts (YID 2) of sub-table 1 in a period, over its storage partitions.
function cells(home, period) {
  const parts = querySql(home, `select distinct CODE from RE_RPT_DIV where PERIOD = '${period}' and TAB_TYPE_ID = 1`).map((r) => r.CODE);
  return parts.flatMap((part) => querySql(home, `select r.RPT_CODE as code, d.XID as row, d.YID as col, d.VAL as val from DA_${part}_NINT d ` +
    `join RI_${part} r on r.VID = d.VID where d.SID = 1 and r.PERIOD = '${period}'`))
    .map((c) => `${c.code}:${c.row}:${c.col}=${c.val}`).sort();
}

function formula(home, code) {
  return querySql(home, `select CALC_TXT, COMPILE_STATE, STOP_FLAG, FOOTNOTE, EXEC_TYPE, START_TIME, END_TIME from CALC_FORMULA where CALC_FORMULA_CODE = '${code}'`)[0];
}

test('Pages: a calculation formula written beside the form is compiled, run over the current period and its cells read back', async () => {
  const program = await startProgram({ setup: arrange });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, statistician.login, statistician.password);
    await page.locator('#periods', { hasText: current }).waitFor();
    const november = cells(program.home, '202611');
    assert.deepEqual(cells(program.home, current), ['U1:1:1=7', 'U1:1:2=20', 'U1:2:1=8', 'U1:2:2=7', 'U2:1:1=9', 'U2:1:2=20', 'U2:2:1=1', 'U2:2:2=7']);

    // A new batch formula of the form, written from the calculation page.
    await page.goto(program.origin + computePage);
    await page.locator('#period', { hasText: current }).waitFor();
    await page.locator('#editFormulas').click();
    await page.waitForURL((url) => url.pathname === formulaPage && url.searchParams.get('form') === '1');
    await page.locator('#period', { hasText: current }).waitFor();
    await page.locator('#formulas tr', { hasText: 'OLD1' }).waitFor();
    await page.click('button[name="create"]');
    const dialog = page.locator('dialog[open]');
    await dialog.locator('input[name="code"]').fill('AMT10');
    await dialog.locator('input[name="name"]').fill('金额为数量的十倍');
    await dialog.locator('input[name="start"]').fill('202601');
    // Without an end it runs on in every later period.
    assert.equal(await dialog.locator('input[name="end"]').inputValue(), '');
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Written by clicking the form's cells: the amount of every row from its quantity, and a row whose
    // quantity then names a row the form lacks.
    const sheet = page.locator('#formSheet');
    const cell = (row, col) => sheet.locator(`td.cell[data-sid="1"][data-xid="${row}"][data-yid="${col}"]`);
    const lines = page.locator('#lines input.cf-input');
    await lines.first().click();
    await page.locator('select[name="pick"]').selectOption('each');
    await cell(1, 2).click();
    await page.keyboard.type(' := ');
    await cell(1, 1).click();
    await page.keyboard.type(' * 10');
    await page.keyboard.press('Enter');
    await page.locator('select[name="pick"]').selectOption('cell');
    await cell(2, 1).click();
    await page.keyboard.type(' := [1:R9,QTY]');
    assert.deepEqual(await lines.evaluateAll((inputs) => inputs.map((i) => i.value)), ['[1:#,AMT] := [1:#,QTY] * 10', '[1:R2,QTY] := [1:R9,QTY]']);

    // The compiler's words stand beside the line they name; the text is kept, not runnable.
    await page.click('button[name="save"]');
    const refusal = page.locator('#lines li').nth(1).locator('.kit-near-message');
    await refusal.waitFor();
    assert.match(await refusal.innerText(), /R9/);
    assert.equal(await page.locator('#lines li').nth(0).locator('.kit-near-message').count(), 0);
    assert.equal(formula(program.home, 'AMT10').COMPILE_STATE, -1);

    // Corrected: the quantity of R2 emptied once the amounts are computed.
    await lines.nth(1).fill('');
    await cell(2, 1).click();
    await page.keyboard.type(' := null');
    await page.click('button[name="save"]');
    await page.locator('.kit-near-message.kit-ok', { hasText: '编译完成' }).waitFor();
    await takeScreenshot(page, 'calc-formula');
    let stored = formula(program.home, 'AMT10');
    assert.equal(stored.CALC_TXT, '[1:#,AMT] := [1:#,QTY] * 10\r\n[1:R2,QTY] := null');
    assert.equal(stored.COMPILE_STATE, 0);
    assert.deepEqual([stored.EXEC_TYPE, stored.START_TIME, stored.END_TIME].map(String), ['2', '202601', '999999']);
    await page.locator('#formulas tr', { hasText: 'AMT10' }).filter({ hasText: '202601 起' }).waitFor();

    // Described; stopped and started again.
    await page.locator('textarea[name="note"]').fill('金额按数量的十倍计算');
    await page.click('button[name="savenote"]');
    await page.locator('.kit-near-message.kit-ok', { hasText: '说明已保存' }).waitFor();
    await page.click('button[name="finish"]');
    await page.locator('#formulas tr', { hasText: 'AMT10' }).filter({ hasText: '停用' }).waitFor();
    assert.equal(formula(program.home, 'AMT10').STOP_FLAG, 1);
    await page.click('button[name="begin"]');
    await page.locator('#formulas tr', { hasText: 'AMT10' }).filter({ hasText: '启用' }).waitFor();
    stored = formula(program.home, 'AMT10');
    assert.deepEqual([stored.STOP_FLAG, stored.FOOTNOTE], [0, '金额按数量的十倍计算']);

    // Renamed; another formula's code is refused beside the field.
    await page.click('button[name="modify"]');
    await dialog.locator('input[name="code"]').fill('OLD1');
    await dialog.locator('input[name="name"]').fill('金额按数量计算');
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.locator('.kit-near-message', { hasText: '公式编码不能重复' }).waitFor();
    await dialog.locator('input[name="code"]').fill('AMT10');
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('#formulas tr', { hasText: '金额按数量计算' }).waitFor();
    const [{ CALC_FORMULA_NAME: renamed, CALC_FORMULA_ID: renamedId }] = querySql(program.home, "select CALC_FORMULA_NAME, CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE = 'AMT10'");
    assert.equal(renamed, '金额按数量计算');
    // The renamed formula's text is read again before it is typed in.
    await page.locator('section', { hasText: '金额按数量计算（' }).and(page.locator(`[data-formula="${renamedId}"]`)).waitFor();

    // Leaving a changed text asks first; kept, it stays as typed.
    await lines.nth(1).press('End');
    await page.keyboard.type(' ');
    await page.locator('#formulas tr', { hasText: 'OLD1' }).click();
    await page.locator('dialog[open]', { hasText: '尚未保存' }).getByRole('button', { name: '取消' }).click();
    assert.equal(await lines.nth(1).inputValue(), '[1:R2,QTY] := null ');
    await lines.nth(1).press('End');
    await lines.nth(1).press('Backspace');

    // Another formula removed; the text reads back as written.
    await page.locator('#formulas tr', { hasText: 'OLD1' }).click();
    await page.click('button[name="remove"]');
    await page.locator('dialog[open]').getByRole('button', { name: '确定' }).click();
    await page.locator('#formulas tr', { hasText: 'OLD1' }).waitFor({ state: 'detached' });
    assert.equal(formula(program.home, 'OLD1'), undefined);
    await page.locator('#formulas tr', { hasText: 'AMT10' }).click();
    await page.locator('#lines input.cf-input').nth(1).waitFor();
    assert.deepEqual(await lines.evaluateAll((inputs) => inputs.map((i) => i.value)), ['[1:#,AMT] := [1:#,QTY] * 10', '[1:R2,QTY] := null']);
    assert.equal(await page.locator('textarea[name="note"]').inputValue(), '金额按数量的十倍计算');

    // Run from the calculation page, in the current period.
    await page.getByRole('link', { name: '到“数据计算”执行公式' }).click();
    await page.locator('#period', { hasText: current }).waitFor();
    // The page formula cannot run in a batch: the refusal stands beside the list.
    await page.locator('#formulas tr', { hasText: 'PAGE1' }).click();
    await page.click('#run');
    await page.locator('.kit-near-message', { hasText: '只在填报页面中执行' }).waitFor();
    await page.locator('#levels').getByText('11 北京市', { exact: true }).click();
    await page.locator('#formulas tr', { hasText: 'AMT10' }).click();
    await page.click('#run');
    await page.locator('#resultText', { hasText: '计算完成' }).waitFor();
    assert.match(await page.locator('#resultText').textContent(), new RegExp(`报告期 ${current}；2 张报表中 2 张有 6 个数据被改变`));
    const shown = (await page.locator('#changes tbody tr').allTextContents()).join('\n');
    for (const expected of [/U1一号表1 行「一季」 列「金额」2070/, /U1一号表1 行「二季」 列「金额」780/, /U1一号表1 行「二季」 列「数量」8（已删除）/,
      /U2二号表1 行「二季」 列「金额」710/, /U2二号表1 行「二季」 列「数量」1（已删除）/])
      assert.match(shown, expected);
    await page.locator('#formulas tr', { hasText: 'AMT10' }).filter({ hasText: /\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/ }).waitFor();
    await takeScreenshot(page, 'calc-1');

    // The store holds what the page showed, in December alone; the run is recorded as finished.
    assert.deepEqual(cells(program.home, current), ['U1:1:1=7', 'U1:1:2=70', 'U1:2:2=80', 'U2:1:1=9', 'U2:1:2=90', 'U2:2:2=10']);
    assert.deepEqual(cells(program.home, '202611'), november);
    assert.deepEqual(querySql(program.home, "select q.EXE_STATE from CALC_TASK_QUEUE q join CALC_FORMULA f on f.CALC_FORMULA_ID = q.CALC_FORMULA_ID where f.CALC_FORMULA_CODE = 'AMT10'"), [{ EXE_STATE: 3 }]);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

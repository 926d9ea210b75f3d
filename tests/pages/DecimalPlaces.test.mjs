// Reals at their declared places in data entry: a value the form's calculation computes is rounded half
// away from zero on both signs (2.345 to 2.35, -2.345 to -2.35), as every other road that writes a real
// rounds it; shown so in its cell and stored so when the report is saved. A value stored with more
// places (before its indicator declared fewer) is shown at the declared places but is no change of the
// user's: opening the report leaves nothing unsaved, and saving other cells keeps it as stored.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { querySql } from './support/harness.mjs';
import { arrangeForm, bridgeCaller, withSystemUser } from './support/dataEntryFixture.mjs';

const PAGE = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';

test('a computed real is kept at its declared places, halves going away from zero on both signs', async () => {
  await withSystemUser(async (program, page) => {
    // Both columns declare 2 places; the calculation halves the amount.
    const form = await arrangeForm(bridgeCaller(page), {
      cols: [{ code: 'AMT', name: '金额', type: 'NFLOAT' }, { code: 'HALF', name: '一半', type: 'NFLOAT' }],
      rows: [{ code: 'R1', name: '一季' }, { code: 'R2', name: '二季' }, { code: 'R3', name: '三季' }, { code: 'R4', name: '四季' }],
      calc: { code: 'C1', name: '一半', text: '[1:#,HALF] := [1:#,AMT] / 2' },
    });
    await page.goto(program.origin + PAGE);
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });
    await page.getByRole('button', { name: '新建报表' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U1');
    await dialog.getByLabel('单位名称').fill('一厂');
    await dialog.getByLabel('单位代码').press('Enter');

    const cell = (row, col) => page.locator(`td[data-sid="1"][data-yc="${row}"][data-xc="${col}"]`);
    const halves = [['R1', '4.69', '2.35'], ['R2', '-4.69', '-2.35'], ['R3', '-0.25', '-0.13'], ['R4', '-0.01', '-0.01']];
    for (const [row, amount, half] of halves) {
      await cell(row, 'AMT').click();
      await page.keyboard.type(amount);
      await page.keyboard.press('Enter');
      await cell(row, 'HALF').locator('.cell-text', { hasText: new RegExp(`^${half.replace('.', '\\.')}$`) }).waitFor();
    }
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();

    const y = (code) => form.cols.find((c) => c.code === code).id;
    const stored = (code) => querySql(program.home, `select VAL from DA_1_NFLOAT where SID = 1 and YID = ${y(code)} order by XID`)
      .map((r) => String(r.VAL));
    assert.deepEqual(stored('HALF'), halves.map(([, , half]) => half));

    // R4's amount as stored before 2 places were declared; its half computes as stored (-0.01).
    querySql(program.home, `update DA_1_NFLOAT set VAL = -0.0123456789 where SID = 1 and XID = 4 and YID = ${y('AMT')}`);
    await page.getByRole('button', { name: '← 返回列表' }).click();
    const listed = page.locator('#reportList tbody tr', { hasText: 'U1' });
    await listed.click();
    await page.keyboard.press('Enter');
    await cell('R4', 'AMT').locator('.cell-text', { hasText: /^-0\.01$/ }).waitFor();
    // Nothing to save: back to the list without a question.
    await page.getByRole('button', { name: '← 返回列表' }).click();
    await listed.waitFor();
    assert.equal(await page.locator('dialog[open]').count(), 0);
    await listed.click();
    await page.keyboard.press('Enter');
    await cell('R1', 'AMT').click();
    await page.keyboard.type('6');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    assert.deepEqual(stored('AMT'), ['6', '-4.69', '-0.25', '-0.0123456789']);
  });
});

test('a real typed with fewer places shows all of them at once; one beyond a real\'s precision is refused in words', async () => {
  await withSystemUser(async (program, page) => {
    const call = bridgeCaller(page);
    const form = await arrangeForm(call, { cols: [{ code: 'AMT', name: '金额', type: 'NFLOAT' }],
      rows: [{ code: 'R1', name: '一季' }, { code: 'R2', name: '二季' }, { code: 'R3', name: '三季' }] });
    await page.goto(program.origin + PAGE);
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });
    await page.getByRole('button', { name: '新建报表' }).click();
    await page.locator('dialog[open]').getByLabel('单位代码').fill('U2');
    await page.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    const cell = (row) => page.locator(`td[data-sid="1"][data-yc="${row}"][data-xc="AMT"]`);
    await cell('R1').click();
    await page.keyboard.type('12.5');
    await page.keyboard.press('Enter');
    assert.equal(await cell('R1').locator('.cell-text').textContent(), '12.50');
    // 19 significant digits at 2 places, and 1e21 at 2 places: a double keeps 15.
    for (const [row, typed] of [['R2', '12345678901234567.89'], ['R3', '1e21']]) {
      await cell(row).click();
      await page.keyboard.type(typed);
      await page.keyboard.press('Enter');
      await cell(row).locator('.cell-reason', { hasText: '超出精度' }).waitFor();
    }
    // A save that bypasses the page is refused in the same words, and nothing is stored.
    const x = (code) => form.rows.find((m) => m.code === code).id;
    const y = form.cols[0].id;
    await assert.rejects(call('dataEdit_saveData', { tab_type_id: form.tabTypeId, period: form.period, rpt_code: 'U3', vid: '',
      mgt_level_code: '110101', replace: { NFLOAT: [[['1', x('R1'), y, '12345678901234567.89']]] } }), /超出精度/);
    assert.deepEqual(querySql(program.home, "select count(*) as n from RI_1 where RPT_CODE = 'U3'"), [{ n: 0 }]);
  });
});

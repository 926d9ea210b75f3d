// A value range set up in the indicator dictionary as a user does it (an extra column REF_ISET naming a
// code set, filled for one indicator), found where the form designer asks for it, and applied in data
// entry: a code the set lacks is refused in its cell, one it holds is taken.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { querySql, takeScreenshot, waitFor } from './support/harness.mjs';
import { arrangeForm, bridgeCaller, withSystemUser } from './support/dataEntryFixture.mjs';

const FOREVER = { BEGIN_DATE: '1000000000000', END_DATE: '4000000000000' };

test('a value range set up in the dictionary is found for the designer and refuses other values in data entry', async () => {
  await withSystemUser(async (program, page) => {
    const run = bridgeCaller(page);
    await arrangeForm(run, {
      cols: [{ code: 'QTY', name: '数量', type: 'NINT' }, { code: 'UNIT', name: '计量单位', type: 'CCHAR' }],
      rows: [{ code: 'R1', name: '一季' }],
    });
    // The code set the unit's values come from.
    await run('indicatorSet_createIndicatorSetBase', { ISET_CODE: 'UNITS', ISET_NAME: '计量单位代码', ...FOREVER, P_ISYS_CODE: 'SYS', spe_code: 'TJ' });
    for (const [i, [code, name]] of [['KG', '千克'], ['T', '吨']].entries())
      await run('indicator_createIndicator', { iset_code: 'UNITS', INDICATOR_ID: '', code, INDICATOR_NAME: name, seq_num: String(i + 1), LAYER: '1' });
    await run('indicatorSet_submitModify', { iset_code: 'UNITS', form_id: [] });

    // The dictionary: the extra column REF_ISET added to the column set, UNIT given the code set.
    await page.goto(`${program.origin}/WEBAPP/velmo/basemetadata/metadata.htm`);
    const dialog = (title) => page.locator('dialog[open]').filter({ hasText: title });
    await page.locator('.kit-tree').getByText('栏目（COLS）').click();
    await page.getByRole('button', { name: '添加附加列' }).click();
    let box = dialog('添加附加列');
    await box.getByLabel('列名', { exact: true }).fill('REF-ISET');
    await box.getByRole('button', { name: '确定' }).click();
    await box.getByText('列名须以字母开头，只能含字母、数字和下划线').waitFor();
    await box.getByLabel('列名', { exact: true }).fill('REF_ISET');
    await box.getByLabel('显示名称').fill('取值代码集');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await page.locator('.indicator-table th', { hasText: '取值代码集' }).waitFor();
    await page.locator('.indicator-table td', { hasText: '计量单位' }).click();
    await page.getByRole('button', { name: '修改指标', exact: true }).click();
    box = dialog('修改指标');
    await box.getByLabel('取值代码集').fill('UNITS');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: '提交修改' }).click();
    await dialog('TABRON').getByRole('button', { name: '确定' }).click();
    await waitFor(() => querySql(program.home, "select OTHERS from IN_INDICATOR where ISET_CODE='COLS' and CODE='UNIT'")[0].OTHERS.endsWith('"UNITS"'),
      { message: 'the value range submitted' });

    // What the designer asks for a bound cell names the code set.
    const scope = await page.evaluate(async () => {
      const response = await fetch('/.tabron/bridge', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ run: 'collectRptDesign', method: 'findValueScope', parameter: JSON.stringify({ iset_code: 'COLS', code: 'UNIT' }) }) });
      return JSON.parse(await response.text());
    });
    assert.equal(scope.ISET_CODE, 'UNITS');

    // Data entry: the unit cell takes only the set's codes, and a refused value keeps the save away.
    await page.goto(`${program.origin}/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html`);
    await page.getByRole('button', { name: '新建报表' }).click();
    box = page.locator('dialog[open]');
    await box.getByLabel('单位代码').fill('U1');
    await box.getByLabel('单位名称').fill('一厂');
    await box.getByLabel('单位代码').press('Enter');
    const cell = (col) => page.locator(`td[data-sid="1"][data-yc="R1"][data-xc="${col}"]`);
    await cell('UNIT').waitFor();
    for (const [col, typed, why] of [
      ['UNIT', '斤', '不在取值范围内：须为代码集“计量单位代码”的编码'], ['UNIT', 'KG', ''], ['QTY', '7', ''],
    ]) {
      await cell(col).click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type(typed);
      // A cell never wrong has no line for the reason.
      assert.equal(await cell(col).evaluate((td) => td.querySelector('.cell-reason')?.textContent ?? ''), why, `${typed} in ${col}`);
    }
    await cell('UNIT').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('斤');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-near-message', { hasText: '1 个单元格的值不正确' }).waitFor();
    await takeScreenshot(page, 'value-range-refused');
    assert.equal(querySql(program.home, 'select count(*) as n from RI_1')[0].n, 0);

    // A range the program cannot read is told when a report opens, never taken for no range.
    const other = await page.context().newPage();
    await other.route('**/.tabron/bridge', (route) => (JSON.parse(route.request().postData() || '{}').method === 'findValueScope'
      ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ state: '0', value: '读取指标的取值范围失败' }) })
      : route.continue()));
    await other.goto(`${program.origin}/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html`);
    await other.getByRole('button', { name: '新建报表' }).click();
    await other.locator('dialog[open]').getByLabel('单位代码').fill('U2');
    await other.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    await other.locator('.kit-message-bar', { hasText: '未能读取指标的取值范围：读取指标的取值范围失败' }).waitFor();
  });
});

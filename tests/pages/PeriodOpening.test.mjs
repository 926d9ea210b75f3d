// An earlier period opened on the period page as a user does it: a new period says it is closed, is
// opened without losing the current period, and lists and offers its time span; a later period opened
// as it is made leaves the current one current too, the only one the page calls current, and data entry
// opens at it; then a page calculation reading the unit's report of the earlier period names the report
// the unit lacks.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { querySql, takeScreenshot, waitFor } from './support/harness.mjs';
import { arrangeForm, bridgeCaller, withSystemUser } from './support/dataEntryFixture.mjs';

test('a closed period opened keeps the current one, and a calculation names the report it lacks', async () => {
  await withSystemUser(async (program, page) => {
    await arrangeForm(bridgeCaller(page), {
      cols: [{ code: 'QTY', name: '数量', type: 'NINT' }, { code: 'PREV', name: '上期数量', type: 'NINT' }],
      rows: [{ code: 'R1', name: '一季' }],
      calc: { code: 'C1', name: '上期数', text: '@B = F1(this-1)\r\n[1:#,PREV] := B[1:#,QTY]' },
    });
    const state = (code) => querySql(program.home, `select STATE from RE_PERIODS_STATE where PERIOD = '${code}'`)[0]?.STATE;
    const current = () => querySql(program.home, 'select CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID = 1')[0].CUR_PERIOD;

    await page.goto(`${program.origin}/WEBAPP/velmo/reportrule_new/reportperiod_index.htm`);
    await page.getByText('新建的报告期都是关闭的').first().waitFor();
    await page.locator('#tabTypes tbody tr', { hasText: '月度情况表' }).click();
    await page.locator('#periodTable tbody tr', { hasText: '202611' }).filter({ hasText: '2026-11-01' }).waitFor();

    // Created without opening: closed, and said so.
    await page.click('#newPeriod');
    let dialog = page.locator('dialog[open]');
    await dialog.locator('[name=code]').fill('202610');
    await dialog.locator('[name=start_time]').fill('2026-10-01');
    await dialog.locator('[name=end_time]').fill('2026-10-31');
    await dialog.getByLabel('建好后开放').uncheck();
    await dialog.getByRole('button', { name: '确定' }).click();
    await page.getByText('202610 期已建立，状态为“关闭”（不能录入）').first().waitFor();
    assert.equal(state('202610'), 3);

    // Opened: open for entry, the current period stays.
    await page.locator('#periodTable tbody tr', { hasText: '202610' }).click();
    await page.click('#open');
    await page.getByText('202610 期已开放，可以录入数据').first().waitFor();
    assert.equal(state('202610'), 1);
    assert.equal(current(), '202611');
    await takeScreenshot(page, 'period-opened');

    // Its span is listed and offered as it stands.
    await page.locator('#periodTable tbody tr', { hasText: '202610' }).filter({ hasText: '2026-10-31' }).click();
    await page.click('#editSpan');
    dialog = page.locator('dialog[open]');
    assert.equal(await dialog.locator('[name=start_time]').inputValue(), '2026-10-01');
    assert.equal(await dialog.locator('[name=end_time]').inputValue(), '2026-10-31');
    await dialog.getByRole('button', { name: '取消' }).click();

    // A later period made open: open as well, and the current period stays the one current.
    await page.click('#newPeriod');
    dialog = page.locator('dialog[open]');
    await dialog.locator('[name=code]').fill('202612');
    await dialog.getByRole('button', { name: '确定' }).click();
    await page.getByText('202612 期已建立并开放，可以录入数据').first().waitFor();
    assert.equal(state('202612'), 1);
    assert.equal(current(), '202611');
    await page.locator('#periodTable tbody tr', { hasText: '202612' }).filter({ hasText: '开放' }).waitFor();
    const states = Object.fromEntries((await page.locator('#periodTable tbody tr').allInnerTexts())
      .map((text) => text.split('\t').map((t) => t.trim())).map(([code, said]) => [code, said]));
    assert.deepEqual(states, { 202610: '开放', 202611: '当前（开放）', 202612: '开放' });
    assert.match(await page.locator('#tabTypes tbody tr', { hasText: '月度情况表' }).innerText(), /202611\s+当前（开放）/);
    await takeScreenshot(page, 'period-later-opened');

    // Data entry opens at the current period, the header's, not at the newest open one; the
    // calculation reads the unit's 202610 report, which it has not.
    await page.goto(`${program.origin}/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html`);
    await waitFor(async () => (await page.locator('#periodSelect').inputValue()) === '202611', { message: 'the current period chosen' });
    await page.getByRole('button', { name: '新建报表' }).click();
    dialog = page.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U1');
    await dialog.getByLabel('单位名称').fill('一厂');
    await dialog.getByLabel('单位代码').press('Enter');
    await page.getByText('计算公式 C1 读取的单位 U1 没有 202610 期的“月度情况表”报表，所读单元格按空值计算').first().waitFor();
  });
});

// Data entry in a real browser: a report of a published form entered from the keyboard, a wrong value
// refused in its cell, a block pasted from a spreadsheet, the in-page calculation filling its cells, the
// save with Ctrl+S, the in-page check's error clicked to its cell, and what the store holds afterwards.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { querySql, takeScreenshot, waitFor } from './support/harness.mjs';
import { arrangeForm, bridgeCaller, formLook, withSystemUser } from './support/dataEntryFixture.mjs';

const PAGE = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';

const FORM = {
  cols: [{ code: 'QTY', name: '数量', type: 'NINT' }, { code: 'AMT', name: '金额', type: 'NFLOAT' }, { code: 'TOT', name: '合计', type: 'NFLOAT' },
    { code: 'NOTE', name: '备注', type: 'CCHAR' }],
  rows: [{ code: 'R1', name: '一季' }, { code: 'R2', name: '二季' }, { code: 'R3', name: '三季' }],
  calc: { code: 'C1', name: '合计', text: '[1:#,TOT] := [1:#,QTY] + [1:#,AMT]' },
  check: { code: 'K1', name: '数量非负', formula: 'A[1:#,QTY]>=0', message: '数量不能为负' },
  floating: { codes: ['NOTE', 'QTY', 'AMT'], rows: 2 },
};

async function withEntryPage(body, changes = {}) {
  await withSystemUser(async (program, page) => {
    const form = await arrangeForm(bridgeCaller(page), { ...structuredClone(FORM), ...changes });
    await page.goto(program.origin + PAGE);
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });
    await body(program, page, form);
  });
}

// The cell of a row and column code, as the form page marks it.
function cell(page, form, row, col) {
  return page.locator(`td[data-sid="1"][data-yc="${row}"][data-xc="${col}"]`);
}

// The text a cell shows.
function shown(page, form, row, col) {
  return cell(page, form, row, col).locator('.cell-text').textContent();
}

// "row:column" codes of the cell that has the keyboard.
async function focusedCell(page) {
  return page.evaluate(() => {
    const td = document.activeElement && document.activeElement.closest('td');
    return td ? `${td.dataset.yc}:${td.dataset.xc}` : '';
  });
}

function storedCells(home, rptCode) {
  const rows = [];
  for (const type of ['NINT', 'NFLOAT', 'CCHAR'])
    for (const r of querySql(home, `select d.SID, d.XID, d.YID, d.VAL from DA_1_${type} d join RI_1 i on i.VID = d.VID ` +
      `where i.RPT_CODE = '${rptCode}' order by d.SID, d.XID, d.YID`))
      rows.push(`${type} ${r.SID}:${r.XID}:${r.YID}=${r.VAL}`);
  return rows.sort();
}

test('a report entered from the keyboard and by pasting, checked as typed, calculated, saved and checked', async () => {
  await withEntryPage(async (program, page, form) => {
    const id = (list, code) => list.find((m) => m.code === code).id;
    await page.getByRole('button', { name: '新建报表' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U1');
    await dialog.getByLabel('单位名称').fill('多福巷一厂');
    await dialog.getByLabel('单位代码').press('Enter');

    // The first cell takes the keys; Tab moves right, Enter down.
    await cell(page, form, 'R1', 'QTY').waitFor();
    assert.equal(await focusedCell(page), 'R1:QTY');
    await page.keyboard.type('12');
    await page.keyboard.press('Tab');
    await page.keyboard.type('3.5');
    // The calculation fills the total as the inputs change.
    await page.waitForFunction(() => document.querySelector('td.cell-computed .cell-text')?.textContent === '15.50');
    // A real shows its declared places (2 here), computed ones too.
    assert.equal(await shown(page, form, 'R1', 'TOT'), '15.50');
    await page.keyboard.press('Enter');
    assert.equal(await focusedCell(page), 'R2:AMT');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedCell(page), 'R2:QTY');

    // A refused value's reason moves nothing: every row and cell of the sheet keeps its box, and the
    // next cell's editor stands where that cell's text stood; the reason is seen within its own cell.
    const sheetBoxes = () => page.locator('.sheet').evaluate((sheet) => [...sheet.querySelectorAll('tr, td, th')]
      .map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round).join(','); }));
    const before = await sheetBoxes();
    const nextText = await cell(page, form, 'R2', 'AMT').locator('.cell-text').boundingBox();
    await page.keyboard.type('abc');
    await page.keyboard.press('Tab');
    assert.equal(await focusedCell(page), 'R2:AMT');
    const refused = cell(page, form, 'R2', 'QTY');
    const why = refused.locator('.cell-reason', { hasText: '必须是整数' });
    await why.waitFor({ state: 'visible' });
    assert.deepEqual(await sheetBoxes(), before);
    assert.deepEqual(await page.locator('.sheet .cell-input').boundingBox(), nextText);
    assert.match(await refused.getAttribute('class'), /cell-bad/);
    assert.equal(await refused.getAttribute('title'), 'abc：必须是整数');
    const [whyBox, cellBox] = [await why.boundingBox(), await refused.boundingBox()];
    assert.ok(whyBox.x >= cellBox.x && whyBox.y >= cellBox.y && whyBox.x + whyBox.width <= cellBox.x + cellBox.width + 0.5 &&
      whyBox.y + whyBox.height <= cellBox.y + cellBox.height + 0.5, JSON.stringify({ whyBox, cellBox }));
    await takeScreenshot(page, 'entry-refused');
    // Back in the refused cell, the editor takes its box and tells why.
    await page.keyboard.press('Shift+Tab');
    const editor = page.locator('.sheet .cell-input');
    assert.deepEqual([await editor.getAttribute('aria-invalid'), await editor.getAttribute('aria-description')], ['true', '必须是整数']);
    assert.deepEqual(await sheetBoxes(), before);

    // Each value is checked against its cell's type as it is typed; a wrong one is marked in its cell
    // with the reason.
    const reason = (row, col) => cell(page, form, row, col).evaluate((td) => td.querySelector('.cell-reason')?.textContent ?? '');
    for (const [col, typed, why] of [
      ['AMT', '1.2.3', '必须是数字'], ['AMT', '-1e3', ''], ['AMT', '1.239', '最多 2 位小数'], ['AMT', '2345.50', ''],
      ['QTY', '1.5', '必须是整数'],
      ['QTY', '12345678901234567890', '整数超出范围'], ['QTY', '1,234', ''], ['QTY', 'abc', '必须是整数'],
    ]) {
      await cell(page, form, 'R2', col).click();
      await page.keyboard.press('Control+A');
      await page.keyboard.type(typed);
      assert.equal(await reason('R2', col), why, `${typed} in ${col}`);
    }
    // A wrong value keeps the save away.
    await page.keyboard.press('Control+S');
    await page.locator('.kit-near-message', { hasText: '1 个单元格的值不正确' }).waitFor();
    await takeScreenshot(page, 'entry-1');
    assert.equal(querySql(program.home, 'select count(*) as n from RI_1')[0].n, 0);

    // A block copied from a spreadsheet fills rightwards and downwards from the chosen cell.
    await cell(page, form, 'R2', 'QTY').click();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.origin });
    await page.evaluate(() => navigator.clipboard.writeText('-3\t4.25\r\n7\t1\r\n'));
    await page.keyboard.press('Control+V');
    await page.waitForFunction(() => !document.querySelector('td.cell-bad'));
    assert.equal(await shown(page, form, 'R3', 'AMT'), '1');
    assert.equal(await shown(page, form, 'R3', 'TOT'), '8.00');

    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const x = (code) => id(form.rows, code);
    const y = (code) => id(form.cols, code);
    assert.deepEqual(storedCells(program.home, 'U1'), [
      'CCHAR 0:0:1=U1', 'CCHAR 0:0:10=多福巷一厂', 'CCHAR 0:0:3=202611', 'CCHAR 0:0:4=11',
      `NFLOAT 1:${x('R1')}:${y('AMT')}=3.5`, `NFLOAT 1:${x('R1')}:${y('TOT')}=15.5`,
      `NFLOAT 1:${x('R2')}:${y('AMT')}=4.25`, `NFLOAT 1:${x('R2')}:${y('TOT')}=1.25`,
      `NFLOAT 1:${x('R3')}:${y('AMT')}=1`, `NFLOAT 1:${x('R3')}:${y('TOT')}=8`,
      `NINT 1:${x('R1')}:${y('QTY')}=12`, `NINT 1:${x('R2')}:${y('QTY')}=-3`, `NINT 1:${x('R3')}:${y('QTY')}=7`,
    ].sort());

    // The check ran with the save: its error is listed beside the form and leads to its cell.
    const error = page.locator('#checkErrors button', { hasText: '数量不能为负' });
    await error.waitFor();
    await cell(page, form, 'R1', 'QTY').click();
    await error.click();
    assert.equal(await focusedCell(page), 'R2:QTY');
    await takeScreenshot(page, 'entry-2');

    // Corrected, saved with a removed cell, and read back from the store when opened from the list.
    await page.keyboard.type('3');
    await cell(page, form, 'R3', 'AMT').click();
    await page.keyboard.press('Delete');
    await page.getByRole('button', { name: '审核', exact: true }).click();
    await page.locator('#checkErrors', { hasText: '审核通过' }).waitFor();
    // Leaving with unsaved changes asks first; staying keeps them.
    await page.getByRole('button', { name: '← 返回列表' }).click();
    await page.locator('dialog[open]', { hasText: '未保存的修改' }).getByRole('button', { name: '取消' }).click();
    assert.equal(await shown(page, form, 'R2', 'QTY'), '3');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    await page.getByRole('button', { name: '← 返回列表' }).click();
    const listed = page.locator('#reportList tbody tr', { hasText: 'U1' });
    await listed.waitFor();
    assert.match(await listed.innerText(), /多福巷一厂/);
    await listed.click();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#editView') && !document.querySelector('#editView').hidden);
    assert.equal(await shown(page, form, 'R2', 'QTY'), '3');
    assert.equal(await shown(page, form, 'R3', 'AMT'), '');
    assert.equal(await shown(page, form, 'R3', 'TOT'), '7.00');
    const stored = storedCells(program.home, 'U1');
    assert.ok(stored.includes(`NINT 1:${x('R2')}:${y('QTY')}=3`), stored.join('\n'));
    assert.ok(!stored.some((c) => c.startsWith(`NFLOAT 1:${x('R3')}:${y('AMT')}=`)), stored.join('\n'));

    // A value typed wrong and then back as stored: nothing to save, and the list of errors says what
    // the form now shows.
    await cell(page, form, 'R2', 'QTY').click();
    await page.keyboard.type('-8');
    await page.getByRole('button', { name: '审核', exact: true }).click();
    await page.locator('#checkErrors button', { hasText: '数量不能为负' }).waitFor();
    await cell(page, form, 'R2', 'QTY').click();
    await page.keyboard.type('3');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '没有需要保存的修改' }).waitFor();
    await page.locator('#checkErrors', { hasText: '审核通过' }).waitFor();

    // The header items: the unit's code and level changed, the report opened under its new code.
    await page.getByRole('button', { name: '修改代码和级别' }).click();
    const recode = page.locator('dialog[open]');
    await recode.getByLabel('新单位代码').fill('U9');
    await recode.getByLabel('新管理级别').fill('110101');
    await recode.getByLabel('新管理级别').press('Enter');
    await page.locator('#reportTitle', { hasText: 'U9' }).waitFor();
    assert.deepEqual(querySql(program.home, 'select RPT_CODE, MGT_LEVEL from RI_1'), [{ RPT_CODE: 'U9', MGT_LEVEL: '110101' }]);
    assert.equal(await shown(page, form, 'R2', 'QTY'), '3');

    // A floating sub-table grows by Enter in its last row.
    const floating = (row, col) => page.locator(`td[data-sid="2"][data-y="${row}"][data-xc="${col}"]`);
    await floating(2, 'NOTE').click();
    await page.keyboard.type('苹果');
    await page.keyboard.press('Enter');
    await floating(3, 'NOTE').waitFor();
    await page.keyboard.type('梨');
    await page.keyboard.press('Tab');
    await page.keyboard.type('4');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const note = y('NOTE');
    const rowsOf2 = storedCells(program.home, 'U9').filter((c) => / 2:/.test(c));
    assert.deepEqual(rowsOf2, [`CCHAR 2:2:${note}=苹果`, `CCHAR 2:3:${note}=梨`, `NINT 2:3:${y('QTY')}=4`]);
  });
});

test("a check's error opens its own formula's cell, in the page and from the program; a pasted block grows a floating sub-table", async () => {
  await withEntryPage(async (program, page, form) => {
    const y = (code) => form.cols.find((m) => m.code === code).id;
    const x = (code) => form.rows.find((m) => m.code === code).id;
    // "sub-table:row:column code" of the cell that has the keyboard.
    const focused = () => page.evaluate(() => {
      const td = document.activeElement && document.activeElement.closest('td');
      return td ? `${td.dataset.sid}:${td.dataset.yc || td.dataset.y}:${td.dataset.xc}` : '';
    });
    await page.getByRole('button', { name: '新建报表' }).click();
    await page.locator('dialog[open]').getByLabel('单位代码').fill('U5');
    await page.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    await cell(page, form, 'R1', 'QTY').waitFor();

    // Four lines pasted into the floating sub-table of two rows: it grows to take them all.
    const floating = (row, col) => page.locator(`td[data-sid="2"][data-y="${row}"][data-xc="${col}"]`);
    await floating(1, 'NOTE').click();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.origin });
    await page.evaluate(() => navigator.clipboard.writeText('甲\t1\t2.5\r\n乙\t-2\t3\r\n丙\t3\t\r\n丁\t4\t1.25\r\n'));
    await page.keyboard.press('Control+V');
    await floating(4, 'AMT').waitFor();
    assert.equal(await focused(), '2:1:NOTE');
    assert.equal(await floating(4, 'NOTE').locator('.cell-text').textContent(), '丁');

    // The first row: a quantity that passes the first formula, an amount the second refuses.
    await cell(page, form, 'R1', 'QTY').click();
    await page.keyboard.type('5');
    await page.keyboard.press('Tab');
    await page.keyboard.type('150');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const note = y('NOTE');
    const qty = y('QTY');
    const amt = y('AMT');
    assert.deepEqual(storedCells(program.home, 'U5').filter((c) => / 2:/.test(c)), [
      `CCHAR 2:1:${note}=甲`, `CCHAR 2:2:${note}=乙`, `CCHAR 2:3:${note}=丙`, `CCHAR 2:4:${note}=丁`,
      `NFLOAT 2:1:${amt}=2.5`, `NFLOAT 2:2:${amt}=3`, `NFLOAT 2:4:${amt}=1.25`,
      `NINT 2:1:${qty}=1`, `NINT 2:2:${qty}=-2`, `NINT 2:3:${qty}=3`, `NINT 2:4:${qty}=4`,
    ].sort());

    // Each error opens the cell of the formula that failed: the amount, not the quantity the check's
    // first formula read in that row; the floating row's quantity, row by row.
    const opens = async (list, message) => {
      await cell(page, form, 'R3', 'NOTE').click();
      await page.locator(`${list} button`, { hasText: message }).click();
      return focused();
    };
    await page.locator('#checkErrors button', { hasText: '金额过大' }).waitFor();
    assert.equal(await page.locator('#checkErrors button').count(), 2);
    assert.equal(await opens('#checkErrors', '金额过大'), '1:R1:AMT');
    assert.equal(await opens('#checkErrors', '浮动行数量不能为负'), '2:2:QTY');
    await takeScreenshot(page, 'entry-own-cell');

    // The program's checks store the same errors; each opens the same cell.
    await page.getByRole('button', { name: '程序审核' }).click();
    await page.locator('#storedErrors button', { hasText: '浮动行数量不能为负' }).waitFor();
    assert.match(await page.locator('#storedErrors button', { hasText: '浮动行数量不能为负' }).innerText(), /行「第 2 行」 列「数量」/);
    assert.equal(await opens('#storedErrors', '金额过大'), '1:R1:AMT');
    assert.equal(await opens('#storedErrors', '浮动行数量不能为负'), '2:2:QTY');
    const stored = querySql(program.home, 'select ERR_NUM, ROW_COL_CODE, ROW_COL_ISET from CK_VID_K1_CONTENT order by ERR_NUM');
    assert.deepEqual(stored.map((r) => `${r.ERR_NUM}:${r.ROW_COL_CODE}:${r.ROW_COL_ISET ?? ''}`), [`2:${x('R1')}:ROWS`, '3:2:']);
  }, { check: { code: 'K1', name: '数量和金额', formulas: [
    ['A[1:#,QTY]>=0', '数量不能为负'], ['A[1:#,AMT]<100', '金额过大'], ['A[2:#,QTY]>=0', '浮动行数量不能为负']] } });
});

test("the same unit's report in another form is opened from the report, a new one starting with the unit's name", async () => {
  await withEntryPage(async (program, page, form) => {
    // A second form F2 (report type T2) of the same rule, with its own period.
    const run = bridgeCaller(page);
    const qty = form.cols.find((c) => c.code === 'QTY');
    await run('reportRule_createReportForm', {
      RPT_PERIOD: 'YB', TAB_TYPE_CODE: 'T2', FORM_CODE: 'F2', FORM_NAME: '补充情况表', form_num: '表2', ORGAN_INFO: '统计局',
      rule_id: '1', begin_date: '201001', end_date: '209912', ref_form_id: '0', prev_form_id: '1' });
    await run('reportRule_setFormDesign', { form_id: '2' });
    const des = { sub: { 1: ['2', 'COLS', 'ROWS'] }, Norm: { COLS: { QTY: [0, Number(qty.id), 0, 0, 'NINT'] }, ROWS: { R1: [0, 1, 0, 0, ''] } } };
    const escaped = (value) => JSON.stringify(JSON.stringify(value)).slice(1, -1);
    await run('reportdesign_modifyReportTableByID', {
      form_id: '2', form_code: 'F2', TAB_TYPE_CODE: 'T2', FORM_NAME: '补充情况表', ORGAN_INFO: '统计局', STRU_DESC: escaped(des),
      FORM_LOOK: formLook('补充情况表', [form.rows[0]], [qty]), STRU_DESC_BASIC: escaped({ sub: des.sub }) });
    await run('reportDesign_replaceReportTableByID', { FORM_ID: '2' });
    await run('reportPeriod_create', { TAB_TYPE_ID: '2', periods: { code: form.period, name: '十一月', shortening: '11', start_time: '2026-11-01', end_time: '2026-11-30' } });
    await run('reportPeriod_active', { TAB_TYPE_ID: '2', periods: { code: form.period } });
    await page.reload();
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });

    await page.getByRole('button', { name: '新建报表' }).click();
    await page.locator('dialog[open]').getByLabel('单位代码').fill('U7');
    await page.locator('dialog[open]').getByLabel('单位名称').fill('七厂');
    await page.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    await cell(page, form, 'R1', 'QTY').click();
    await page.keyboard.type('4');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();

    // The unit's report in F2 is new: it starts with the unit's name, saved with its first value.
    await page.getByLabel('同一单位的其他表式').selectOption({ label: '补充情况表' });
    await page.locator('#reportTitle', { hasText: '补充情况表' }).waitFor();
    assert.equal(await page.getByLabel('单位名称').inputValue(), '七厂');
    await cell(page, form, 'R1', 'QTY').click();
    await page.keyboard.type('9');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const [part] = querySql(program.home, "select CODE from RE_RPT_DIV where TAB_TYPE_ID = 2");
    assert.deepEqual(querySql(program.home, `select d.YID, d.VAL from DA_${part.CODE}_CCHAR d join RI_${part.CODE} i on i.VID = d.VID
      where i.RPT_CODE = 'U7' and d.SID = 0 and d.YID = 10`), [{ YID: 10, VAL: '七厂' }]);

    // Back in F1 the stored report opens as it was, its name from the store.
    await page.getByLabel('同一单位的其他表式').selectOption({ label: '月度情况表' });
    await page.locator('#reportTitle', { hasText: '月度情况表' }).waitFor();
    assert.equal(await page.getByLabel('单位名称').inputValue(), '七厂');
    assert.equal(await shown(page, form, 'R1', 'QTY'), '4');
  });
});

test('a cell\'s values in the other reports offered as choices, and the reports holding a text opened', async () => {
  await withEntryPage(async (program, page, form) => {
    const id = (list, code) => list.find((m) => m.code === code).id;
    const x = id(form.rows, 'R1');
    const call = bridgeCaller(page);
    for (const [code, quantity, note, amount] of [['U1', '5', '甲', '2345.5'], ['U2', '7', '乙', '3']])
      await call('dataEdit_saveData', {
        tab_type_id: form.tabTypeId, period: form.period, rpt_code: code, vid: '', mgt_level_code: '11',
        replace: { CCHAR: [[['0', '0', '10', `单位${code}`], ['1', x, id(form.cols, 'NOTE'), note]]], NINT: [[['1', x, id(form.cols, 'QTY'), quantity]]],
          NFLOAT: [[['1', x, id(form.cols, 'AMT'), amount]]] } });
    await page.getByRole('button', { name: '新建报表' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U3');
    await dialog.getByLabel('单位名称').fill('三厂');
    await dialog.getByLabel('单位代码').press('Enter');

    // The quantity's values in the period's reports, one chosen into the cell.
    await cell(page, form, 'R1', 'QTY').click();
    await page.getByRole('button', { name: '本格各报表的值' }).click();
    const choices = page.locator('#cellValueChoices button');
    await choices.first().waitFor();
    assert.deepEqual(await choices.allTextContents(), ['5', '7']);
    await choices.filter({ hasText: '7' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await shown(page, form, 'R1', 'QTY'), '7');
    // A real's values at its declared places, as its cells show them.
    await cell(page, form, 'R1', 'AMT').click();
    await page.getByRole('button', { name: '本格各报表的值' }).click();
    await choices.first().waitFor();
    assert.deepEqual(await choices.allTextContents(), ['3.00', '2345.50']);
    await takeScreenshot(page, 'entry-real-values');
    await choices.filter({ hasText: '2345.50' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await shown(page, form, 'R1', 'AMT'), '2345.50');

    // The reports whose note holds the text typed here, one opened (the unsaved report asks first).
    await cell(page, form, 'R1', 'NOTE').click();
    await page.keyboard.type('甲');
    await page.getByRole('button', { name: '本格各报表的值' }).click();
    const reports = page.locator('#sameValueReports button');
    await reports.first().waitFor();
    await takeScreenshot(page, 'entry-cell-values');
    assert.deepEqual(await reports.allTextContents(), ['U1']);
    await reports.first().click();
    await page.locator('dialog[open]', { hasText: '未保存的修改' }).getByRole('button', { name: '放弃修改并离开' }).click();
    await page.locator('#reportTitle', { hasText: 'U1' }).waitFor();
    assert.equal(await shown(page, form, 'R1', 'QTY'), '5');
  });
});

test('the report list: paged after the last row, narrowed by the unit tree and the code, a report deleted', async () => {
  await withEntryPage(async (program, page, form) => {
    // Reports saved as a unit would save them: 52 under 110101 and two at the city's own level.
    const call = bridgeCaller(page);
    const save = (code, level) => call('dataEdit_saveData', {
      tab_type_id: form.tabTypeId, period: form.period, rpt_code: code, vid: '', mgt_level_code: level,
      replace: { CCHAR: [[['0', '0', '10', `单位${code}`]]], NINT: [[['1', '1', '1', '5']]] } });
    for (let i = 1; i <= 52; i++) await save(`U${String(i).padStart(3, '0')}`, '110101');
    await save('A1', '11');
    await save('A2', '11');
    await page.getByRole('button', { name: '查询' }).click();
    const total = page.locator('#listTotal');
    await page.locator('#listTotal', { hasText: '共 54 张报表' }).waitFor();
    await page.locator('#reportList tbody tr[data-index="49"]').waitFor();
    const codes = () => page.locator('#reportList tbody tr[data-index] td:first-child').allInnerTexts();
    assert.equal((await codes()).length, 50);
    assert.deepEqual((await codes()).slice(0, 3), ['A1', 'A2', 'U001']);
    await page.getByRole('button', { name: '下一页' }).click();
    await page.locator('#reportList tbody tr[data-index="0"]', { hasText: 'U049' }).waitFor();
    assert.deepEqual(await codes(), ['U049', 'U050', 'U051', 'U052']);
    assert.match(await page.locator('#reportList tbody tr[data-index="0"]').innerText(), /单位U049/);

    // The unit tree, by keyboard: 1101 opened, 110101 chosen.
    await page.locator('#unitTree').getByText('1101 市辖区', { exact: true }).click();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.locator('#scopeText', { hasText: '110101' }).waitFor();
    await page.locator('#listTotal', { hasText: '共 52 张报表' }).waitFor();
    await takeScreenshot(page, 'entry-3');
    await page.locator('#codeSearch').fill('U05');
    await page.locator('#codeSearch').press('Enter');
    await page.locator('#listTotal', { hasText: '共 3 张报表' }).waitFor();

    // Delete asks first; the report and its cells leave the store.
    await page.locator('#reportList tbody tr', { hasText: 'U050' }).click();
    await page.keyboard.press('Delete');
    await page.locator('dialog[open]').getByRole('button', { name: /删除|确定/ }).click();
    await page.locator('#listTotal', { hasText: '共 2 张报表' }).waitFor();
    assert.deepEqual(querySql(program.home, "select RPT_CODE from RI_1 where RPT_CODE like 'U05%' order by RPT_CODE").map((r) => r.RPT_CODE), ['U051', 'U052']);
    assert.equal(await total.innerText(), '共 2 张报表');

    // A form page without marked cells: the report is drawn from the form's structure, the floating
    // sub-table with spare rows.
    await page.locator('#reportList tbody tr', { hasText: 'U051' }).dblclick();
    const drawn = page.locator('table.sheet-grid td[data-sid="1"][data-xid="1"][data-yid="1"] .cell-text');
    await drawn.waitFor({ state: 'attached' });
    assert.equal(await drawn.textContent(), '5');
    assert.equal(await page.locator('table.sheet-grid td.cell').count(), form.rows.length * form.cols.length + 3 * form.cols.length);
  }, { plain: true });
});

// Opens the report of a code from the list, as a user does.
async function openFromList(page, code) {
  const listed = page.locator('#reportList tbody tr', { hasText: code });
  await listed.waitFor();
  await listed.dblclick();
  await page.locator('#reportTitle', { hasText: code }).waitFor();
}

test('spreadsheet keys: typing replaces, arrows move between cells, F2 and a double click edit inside, Enter never adds a fixed row', async () => {
  await withEntryPage(async (program, page, form) => {
    const x = (code) => form.rows.find((m) => m.code === code).id;
    const y = (code) => form.cols.find((m) => m.code === code).id;
    await page.getByRole('button', { name: '新建报表' }).click();
    await page.locator('dialog[open]').getByLabel('单位代码').fill('K1');
    await page.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    await cell(page, form, 'R1', 'QTY').waitFor();
    // A form without checks is nothing to warn about.
    await page.locator('#reportTitle', { hasText: 'K1' }).waitFor();
    assert.doesNotMatch(await page.locator('.kit-message-bar').textContent(), /表式脚本|审核公式/);

    // At the form's edge an arrow keeps the cell, and the next typing replaces its value.
    await page.keyboard.type('5');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.type('6');
    assert.equal(await shown(page, form, 'R1', 'QTY'), '6');

    // Fixed sub-table: "12.3", two lefts (over the computed total), "3456.78" in the cell reached.
    await cell(page, form, 'R2', 'NOTE').click();
    await page.keyboard.type('12.3');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedCell(page), 'R2:AMT');
    await page.keyboard.type('3456.78');
    // The same on the floating sub-table, from its last column.
    const floating = (row, col) => page.locator(`td[data-sid="2"][data-y="${row}"][data-xc="${col}"]`);
    await floating(1, 'AMT').click();
    await page.keyboard.type('12.3');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('3456.78');

    // F2 edits inside the value: the arrows move the caret; Enter leaves downwards.
    await cell(page, form, 'R2', 'NOTE').click();
    await page.keyboard.press('F2');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('9');
    await page.keyboard.press('Enter');
    assert.equal(await focusedCell(page), 'R3:NOTE');
    // Escape brings back what the cell held when it was chosen.
    await page.keyboard.type('作废');
    await page.keyboard.press('Escape');
    assert.equal(await shown(page, form, 'R3', 'NOTE'), '');
    // A double click edits inside as well: the caret at the end, the arrow inside the value.
    await cell(page, form, 'R1', 'AMT').dblclick();
    await page.keyboard.type('2100');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    assert.equal(await focusedCell(page), 'R2:AMT');
    await cell(page, form, 'R3', 'AMT').click();
    await page.keyboard.type('10.5');

    // A one-row sub-table does not grow: Enter goes on to the table below it.
    const single = page.locator('td[data-sid="3"][data-y="1"][data-xc="QTY"]');
    await single.click();
    await page.keyboard.type('3300');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('td[data-sid="3"]').count(), 2);
    await page.keyboard.type('777');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();

    const stored = storedCells(program.home, 'K1').filter((c) => !/ 0:0:/.test(c) && !c.includes(`:${y('TOT')}=`));
    assert.deepEqual(stored, [
      `CCHAR 1:${x('R2')}:${y('NOTE')}=12.93`, `CCHAR 2:1:${y('NOTE')}=3456.78`,
      `NFLOAT 1:${x('R1')}:${y('AMT')}=2100`, `NFLOAT 1:${x('R2')}:${y('AMT')}=3456.78`, `NFLOAT 1:${x('R3')}:${y('AMT')}=10.5`,
      `NFLOAT 2:1:${y('AMT')}=12.3`, `NINT 1:${x('R1')}:${y('QTY')}=6`, `NINT 2:1:${y('QTY')}=777`, `NINT 3:1:${y('QTY')}=3300`,
    ].sort());

    // Read back, reals show at their declared places.
    await page.getByRole('button', { name: '← 返回列表' }).click();
    await openFromList(page, 'K1');
    assert.equal(await shown(page, form, 'R1', 'AMT'), '2100.00');
    assert.equal(await shown(page, form, 'R3', 'AMT'), '10.50');

    // Once reported, the report opens read-only and says why; typing changes nothing.
    await bridgeCaller(page)('reportState_reportOneVRpt', { Tab_type_id: form.tabTypeId, period: form.period, form_id: form.formId, rpt_code: 'K1' });
    await page.getByRole('button', { name: '← 返回列表' }).click();
    await openFromList(page, 'K1');
    await page.locator('#lockNote', { hasText: '上报' }).waitFor();
    await cell(page, form, 'R1', 'AMT').click();
    await page.keyboard.type('5');
    await page.keyboard.press('Delete');
    await page.locator('.kit-message-bar', { hasText: '不能修改' }).waitFor();
    assert.equal(await shown(page, form, 'R1', 'AMT'), '2100.00');
    assert.ok(await page.locator('#saveButton').isDisabled());

    // In the main window, leaving unsaved work for another menu item asks in the page's own dialog,
    // never in the browser's prompt.
    let browserPrompt = '';
    page.on('dialog', (d) => { browserPrompt = d.message() || d.type(); d.dismiss(); });
    await page.goto(program.origin + '/WEBAPP/velmo/main.htm');
    await page.locator('#menu a').first().waitFor({ state: 'attached' });
    const openItem = async (href) => {
      const entry = page.locator(`#menu a[href*="${href}" i]`);
      await entry.evaluate((a) => a.closest('ul[role=menu]').previousElementSibling.click());
      await entry.click();
    };
    await page.frame({ name: 'mainframe' }).goto(program.origin + PAGE);
    const frame = page.frameLocator('#mainframe');
    await frame.getByRole('button', { name: '新建报表' }).click();
    await frame.locator('dialog[open]').getByLabel('单位代码').fill('K2');
    await frame.locator('dialog[open]').getByLabel('单位代码').press('Enter');
    await frame.locator('#reportTitle', { hasText: 'K2' }).waitFor();
    await page.keyboard.type('8');
    await openItem('mgtLevel/index.html');
    const ask = frame.locator('dialog[open]', { hasText: '未保存的修改' });
    await ask.getByRole('button', { name: '取消' }).click();
    assert.match(page.frame({ name: 'mainframe' }).url(), /reportEdit\.html/);
    assert.equal(await frame.locator('td.cell-current .cell-input').inputValue(), '8');
    await openItem('mgtLevel/index.html');
    await ask.getByRole('button', { name: '放弃修改并离开' }).click();
    await waitFor(() => /mgtLevel\/index\.html$/i.test(page.frame({ name: 'mainframe' })?.url() || ''), { message: 'the page left' });
    assert.equal(browserPrompt, '');
  }, { single: { codes: ['AMT', 'QTY'] }, check: null });
});

test("the program's work from the page: a calculation reading another period's report, the stored check errors leading to their cells", async () => {
  await withEntryPage(async (program, page, form) => {
    const x = (code) => form.rows.find((m) => m.code === code).id;
    const y = (code) => form.cols.find((m) => m.code === code).id;
    const call = bridgeCaller(page);
    // Last month's report of the unit, and this month's with a negative quantity.
    await call('reportPeriod_create', { TAB_TYPE_ID: form.tabTypeId, periods: { code: '202610', name: '十月', shortening: '10', start_time: '2026-10-01', end_time: '2026-10-31' } });
    const save = (period, cells) => call('dataEdit_saveData', {
      tab_type_id: form.tabTypeId, period, rpt_code: 'P1', vid: '', mgt_level_code: '110101',
      replace: { NINT: [cells.filter((c) => c[2] === y('QTY'))], NFLOAT: [cells.filter((c) => c[2] === y('AMT'))] } });
    await save('202610', [['1', x('R1'), y('QTY'), '40'], ['1', x('R2'), y('QTY'), '50']]);
    await save(form.period, [['1', x('R1'), y('AMT'), '1.5'], ['1', x('R2'), y('QTY'), '-3']]);

    await page.getByRole('button', { name: '查询' }).click();
    await openFromList(page, 'P1');
    // The total reads last month's quantity through the program.
    await page.waitForFunction(() => document.querySelector('td.cell-computed .cell-text')?.textContent === '41.50');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const total = (row) => `NFLOAT 1:${x(row)}:${y('TOT')}=`;
    const stored = storedCells(program.home, 'P1').filter((c) => c.includes(`:${y('TOT')}=`));
    assert.ok(stored.includes(`${total('R1')}41.5`), stored.join('\n'));

    // The program's checks run over the saved report; their stored errors are listed and lead to
    // their cells.
    await page.getByRole('button', { name: '程序审核' }).click();
    const error = page.locator('#storedErrors button', { hasText: '数量不能为负' });
    await error.waitFor();
    assert.equal(await error.count(), 1);
    // Its place told by the row's and column's names, its data labelled, no bare numbers.
    const said = await error.innerText();
    assert.match(said, /行「二季」 列「数量」/);
    assert.doesNotMatch(said, /（-?\d+(,-?\d+)*）/);
    await cell(page, form, 'R1', 'AMT').click();
    await error.click();
    assert.equal(await focusedCell(page), 'R2:QTY');

    // Totals over the whole subtree, and over one layer (1101's, where no unit reports).
    // Floating rows add up by the text that names them, not by their place: 棉纱 is P1's second row
    // and P2's first.
    const floatingRows = (rows) => ({
      CCHAR: [rows.map(([row, name]) => ['2', String(row), y('NOTE'), name])],
      NINT: [rows.map(([row, , qty]) => ['2', String(row), y('QTY'), qty])] });
    await call('dataEdit_saveData', { tab_type_id: form.tabTypeId, period: form.period, rpt_code: 'P1', vid: '', mgt_level_code: '110101',
      replace: floatingRows([[1, '齿轮', '100'], [2, '棉纱', '50']]) });
    await call('dataEdit_saveData', { tab_type_id: form.tabTypeId, period: form.period, rpt_code: 'P2', vid: '', mgt_level_code: '110101',
      replace: { ...floatingRows([[1, '棉纱', '30']]), NINT: [[['1', x('R2'), y('QTY'), '10'], ['2', '1', y('QTY'), '30']]] } });
    const floatingCell = (row, col) => page.locator(`td[data-sid="2"][data-y="${row}"][data-xc="${col}"] .cell-text`);
    for (const [layer, sum] of [[/及全部下级/, '7'], [/第 2 层/, '']]) {
      await page.getByRole('button', { name: '← 返回列表' }).click();
      await page.getByRole('button', { name: '合计' }).click();
      const dialog = page.locator('dialog[open]');
      const option = await dialog.locator('option').filter({ hasText: layer }).getAttribute('value');
      await dialog.getByLabel('合计范围').selectOption(option);
      await dialog.getByRole('button', { name: '确定' }).click();
      await page.locator('#reportTitle', { hasText: '合计' }).waitFor();
      assert.equal(await shown(page, form, 'R2', 'QTY'), sum, String(layer));
      // A real's total at its declared places.
      assert.equal(await shown(page, form, 'R1', 'AMT'), sum ? '1.50' : '', String(layer));
      assert.match(await page.locator('#lockNote').textContent(), /只读/);
      if (sum) {
        assert.deepEqual([await floatingCell(1, 'NOTE').textContent(), await floatingCell(1, 'QTY').textContent(),
          await floatingCell(2, 'NOTE').textContent(), await floatingCell(2, 'QTY').textContent()], ['棉纱', '80', '齿轮', '100']);
        assert.match(await page.locator('#lockNote').textContent(), /浮动行按其首个文字栏的内容相加/);
        await takeScreenshot(page, 'entry-totals');
      }
    }
  }, { calc: { code: 'C1', name: '合计', text: `@B = F1(202610)\n[1:#,TOT] := B[1:#,QTY] + [1:#,AMT]` } });
});

test('a value still in its cell when Ctrl+S is pressed is saved, and one click on 程序审核 checks it', async () => {
  await withEntryPage(async (program, page, form) => {
    const x = (code) => form.rows.find((m) => m.code === code).id;
    const y = (code) => form.cols.find((m) => m.code === code).id;
    const call = bridgeCaller(page);
    // A report the program checked before: its quantity of -1 stored as an error.
    await call('dataEdit_saveData', { tab_type_id: form.tabTypeId, period: form.period, rpt_code: 'P3', vid: '', mgt_level_code: '110101',
      replace: { NINT: [[['1', x('R2'), y('QTY'), '-1']]] } });
    await call('check_exeTblCheck', { form_code: 'F1', tab_type_id: form.tabTypeId, rpt_code: 'P3', period: form.period });
    await page.getByRole('button', { name: '查询' }).click();
    await openFromList(page, 'P3');
    await page.locator('#storedErrors button', { hasText: '数据：-1' }).waitFor();

    // A new value typed, saved with Ctrl+S while it is still being edited: the record of the earlier
    // run no longer stands beside it.
    await cell(page, form, 'R2', 'QTY').click();
    await page.keyboard.press('F2');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('-3');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    assert.equal(await page.locator('#storedErrors button', { hasText: '数据：-1' }).count(), 0);
    // One click runs the program's checks over the value saved.
    await page.getByRole('button', { name: '程序审核' }).click();
    await page.locator('.kit-message-bar', { hasText: '程序审核完成' }).waitFor();
    await page.locator('#storedErrors button', { hasText: '数据：-3' }).waitFor();
    assert.equal(await page.locator('#storedErrors button', { hasText: '数据：-1' }).count(), 0);
  });
});

// The form designer in a real browser: a form drawn by clicking and typing (header rows and columns,
// merged header cells, two sub-tables with indicators and data types picked), saved, reopened as it
// was, and published; then judged by the design copy, the published form and its two page files.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { arrange, arrangeUndesignedForm } from './fixtures/undesignedForm.mjs';
import { startProgram, openBrowser, loginAs, querySql, kWaitMs, takeScreenshot } from './support/harness.mjs';

// A rule with form F1 (never designed), a column set whose indicators carry their data types and a
// row set.
function setupForm(home) {
  arrangeUndesignedForm(home, [['COLS', '栏目'], ['ROWS', '项目']],
    [['COLS', 1, 'NAME', '名称', 'CCHAR'], ['COLS', 2, 'QTY', '数量', 'NINT'], ['COLS', 3, 'AMT', '金额', 'NINT'],
      ['ROWS', 1, 'R1', '一季', ''], ['ROWS', 2, 'R2', '二季', '']]);
}

// What the grid shows, cell by cell: position, spans, kind and text.
async function gridShown(page) {
  return page.$$eval('table.fd-grid td[data-r]', (cells) =>
    cells.map((td) => [td.dataset.r, td.dataset.c, td.rowSpan, td.colSpan, td.classList.contains('fd-head'),
      td.classList.contains('fd-data'), td.textContent].join('|')));
}

test('a form designed by keyboard and mouse is saved, reopened as saved and published for data entry', async () => {
  const program = await startProgram({ setup: setupForm });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    // A script error of the page fails the test, with its message.
    const scriptErrors = [];
    page.on('pageerror', (error) => scriptErrors.push(error.message));
    await loginAs(page, program, 'system', 'system');
    const [{ FORM_ID: formId }] = querySql(program.home, "select FORM_ID from RE_FORM where FORM_CODE='F1'");
    await page.goto(`${program.origin}/WEBAPP/velmo/reportdesign/design.htm?form_id=${formId}`);
    const grid = page.locator('.fd-gridwrap');
    const cell = (r, c) => page.locator(`table.fd-grid td[data-r="${r}"][data-c="${c}"]`);
    const button = (name) => page.locator(`button[name=${name}]`);
    await cell(0, 0).waitFor({ timeout: 20000 }).catch(() => assert.fail(scriptErrors.join('\n') || 'no grid'));
    assert.equal(await page.locator('input[name=FORM_NAME]').inputValue(), '月度情况表');

    // Three columns are enough: D to F go (selected with Shift and the arrows, the delete confirmed).
    await cell(0, 3).click();
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    await button('deleteCols').click();
    await page.getByRole('button', { name: '确定' }).click();
    await cell(0, 3).waitFor({ state: 'detached' });

    // Texts typed into cells: Enter opens the editor, Enter closes it and moves down; Tab moves right.
    const typeAt = async (r, c, text) => {
      await cell(r, c).click();
      await page.keyboard.press('Enter');
      await page.keyboard.type(text);
      await page.keyboard.press('Enter');
    };
    await typeAt(0, 0, '月度情况表');
    await cell(0, 0).click();
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    await button('merge').click();
    await typeAt(1, 0, '项目');
    await typeAt(1, 1, '本期');
    await typeAt(2, 1, '数量');
    await typeAt(2, 2, '金额');
    await typeAt(3, 0, '一季');
    // A row name's leading blanks are its indentation, and stay.
    await typeAt(4, 0, '　　二季');
    // Typing straight into a selected cell starts its editor.
    await cell(5, 1).click();
    await page.keyboard.type('Name');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.type('数量');
    await page.keyboard.press('Enter');
    await typeAt(7, 0, '注：金额以元为单位');

    // Header rows 2-3 and 6, header column A; 项目 spans rows 2-3 and 本期 the two data columns.
    await cell(1, 0).click();
    await page.keyboard.press('Shift+ArrowDown');
    await button('headRows').click();
    await button('merge').click();
    await cell(1, 1).click();
    await page.keyboard.press('Shift+ArrowRight');
    await button('merge').click();
    await cell(5, 1).click();
    await button('headRows').click();
    await cell(3, 0).click();
    await button('headCols').click();

    // Nothing bound yet: publishing is refused, and says why beside the button.
    await button('publish').click();
    await page.getByText('不能发布').first().waitFor();
    await takeScreenshot(page, 'designer-2');

    // Sub-table 1: rows 2-5 of columns B and C, two-dimensional, columns from COLS, rows from ROWS.
    // A sub-table takes the range selected.
    const newBlock = async (fromRow, toRow, toCol, values) => {
      await cell(fromRow, 1).click();
      for (let r = fromRow; r < toRow; r++) await page.keyboard.press('Shift+ArrowDown');
      for (let c = 1; c < toCol; c++) await page.keyboard.press('Shift+ArrowRight');
      await button('newBlock').click();
      const dialog = page.locator('dialog[open]');
      await dialog.locator('[name=name]').fill(values.name);
      await dialog.locator('[name=type]').selectOption(values.type);
      await dialog.locator('[name=colSet]').selectOption(values.colSet);
      if (values.rowSet) await dialog.locator('[name=rowSet]').selectOption(values.rowSet);
      await dialog.getByRole('button', { name: '确定' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
    await newBlock(1, 4, 2, { name: '基本情况', type: '2', colSet: 'COLS', rowSet: 'ROWS' });
    // Without its column set a two-axis sub-table has no cell to type into: publishing is refused with
    // what to do, and nothing is sent.
    await cell(3, 1).click();
    await page.locator('.fd-panel select[name=blockColSet]').selectOption('');
    await page.getByRole('button', { name: '确定' }).click();
    await button('publish').click();
    await page.getByText('不能发布：B2 子表“基本情况”是二维表，必须选择列指标集').first().waitFor();
    assert.deepEqual(querySql(program.home, `select cast(DESIGN_STATE as text) as state, (select count(*) from RL_FORM_INDICATOR2) as links from RE_FORM where FORM_ID=${formId}`),
      [{ state: '-2', links: 0 }]);
    await page.locator('.fd-panel select[name=blockColSet]').selectOption('COLS');
    const pick = async (r, c, name, value) => {
      await cell(r, c).click();
      await page.locator(`.fd-panel select[name=${name}]`).selectOption(value);
    };
    await pick(3, 1, 'colCode', 'QTY');
    await pick(3, 2, 'colCode', 'AMT');
    await pick(3, 1, 'rowCode', 'R1');
    await pick(4, 1, 'rowCode', 'R2');
    // 金额 becomes a real number here, where its set says integer; the keyboard reaches the panel too.
    // The type is the indicator's: the panel shows the dictionary's, and the change names the other
    // cell it reaches before it is made.
    await cell(4, 2).click();
    await page.keyboard.press('F2');
    assert.match(await page.locator('.fd-panel .fd-dictype').textContent(), /金额.*整数/);
    await page.locator('.fd-panel select[name=dataType]').selectOption('NFLOAT');
    const confirm = page.locator('dialog[open]').filter({ hasText: '另外 1 个单元格（C4）' });
    await confirm.filter({ hasText: '指标词典中“金额”（AMT）的数据类型是“整数”' }).waitFor();
    await confirm.getByRole('button', { name: '确定' }).click();
    assert.match(await cell(3, 2).textContent(), /金额.*数值/);

    // Sub-table 2: rows 6-7 of column B alone, floating rows, its column filled by the panel; C stays
    // a text cell.
    await newBlock(5, 6, 1, { name: '产品', type: '4', colSet: 'COLS' });
    await cell(6, 1).click();
    await page.locator('button[name=fillCols]').click();
    assert.match(await cell(6, 1).textContent(), /名称.*文本/);
    assert.equal(await cell(6, 2).evaluate((td) => td.classList.contains('fd-data')), false);

    await cell(3, 2).click();
    await takeScreenshot(page, 'designer-1');
    await grid.focus();
    await page.keyboard.press('Control+s');
    await page.getByText('表式设计已保存').first().waitFor();
    const [copy] = querySql(program.home, `select STRU_DESC, FORM_LOOK from RE_FORM2 where FORM_ID=${formId}`);
    const saved = JSON.parse(copy.STRU_DESC);
    assert.deepEqual(saved.sub['1'].slice(0, 3), ['2', 'COLS', 'ROWS']);
    assert.deepEqual(saved.sub['2'].slice(0, 3), ['4', 'COLS', '']);
    assert.equal(saved.Norm.COLS.AMT[4], 'NFLOAT');
    assert.equal(saved.Norm.COLS.QTY[4], 'NINT');
    assert.equal(saved.Norm.COLS.NAME[4], 'CCHAR');
    assert.deepEqual(Object.keys(saved.Norm.ROWS).sort(), ['R1', 'R2']);
    assert.deepEqual(saved.Design.texts.filter(([r, c]) => r === 4 && c === 0), [[4, 0, '　　二季']]);
    assert.ok(!/["\\\n]/.test(copy.FORM_LOOK), 'the form page holds no quote, backslash or line break');

    // Reopened, the form shows exactly as it was saved.
    const before = await gridShown(page);
    await page.reload();
    await cell(0, 0).waitFor();
    assert.deepEqual(await gridShown(page), before);
    assert.equal(await cell(0, 0).getAttribute('colspan'), '3');

    await button('publish').click();
    await page.getByText('表式已发布').first().waitFor({ timeout: kWaitMs });

    const [published] = querySql(program.home, `select DESIGN_STATE, MODIFY_STATE from RE_FORM where FORM_ID=${formId}`);
    assert.equal(String(published.DESIGN_STATE), '1');
    assert.deepEqual(querySql(program.home, `select count(*) as n from RE_FORM2 where FORM_ID=${formId}`), [{ n: 0 }]);
    const links = querySql(program.home,
      `select SID, INDICATOR_CODE, XY_FLAG, ISET_CODE from RL_FORM_INDICATOR where FORM_ID=${formId} order by SID, XY_FLAG, INDICATOR_CODE`);
    assert.deepEqual(links.map((l) => `${l.SID}${l.XY_FLAG}${l.INDICATOR_CODE}`),
      // The column links of a sub-table are every indicator its set has on the form.
      ['11AMT', '11NAME', '11QTY', '12R1', '12R2', '21AMT', '21NAME', '21QTY']);
    const [type] = querySql(program.home, "select TAB_TYPE_PROPERTY from RE_TAB_TYPE where TAB_TYPE_CODE='T1'");
    // The table type stores the types the form chose as well as those its sets' indicators carry.
    assert.deepEqual(JSON.parse(type.TAB_TYPE_PROPERTY).field_type.sort(), ['CCHAR', 'NFLOAT', 'NINT']);

    // The two page files data entry reads.
    const content = path.join(program.home, 'WEBAPP/velmo/collectionProcess/dataEdit/content');
    const script = fs.readFileSync(path.join(content, 'F1_des.js'), 'utf8');
    assert.ok(script.startsWith('tableDES = '));
    const des = JSON.parse(script.slice('tableDES = '.length));
    assert.equal(des.Norm.COLS.AMT[4], 'NFLOAT');
    assert.equal(des.Norm.ROWS.R1[1], Number(saved.Norm.ROWS.R1[1]));
    assert.equal(des.Cells.length, 5);
    const formPage = fs.readFileSync(path.join(content, 'F1_form.htm'), 'utf8');
    const amtId = des.Norm.COLS.AMT[1];
    const r2Id = des.Norm.ROWS.R2[1];
    assert.match(formPage, new RegExp(`<td class=dc id=c_1_${amtId}_${r2Id} data-sid=1 data-x=${amtId} data-y=${r2Id} data-xc=AMT data-yc=R2 data-type=NFLOAT>`));
    assert.match(formPage, /data-sid=2 data-x=\d+ data-y=1 data-xc=NAME data-type=CCHAR/);

    // A report of a period made after publishing keeps a real number in AMT, the type chosen for it.
    arrange(program.home, 'reportPeriod_create', { TAB_TYPE_ID: '1', periods: { code: '202601', name: '一月', shortening: '01', start_time: '2026-01-01', end_time: '2026-01-31' } });
    arrange(program.home, 'dataEdit_saveData', { tab_type_id: '1', period: '202601', rpt_code: 'U1', vid: '', mgt_level_code: '11',
      replace: { NFLOAT: [[['1', String(r2Id), String(amtId), '2.5']]] } });
    const [division] = querySql(program.home, "select CODE from RE_RPT_DIV where TAB_TYPE_ID=1 and PERIOD='202601'");
    assert.deepEqual(querySql(program.home, `select VAL from DA_${division.CODE}_NFLOAT where SID=1 and XID=${r2Id} and YID=${amtId}`), [{ VAL: 2.5 }]);
    assert.match(formPage, /<td class=th colspan=3>月度情况表<\/td>/);
    assert.match(formPage, /<td class=th rowspan=2>项目<\/td>/);

    // The published form reopens for a redesign as it was published, under the design lock.
    await page.reload();
    await cell(0, 0).waitFor();
    assert.deepEqual(await gridShown(page), before);
    const lock = () => querySql(program.home, `select MODIFY_STATE as m, (select count(*) from RE_FORM2 where FORM_ID=${formId}) as copies from RE_FORM where FORM_ID=${formId}`)[0];
    assert.deepEqual(lock(), { m: 1, copies: 1 });
    // A redesign thrown away: the copy and the lock go, and the published form shows again.
    await typeAt(7, 0, '作废的修改');
    await button('save').click();
    await page.getByText('表式设计已保存').first().waitFor();
    await button('undo').click();
    await page.getByRole('button', { name: '确定' }).click();
    await page.getByText('已取消设计').first().waitFor();
    assert.deepEqual(lock(), { m: 0, copies: 0 });
    assert.deepEqual(await gridShown(page), before);
    assert.deepEqual(scriptErrors, []);
  } finally {
    if (browser) await browser.close();
    await program.stop();
  }
});

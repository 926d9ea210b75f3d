// A summary set up, run, viewed and exported from its page as a user does it: a class and a table made
// in dialogs, the style chosen in fields, the run with its progress, the program's own summary page shown
// in the page, and the workbook downloaded and read back with openpyxl; then the published table found
// in the archive page.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, openBrowser, querySql, takeScreenshot, takeDownload } from './support/harness.mjs';
import { arrangeStatistician, loginAsStatistician } from './fixtures/statistician.mjs';

const kPage = '/WEBAPP/velmo/collectionCompute/dataCollection/index.html';
const kArchive = '/WEBAPP/velmo/collectionCompute/summaryArchive/index.html';

async function fillDialog(page, values) {
  const dialog = page.locator('dialog[open]');
  for (const [name, value] of Object.entries(values)) await dialog.locator(`[name="${name}"]`).fill(value);
  await dialog.getByRole('button', { name: '确定' }).click();
  await dialog.waitFor({ state: 'detached' });
}

// Every cell of every sheet of the workbook, read by Debian's openpyxl: {sheet: [[values of a row]]}.
function readWorkbook(file) {
  const script = 'import json, sys, openpyxl\n' +
    'book = openpyxl.load_workbook(sys.argv[1])\n' +
    'print(json.dumps({s.title: [[c for c in r] for r in s.iter_rows(values_only=True)] for s in book.worksheets}, default=str))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
}

test('Pages: a summary is set up, run, shown as its summary page, exported to Excel and DBF and published', async () => {
  const program = await startProgram({ setup: (home) => arrangeStatistician(home) });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAsStatistician(page, program);
    await page.goto(program.origin + kPage);

    // A table needs its class first: the refusal says so beside the button.
    await page.click('#newTable');
    await page.locator('.kit-near-message', { hasText: '请先在左边选择汇总表所属的分类' }).waitFor();
    await page.click('#newClass');
    await fillDialog(page, { code: 'C1', name: '月报汇总' });
    await page.locator('#catalogue').getByText('月报汇总（C1）').click();
    await page.click('#newTable');
    await fillDialog(page, { code: 'S1', name: '数量汇总' });
    await page.locator('#tableTitle', { hasText: '数量汇总（S1）' }).waitFor();

    // The style in fields: both rows, the quantity column only, and the number of reports.
    await page.locator('#colItems input[value="QTY"]').waitFor();
    await page.locator('#colItems input[value="AMT"]').uncheck();
    await page.locator('#countReports').check();
    await page.click('#saveStyle');
    await page.locator('.kit-near-message', { hasText: '表样已保存并编译' }).waitFor();
    const [table] = querySql(program.home, "select COMPILE_STATE as state, json_extract(STYLE,'$.cols') as cols from SUMMARY_TABLE where TABLE_CODE='S1'");
    assert.equal(table.state, 1);
    assert.deepEqual(JSON.parse(table.cols).map((c) => c.expr), ['A[1:#,QTY]', 'count()']);

    await page.click('#runSummary');
    await page.locator('.kit-near-message', { hasText: '汇总完成' }).waitFor();
    // The program's own summary page, shown inside the page: the top level's sums of both reports.
    const frame = page.frameLocator('#resultFrame');
    await frame.getByText('数量汇总').first().waitFor();
    const shown = await frame.locator('body').innerText();
    assert.match(shown, /一季[\s\S]*8[\s\S]*2/);
    await takeScreenshot(page, 'calc-2');

    const link = page.locator('.kit-files a', { hasText: '.xlsx' });
    await page.click('#exportExcel');
    const saved = await takeDownload(page, () => link.click());
    const book = readWorkbook(saved.path);
    // One sheet a page, a page a unit; on each, row R1 sums 3 + 5 over both reports and row R2 4 + 6.
    assert.deepEqual(Object.keys(book), ['S1_1', 'S1_2', 'S1_3', 'S1_4']);
    const rowsOf = (sheet) => book[sheet].map((r) => r.map((v) => String(v ?? '').trim()));
    assert.match(rowsOf('S1_4')[1][0], /110101001/);
    // The sums and the number of reports are numbers of the sheet, the names as they are named.
    for (const sheet of Object.keys(book)) {
      const rows = book[sheet];
      assert.deepEqual(rows.find((r) => r[0] === '一季'), ['一季', 'R1', 8, 2], sheet);
      assert.deepEqual(rows.find((r) => r[0] === '二季'), ['二季', 'R2', 10, 2], sheet);
    }

    // The DBF, converted from the text export, read by dbfread: a record per unit and row.
    await page.click('#exportDbf');
    const dbf = await takeDownload(page, () => page.locator('.kit-files a', { hasText: '.dbf' }).click());
    const records = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
      'import json, sys, dbfread\nprint(json.dumps([list(r.values()) for r in dbfread.DBF(sys.argv[1], encoding="gbk")], default=str))',
      dbf.path], { encoding: 'utf8' }));
    assert.equal(records.length, 8, JSON.stringify(records));
    assert.deepEqual(records.find((r) => String(r[0]).trim() === '110101001' && String(r[3]).trim() === 'R2').slice(4), [10, 2]);

    await page.click('#publish');
    await page.locator('.kit-near-message', { hasText: '发布汇总表' }).waitFor();

    // The archive lists the published table and shows it.
    await page.goto(program.origin + kArchive);
    await page.locator('#archived tr', { hasText: 'S1' }).click();
    await page.frameLocator('#resultFrame').getByText('数量汇总').first().waitFor();
    await takeScreenshot(page, 'calc-3');
    assert.deepEqual(querySql(program.home, "select TABLE_CODE, ARCHIVE_PERIOD from SARC_TABLE"), [{ TABLE_CODE: 'S1', ARCHIVE_PERIOD: '202611' }]);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

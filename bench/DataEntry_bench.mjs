// Data entry in the browser engine, timed by hand (not a test): the report list's first page at 10^5
// reports, opening a report of a 50-row by 20-column form with every cell filled, and saving it after
// a 50 x 20 block was pasted over it. Run from the repository root after the build and `npm ci`:
//
//     node bench/DataEntry_bench.mjs [runs]
//
// TABRON_BIN and TABRON_APPDATA as for the page tests. Prints the median and the range of each measure
// over the runs (5 by default), in milliseconds, from the user's key or click to the page showing the
// result.

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql } from '../tests/pages/support/harness.mjs';
import { arrangeForm, bridgeCaller } from '../tests/pages/support/dataEntryFixture.mjs';

const RUNS = Number(process.argv[2] || 5);
const REPORTS = 100000;
const ROWS = 50;
const COLS = 20;
const PAGE = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';

function sql(home, text) {
  execFileSync('sqlite3', ['-cmd', '.timeout 20000', path.join(home, 'DB/tabron.db'), text]);
}

function summary(name, times) {
  const sorted = times.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${name}: median ${median.toFixed(0)} ms (${sorted.map((t) => t.toFixed(0)).join(', ')})`);
}

const program = await startProgram();
const browser = await openBrowser(program);
try {
  const { page } = browser;
  await loginAs(page, program, 'system', 'system');
  // 19 number columns and a text column, as the store needs a text type for the header cells.
  const cols = Array.from({ length: COLS }, (_, i) => ({
    code: `C${String(i + 1).padStart(2, '0')}`, name: `栏${i + 1}`, type: i === COLS - 1 ? 'CCHAR' : i % 2 ? 'NFLOAT' : 'NINT' }));
  const rows = Array.from({ length: ROWS }, (_, i) => ({ code: `R${String(i + 1).padStart(2, '0')}`, name: `行${i + 1}` }));
  await arrangeForm(bridgeCaller(page), {
    cols, rows,
    calc: { code: 'C1', name: '合计', text: '[1:#,C03] := [1:#,C01] + [1:#,C02]' },
    check: { code: 'K1', name: '非负', formula: 'A[1:#,C01]>=0', message: '不能为负' },
  });

  // 10^5 reports in the period's partition, as the list benchmark lays them out, each with its unit's
  // name and level header cells; the first one with every cell of the form filled.
  const started = Date.now();
  sql(program.home, `
    begin;
    insert into RI_1 (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, LAST_MODIFY, CREAT_TIME)
      with recursive n(i) as (select 1 union all select i+1 from n where i<${REPORTS})
      select i, 1, 'U'||substr('00000'||i,-6,6), '202611', '11', i, i from n;
    insert into DA_1_CCHAR (VID, SID, XID, YID, VAL)
      select VID, 0, 0, 10, '单位'||RPT_CODE from RI_1 union all select VID, 0, 0, 4, '11' from RI_1
      union all select VID, 0, 0, 1, RPT_CODE from RI_1 union all select VID, 0, 0, 3, '202611' from RI_1;
    insert into DA_1_NINT (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}),
                     y(j) as (select 1 union all select j+2 from y where j+2<${COLS})
      select 1, 1, i, j, i*100+j from x, y;
    insert into DA_1_NFLOAT (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}),
                     y(j) as (select 2 union all select j+2 from y where j+2<${COLS})
      select 1, 1, i, j, i*100+j+0.5 from x, y;
    insert into DA_1_CCHAR (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}) select 1, 1, i, ${COLS}, '说明'||i from x;
    update KM_VID set MAX_VALUE = ${REPORTS} where MAX_VALUE < ${REPORTS};
    commit;`);
  console.log(`arranged ${querySql(program.home, 'select count(*) as n from RI_1')[0].n} reports in ${Date.now() - started} ms`);

  await page.goto(program.origin + PAGE);
  const firstRow = page.locator('#reportList tbody tr[data-index="0"]');
  await firstRow.waitFor();

  // The list's first page, from the click on 查询 to the page of rows with the units' names.
  const listTimes = [];
  for (let run = 0; run < RUNS; run++) {
    await page.evaluate(() => { document.querySelector('#listTotal').textContent = ''; document.querySelector('#reportList tbody').replaceChildren(); });
    const t0 = performance.now();
    await page.getByRole('button', { name: '查询' }).click();
    await page.waitForFunction((n) => document.querySelector('#listTotal').textContent === `共 ${n} 张报表` &&
      document.querySelectorAll('#reportList tbody tr[data-index]').length === 50, REPORTS);
    listTimes.push(performance.now() - t0);
  }

  // Opening the first report (1,000 cells) and saving it after a pasted 50 x 20 block changed them all.
  const block = Array.from({ length: ROWS }, (_, i) => Array.from({ length: COLS }, (_, j) =>
    j === COLS - 1 ? `备注${i}` : String((i + 1) * 1000 + j + 7)).join('\t')).join('\n');
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: program.origin });
  const openTimes = [];
  const saveTimes = [];
  const pasteTimes = [];
  const commandTimes = [];
  const openCommandTimes = [];
  for (let run = 0; run < RUNS; run++) {
    await firstRow.click();
    await page.evaluate(() => performance.clearResourceTimings());
    const t0 = performance.now();
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => {
      const view = document.querySelector('#editView');
      const cells = document.querySelectorAll('#sheet td.cell');
      return view && !view.hidden && cells.length === n && cells[0].textContent !== '' && document.activeElement === cells[0].querySelector('input');
    }, ROWS * COLS);
    openTimes.push(performance.now() - t0);
    openCommandTimes.push(await page.evaluate(() => {
      const calls = performance.getEntriesByType('resource').filter((e) => e.name.includes('/.tabron/bridge') || e.name.includes('/content/'));
      performance.clearResourceTimings();
      return calls.reduce((sum, e) => sum + (e.responseEnd - e.startTime), 0);
    }));

    await page.evaluate((text) => navigator.clipboard.writeText(text), block);
    const t1 = performance.now();
    await page.keyboard.press('Control+V');
    await page.waitForFunction((n) => document.querySelectorAll('#sheet td.cell-changed').length >= n, ROWS * (COLS - 2));
    pasteTimes.push(performance.now() - t1);

    await page.evaluate(() => { document.querySelector('.kit-message-bar').textContent = ''; performance.clearResourceTimings(); });
    const t2 = performance.now();
    await page.keyboard.press('Control+S');
    await page.waitForFunction(() => /已保存/.test(document.querySelector('.kit-message-bar').textContent));
    saveTimes.push(performance.now() - t2);
    // The bridge request of the save alone: the first one after the key (the stored check results are
    // asked for after it).
    commandTimes.push(await page.evaluate(() => {
      const calls = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/.tabron/bridge'));
      performance.clearResourceTimings();
      return calls.length ? calls[0].responseEnd - calls[0].startTime : NaN;
    }));
    // The next run pastes different values: put the stored ones back and return to the list.
    sql(program.home, 'update DA_1_NINT set VAL = VAL + 1 where VID = 1; update DA_1_NFLOAT set VAL = VAL + 1 where VID = 1;');
    // Back in the list once it has counted again, so that no list command runs before the next open.
    await page.evaluate(() => { document.querySelector('#listTotal').textContent = ''; });
    await page.getByRole('button', { name: '← 返回列表' }).click();
    await page.waitForFunction((n) => document.querySelector('#listTotal').textContent === `共 ${n} 张报表`, REPORTS);
  }
  const saved = querySql(program.home, `select count(*) as n from DA_1_NINT where VID = 1 and XID = ${ROWS} and VAL = ${ROWS * 1000 + 7 + 1}`)[0].n;
  console.log(`reports ${REPORTS}, form ${ROWS} x ${COLS}, runs ${RUNS}; last save stored: ${saved === 1 ? 'yes' : 'NO'}`);
  summary('list, first page', listTimes);
  summary('open report (first run loads the form and its scripts)', openTimes);
  summary('  of which its requests (commands and files)', openCommandTimes);
  summary('paste 50 x 20 block', pasteTimes);
  summary('save 1,000 changed cells', saveTimes);
  summary('  of which the save command (its bridge request)', commandTimes);
} finally {
  await browser.close();
  await program.stop();
}

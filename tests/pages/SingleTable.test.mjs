// The single table as its users move it: a form's reports exported through the export page (form,
// period, level, columns and file type chosen, the file downloaded) and read back by outside readers;
// a prepared file imported through the import page (the file chosen and previewed, its columns mapped,
// the run followed) and the store judged cell by cell, the row it refused shown with its reason. Each
// page lists its earlier jobs, removes one and clears the ended ones.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, lowerSession, reportStep, runInSession } from './fixtures/monthlyReports.mjs';
import { arrangeForm, bridgeCaller, withSystemUser } from './support/dataEntryFixture.mjs';
import { assertNothingCovered } from './support/layout.mjs';

const kExport = '/WEBAPP/velmo/dataExchange/singleTable/export.html';
const kImport = '/WEBAPP/velmo/dataExchange/singleTable/import.html';

// One cell of every report of F1 in the store, by report code: {code: value}.
function storedCells(home, sid, xid, yid, table) {
  const rows = querySql(home, `select r.RPT_CODE as code, d.VAL as val from RI_1 r join ${table} d on d.VID = r.VID
    where d.SID = ${sid} and d.XID = ${xid} and d.YID = ${yid} order by r.RPT_CODE`);
  return Object.fromEntries(rows.map((r) => [r.code, r.val]));
}

function readDbf(file) {
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c',
    'import json, sys, dbfread\nt = dbfread.DBF(sys.argv[1], encoding="gbk")\n' +
    'print(json.dumps({"fields": [f.name for f in t.fields], "records": [dict(r) for r in t]}, default=str, ensure_ascii=False))',
    file], { encoding: 'utf8' }));
}

async function chooseColumns(page, titles) {
  await page.locator('#noColumns').click();
  for (const title of titles) await page.locator('#columns label', { hasText: title }).locator('input').check();
}

test('a form\'s reports exported to DBF and to text hold the stored values, and a template keeps the choice', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [3, 4])]);
    },
  });
  const { browser, page } = await openBrowser(program);
  try {
    await loginAs(page, program, 'qian', 'qian');
    await page.goto(program.origin + kExport);
    // Each column by its indicators' names, the file's codes beside them.
    await page.locator('#columns label', { hasText: '二季·金额（R2·AMT）' }).waitFor();
    await page.locator('#periods input[value="202611"]').waitFor();
    assert.equal(await page.locator('#level').inputValue(), '110101');
    await chooseColumns(page, ['报表代码', '单位名称', 'R1·QTY', 'R1·AMT', 'R2·QTY']);
    await page.locator('#fileType').selectOption('2');
    assert.equal(await page.locator('#separator').isDisabled(), true);
    await page.locator('#export').click();
    const link = page.locator('#result a.kit-file-link');
    await link.waitFor();
    const name = (await page.locator('#fileName strong').innerText()).trim();
    assert.match(name, /_110101_202611_\d+\.dbf$/);
    await page.locator('#exportReport', { hasText: '总计导出2条报表记录' }).waitFor();
    await assertNothingCovered(page, 'the single table export');
    await takeScreenshot(page, 'single-1');
    const dbf = await takeDownload(page, () => link.click());
    assert.equal(dbf.name, name);

    const names = storedCells(program.home, 0, 0, 10, 'DA_1_CCHAR');
    const r1qty = storedCells(program.home, 1, 1, 1, 'DA_1_NINT');
    const r2qty = storedCells(program.home, 1, 2, 1, 'DA_1_NINT');
    const r1amt = storedCells(program.home, 1, 1, 2, 'DA_1_NINT');
    const table = readDbf(dbf.path);
    assert.deepEqual(table.fields, ['RPT_CODE', 'UNIT_NAME', 'R1_QTY', 'R1_AMT', 'R2_QTY']);
    assert.deepEqual(table.records.map((r) => Object.values(r)),
      ['U1', 'U2'].map((code) => [code, names[code], Number(r1qty[code]), Number(r1amt[code]), Number(r2qty[code])]));
    assert.deepEqual(table.records.map((r) => r.R1_QTY), [10, 3]);

    // The same choice kept as a template, and the text file of another choice: a title line, then a
    // line per report, separated as chosen.
    await page.locator('#saveTemplate').click();
    await page.locator('dialog[open] [name=code]').fill('T1');
    await page.locator('dialog[open] [name=name]').fill('月报单表');
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#template option', { hasText: '月报单表（T1）' }).waitFor({ state: 'attached' });

    await page.locator('#fileType').selectOption('1');
    await page.locator('#separator').selectOption('|');
    await chooseColumns(page, ['报表代码', '管理级别', 'R2·QTY']);
    await page.locator('#export').click();
    await page.locator('#fileName strong', { hasText: '.txt' }).waitFor();
    const text = await takeDownload(page, () => page.locator('#result a.kit-file-link').click());
    const lines = new TextDecoder('gbk').decode(fs.readFileSync(text.path)).split(/\r?\n/).filter(Boolean);
    assert.deepEqual(lines, ['报表代码|管理级别|R2·QTY', `U1|110101001|${r2qty.U1}`, `U2|110101001|${r2qty.U2}`]);

    // The template brings its form, columns and file type back; deleting it asks first.
    await page.reload();
    await page.locator('#columns label', { hasText: 'R2·AMT' }).waitFor();
    await page.locator('#template').selectOption({ label: '月报单表（T1）' });
    await page.locator('.kit-near-message', { hasText: '已载入模板' }).waitFor();
    assert.equal(await page.locator('#fileType').inputValue(), '2');
    const checked = await page.locator('#columns input:checked').evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(checked, ['RPT_CODE', '0:0:10', '1:1:1', '1:1:2', '1:2:1']);
    // The template written out as a file of its own, which the program can read back.
    const templateFile = await takeDownload(page, async () => {
      await page.locator('#writeTemplate').click();
      await page.locator('#writeTemplate + .kit-files a.kit-file-link').click();
    });
    const written = JSON.parse(new TextDecoder('gbk').decode(fs.readFileSync(templateFile.path)));
    assert.ok(written.T1, JSON.stringify(written));
    await page.locator('#deleteTemplate').click();
    await page.locator('dialog[open] button', { hasText: '取消' }).click();
    assert.equal(querySql(program.home, 'select count(*) as n from EX_MODEL where MODEL_CODE = \'T1\'')[0].n, 1);
    await page.locator('#deleteTemplate').click();
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('.kit-near-message', { hasText: '模板已删除' }).waitFor();
    assert.equal(querySql(program.home, 'select count(*) as n from EX_MODEL where MODEL_CODE = \'T1\'')[0].n, 0);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#readTemplate').click()]);
    await chooser.setFiles(templateFile.path);
    await page.locator('#template option', { hasText: '月报单表（T1）' }).waitFor({ state: 'attached' });
    await page.locator('#template').selectOption({ label: '月报单表（T1）' });
    await page.locator('.kit-near-message', { hasText: '已载入模板' }).waitFor();
    assert.equal(await page.locator('#fileType').inputValue(), '2');
    // The uploaded template served its one command.
    assert.deepEqual(fs.readdirSync(path.join(program.home, 'temp', 'upload')), []);

    // Both exports are listed as finished; one removed with its file (asked first), the rest cleared.
    const jobRows = page.locator('#jobs tbody tr');
    await jobRows.nth(1).waitFor();
    assert.deepEqual(await page.locator('#jobs .exch-job-state').allInnerTexts(), ['已完成', '已完成']);
    const exported = () => fs.readdirSync(path.join(program.home, 'Export')).filter((f) => /\.(dbf|txt)$/.test(f)).sort();
    assert.deepEqual(exported(), [name, text.name].sort());
    // A listed job's file comes from the export folder, whatever folder the program was started in.
    const taken = await takeDownload(page, () => jobRows.first().getByRole('button', { name: '取文件' }).click());
    assert.ok([name, text.name].includes(taken.name), taken.name);
    assert.deepEqual(fs.readFileSync(taken.path), fs.readFileSync(path.join(program.home, 'Export', taken.name)));
    await jobRows.first().getByRole('button', { name: '删除' }).click();
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await jobRows.nth(1).waitFor({ state: 'detached' });
    assert.deepEqual(exported(), [text.name]);
    await page.locator('#clearJobs').click();
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#jobs', { hasText: '没有导出任务' }).waitFor();
    assert.deepEqual(querySql(program.home, 'select STATE as state, EXE_THREAD as thread from EX_TASK_QUEUE'), [{ state: -1, thread: 'gc_end' }]);
    assert.deepEqual(exported(), []);
  } finally {
    await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

test('a prepared file imported through the page lands in the store cell by cell, its bad row refused with its reason', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5])]);
    },
  });
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-single-'));
  const { browser, page } = await openBrowser(program);
  try {
    // U1 is replaced whole, N1 and N3 are new, N2 holds no number where a number goes. The fifth
    // column's title names nothing of the form: the user maps it by hand.
    const file = path.join(folder, '月报.txt');
    fs.writeFileSync(file, [
      'RPT_CODE\tMGT_LEVEL\tUNIT_NAME\tR1_QTY\t二季数量\tR1_NOTE',
      'U1\t110101001\t多福巷一厂\t11\t12\t改过',
      'N1\t110101001\t新一厂\t7\t9\t备注一',
      'N2\t110101001\t新二厂\tabc\t2\t',
      'N3\t110101002\t银闸一厂\t5\t6\t',
    ].join('\r\n') + '\r\n');
    const empty = path.join(folder, '空.txt');
    fs.writeFileSync(empty, '');
    const sheet = path.join(folder, '表.xls');
    fs.writeFileSync(sheet, 'x');

    await loginAs(page, program, 'qian', 'qian');
    await page.goto(program.origin + kImport);
    await page.locator('#period option[value="202611"]').waitFor({ state: 'attached' });

    // Files refused beside the file field, with their reasons.
    for (const [refused, reason] of [[empty, '空的文件'], [sheet, '只能导入 TXT、DBF 或 ZIP 文件']]) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
      await chooser.setFiles(refused);
      await page.locator('.kit-near-message', { hasText: reason }).waitFor();
      assert.equal(await page.locator('#import').isDisabled(), true);
    }
    assert.equal(querySql(program.home, 'select count(*) as n from EX_TASK_QUEUE where MODEL_TYPE = 1 and STATE > 0')[0].n, 0);

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await chooser.setFiles(file);
    await page.locator('#previewTable tr[data-index]', { hasText: '新二厂' }).waitFor();
    const mapped = await page.locator('#mappingTable select').evaluateAll((selects) => selects.map((s) => s.value));
    assert.deepEqual(mapped, ['RPT_CODE', 'MGT_LEVEL', '0:0:10', '1:1:1', '', '1:1:3']);
    // A column offered by its indicators' names, the file's codes beside them.
    await page.locator('#mappingTable select[data-column="5"]').selectOption({ label: '二季·数量（R2·QTY）' });
    await page.locator('#dealWay').selectOption('1');
    await page.locator('#import').click();

    const refusedRow = page.locator('#resultTable tr[data-index]', { hasText: 'N2' });
    await refusedRow.waitFor();
    assert.match(await refusedRow.innerText(), /新二厂\s+未导入\s+第4列不是数值/);
    for (const code of ['U1', 'N1', 'N3'])
      assert.match(await page.locator('#resultTable tr[data-index]', { hasText: code }).innerText(), /已导入/);
    assert.match(await page.locator('#importSummary').innerText(), /部分数据未导入\s+已导入 3 张报表，未导入 1 张/);
    await takeScreenshot(page, 'single-2');

    const cells = querySql(program.home, `select r.RPT_CODE as code, r.MGT_LEVEL as level, d.SID as sid, d.XID as x,
        d.YID as y, d.VAL as val from RI_1 r join (select * from DA_1_CCHAR union all select * from DA_1_NINT) d
        on d.VID = r.VID where not (d.SID = 0 and d.YID in (1, 2, 3, 4)) order by 1, 3, 4, 5`)
      .map((c) => [c.code, c.level, c.sid, c.x, c.y, String(c.val)]);
    assert.deepEqual(cells, [
      ['N1', '110101001', 0, 0, 10, '新一厂'], ['N1', '110101001', 1, 1, 1, '7'], ['N1', '110101001', 1, 1, 3, '备注一'],
      ['N1', '110101001', 1, 2, 1, '9'],
      ['N3', '110101002', 0, 0, 10, '银闸一厂'], ['N3', '110101002', 1, 1, 1, '5'], ['N3', '110101002', 1, 2, 1, '6'],
      ['U1', '110101001', 0, 0, 10, '多福巷一厂'], ['U1', '110101001', 1, 1, 1, '11'], ['U1', '110101001', 1, 1, 3, '改过'],
      ['U1', '110101001', 1, 2, 1, '12'],
    ]);
    // Each report carries its header: code, table type, period and level.
    const headers = querySql(program.home, `select r.RPT_CODE as code, group_concat(d.VAL, ',') as vals from RI_1 r
      join (select * from DA_1_CCHAR union all select * from DA_1_NINT) d on d.VID = r.VID
      where d.SID = 0 and d.YID in (1, 2, 3, 4) group by r.RPT_CODE order by 1`);
    assert.equal(headers.length, 3);

    // The import is listed with its outcome and cleared once ended.
    await page.locator('#jobs .exch-job-state', { hasText: '部分导入' }).waitFor();
    await page.locator('#clearJobs').click();
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#jobs', { hasText: '没有导入任务' }).waitFor();
    assert.deepEqual(querySql(program.home, 'select STATE as state, EXE_THREAD as thread from EX_TASK_QUEUE where MODEL_TYPE = 1'),
      [{ state: -1, thread: 'gc_end' }]);

    // The mapping kept as a template: on a fresh page it brings back the hand-mapped column and the way.
    await page.locator('#saveImportTemplate').click();
    await page.locator('dialog[open] [name=code]').fill('I1');
    await page.locator('dialog[open] [name=name]').fill('月报导入');
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#importTemplate option', { hasText: '月报导入（I1）' }).waitFor({ state: 'attached' });
    await page.reload();
    await page.locator('#importTemplate option', { hasText: '月报导入（I1）' }).waitFor({ state: 'attached' });
    await page.locator('#dealWay').selectOption('0');
    await page.locator('#importTemplate').selectOption({ label: '月报导入（I1）' });
    await page.locator('.kit-near-message', { hasText: '已载入模板' }).waitFor();
    assert.equal(await page.locator('#dealWay').inputValue(), '1');
    const [again] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await again.setFiles(file);
    await page.locator('#previewTable tr[data-index]', { hasText: '新二厂' }).waitFor();
    assert.deepEqual(await page.locator('#mappingTable select').evaluateAll((selects) => selects.map((s) => s.value)),
      ['RPT_CODE', 'MGT_LEVEL', '0:0:10', '1:1:1', '1:2:1', '1:1:3']);
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
    assert.equal(await program.stop(), 0, program.output());
  }
});

// The columns a form offers are those its sub-tables hold: a floating sub-table of 备注 and 数量 offers
// those two, not every column of its set (whether its page marks its cells or the design lists them).
// A real column declaring 2 places goes into the DBF as a field of 2 decimals, and the text file ends
// each of its lines, the title's too, with CR LF.
test('each sub-table offers its own columns, and reals keep their declared places in the DBF', async () => {
  await withSystemUser(async (program, page) => {
    const form = await arrangeForm(bridgeCaller(page), {
      cols: [{ code: 'QTY', name: '数量', type: 'NINT' }, { code: 'AMT', name: '金额', type: 'NFLOAT' }, { code: 'NOTE', name: '备注', type: 'CCHAR' }],
      rows: [{ code: 'R1', name: '一季' }, { code: 'R2', name: '二季' }, { code: 'R3', name: '三季' }],
      floating: { codes: ['NOTE', 'QTY'], rows: 2 },
    });
    const id = (code) => form.cols.find((c) => c.code === code).id;
    // The data types of each sub-table, as the designer lists them.
    querySql(program.home, `update RE_FORM set STRU_DESC = json_set(STRU_DESC, '$.Item', json('{"1":["COLS","CCHAR","NINT","NFLOAT"],"2":["COLS","CCHAR","NINT"]}'))`);
    await bridgeCaller(page)('dataEdit_saveData', { tab_type_id: form.tabTypeId, period: form.period, rpt_code: 'U1', vid: '', mgt_level_code: '11',
      replace: { CCHAR: [[['0', '0', '10', '一厂'], ['2', '1', id('NOTE'), '甲']]], NFLOAT: [[['1', '1', id('AMT'), '2345.5'], ['1', '2', id('AMT'), '-0.25']]] } });
    const offered = async () => {
      await page.goto(program.origin + kExport);
      await page.locator('#columns label', { hasText: 'R3·NOTE' }).waitFor();
      // Each label is a column's names, its codes and its DBF name: the codes read here.
      return (await page.locator('#columns label').allInnerTexts())
        .map((t) => t.trim().replace(/（[^）]*）$/, '').replace(/^.*（([^）]*)）$/, '$1'));
    };
    const fixed = ['报表代码', '管理级别', '单位名称'];
    const sub1 = ['R1', 'R2', 'R3'].flatMap((row) => ['QTY', 'AMT', 'NOTE'].map((col) => `${row}·${col}`));
    assert.deepEqual(await offered(), [...fixed, ...sub1, 'QTY', 'NOTE']);
    // A design that lists its cells: sub-table 2 laid out with 备注 alone.
    querySql(program.home, `update RE_FORM set STRU_DESC = json_set(STRU_DESC, '$.Cells', json('[${
      ['R1', 'R2', 'R3'].flatMap((row, r) => ['QTY', 'AMT', 'NOTE'].map((col) => `[1,${id(col)},${r + 1}]`)).join(',')},[2,${id('NOTE')},1]]'))`);
    assert.deepEqual(await offered(), [...fixed, ...sub1, 'NOTE']);

    await chooseColumns(page, ['报表代码', 'R1·AMT', 'R2·AMT']);
    await page.locator('#fileType').selectOption('2');
    await page.locator('#export').click();
    await page.locator('#fileName strong', { hasText: '.dbf' }).waitFor();
    const dbf = await takeDownload(page, () => page.locator('#result a.kit-file-link').click());
    const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c',
      'import json, sys, dbfread\nt = dbfread.DBF(sys.argv[1], encoding="gbk")\n' +
      'print(json.dumps({"fields": [[f.name, f.type, f.decimal_count] for f in t.fields], "records": [list(r.values()) for r in t]}))',
      dbf.path], { encoding: 'utf8' }));
    assert.deepEqual(read.fields, [['RPT_CODE', 'C', 0], ['R1_AMT', 'N', 2], ['R2_AMT', 'N', 2]]);
    assert.deepEqual(read.records, [['U1', 2345.5, -0.25]]);

    await page.locator('#fileType').selectOption('1');
    await page.locator('#export').click();
    await page.locator('#fileName strong', { hasText: '.txt' }).waitFor();
    const text = await takeDownload(page, () => page.locator('#result a.kit-file-link').click());
    assert.equal(new TextDecoder('gbk').decode(fs.readFileSync(text.path)), '报表代码\tR1·AMT\tR2·AMT\r\nU1\t2345.50\t-0.25\r\n');
  });
});

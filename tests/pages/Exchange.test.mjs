// The data package as its users move it: exported from one program folder through the export page
// (forms and period chosen, the package downloaded), imported into another through the import page
// (the file chosen, the run followed, its results shown), and the two stores then hold the same cells,
// the decimals of a form of decimals alone included; the job list says how much went in; a package
// holding no report imports nothing and the page says why.

import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import {
  always, arrangeLevelsUsersAndForm, columnSetDescription, lowerSession, reportStep, runInSession, systemSession,
} from './fixtures/monthlyReports.mjs';

const stored = `select r.RPT_CODE, r.MGT_LEVEL, d.SID, d.XID, d.YID, d.VAL from RI_1 r
  join (select * from DA_1_CCHAR union all select * from DA_1_NINT) d on d.VID = r.VID`;
const cells = `${stored} order by 1, 3, 4, 5`;
// What the import writes by rule beside the package's cells: every report's table-type header cell (NINT,
// YID 2, table type 1) and, in the two-axis sub-table 1, a row-code cell (YID 0) for each row with values.
const cellsWithRuleCells = `${stored}
  union all select RPT_CODE, MGT_LEVEL, 0, 0, 2, '1' from RI_1
  union all select RPT_CODE, MGT_LEVEL, 1, x.XID, 0, x.CODE from RI_1, (select 1 as XID, 'R1' as CODE union all select 2, 'R2') x
  order by 1, 3, 4, 5`;

// A second form F2 (table type T2) of decimals alone: sub-table 1, rows R1, R2 by the rates P1, P2, whose
// type is a number with two decimals; both roles may use both forms; its period 202611 is current.
const bothForms = (grade) => ({
  field: ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'],
  value: [['1', '20', '1', '1', grade, grade, ['1']], ['2', '20', '1', '1', grade, grade, ['2']]],
});
const decimalFormSteps = [
  ['indicatorSet_createIndicatorSetBase', { ISET_CODE: 'RATES', ISET_NAME: '比率', ...always, P_ISYS_CODE: 'SYS', spe_code: 'TJ' }],
  ['indicatorSet_modifyISetStruDesc', { iset_code: 'RATES', stru_desc: columnSetDescription, changedcolumn: { deleted: [], newdesc: [7, 8, 9] } }],
  ['indicator_createIndicator', { iset_code: 'RATES', INDICATOR_ID: '', OTHERS: '"N","10","2"', code: 'P1', INDICATOR_NAME: '比率一', seq_num: '1', LAYER: '1' }],
  ['indicator_createIndicator', { iset_code: 'RATES', INDICATOR_ID: '', OTHERS: '"N","10","2"', code: 'P2', INDICATOR_NAME: '比率二', seq_num: '2', LAYER: '1' }],
  ['indicatorSet_submitModify', { iset_code: 'RATES', form_id: [] }],
  ['reportRule_createReportForm', { RPT_PERIOD: 'YB', TAB_TYPE_CODE: 'T2', FORM_CODE: 'F2', FORM_NAME: '比率表', form_num: '表2', ORGAN_INFO: '统计局', rule_id: '1', begin_date: '201001', end_date: '209912', ref_form_id: '0', prev_form_id: '1' }],
  ['reportRule_setFormDesign', { form_id: '2' }],
  ['reportdesign_modifyReportTableByID', {
    form_id: '2', form_code: 'F2', TAB_TYPE_CODE: 'T2', FORM_NAME: '比率表', ORGAN_INFO: '统计局',
    STRU_DESC: JSON.stringify({
      sub: { 1: ['2', 'RATES', 'ROWS'] },
      Norm: { RATES: { P1: [0, 1, 0, 0, 'NFLOAT'], P2: [0, 2, 0, 0, 'NFLOAT'] }, ROWS: { R1: [0, 1, 0, 0, ''], R2: [0, 2, 0, 0, ''] } },
      Item: { 1: ['RATES', 'NFLOAT'] },
    }).replace(/"/g, '\\"'),
    FORM_LOOK: '<HTML><HEAD><TITLE>比率表</TITLE></HEAD><BODY>表2</BODY></HTML>',
    STRU_DESC_BASIC: JSON.stringify({ sub: { 1: ['2', 'RATES', 'ROWS'] } }).replace(/"/g, '\\"'),
  }],
  ['reportDesign_replaceReportTableByID', { FORM_ID: '2' }],
  ['roleRight_saveFormRight', { ROLE_ID: '4', RIGHT: bothForms('6') }],
  ['roleRight_saveFormRight', { ROLE_ID: '5', RIGHT: bothForms('8') }],
  ['reportPeriod_create', { TAB_TYPE_ID: '2', periods: { code: '202611', name: '十一月', shortening: '11', start_time: '2026-11-01', end_time: '2026-11-30' } }],
  ['reportPeriod_active', { TAB_TYPE_ID: '2', periods: { code: '202611' } }],
];
const decimalReport = (code, name, rates) => ['dataEdit_saveData', {
  tab_type_id: '2', period: '202611', rpt_code: code, vid: '', mgt_level_code: '110101001',
  replace: { CCHAR: [[['0', '0', '10', name]]], NFLOAT: [[['1', '1', '1', rates[0]], ['1', '1', '2', rates[1]], ['1', '2', '1', rates[2]]]] },
}];
const decimals = `select r.RPT_CODE, r.MGT_LEVEL, d.SID, d.XID, d.YID, d.VAL from RI_2 r join DA_2_NFLOAT d on d.VID = r.VID
  where r.RPT_CODE = 'U1' order by 1, 3, 4, 5`;

async function arrangeBothForms(home) {
  await arrangeLevelsUsersAndForm(home);
  await runInSession(home, [...systemSession, ...decimalFormSteps]);
}

test('a data package exported from one program folder and imported into another holds the same cells', async () => {
  const source = await startProgram({
    setup: async (home) => {
      await arrangeBothForms(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [3, 4]),
        decimalReport('U1', '多福巷一厂', ['10.5', '20.5', '100']), decimalReport('U2', '多福巷二厂', ['0.25', '1.5', '3'])]);
    },
  });
  // The target keeps its own U2 of F2 at another level: the package's U2 is a duplicate code there.
  const target = await startProgram({
    setup: async (home) => {
      await arrangeBothForms(home);
      await runInSession(home, [...systemSession, ['dataEdit_saveData', {
        tab_type_id: '2', period: '202611', rpt_code: 'U2', vid: '', mgt_level_code: '110101002',
        replace: { CCHAR: [[['0', '0', '10', '银闸厂']]], NFLOAT: [[['1', '1', '1', '9.5']]] },
      }]]);
    },
  });
  const browsers = [];
  try {
    const sourceBrowser = await openBrowser(source);
    browsers.push(sourceBrowser);
    let page = sourceBrowser.page;
    await loginAs(page, source, 'qian', 'qian');
    await page.goto(source.origin + '/WEBAPP/velmo/dataExchange/export/index.html');
    for (const label of ['F1 月度情况表', 'F2 比率表']) {
      const form = page.locator('#forms label', { hasText: label });
      await form.locator('select').selectOption('202611');
      await form.locator('input[type=checkbox]').check();
    }
    await page.locator('#level').fill('110101001');
    await page.locator('#desc').fill('十一月报表');
    await page.locator('#export').click();
    const link = page.locator('#result a.kit-file-link');
    await link.waitFor();
    const name = (await page.locator('#packageName strong').innerText()).trim();
    assert.match(name, /^[^/\\]+\.zip$/);
    await takeScreenshot(page, 'exch-1');
    const download = await takeDownload(page, () => link.click());
    assert.equal(download.name, name);

    // The choice kept as a template comes back on a fresh page.
    const form = page.locator('#forms label', { hasText: 'F1 月度情况表' });
    await page.locator('#savePackageTemplate').click();
    await page.locator('dialog[open] [name=code]').fill('P1');
    await page.locator('dialog[open] [name=name]').fill('月报数据包');
    await page.locator('dialog[open] button', { hasText: '确定' }).click();
    await page.locator('#packageTemplate option:checked', { hasText: '月报数据包（P1）' }).waitFor({ state: 'attached' });
    await page.reload();
    await page.locator('#packageTemplate option', { hasText: '月报数据包（P1）' }).waitFor({ state: 'attached' });
    await form.locator('input[type=checkbox]').uncheck();
    await page.locator('#packageTemplate').selectOption({ label: '月报数据包（P1）' });
    await page.locator('.kit-near-message', { hasText: '已载入模板' }).waitFor();
    assert.equal(await form.locator('input[type=checkbox]').isChecked(), true);
    assert.deepEqual([await form.locator('select').inputValue(), await page.locator('#level').inputValue(), await page.locator('#desc').inputValue()],
      ['202611', '110101001', '十一月报表']);

    const targetBrowser = await openBrowser(target);
    browsers.push(targetBrowser);
    page = targetBrowser.page;
    await loginAs(page, target, 'qian', 'qian');
    await page.goto(target.origin + '/WEBAPP/velmo/dataExchange/import/index.html');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await chooser.setFiles(download.path);
    await page.locator('#packageTable tr[data-index]', { hasText: '月度情况表（F1）' }).waitFor();
    assert.match(await page.locator('#packageNote').innerText(), /^说明：十一月报表　打包时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    // The package's level by its name here.
    assert.match(await page.locator('#packageTable tr[data-index]', { hasText: '月度情况表（F1）' }).innerText(), /多福巷（110101001）/);
    // Each package form goes to the system form chosen for it, the proposed one at first.
    const receiving = page.locator('#packageTable select[data-order="1"]');
    assert.equal(await receiving.inputValue(), 'F2');
    await receiving.selectOption('');
    assert.equal(await page.locator('#import').isDisabled(), false);
    await receiving.selectOption('F2');
    await page.locator('#mode').selectOption('1');
    await page.locator('#import').click();
    const f1 = page.locator('#resultTable tr[data-index]', { hasText: 'F1' });
    await f1.waitFor();
    assert.match(await f1.innerText(), /202611\s+2\s+2\s+无/);
    const f2 = page.locator('#resultTable tr[data-index]', { hasText: 'F2' });
    assert.match(await f2.innerText(), /202611\s+2\s+1\s+代码已在其他管理级别存在的报表1张/);
    await page.locator('#importReport', { hasText: '比率表 (F2)  成功导入1条报表记录' }).waitFor();
    // The uploaded package served the run, and went after its last command.
    assert.deepEqual(fs.readdirSync(path.join(target.home, 'temp', 'upload')), []);
    // Not a success: one report was refused.
    assert.equal(await page.locator('.kit-message-bar .kit-message-text').innerText(),
      '已导入3张报表；未导入：比率表（F2）：代码已在其他管理级别存在的报表1张');
    await takeScreenshot(page, 'exch-2');
    // The refused report listed, and exported as a file.
    await f2.locator('button', { hasText: '查看' }).click();
    const listed = page.locator('#details pre[data-kind="3"]');
    await listed.waitFor();
    assert.equal((await listed.innerText()).trim(), '文件：U2(110101001)  系统：U2(110101002)');
    await page.locator('#details button[data-kind="3"]').click();
    const findingsLink = page.locator('#details a.kit-file-link');
    await findingsLink.waitFor();
    const findings = await takeDownload(page, () => findingsLink.click());
    const exported = fs.readFileSync(findings.path, 'utf8').split(/\r?\n/).filter(Boolean).sort();
    assert.deepEqual(exported, ['U2    文件：U2 (110101001)', 'U2    系统：U2 (110101002)']);

    // The import page lists its package imports, numbered in their list, and says the package went in
    // partly: how many of its reports, and which were not. The single-table imports list none of them.
    const job = page.locator('#jobs tbody tr', { hasText: '数据包' });
    await job.locator('.exch-job-state', { hasText: '部分导入' }).waitFor();
    assert.equal(await job.locator('.exch-job-state').innerText(), '已完成（部分导入）：导入3/4张报表；未导入：比率表（F2）：1张报表未通过校验');
    assert.deepEqual(await page.locator('#jobs tbody tr td:first-child').allInnerTexts(), ['1']);
    await takeScreenshot(page, 'exch-jobs');
    await page.goto(target.origin + '/WEBAPP/velmo/dataExchange/singleTable/import.html');
    await page.locator('#jobs', { hasText: '没有导入任务' }).waitFor();
    await page.goto(target.origin + '/WEBAPP/velmo/dataExchange/import/index.html');

    const imported = querySql(target.home, cells);
    assert.ok(imported.length > 0);
    assert.deepEqual(imported, querySql(source.home, cellsWithRuleCells));
    // The form of decimals alone holds every decimal, although its type keeps no whole numbers.
    const rates = querySql(target.home, decimals);
    assert.equal(rates.length, 3);
    assert.deepEqual(rates, querySql(source.home, decimals));

    // A package of a level without reports imports nothing: the form's row and the message say why.
    page = sourceBrowser.page;
    await page.locator('#forms label', { hasText: 'F1 月度情况表' }).locator('input[type=checkbox]').uncheck();
    await page.locator('#level').fill('110101002');
    await page.locator('#export').click();
    const emptyLink = page.locator('#result a.kit-file-link');
    await emptyLink.waitFor();
    const empty = await takeDownload(page, () => emptyLink.click());
    page = targetBrowser.page;
    const [again] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await again.setFiles(empty.path);
    await page.locator('#packageTable tr[data-index]', { hasText: '比率表（F2）' }).waitFor();
    await page.locator('#import').click();
    const nothing = page.locator('#resultTable tr[data-index]', { hasText: 'F2' });
    await nothing.waitFor();
    assert.match(await nothing.innerText(), /202611\s+0\s+0\s+数据包中没有该表式的报表/);
    const said = await page.locator('.kit-message-bar .kit-message-text').innerText();
    assert.match(said, /^没有导入任何报表：比率表（F2）：数据包中没有该表式的报表$/);
    assert.deepEqual(querySql(target.home, decimals), rates);

    // A package chosen and left without 开始导入 is listed, when the user comes back, as not started,
    // never as an import under way.
    const [third] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await third.setFiles(empty.path);
    // The import before's result goes when the package is taken: the forms listed after are this one's.
    await nothing.waitFor({ state: 'detached' });
    await page.locator('#packageTable tr[data-index]', { hasText: '比率表（F2）' }).waitFor();
    await page.reload();
    const states = page.locator('#jobs tbody tr .exch-job-state');
    await states.nth(2).waitFor();
    assert.deepEqual((await states.allInnerTexts()).map((text) => text.split('：')[0]),
      ['已完成（部分导入）', '已完成（未导入任何数据）', '已选择数据包，未开始导入']);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await source.stop(), 0, source.output());
    assert.equal(await target.stop(), 0, target.output());
  }
});

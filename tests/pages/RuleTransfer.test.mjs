// A data package moved onto a new version of the rules: the package exported, the speciality's rules
// taken as the source, the form then renamed and its page changed for the target version; on the
// version conversion page (opened from the menu) the package is chosen through the file input, the
// forms paired and compared, the pairing kept as a model, used and removed again, and the package
// converted. The downloaded result holds the source package's cells under the target's form.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startProgram, openBrowser, querySql, takeDownload, takeScreenshot, waitFor } from './support/harness.mjs';
import { arrangeStatistician, loginAsStatistician } from './fixtures/statistician.mjs';
import { exportPackageOn, kExportPage } from './fixtures/monthlyReports.mjs';
import { assertNothingCovered } from './support/layout.mjs';

// Files the program writes for the user are in the system code page.
const readText = (file) => new TextDecoder('gbk').decode(fs.readFileSync(file));

// The files of a zip package: name -> content.
function readPackage(file) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-package-'));
  execFileSync('unzip', ['-q', '-o', file, '-d', folder]);
  const files = {};
  for (const name of fs.readdirSync(folder, { recursive: true })) {
    const full = path.join(folder, name);
    if (fs.statSync(full).isFile()) files[path.basename(name)] = readText(full);
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return files;
}

const guideOf = (files) => {
  const names = Object.keys(files).filter((name) => name.endsWith('_MuTabExp_index.txt'));
  assert.equal(names.length, 1, Object.keys(files).join(', '));
  return { name: names[0], guide: JSON.parse(files[names[0]]) };
};

test('a data package converted onto the next version of its rules keeps its cells under the new form', async () => {
  // The speciality's manager sun, with two reports of F1.
  const program = await startProgram({ setup: (home) => arrangeStatistician(home) });
  const browser = await openBrowser(program);
  try {
    const page = browser.page;
    await loginAsStatistician(page, program);

    // The data package of F1, downloaded from the export page.
    await page.goto(program.origin + kExportPage);
    const source = await exportPackageOn(page);
    const sourceFiles = readPackage(source.path);

    // The conversion page from the menu.
    await page.goto(program.origin + '/WEBAPP/velmo/main.htm');
    await page.locator('body[data-session=ready]').waitFor({ state: 'attached' });
    await page.locator('#menu .main-menu-top', { hasText: '数据交换' }).click();
    await page.locator('#menu a', { hasText: '版本转换' }).click();
    await waitFor(() => /\/ruleTransfer\/index\.html$/i.test(page.frame({ name: 'mainframe' })?.url() || ''),
      { message: 'the conversion page in the work frame' });
    const work = page.frame({ name: 'mainframe' });

    // Source: the speciality's rules as they are; the data package through the file input.
    await work.locator('#ownA').click();
    await work.locator('#nameA', { hasText: '1张表式' }).waitFor();
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), work.locator('#choosedata').click()]);
    await chooser.setFiles(source.path);
    await work.locator('#namedata', { hasText: source.name }).waitFor();
    assert.match(await work.locator('#mappingTable').innerText(), /月度情况表（F1）\s+202611\s+2/);

    // The next version: F1 is G1 with another page; the target is the rules rebuilt from it.
    querySql(program.home, `update RE_FORM set FORM_CODE = 'G1', FORM_NAME = '月度情况表（新版）',
      FORM_LOOK = '<HTML><BODY>表1（新版）</BODY></HTML>', LAST_MODIFY = LAST_MODIFY + 1 where FORM_ID = 1`);
    await work.locator('#ownB').click();
    await work.locator('#nameB', { hasText: '1张表式' }).waitFor();
    // A form of another code is not proposed: the user pairs it.
    const target = work.locator('select[data-form="F1"]');
    assert.equal(await target.inputValue(), '');
    assert.equal(await work.locator('#convert').isDisabled(), true);
    await target.selectOption('G1');

    await work.locator('#compare').click();
    await work.locator('#differences [data-pair="F1"] h2', { hasText: '月度情况表（F1） → 月度情况表（新版）（G1）：结构相同，表样不同' }).waitFor();
    await work.locator('button[data-view="B"]').click();
    await work.locator('#formDetail .kit-form-page', { hasText: '表1（新版）' }).waitFor();
    await work.locator('#formDetail button[data-iset="ROWS"]').click();
    await work.locator('#isetDetail tr', { hasText: '二季' }).waitFor();
    assert.match(await work.locator('#isetDetail').innerText(), /R2\s+二季/);

    // The pairing and the result's name kept as a model, in the speciality's model folder.
    await work.locator('#resultName').fill('新版数据.zip');
    await work.locator('#modelCode').fill('v2');
    await work.locator('#modelName').fill('新版月报');
    await work.locator('#saveModel').click();
    await work.locator('.kit-near-message', { hasText: '模型已保存' }).waitFor();
    const models = path.join(program.home, 'RuleTransfer', 'Model', 'TJ');
    assert.deepEqual(JSON.parse(readText(path.join(models, 'v2.model'))).relation, { F1: 'G1' });
    assert.equal(JSON.parse(readText(path.join(models, 'model_index.txt'))).v2, '新版月报');

    // A model may pair forms this package lacks (here X9): used, only the package's own forms are
    // compared and converted.
    const modelFile = path.join(models, 'v2.model');
    const modelBytes = fs.readFileSync(modelFile).toString('latin1');
    const pair = /"F1"\s*:\s*"G1"/;
    assert.match(modelBytes, pair);
    fs.writeFileSync(modelFile, Buffer.from(modelBytes.replace(pair, '"F1":"G1","X9":"G1"'), 'latin1'));
    await work.locator('#model').selectOption('v2');
    await work.locator('#loadModel').click();
    await work.locator('.kit-near-message', { hasText: '已使用模型 新版月报' }).waitFor();
    await work.locator('#compare').click();
    await work.locator('#differences [data-pair="F1"] h2').waitFor();
    assert.deepEqual(await work.locator('#differences [data-pair]').evaluateAll((parts) => parts.map((p) => p.dataset.pair)), ['F1']);

    // A result name with a path is refused beside the name, and nothing is converted.
    await work.locator('#resultName').fill('../新版数据.zip');
    await work.locator('#convert').click();
    await work.locator('.kit-near-message', { hasText: '结果文件名不能包含路径' }).waitFor();
    assert.equal(await work.locator('#outcome').count(), 0);
    await work.locator('#resultName').fill('新版数据.zip');

    // A fresh program folder has no export folder yet: the conversion makes it.
    for (const name of fs.readdirSync(program.home)) {
      if (/^export$/i.test(name)) fs.rmSync(path.join(program.home, name), { recursive: true, force: true });
    }
    await work.locator('#convert').click();
    await work.locator('#outcome', { hasText: '转换成功' }).waitFor();
    const link = work.locator('#result a.kit-file-link');
    await link.waitFor();
    await assertNothingCovered(work, 'the conversion');
    await takeScreenshot(page, 'ruletransfer-1');
    const converted = await takeDownload(page, () => link.click());
    assert.equal(converted.name, '新版数据.zip');

    // Every file of the source package is in the result, the cells byte for byte; the guide names G1.
    const convertedFiles = readPackage(converted.path);
    const before = guideOf(sourceFiles);
    const after = guideOf(convertedFiles);
    assert.equal(after.name, before.name);
    assert.deepEqual(after.guide.tabList.map((tab) => [tab.tabNum, tab.tabName, tab.period, String(tab.rptCount)]),
      [['G1', '月度情况表（新版）', '202611', '2']]);
    const cellFiles = Object.keys(sourceFiles).filter((name) => name !== before.name).sort();
    assert.deepEqual(Object.keys(convertedFiles).filter((name) => name !== after.name).sort(), cellFiles);
    assert.ok(cellFiles.some((name) => sourceFiles[name].includes('二号')), cellFiles.join(', '));
    for (const name of cellFiles) assert.equal(convertedFiles[name], sourceFiles[name], name);

    // The model chosen again after a reload brings its pairing back; removed, it leaves the folder.
    await work.goto(program.origin + '/WEBAPP/velmo/dataExchange/ruleTransfer/index.html');
    await work.locator('#model option[value="v2"]').waitFor({ state: 'attached' });
    await work.locator('#model').selectOption('v2');
    await work.locator('#loadModel').click();
    await work.locator('.kit-near-message', { hasText: '已使用模型 新版月报' }).waitFor();
    assert.equal(await work.locator('#resultName').inputValue(), '新版数据.zip');
    await work.locator('#deleteModel').click();
    await work.locator('.kit-dialog button', { hasText: '删除' }).click();
    await work.locator('.kit-near-message', { hasText: '模型已删除' }).waitFor();
    assert.equal(fs.existsSync(path.join(models, 'v2.model')), false);
    assert.deepEqual(JSON.parse(readText(path.join(models, 'model_index.txt')) || '{}'), {});
  } finally {
    await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

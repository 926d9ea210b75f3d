// The rule package as its users move it: exported from one program folder through the export page
// (the rule with its form and the indicator system chosen, the package downloaded), imported into
// another through the import page (the file chosen, the comparison shown, then applied), and the
// second store then holds the rule, the form and the indicator sets of the first.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, runCommand, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { runInSession, systemSession } from './fixtures/monthlyReports.mjs';
import { arrangeStatistician, loginAsStatistician, statistician } from './fixtures/statistician.mjs';

const ruleRows = `select r.RULE_CODE, r.RULE_NAME, f.FORM_CODE, f.FORM_NAME, f.TAB_TYPE_CODE, f.STRU_DESC
  from RE_RULE r join RL_FORM_RULE l on l.RULE_ID = r.RULE_ID join RE_FORM f on f.FORM_ID = l.FORM_ID order by 1, 3`;
// The indicator system's sets the package carries (the levels' and the periods' own sets belong to
// each installation).
const setRows = "select ISET_CODE, CODE, INDICATOR_NAME from IN_INDICATOR where ISET_CODE in ('COLS', 'ROWS') order by 1, 2";

// Rule packages are the speciality's: its manager moves them, in the speciality the main page chose.
async function openAsManager(program, pagePath, login) {
  const browser = await openBrowser(program);
  await login(browser.page, program);
  await browser.page.goto(program.origin + pagePath);
  return browser;
}

// The second program folder: its levels and the speciality's manager sun, and no rule yet.
async function arrangeEmptyFolder(home) {
  assert.equal(runCommand(home, 'mgtlevel_init', { MGT_LEVEL_CODE: '11' }).state, '1');
  await runInSession(home, [...systemSession,
    ['user_create', { usr_cls_code: '2', login_name: 'sun', usr_name: '孙统计', mgt_level: '11', login_pwd: 'sun' }],
    ['roleRight_createUsers', { ROLE_ID: '1', USR_ID: ['1'] }]]);
}

async function loginAsManager(page, program) {
  await loginAs(page, program, statistician.login, statistician.password);
  await page.waitForFunction(() => (document.getElementById('level')?.textContent ?? '—').trim() !== '—');
}

test('a rule package exported from one program folder and imported into another holds the same rule and form', async () => {
  const source = await startProgram({ setup: (home) => arrangeStatistician(home) });
  const target = await startProgram({ setup: (home) => arrangeEmptyFolder(home) });
  const browsers = [];
  try {
    const sourceBrowser = await openAsManager(source, '/WEBAPP/velmo/system/export/index.html', loginAsStatistician);
    browsers.push(sourceBrowser);
    let page = sourceBrowser.page;
    await page.locator('#rules label', { hasText: 'F1 月度情况表' }).waitFor();
    assert.ok(await page.locator('#indicators label', { hasText: 'COLS 栏目' }).locator('input').isChecked());
    await page.locator('#readme').fill('月报制度包');
    await page.locator('#export').click();
    const link = page.locator('#result a.kit-file-link');
    await link.waitFor();
    const name = (await page.locator('#packageName strong').innerText()).trim();
    assert.match(name, /^[^/\\]+\.zip$/);
    await takeScreenshot(page, 'rule-1');
    const download = await takeDownload(page, () => link.click());
    assert.equal(download.name, name);

    const targetBrowser = await openAsManager(target, '/WEBAPP/velmo/system/import/index.html', loginAsManager);
    browsers.push(targetBrowser);
    page = targetBrowser.page;
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#choose').click()]);
    await chooser.setFiles(download.path);
    // The comparison: every object of the package new to this store, nothing applied yet.
    const formRow = page.locator('#compareTable tr', { hasText: 'F1' });
    await formRow.waitFor();
    assert.match(await formRow.innerText(), /表式\s+F1\s+月度情况表\s+没有同代码对象\s+新增/);
    await page.locator('#comparison', { hasText: '月报制度包' }).waitFor();
    assert.deepEqual(querySql(target.home, ruleRows), []);
    await takeScreenshot(page, 'rule-2');
    await page.locator('#import').click();
    await page.locator('#outcome', { hasText: '导入成功' }).waitFor();

    const imported = querySql(target.home, ruleRows);
    assert.equal(imported.length, 1);
    assert.deepEqual(imported, querySql(source.home, ruleRows));
    const sets = querySql(source.home, setRows);
    assert.equal(sets.length, 5);
    assert.deepEqual(querySql(target.home, setRows), sets);
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await source.stop(), 0, source.output());
    assert.equal(await target.stop(), 0, target.output());
  }
});

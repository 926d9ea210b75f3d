// The rule package as its users move it: exported from one program folder through the export page
// (the rule with its form and the indicator system chosen, the package downloaded), imported into
// another through the import page (the file chosen, the comparison shown, then applied), and the
// second store then holds the rule, the form and the indicator sets of the first.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, takeScreenshot } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

const ruleRows = `select r.RULE_CODE, r.RULE_NAME, f.FORM_CODE, f.FORM_NAME, f.TAB_TYPE_CODE, f.STRU_DESC
  from RE_RULE r join RL_FORM_RULE l on l.RULE_ID = r.RULE_ID join RE_FORM f on f.FORM_ID = l.FORM_ID order by 1, 3`;
const setRows = 'select ISET_CODE, CODE, INDICATOR_NAME from IN_INDICATOR order by 1, 2';

async function openAsSystem(program, pagePath) {
  const browser = await openBrowser(program);
  await loginAs(browser.page, program, 'system', 'system');
  await browser.page.goto(program.origin + pagePath);
  return browser;
}

test('a rule package exported from one program folder and imported into another holds the same rule and form', async () => {
  const source = await startProgram({ setup: (home) => arrangeLevelsUsersAndForm(home) });
  const target = await startProgram({ setup: (home) => runInSession(home, systemSession) });
  const browsers = [];
  try {
    const sourceBrowser = await openAsSystem(source, '/WEBAPP/velmo/system/export/index.html');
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

    const targetBrowser = await openAsSystem(target, '/WEBAPP/velmo/system/import/index.html');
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
    assert.deepEqual(querySql(target.home, setRows), querySql(source.home, setRows));
  } finally {
    for (const browser of browsers) await browser.close();
    assert.equal(await source.stop(), 0, source.output());
    assert.equal(await target.stop(), 0, target.output());
  }
});

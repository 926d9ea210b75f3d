// The designer's files in a real browser: a form's structure written out as a file and brought back
// equal (texts with quotes and backslashes included), a form page brought in and shown as data only,
// and a bound cell's allowed values shown beside it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { arrangeUndesignedForm } from './fixtures/undesignedForm.mjs';
import { startProgram, openBrowser, loginAs, querySql, takeDownload, waitFor } from './support/harness.mjs';

// Form F1 (never designed) and a column set COLS whose QTY takes its values from the code set CODES.
function setup(home) {
  arrangeUndesignedForm(home, [['COLS', '栏目'], ['CODES', '计量单位代码']],
    [['COLS', 1, 'QTY', '数量', 'NINT', '"CODES"'], ['COLS', 2, 'AMT', '金额', 'NFLOAT', '""']]);
  querySql(home, `update IN_INDICATOR_SET set STRU_DESC='[{"fields":"REF_ISET","title":"取值代码集"}]' where ISET_CODE='COLS';`);
}

test('a structure written out comes back equal, a form page is shown as data, allowed values are shown', async () => {
  const program = await startProgram({ setup });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    const scriptErrors = [];
    page.on('pageerror', (error) => scriptErrors.push(error.message));
    await loginAs(page, program, 'system', 'system');
    await page.goto(`${program.origin}/WEBAPP/velmo/reportdesign/design.htm?form_id=1`);
    const cell = (r, c) => page.locator(`table.fd-grid td[data-r="${r}"][data-c="${c}"]`);
    const button = (name) => page.locator(`button[name=${name}]`);
    await cell(0, 0).waitFor().catch(() => assert.fail(scriptErrors.join('\n') || 'no grid'));
    const stored = () => querySql(program.home, 'select STRU_DESC from RE_FORM2 where FORM_ID=1')[0].STRU_DESC;
    // Saved by the button; done when the store holds another structure.
    const saveAndWait = async (before) => {
      await button('save').click();
      return waitFor(() => (stored() !== before ? stored() : null), { message: 'the saved structure' });
    };

    // A title with a quote and a backslash, and a one-axis sub-table bound to COLS in order.
    const title = '他说"好"\\完';
    await cell(0, 0).click();
    await page.keyboard.press('Enter');
    await page.keyboard.type(title);
    await page.keyboard.press('Enter');
    await cell(2, 1).click();
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowRight');
    await button('newBlock').click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('[name=type]').selectOption('1');
    await dialog.locator('[name=colSet]').selectOption('COLS');
    await dialog.getByRole('button', { name: '确定' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('button[name=fillCols]').click();

    // Allowed values where the cell is bound: QTY names its code set, AMT has none.
    await cell(2, 1).click();
    await page.locator('.fd-scope', { hasText: '取值范围：代码集“计量单位代码”（CODES）' }).waitFor();
    await cell(2, 2).click();
    await page.locator('.fd-scope', { hasText: '取值范围：不限' }).waitFor();

    const original = await saveAndWait(stored());
    assert.ok(original.includes('\\"好\\"'), original);

    // Written out: the download is the structure as stored.
    await button('outputStru').click();
    const file = await takeDownload(page, () => page.locator('.kit-files a').first().click());
    assert.match(file.name, /^F1_\d{8}\.txt$/);
    assert.deepEqual(JSON.parse(fs.readFileSync(file.path, 'utf8')), JSON.parse(original));

    // Changed and saved, then brought back: the stored structure is the written one again.
    await cell(0, 0).click();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('改过的标题');
    await page.keyboard.press('Enter');
    const changed = await saveAndWait(original);
    assert.ok(changed.includes('改过的标题'));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button('inputStru').click()]);
    await chooser.setFiles(file.path);
    await page.getByText('已导入').first().waitFor();
    assert.equal(await cell(0, 0).textContent(), title);
    await saveAndWait(changed);
    assert.deepEqual(JSON.parse(stored()), JSON.parse(original));

    // A file that is no structure is refused in words, the grid untouched.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-designer-'));
    const bad = path.join(folder, 'bad.txt');
    fs.writeFileSync(bad, 'not a structure');
    const [badChooser] = await Promise.all([page.waitForEvent('filechooser'), button('inputStru').click()]);
    await badChooser.setFiles(bad);
    await page.getByText('“bad.txt”不是表格结构文件，表格没有改变').first().waitFor();
    assert.equal(await cell(0, 0).textContent(), title);

    // A form page brought in is kept as a file and shown as data: its table, never its script.
    const formPage = path.join(folder, 'form.htm');
    fs.writeFileSync(formPage, '<html><body><table border="1"><tr><td onclick="window.hit=1">表样单元</td></tr></table>' +
      '<script>window.hit=2</script></body></html>');
    const [pageChooser] = await Promise.all([page.waitForEvent('filechooser'), button('inputHtml').click()]);
    await pageChooser.setFiles(formPage);
    const shown = page.locator('.fd-formpage .kit-form-page');
    await shown.locator('td', { hasText: '表样单元' }).waitFor();
    assert.equal(await shown.locator('script, [onclick]').count(), 0);
    assert.equal(await page.evaluate(() => window.hit ?? null), null);
    const kept = path.join(program.home, 'WEBAPP', 'temp', 'tableform', 'RD_F1.htm');
    assert.equal(fs.readFileSync(kept, 'utf8'), fs.readFileSync(formPage, 'utf8'));

    // A form page refused leaves no view of the one before, which no longer stands for what was imported.
    const deep = path.join(folder, 'deep.htm');
    fs.writeFileSync(deep, '<html><body>' + '<div>'.repeat(400) + '深' + '</div>'.repeat(400) + '</body></html>');
    const [refusedChooser] = await Promise.all([page.waitForEvent('filechooser'), button('inputHtml').click()]);
    await refusedChooser.setFiles(deep);
    await page.locator('.kit-near-message.kit-error').waitFor();
    assert.equal(await page.locator('.fd-formpage').isVisible(), false);
    assert.equal(await page.locator('.kit-near-message.kit-ok').count(), 0);
    assert.deepEqual(scriptErrors, []);
  } finally {
    if (browser) await browser.close();
    await program.stop();
  }
});

// The main page in a real browser: a refusal told beside its field on the login page, the level
// chosen from the tree, and a page opened from the menu bar by keyboard.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, waitFor } from './support/harness.mjs';

// With the operation log on, what the page asked of the program can be read back afterwards.
function logCommands(home) {
  const ini = path.join(home, 'sysconfig.ini');
  fs.writeFileSync(ini, fs.readFileSync(ini, 'utf8').replace(/isLogging=0/, 'isLogging=1'));
}

async function withProgram(body) {
  const program = await startProgram({ setup: logCommands });
  let browser = null;
  try {
    browser = await openBrowser(program);
    await body(program, browser.page);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
}

test('a wrong password is refused beside its field, and the right one leads to the main page', async () => {
  await withProgram(async (program, page) => {
    await page.locator('#loginName').fill('system');
    await page.locator('#loginPwd').fill('wrong');
    await page.locator('#loginPwd').press('Enter');
    // The refusal stands right below the password field, in the program's words.
    const note = page.locator('#loginPwd').locator('xpath=ancestor::div[contains(@class,"kit-field-control")]/following-sibling::div[contains(@class,"kit-near-message")]');
    await note.waitFor();
    assert.equal(await note.textContent(), '密码错误,请重新输入!');
    assert.equal(await page.locator('#loginPwd').getAttribute('aria-invalid'), 'true');
    // Typing again takes the message away; the right password goes on.
    await page.locator('#loginPwd').fill('system');
    await note.waitFor({ state: 'detached' });
    await page.locator('#loginPwd').press('Enter');
    await page.waitForURL(/main\.htm/i);
    await page.locator('#user').filter({ hasText: 'system' }).waitFor();
  });
});

test('the system user chooses a level from the tree and opens a page of the menu by keyboard', async () => {
  await withProgram(async (program, page) => {
    await loginAs(page, program, 'system', 'system');
    const level = page.locator('#level');
    await level.filter({ hasText: '全国' }).waitFor();

    // The chooser finds a level by its name; Enter in the tree takes it.
    await level.click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByPlaceholder(/查找/).fill('北京');
    await dialog.getByPlaceholder(/查找/).press('Enter');
    await dialog.locator('.kit-tree-row.kit-selected', { hasText: '北京市' }).waitFor();
    await dialog.getByPlaceholder(/查找/).press('ArrowDown');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await level.filter({ hasText: '北京市（11）' }).waitFor();
    const changes = await waitFor(() => {
      const rows = querySql(program.home, "select input, output from CL_OPERATIONLIST where operName like '%changeMgtLevel%'", 'DB/log.db');
      return rows.length ? rows : null;
    }, { message: 'the level change in the operation log' });
    assert.equal(changes.length, 1);
    assert.match(changes[0].input, /"MGT_LEVEL_CODE":"11"/);

    // The menu bar by keyboard: the second menu opens with ArrowDown, its pages are walked with the
    // arrows and Enter opens one in the work frame.
    const top = page.locator('#menu .main-menu-top', { hasText: '业务管理' });
    await top.focus();
    await top.press('ArrowDown');
    const item = page.locator('#menu a', { hasText: '管理级别维护' });
    for (let i = 0; i < 5 && !(await item.evaluate((e) => e === document.activeElement)); i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitFor(() => /mgtLevel\/index\.html$/i.test(page.frame({ name: 'mainframe' })?.url() || ''), { message: 'the page in the work frame' });
    assert.equal(await page.locator('#module').textContent(), '业务管理 › 管理级别维护');
    assert.equal(await page.locator('#menu ul[role=menu]:not([hidden])').count(), 0);
  });
});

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

    // A level added by a page of the work frame is offered by the header's chooser at once.
    const frame = page.frame({ name: 'mainframe' });
    await frame.waitForLoadState();
    await frame.evaluate(async () => {
      const kit = await import('/WEBAPP/velmo/common/kit/kit.js');
      await kit.call('mgtlevel_createMgtLevel', { mgt_level_code: '1177', mgt_level_name: '新设区' });
    });
    await waitFor(async () => Number(await page.evaluate(() => document.body.dataset.header || 0)) > 0, { message: 'the header read again' });
    await level.click();
    await dialog.getByPlaceholder(/查找/).fill('新设');
    await dialog.getByPlaceholder(/查找/).press('Enter');
    await dialog.locator('.kit-tree-row.kit-selected', { hasText: '新设区' }).waitFor();
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });

    // A page reached from another inside the work frame is named in the path.
    await page.locator('#menu .main-menu-top', { hasText: '业务管理' }).click();
    await page.locator('#menu a', { hasText: '专业设置' }).click();
    await waitFor(async () => (await page.locator('#module').textContent()) === '业务管理 › 专业设置', { message: 'the specialities in the path' });
    await page.frameLocator('#mainframe').locator('#toUsers').click();
    await waitFor(() => /business\/user\/index\.htm$/i.test(page.frame({ name: 'mainframe' })?.url() || ''), { message: 'the users page' });
    await waitFor(async () => /用户管理$/.test(await page.locator('#module').textContent()), { message: 'the users page in the path' });
  });
});

// The kit's own pieces in a page of the program, where a list command pages by the last row shown
// (answered here as the program's list commands answer: the rows after the key, at most ONCEROWS):
// every row comes on exactly one page, and a text given to el() is text, never markup.
test('the kit pages a list by its last row without losing one, and el() takes text as text', async () => {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    const all = Array.from({ length: 12 }, (_, i) => [String(i + 1), '单位' + (i + 1)]);
    const asked = [];
    await page.route('**/.tabron/bridge', async (route) => {
      const body = JSON.parse(route.request().postData() || '{}');
      if (body.run !== 'kitTest') return route.continue();
      const parameter = JSON.parse(body.parameter);
      asked.push(parameter);
      const after = parameter.GETALL === '0' ? Number(parameter.KEY.ID) : 0;
      const rows = all.filter(([id]) => Number(id) > after).slice(0, Number(parameter.ONCEROWS));
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ state: '1', field: ['ID', 'NAME'], value: rows }) });
    });
    await page.evaluate(async () => {
      const kit = await import('/WEBAPP/velmo/common/kit/kit.js');
      const holder = document.createElement('div');
      holder.id = 'kitList';
      document.body.append(holder);
      window.kitTable = new kit.DataTable(holder, {
        columns: [{ key: 'id', title: '号' }, { key: 'name', title: '名称' }], pageSize: 5, rowKey: 'id',
        load: kit.listQuery('kitTest_list', { key: 'ID', fields: ['ID', 'NAME'] }),
      });
    });
    const shown = () => page.$$eval('#kitList tbody tr', (rows) => rows.map((r) => r.cells[0].textContent));
    const seen = [];
    for (let n = 0; n < 3; n++) {
      await waitFor(async () => (await shown()).length > 0 && (await shown())[0] === String(5 * n + 1), { message: `page ${n + 1}` });
      seen.push(...await shown());
      if (n < 2) await page.locator('#kitList .kit-pager button', { hasText: '下一页' }).click();
    }
    assert.deepEqual(seen, all.map(([id]) => id));
    assert.equal(await page.locator('#kitList .kit-pager button', { hasText: '下一页' }).isDisabled(), true);
    assert.deepEqual(asked.map((p) => [p.GETALL, p.KEY.ID]), [['1', ''], ['0', '5'], ['0', '10']]);

    // Text that looks like markup stays text, in children and in attributes alike.
    const made = await page.evaluate(async () => {
      const { el } = await import('/WEBAPP/velmo/common/kit/kit.js');
      const text = '<img src=x onerror="alert(1)"><b>粗</b>';
      const node = el('div', { title: text }, text, ['&amp;', 1]);
      document.body.append(node);
      return { text: node.textContent, elements: node.querySelectorAll('*').length, title: node.title };
    });
    assert.deepEqual(made, { text: '<img src=x onerror="alert(1)"><b>粗</b>&amp;1', elements: 0, title: '<img src=x onerror="alert(1)"><b>粗</b>' });

    // A success told beside one button does not stay once a later refusal is told, beside another
    // element or in the bar alone.
    const notes = await page.evaluate(async () => {
      const kit = await import('/WEBAPP/velmo/common/kit/kit.js');
      const [save, run, field] = ['保存', '执行', ''].map((text) => document.body.appendChild(text ? kit.el('button', { type: 'button' }, text) : kit.el('input', { type: 'text' })));
      const shown = () => [...document.querySelectorAll('.kit-near-message')].map((n) => [n.className.includes('kit-ok') ? 'ok' : 'error', n.textContent]);
      kit.showMessage('已保存', 'ok', save);
      kit.showMessage('已执行', 'ok', run);
      const before = shown();
      kit.showMessage('语句有错误', 'error', field);
      const after = shown();
      kit.showMessage('又已保存', 'ok', save);
      kit.showMessage('无法连接程序', 'error');
      return { before, after, last: shown() };
    });
    assert.deepEqual(notes, { before: [['ok', '已保存'], ['ok', '已执行']], after: [['error', '语句有错误']], last: [['error', '语句有错误']] });
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

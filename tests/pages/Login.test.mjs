// The first steps in a real browser: the login page leads the system user to the main page and its
// menu, and a file goes from the browser to a command and a command's file back to the browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, takeDownload, takeScreenshot, querySql } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm } from './fixtures/monthlyReports.mjs';

// Runs the body with a started program and a browser on it, and ends both whatever happens.
async function withProgram(body) {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    await body(program, browser.page);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
}

test('the system user logs in through the login page and sees the menu', async () => {
  await withProgram(async (program, page) => {
    await loginAs(page, program, 'system', 'system');
    // The menu the program holds for the user is shown as links on the main page.
    const menu = await page.evaluate(async () => (await fetch('/.tabron/menu')).json());
    const pages = [];
    const walk = (items) => {
      for (const item of items) {
        if (item.page) pages.push(item.text);
        if (item.items) walk(item.items);
      }
    };
    walk(menu);
    assert.ok(pages.length > 0, JSON.stringify(menu));
    await page.locator('a', { hasText: pages[0] }).first().waitFor({ state: 'attached' });
  });
});

// A role without a menu leaves its user nothing to choose from: the main page says so instead of
// pointing at a menu, in a browser and in the window, which offers the page no menu of its own (the
// page then asks for the role's). The system user's welcome points at its menu.
test('a user whose role has no menu is told so on the main page', async () => {
  const program = await startProgram({ setup: (home) => arrangeLevelsUsersAndForm(home) });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    const told = async (welcome) => {
      await page.locator(welcome ? '#welcomeText' : '#noMenu').waitFor();
      assert.equal(await page.locator(welcome ? '#noMenu' : '#welcomeText').isHidden(), true);
    };
    await loginAs(page, program, 'zhao', 'zhao');
    await told(false);
    await page.route('**/.tabron/menu', (route) => route.fulfill({ status: 404, body: '' }));
    await page.reload();
    await told(false);
    await loginAs(page, program, 'system', 'system');
    await told(true);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// Before a login a page runs nothing: a page opened directly says in words that a login is needed and
// changes nothing; the main page sends the browser to the login page. After the login the same page works.
test('before a login a page says a login is needed and the main page leads to the login page', async () => {
  await withProgram(async (program, page) => {
    const users = querySql(program.home, 'select count(*) from US_USER');
    await page.goto(program.origin + '/WEBAPP/velmo/business/user/index.htm');
    await page.getByText('请先登录').first().waitFor();
    await takeScreenshot(page, 'login-needed');
    assert.equal(await page.locator('tbody tr', { hasText: 'system' }).count(), 0);
    await page.goto(program.origin + '/WEBAPP/velmo/main.htm');
    await page.waitForURL(/\/login\/login_local\.htm/i);
    assert.deepEqual(querySql(program.home, 'select count(*) from US_USER'), users);

    await loginAs(page, program, 'system', 'system');
    const answered = page.waitForResponse(async (response) =>
      response.url().endsWith('/.tabron/bridge') && (await response.text()).startsWith('{"state":"1"'));
    await page.goto(program.origin + '/WEBAPP/velmo/business/user/index.htm');
    await answered;
    await page.locator('.kit-table, table').first().waitFor();
    assert.equal(await page.getByText('请先登录').count(), 0);
  });
});

// The road of files in a browser: a file uploaded from the page answers the open dialog of the command
// it is sent with and is gone after it; what a command saves through its save dialog comes back to the
// page as a download, byte for byte.
test('a file goes up to a command and a saved file comes back as a download', async () => {
  await withProgram(async (program, page) => {
    await loginAs(page, program, 'system', 'system');
    const text = '单位代码\t单位名称\n110000\t北京市\n';
    const call = (run, method, parameter, upload) =>
      page.evaluate(
        async ({ run, method, parameter, upload }) => {
          const response = await fetch('/.tabron/bridge', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ run, method, parameter: JSON.stringify(parameter), upload }),
          });
          return {
            status: response.status,
            reply: JSON.parse(await response.text()),
            files: JSON.parse(response.headers.get('X-Tabron-Files') || '[]'),
          };
        },
        { run, method, parameter, upload },
      );
    const upload = (name) =>
      page.evaluate(
        async ({ name, text }) => {
          const response = await fetch('/.tabron/upload?name=' + encodeURIComponent(name), {
            method: 'POST',
            body: new Blob([text]),
          });
          return response.json();
        },
        { name, text },
      );
    assert.deepEqual(await page.evaluate(async () => (await fetch('/.tabron/mode')).json()), { mode: 'headless' });

    // The open dialog of the command answers the uploaded file.
    let uploaded = await upload('C:\\数据\\单位 名单.txt');
    assert.equal(uploaded.name, '单位 名单.txt');
    const placed = path.join(program.home, 'temp', 'upload', uploaded.token, uploaded.name);
    assert.equal(fs.readFileSync(placed, 'utf8'), text);
    const chosen = await call('ruleTransfer', 'selectFile', { file_type: 'txt' }, uploaded.token);
    assert.equal(chosen.reply.file_name, placed);
    assert.ok(!fs.existsSync(path.dirname(placed)), 'the upload is removed after its command');

    // A command copies the uploaded file to the name its save dialog gives: offered as a download.
    uploaded = await upload('单位 名单.txt');
    const source = path.join(program.home, 'temp', 'upload', uploaded.token, uploaded.name);
    const saved = await call('mainPage', 'download', { file: source }, uploaded.token);
    assert.equal(saved.reply.state, '1', JSON.stringify(saved));
    assert.equal(saved.files.length, 1, JSON.stringify(saved));
    assert.equal(saved.files[0].name, '单位 名单.txt');
    const download = await takeDownload(page, () =>
      page.evaluate((url) => {
        const link = document.createElement('a');
        link.href = url + '?download=1';
        document.body.appendChild(link);
        link.click();
      }, saved.files[0].url),
    );
    assert.equal(download.name, '单位 名单.txt');
    assert.equal(fs.readFileSync(download.path, 'utf8'), text);
    fs.rmSync(path.dirname(download.path), { recursive: true, force: true });
    assert.deepEqual(fs.readdirSync(path.join(program.home, 'temp', 'upload')), []);
  });
});

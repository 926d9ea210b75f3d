// The first steps in a real browser: the login page leads the system user to the main page and its
// menu, and a file goes from the browser to a command and a command's file back to the browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs } from './support/harness.mjs';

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

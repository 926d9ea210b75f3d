// The window's pages timed by hand (not a test): the program's own window on a virtual display, its
// view driven through the engine's remote debugging port. Every menu item of the system user is opened
// as the window's menu opens it (the work frame sent to the item's page), and timed from that moment to
// the page's first usable paint: the first frame drawn once the page has loaded, shows its title and
// has no call to the program in flight, none following within 250 ms. Then a report of a 50-row by
// 20-column form with all 1,000 cells filled is opened in data entry, timed from the click on it in the
// list to the first frame drawn with its cells shown and no call in flight. Run from the repository
// root after the build and `npm ci`, on a machine as quiet as you can find:
//
//     node bench/WindowPages_bench.mjs [runs]
//
// TABRON_BIN and TABRON_APPDATA as for the page tests (the build before: its program and its
// installation data). Prints each page's median over the runs (5 by default), the slowest page's, the
// median of all pages, the report's, and the peak memory of the program's process, in milliseconds
// and megabytes.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { chromium } from 'playwright-core';
import { arrangeForm, bridgeCaller } from '../tests/pages/support/dataEntryFixture.mjs';

const RUNS = Number(process.argv[2] || 5);
const ROWS = 50;
const COLS = 20;
const ENTRY = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';
const tabronBin = path.resolve(process.env.TABRON_BIN || 'build/app/tabron');
const tabronAppdata = path.resolve(process.env.TABRON_APPDATA || 'build/appdata');

// Watches the page's calls and answers when its first usable frame was drawn (ms since the epoch).
const kUsableWatch = `(() => {
  let inFlight = 0;
  let lastStart = performance.now();
  const original = window.fetch;
  window.fetch = function (...args) {
    inFlight++;
    lastStart = performance.now();
    const done = () => { inFlight--; };
    return original.apply(this, args).then((response) => {
      // The answer's body is read after: the call ends when the page has read it.
      const clone = response.clone();
      clone.arrayBuffer().then(done, done);
      return response;
    }, (error) => { done(); throw error; });
  };
  window.__benchUsable = (ready) => new Promise((resolve) => {
    let candidate = null;
    const started = performance.now();
    const step = (stamp) => {
      const usable = document.readyState === 'complete' && inFlight === 0 && ready();
      if (!usable || (candidate !== null && lastStart > candidate)) candidate = null;
      if (usable && candidate === null) candidate = stamp;
      if (candidate !== null && (performance.now() - candidate > 250 || performance.now() - started > 15000))
        return resolve(performance.timeOrigin + candidate);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
})();`;

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

function summary(name, times) {
  const sorted = times.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${name}: median ${median.toFixed(0)} ms (${sorted.map((t) => t.toFixed(0)).join(', ')})`);
  return median;
}

// The peak memory (VmHWM) of the program's process, the window's engine processes apart.
function peakMb(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const match = /VmHWM:\s+(\d+) kB/.exec(status);
    return match ? Number(match[1]) / 1024 : NaN;
  } catch (e) {
    return NaN;
  }
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-window-bench-'));
fs.cpSync(tabronAppdata, home, { recursive: true });
const port = await freePort();
const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', tabronBin, '--home', home], {
  stdio: ['ignore', 'ignore', 'pipe'], detached: true,
  env: { ...process.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --no-sandbox' },
});
let errors = '';
child.stderr.on('data', (chunk) => { errors += chunk; });

let browser = null;
try {
  for (let i = 0; !browser; i++) {
    try {
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    } catch (error) {
      if (i > 300) throw new Error('the window offered no debugging port: ' + errors);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const context = browser.contexts()[0];
  await context.addInitScript(kUsableWatch);
  let page = null;
  while (!(page = context.pages().find((p) => /login_local|main\.htm/i.test(p.url())))) await new Promise((r) => setTimeout(r, 100));
  page.setDefaultTimeout(60000);
  await page.locator('input[type=password]').waitFor();
  await page.locator('input:not([type]), input[type=text]').first().fill('system');
  await page.locator('input[type=password]').fill('system');
  await page.locator('input[type=password]').press('Enter');
  await page.waitForURL(/\/WEBAPP\/velmo\/main\.htm/i);
  await page.locator('body[data-session=ready]').waitFor({ state: 'attached' });
  const tabronPid = Number(execFileSync('pgrep', ['-P', String(child.pid), '-f', tabronBin]).toString().trim().split('\n').pop()
    || execFileSync('pgrep', ['-f', `${tabronBin} --home ${home}`]).toString().trim().split('\n')[0]);

  // Opens the page in the work frame as the window's menu does; answers the time to its usable frame.
  const open = async (url, ready = "!!document.querySelector('.kit-title')") => {
    const navigated = page.waitForEvent('framenavigated', (f) => f.name() === 'mainframe' && f.url().includes(url));
    const clicked = await page.evaluate((address) => {
      const at = performance.timeOrigin + performance.now();
      frames.mainframe.location.href = address;
      return at;
    }, url);
    const frame = await navigated;
    const usable = await frame.evaluate(`window.__benchUsable(() => ${ready})`);
    return { ms: usable - clicked, frame };
  };

  const menu = await page.evaluate(async () => (await fetch('/.tabron/menu', { cache: 'no-store' })).json());
  const items = [];
  const walk = (list, trail) => {
    for (const item of list || []) {
      const name = trail ? trail + ' › ' + item.text : item.text;
      if (item.items) walk(item.items, name);
      else if (item.url && /\.html?(\?|$)/i.test(item.url)) items.push({ name, url: item.url });
    }
  };
  walk(menu, '');
  const times = new Map(items.map((item) => [item.name, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const item of items) times.get(item.name).push((await open(item.url)).ms);
  }
  const medians = items.map((item) => [item.name, summary(item.name, times.get(item.name))]);
  medians.sort((a, b) => b[1] - a[1]);
  const all = medians.map(([, median]) => median).sort((a, b) => a - b);
  console.log(`pages: ${items.length}; slowest ${medians[0][0]} ${medians[0][1].toFixed(0)} ms; ` +
    `median of the pages ${all[Math.floor(all.length / 2)].toFixed(0)} ms; over 500 ms: ${all.filter((t) => t > 500).length}`);

  // A 50 x 20 report with every cell filled, opened from data entry's list.
  const cols = Array.from({ length: COLS }, (_, i) => ({
    code: `C${String(i + 1).padStart(2, '0')}`, name: `栏${i + 1}`, type: i === COLS - 1 ? 'CCHAR' : i % 2 ? 'NFLOAT' : 'NINT' }));
  const rows = Array.from({ length: ROWS }, (_, i) => ({ code: `R${String(i + 1).padStart(2, '0')}`, name: `行${i + 1}` }));
  await arrangeForm(bridgeCaller(page), { cols, rows });
  const db = path.join(home, 'DB/tabron.db');
  execFileSync('sqlite3', ['-cmd', '.timeout 20000', db, `
    begin;
    insert into RI_1 (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, LAST_MODIFY, CREAT_TIME) values (1, 1, 'U000001', '202611', '11', 1, 1);
    insert into DA_1_CCHAR (VID, SID, XID, YID, VAL) values (1, 0, 0, 10, '单位U000001'), (1, 0, 0, 4, '11'), (1, 0, 0, 1, 'U000001'), (1, 0, 0, 3, '202611');
    insert into DA_1_NINT (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}),
                     y(j) as (select 1 union all select j+2 from y where j+2<${COLS})
      select 1, 1, x.i, y.j, x.i*100+y.j from x, y;
    insert into DA_1_NFLOAT (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}),
                     y(j) as (select 2 union all select j+2 from y where j+2<${COLS})
      select 1, 1, x.i, y.j, x.i+y.j/100.0 from x, y;
    insert into DA_1_CCHAR (VID, SID, XID, YID, VAL)
      with recursive x(i) as (select 1 union all select i+1 from x where i<${ROWS}) select 1, 1, x.i, ${COLS}, '文字'||x.i from x;
    commit;`]);
  const reportTimes = [];
  for (let run = 0; run < RUNS; run++) {
    const { frame } = await open(ENTRY);
    const row = frame.locator('tr', { hasText: 'U000001' }).first();
    await row.waitFor();
    const clicked = await frame.evaluate(() => performance.timeOrigin + performance.now());
    await row.dblclick();
    const usable = await frame.evaluate(`window.__benchUsable(() => document.querySelectorAll('td[data-yc][data-xc]').length >= ${ROWS * COLS})`);
    reportTimes.push(usable - clicked);
  }
  summary('report 50x20 opened', reportTimes);
  console.log(`peak memory of the program: ${peakMb(tabronPid).toFixed(1)} MB; load ${os.loadavg()[0].toFixed(1)}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* gone */ }
  await new Promise((resolve) => { child.once('exit', resolve); setTimeout(resolve, 10000); });
  fs.rmSync(home, { recursive: true, force: true });
}

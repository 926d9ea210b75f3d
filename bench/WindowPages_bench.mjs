// The window's pages timed by hand (not a test): the program's own window on a virtual display, its
// view driven through the engine's remote debugging port. Every menu item of the system user is opened
// as the window's menu opens it (the work frame sent to the item's page), and timed from that moment to
// the page's first usable paint: the first frame drawn once the page has loaded, shows its title and
// has no call to the program in flight, none following within 250 ms. Then a report of a 50-row by
// 20-column form with all 1,000 cells filled is opened in data entry, timed from the click on it in the
// list to the first frame drawn with its cells shown and no call in flight. Run from the repository
// root after the build and `npm ci`, on a machine as quiet as you can find:
//
//     node --experimental-websocket bench/WindowPages_bench.mjs [runs]
//
// TABRON_BIN and TABRON_APPDATA as for the page tests (the build before: its program and its
// installation data). The window's engine speaks the debugging protocol only to a page, not as a
// browser: the bench talks to the view's page itself. Prints each page's median over the runs (5 by default), the slowest page's, the
// median of all pages, the report's, and the peak memory of the program's process, in milliseconds
// and megabytes; with BENCH_DETAIL=1 also where each page's time went in the last round and the engine's trace of a
// report's open; BENCH_PAGES=<regular expression> opens only the pages whose address it matches.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { arrangeForm } from '../tests/pages/support/dataEntryFixture.mjs';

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
      if (candidate !== null && performance.now() - candidate > 250) return resolve(performance.timeOrigin + candidate);
      // Never usable within 15 s: told as such.
      if (performance.now() - started > 15000) return resolve(candidate === null ? NaN : performance.timeOrigin + candidate);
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
  console.log(`${name}: median ${median.toFixed(0)} ms (${sorted.map((t) => (Number.isNaN(t) ? 'never' : t.toFixed(0))).join(', ')})`);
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

// The processor time (user and system, ms) of the program's process and every process below it (the
// view's engine), as far as they run: the work itself, whatever else the machine does.
function cpuMs(rootPid) {
  const parents = new Map();
  const times = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      times.set(Number(name), (Number(fields[11]) + Number(fields[12])) * 10);
    } catch (e) {
      // gone meanwhile
    }
  }
  let total = 0;
  for (const [pid, time] of times) {
    for (let at = pid; at > 1; at = parents.get(at) || 0) {
      if (at === rootPid) { total += time; break; }
    }
  }
  return total;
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

// One debugging session with the view's page: send(method, params) answers the result.
async function connectPage(port) {
  for (let i = 0; ; i++) {
    try {
      const targets = await (await fetch(`http://127.0.0.1:${port}/json`)).json();
      const target = targets.find((t) => t.type === 'page' && /WEBAPP\/velmo/i.test(t.url));
      if (target) {
        const socket = new WebSocket(target.webSocketDebuggerUrl);
        await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
        let next = 0;
        const waiting = new Map();
        socket.onmessage = (event) => {
          const message = JSON.parse(event.data);
          if (message.method && session && session.onEvent) session.onEvent(message);
          const answer = waiting.get(message.id);
          if (!answer) return;
          waiting.delete(message.id);
          if (message.error) answer.reject(new Error(message.error.message));
          else answer.resolve(message.result);
        };
        const send = (method, params = {}) => new Promise((resolve, reject) => {
          const id = ++next;
          waiting.set(id, { resolve, reject });
          socket.send(JSON.stringify({ id, method, params }));
        });
        return { send, close: () => socket.close() };
      }
    } catch (error) {
      if (i > 300) throw error;
    }
    if (i > 300) throw new Error('the window offered no page to debug: ' + errors.slice(-500));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

let session = null;
try {
  session = await connectPage(port);
  const run = async (expression) => {
    const { result, exceptionDetails } = await session.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text);
    return result.value;
  };
  const until = async (expression, timeout = 60000) => {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await run(`(() => { try { return ${expression}; } catch (e) { return false; } })()`);
      if (value) return value;
      if (Date.now() > end) throw new Error('waited for ' + expression);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  await session.send('Page.enable');
  await session.send('Page.addScriptToEvaluateOnNewDocument', { source: kUsableWatch });
  await until("!!document.getElementById('loginPwd')");
  await run(`(() => { document.getElementById('loginName').value = 'system'; document.getElementById('loginPwd').value = 'system';
    window.login(); return true; })()`);
  await until("/main\\.htm/i.test(location.pathname) && document.body.dataset.session === 'ready'");
  const tabronPid = Number(execFileSync('pgrep', ['-f', `^${tabronBin} --home ${home}`]).toString().trim().split('\n')[0]);

  // Opens the page in the work frame as the window's menu does; answers the time to its usable frame.
  const open = async (url, ready = "!!document.querySelector('.kit-title')") => {
    const clicked = await run(`(() => { console.timeStamp('bench-start'); const at = performance.timeOrigin + performance.now();
      if (frames.mainframe.document) frames.mainframe.__benchOld = true;
      frames.mainframe.location.href = ${JSON.stringify(url)}; return at; })()`);
    await until(`!frames.mainframe.__benchOld && frames.mainframe.__benchUsable && frames.mainframe.location.href.endsWith(${JSON.stringify(url)})`);
    const usable = await run(`frames.mainframe.__benchUsable(() => frames.mainframe.eval(${JSON.stringify(ready)}))`);
    // Where the time went, each from the click: the document, the page's modules (the kit's loading),
    // its calls to the program, its fonts, its first paint and the modules run (DOMContentLoaded).
    lastDetail = await run(`(() => { const w = frames.mainframe; const p = w.performance; const at = (t) => Math.round(p.timeOrigin + t - ${clicked});
      const nav = p.getEntriesByType('navigation')[0] || {}; const all = p.getEntriesByType('resource');
      const scripts = all.filter((e) => /\\.m?js(\\?|$)/.test(e.name)); const calls = all.filter((e) => e.name.includes('/.tabron/'));
      const fonts = all.filter((e) => /\\.(woff2?|ttf|otf)/.test(e.name)); const paint = p.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      const last = (list) => list.length ? at(Math.max(...list.map((e) => e.responseEnd))) : '-';
      return 'document ' + at(nav.responseEnd || 0) + ', ' + scripts.length + ' modules (' + scripts.filter((e) => e.transferSize < e.encodedBodySize || e.transferSize === 0).length + ' kept' +
        scripts.filter((e) => !(e.transferSize < e.encodedBodySize || e.transferSize === 0)).map((e) => ' ' + e.name.split('/').slice(-2).join('/')).join('') + ') by ' + last(scripts) +
        ', ran by ' + at(nav.domContentLoadedEventEnd || 0) + ', ' + calls.length + ' calls (' + calls.map((e) => at(e.startTime) + '-' + at(e.responseEnd)).join(' ') + ') by ' + last(calls) +
        ', ' + fonts.length + ' fonts, first paint ' + (paint ? at(paint.startTime) : '-'); })()`);
    return usable - clicked;
  };
  let lastDetail = '';

  // Starts the engine's trace; the answer ends it and tells the time by kind of work (nested kinds
  // overlap) and the long pieces of work in order.
  async function startTrace() {
    const events = [];
    let complete = null;
    const done = new Promise((resolve) => { complete = resolve; });
    session.onEvent = (message) => {
      if (message.method === 'Tracing.dataCollected') events.push(...message.params.value);
      if (message.method === 'Tracing.tracingComplete') complete();
    };
    await session.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8.execute', transferMode: 'ReportEvents' });
    return async () => {
      await session.send('Tracing.end');
      await done;
      session.onEvent = null;
      const work = events.filter((e) => e.ph === 'X' && e.dur);
      const byName = new Map();
      for (const e of work) byName.set(e.name, (byName.get(e.name) || 0) + e.dur / 1000);
      // From the bench's mark at the user's action, else from the first work traced.
      const mark = events.find((e) => e.name === 'TimeStamp' && e.args && e.args.data && e.args.data.message === 'bench-start');
      const start = mark ? mark.ts : Math.min(...work.map((e) => e.ts));
      const described = (e) => e.name + (e.args && e.args.data && (e.args.data.functionName || e.args.data.url)
        ? ' ' + (e.args.data.functionName || '') + ' ' + String(e.args.data.url || '').split('/').pop() : '');
      return [...byName].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([name, ms]) => `${name} ${ms.toFixed(0)}`).join('; ') +
        '; long work (start+ms): ' + work.filter((e) => e.dur > 8000 && e.name !== 'RunTask' && !/GC|V8\.|Raster/.test(e.name))
          .sort((a, b) => a.ts - b.ts).map((e) => `${described(e)} ${((e.ts - start) / 1000).toFixed(0)}+${(e.dur / 1000).toFixed(0)}`).join('; ');
    };
  }

  // A speciality with a 50 x 20 form and a report with every cell filled (the session works in it, as a
  // user with work to do): the pages open over it, and data entry opens the report from its list.
  const cols = Array.from({ length: COLS }, (_, i) => ({
    code: `C${String(i + 1).padStart(2, '0')}`, name: `栏${i + 1}`, type: i === COLS - 1 ? 'CCHAR' : i % 2 ? 'NFLOAT' : 'NINT' }));
  const rows = Array.from({ length: ROWS }, (_, i) => ({ code: `R${String(i + 1).padStart(2, '0')}`, name: `行${i + 1}` }));
  // The fixture's calls, as the page tests' bridge caller makes them.
  await arrangeForm(async (name, params) => {
    const at = name.indexOf('_');
    const body = JSON.stringify({ run: name.slice(0, at), method: name.slice(at + 1), parameter: JSON.stringify(params) });
    const text = await run(`fetch('/.tabron/bridge', { method: 'POST', headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: ${JSON.stringify(body)} }).then((r) => r.text())`);
    let reply = null;
    try { reply = JSON.parse(text); } catch { /* not JSON: refused below */ }
    if (!reply || String(reply.state) !== '1') throw new Error(`${name} failed: ${text}`);
    return reply;
  }, { cols, rows });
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
  // Every page of the window's menu commands, as the shell lists them.
  const items = [...fs.readFileSync('src/platform/MainFrameMenu.cpp', 'utf8').matchAll(/\{\d+, "([^"]+)"\}/g)]
    .map((match) => '/' + match[1].replace(/\\\\/g, '/').replace(/^\/+/, ''))
    .filter((url, i, all) => all.indexOf(url) === i).map((url) => ({ name: url.replace(/^\/webapp\/velmo\//i, ''), url }))
    .filter((item) => !process.env.BENCH_PAGES || new RegExp(process.env.BENCH_PAGES).test(item.name));
  const times = new Map(items.map((item) => [item.name, []]));
  const cpuBefore = cpuMs(tabronPid);
  for (let round = 0; round < RUNS; round++) {
    for (const item of items) {
      const trace = process.env.BENCH_TRACE_PAGES && round === RUNS - 1 ? await startTrace() : null;
      times.get(item.name).push(await open(item.url));
      if (trace) console.log(`  ${item.name}, engine trace: ${await trace()}`);
      if (round === RUNS - 1 && process.env.BENCH_DETAIL) console.log(`  ${item.name}: ${lastDetail}`);
    }
  }
  const medians = items.map((item) => [item.name, summary(item.name, times.get(item.name))]);
  if (!medians.length) medians.push(['-', NaN]);
  medians.sort((a, b) => b[1] - a[1]);
  const all = medians.map(([, median]) => median).sort((a, b) => a - b);
  console.log(`pages: ${items.length}; slowest ${medians[0][0]} ${medians[0][1].toFixed(0)} ms; ` +
    `median of the pages ${all[Math.floor(all.length / 2)].toFixed(0)} ms; over 500 ms: ${all.filter((t) => t > 500).length}`);

  const cpuPages = cpuMs(tabronPid) - cpuBefore;
  const reportTimes = [];
  const mouse = (type, x, y, clickCount = 1) => session.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount });
  for (let round = 0; round < RUNS; round++) {
    await open(ENTRY);
    const at = await until(`(() => { const row = frames.mainframe.document.querySelector('#reportList tbody tr[data-index="0"]');
      if (!row) return false; const f = document.getElementById('mainframe').getBoundingClientRect(); const r = row.getBoundingClientRect();
      return [f.left + r.left + 20, f.top + r.top + r.height / 2]; })()`);
    await mouse('mousePressed', at[0], at[1]);
    await mouse('mouseReleased', at[0], at[1]);
    const profiling = process.env.BENCH_DETAIL && round === RUNS - 1;
    // The engine's own trace of the open before the last: its time by kind of work.
    const trace = process.env.BENCH_DETAIL && round === RUNS - 2 ? await startTrace() : null;
    if (profiling) {
      await session.send('Profiler.enable');
      await session.send('Profiler.setSamplingInterval', { interval: 200 });
      await session.send('Profiler.start');
    }
    const clicked = await run("console.timeStamp('bench-start'), performance.timeOrigin + performance.now()");
    await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
    const usable = await run(`frames.mainframe.__benchUsable(() => { const d = frames.mainframe.document; const view = d.querySelector('#editView');
      const cells = d.querySelectorAll('#sheet td.cell'); return view && !view.hidden && cells.length === ${ROWS * COLS} && cells[0].textContent !== ''; })`);
    reportTimes.push(usable - clicked);
    if (trace) console.log('  report, engine trace: ' + await trace());
    if (profiling) {
      // The script's own time by function, the most first (the rest of the open is the engine's).
      const { profile } = await session.send('Profiler.stop');
      const self = new Map();
      const byId = new Map(profile.nodes.map((node) => [node.id, node]));
      const interval = (profile.endTime - profile.startTime) / Math.max(1, profile.samples.length) / 1000;
      for (const id of profile.samples) {
        const frame = byId.get(id).callFrame;
        const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber + 1}`;
        self.set(key, (self.get(key) || 0) + interval);
      }
      console.log('  report, time by function: ' + [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)
        .map(([key, ms]) => `${key} ${ms.toFixed(0)} ms`).join('; '));
    }
    if (process.env.BENCH_DETAIL) {
      console.log('  report: ' + await run(`(() => { const p = frames.mainframe.performance; const at = (t) => Math.round(p.timeOrigin + t - ${clicked});
        return p.getEntriesByType('resource').filter((e) => p.timeOrigin + e.startTime >= ${clicked})
          .map((e) => e.name.replace(/^.*\\/(?=[^/]+$)/, '') + ' ' + at(e.startTime) + '-' + at(e.responseEnd)).join(', '); })()`) +
        '; usable ' + Math.round(usable - clicked));
    }
  }
  summary('report 50x20 opened (Enter on it in the list)', reportTimes);
  console.log(`processor time of the program and its engine: the pages ${(cpuPages / RUNS / Math.max(1, items.length)).toFixed(0)} ms a page, ` +
    `the report's opens (with data entry's page each) ${((cpuMs(tabronPid) - cpuBefore - cpuPages) / RUNS).toFixed(0)} ms an open`);
  console.log(`peak memory of the program: ${peakMb(tabronPid).toFixed(1)} MB; load ${os.loadavg()[0].toFixed(1)}`);
} finally {
  if (session) session.close();
  try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* gone */ }
  await new Promise((resolve) => { child.once('exit', resolve); setTimeout(resolve, 10000); });
  fs.rmSync(home, { recursive: true, force: true });
}

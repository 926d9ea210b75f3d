// The pages' tests: a program started headless on a fresh program folder, a real browser (Debian's
// Chromium driven by playwright-core) on its pages, and readers of what the program folder holds.
//
// TABRON_BIN and TABRON_APPDATA name the program and the pristine installation data to use; by default
// those of this worktree's build (build/app/tabron, build/appdata). TABRON_KEEP_HOME=1 keeps each
// test's program folder (its path is printed) to look at after a failure.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const tabronBin = process.env.TABRON_BIN || path.join(repoRoot, 'build/app/tabron');
export const tabronAppdata = process.env.TABRON_APPDATA || path.join(repoRoot, 'build/appdata');
export const chromiumPath = process.env.TABRON_CHROMIUM || '/usr/bin/chromium';

// How long a start, a login or a wait may take before the test fails: generous, as a loaded machine
// with two cores is slow, and never a reason to wait when the thing is there sooner.
export const kWaitMs = 60000;

// The flags Chromium needs here: it runs as root (no sandbox), without a GPU, and asks nothing of the
// network.
const kChromiumFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const kLoginPath = '/WEBAPP/velmo/login/login_local.htm';

// Programs not stopped by their test end with the test process, and their folders go.
const liveHomes = new Map();  // child process -> its program folder
process.on('exit', () => {
  for (const [child, home] of liveHomes) {
    child.kill('SIGKILL');
    if (!process.env.TABRON_KEEP_HOME) removeFolder(home);
  }
});

function makeTempFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function removeFolder(folder) {
  fs.rmSync(folder, { recursive: true, force: true, maxRetries: 3 });
}

// Runs one command as `tabron --run` does, against the program folder, and answers the reply parsed as
// JSON ({raw} when it is not JSON). For arranging what a test needs before the program starts; a
// workflow under test is done in the browser. Throws when no command answered.
export function runCommand(home, name, params = {}) {
  const parameter = typeof params === 'string' ? params : JSON.stringify(params);
  let output;
  try {
    output = execFileSync(tabronBin, ['--home', home, '--run', name, parameter], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
      maxBuffer: 64 << 20,
    });
  } catch (error) {
    throw new Error(`tabron --run ${name} failed (exit ${error.status}): ${error.stderr}`);
  }
  const text = output.replace(/\n$/, '');
  try {
    return JSON.parse(text);
  } catch {
    return { raw: text };
  }
}

// The rows the SQL answers, as objects, read with the sqlite3 shell from a database of the program
// folder (the main database unless `database` names another, relative to the program folder).
export function querySql(home, sql, database = 'DB/tabron.db') {
  const output = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 10000', path.join(home, database), sql], {
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  return output.trim() === '' ? [] : JSON.parse(output);
}

// Starts the program headless on a fresh copy of the installation data, on a free port. `setup(home)`
// (may be async) arranges preconditions first, with runCommand or by writing files. Answers
// {home, origin, url, stop(), output()}: `url` is the one-time address the program printed (openBrowser
// spends it), `output()` what the program wrote on standard error so far.
export async function startProgram({ setup } = {}) {
  if (!fs.existsSync(tabronBin)) throw new Error(`no program at ${tabronBin}: build first or set TABRON_BIN`);
  if (!fs.existsSync(tabronAppdata))
    throw new Error(`no installation data at ${tabronAppdata}: build first or set TABRON_APPDATA`);
  const home = makeTempFolder('tabron-pages-');
  try {
    fs.cpSync(tabronAppdata, home, { recursive: true });
    if (setup) await setup(home);
  } catch (error) {
    removeFolder(home);
    throw error;
  }

  const child = spawn(tabronBin, ['--headless', '--port', '0', '--home', home], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  liveHomes.set(child, home);
  let errors = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    errors += chunk;
    if (errors.length > 1 << 20) errors = errors.slice(-(1 << 19));
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const lines = readline.createInterface({ input: child.stdout });
  let url;
  try {
    url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the program printed no address: ${errors}`)), kWaitMs);
      lines.once('line', (line) => {
        clearTimeout(timer);
        resolve(line.trim());
      });
      exited.then(({ code }) => {
        clearTimeout(timer);
        reject(new Error(`the program ended (exit ${code}) before it printed its address: ${errors}`));
      });
    });
    if (!/^http:\/\/127\.\d+\.\d+\.\d+:\d+\//.test(url))
      throw new Error(`the program printed no address but "${url}": ${errors}`);
  } catch (error) {
    child.kill('SIGKILL');
    await exited;
    liveHomes.delete(child);
    removeFolder(home);
    throw error;
  }
  // A test that forgets to stop the program does not keep its process waiting: the exit above ends it.
  child.unref();
  child.stdout.unref?.();
  child.stderr.unref?.();

  let stopped = null;
  const program = {
    home,
    origin: new URL(url).origin,
    url,
    output: () => errors,
    // Ends the program (SIGTERM; it ends within seconds) and removes its folder. Answers the exit code.
    stop() {
      if (!stopped) {
        stopped = (async () => {
          child.ref();
          if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
          const killer = setTimeout(() => child.kill('SIGKILL'), kWaitMs);
          const { code } = await exited;
          clearTimeout(killer);
          liveHomes.delete(child);
          if (process.env.TABRON_KEEP_HOME) console.log(`program folder kept: ${home}`);
          else removeFolder(home);
          return code;
        })();
      }
      return stopped;
    },
  };
  return program;
}

// Launches Chromium headless (a fresh profile of its own, removed when the browser closes), downloads
// accepted, and opens the program's one-time address in a page: the browser then holds the run's secret
// (in the local storage of the program's origin) and shows the login page. Answers {browser, context, page, close()}; close() (or
// browser.close()) ends the browser.
export async function openBrowser(program) {
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({
      acceptDownloads: true,
      locale: 'zh-CN',
      viewport: { width: 1280, height: 900 },
    });
    context.setDefaultTimeout(kWaitMs);
    const page = await context.newPage();
    await page.goto(program.url);
    // The one-time address keeps the secret in the origin's storage and goes on to the page.
    await page.waitForURL((address) =>
      address.pathname.toLowerCase() === kLoginPath.toLowerCase() && !address.searchParams.has('tabron-key'));
    return { browser, context, page, close: () => browser.close() };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// Launches Chromium headless with a fresh profile of its own, nothing opened yet.
export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: kChromiumFlags, timeout: kWaitMs });
}

// Logs in through the login page as a user would: types the name and the password and presses Enter,
// then waits for the main page.
export async function loginAs(page, program, login, password) {
  if (new URL(page.url()).pathname.toLowerCase() !== kLoginPath.toLowerCase())
    await page.goto(program.origin + kLoginPath);
  const name = page.locator('input:not([type]), input[type=text]').first();
  const secret = page.locator('input[type=password]').first();
  await name.fill(login);
  await secret.fill(password);
  await secret.press('Enter');
  await page.waitForURL(/\/WEBAPP\/velmo\/main\.htm/i);
  // The main page chooses the speciality and role of the session after it loads; a page opened before
  // that would run without them.
  await page.locator('body[data-session=ready]').waitFor({ state: 'attached' });
}

// Opens a page from the main page's menu as a user does, and answers the work frame once it shows the
// page (the page before may stand in the frame with a title of its own: the new document is waited for).
export async function openFromMenu(page, top, item) {
  await page.locator('#menu .main-menu-top', { hasText: top }).click();
  const navigated = page.waitForEvent('framenavigated', (f) => f.name() === 'mainframe');
  await page.locator('#menu a', { hasText: item }).click();
  await navigated;
  const frame = page.frameLocator('iframe[name=mainframe]');
  await frame.locator('.kit-title').waitFor();
  return frame;
}

// Calls a command as the page's logged-in user through the kit, as a curious user could from the
// browser's console: answers {ok: the reply's value} or {refused: the refusal's words}.
export function callAsPage(page, name, params) {
  return page.evaluate(async ([command, parameter]) => {
    const kit = await import('/WEBAPP/velmo/common/kit/kit.js');
    try {
      const reply = await kit.call(command, parameter, { quiet: true });
      return { ok: reply.json ? reply.json.value : reply.value };
    } catch (error) {
      return { refused: error.message };
    }
  }, [name, params]);
}

// Waits until `check()` (may be async) answers a true value, and answers it; throws after `timeout` ms
// with `message`. For what the program does in its own time (a task, a file), never as a fixed pause.
export async function waitFor(check, { timeout = kWaitMs, interval = 100, message = 'the condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${message}; last: ${last}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Does `action()` (a click that makes the page download) and answers the download's suggested name and
// where it was saved (in `folder`, a temporary one by default).
export async function takeDownload(page, action, folder = makeTempFolder('tabron-download-')) {
  const [download] = await Promise.all([page.waitForEvent('download'), action()]);
  const name = download.suggestedFilename();
  const saved = path.join(folder, name);
  await download.saveAs(saved);
  return { name, path: saved };
}

// Saves a picture of the page to TABRON_SHOTS/<name>.png when TABRON_SHOTS names a folder.
export async function takeScreenshot(page, name) {
  const folder = process.env.TABRON_SHOTS;
  if (!folder) return null;
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

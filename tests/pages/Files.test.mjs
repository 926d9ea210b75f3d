// How the pages choose a file to open and deliver a file a command made: one road, the kit's openFile
// and deliverFile, the same in the window and in a browser. A table names every page that opens or saves
// a file; no page module reaches a file another way. In a browser an export's file downloads at once,
// and an upload is gone once the page is done with it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, openBrowser, loginAs, takeDownload, waitFor } from './support/harness.mjs';

const pagesRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../data/WEBAPP/velmo');
const kRoad = 'common/kit/files.js';

// Every page module that opens or saves a file, with what it does.
const kFilePages = {
  'basemetadata/indicatorFiles.js': { opens: true, saves: true },
  'business/user/index.htm': { opens: true, saves: true },
  'collectionCompute/summaryResult.js': { opens: false, saves: true },
  'collectionProcess/reportStatistic/levelAdjust.js': { opens: true, saves: true },
  'dataExchange/export/index.html': { opens: false, saves: true },
  'dataExchange/import/index.html': { opens: true, saves: true },
  'dataExchange/ruleTransfer/index.html': { opens: true, saves: true },
  'dataExchange/singleTable/export.html': { opens: true, saves: true },
  'dataExchange/singleTable/import.html': { opens: true, saves: false },
  'dataExchange/singleTable/jobs.js': { opens: false, saves: true },
  'datacheck/batchcheck/batchcheck.js': { opens: false, saves: true },
  'datacheck/maincheck/maincheck.js': { opens: false, saves: true },
  'datacheck/repeatcheck/repeatcheck.js': { opens: false, saves: true },
  'mgtLevel/index.html': { opens: true, saves: true },
  'reportdesign/designer.js': { opens: true, saves: true },
  'sqlQuery/queryKit.js': { opens: false, saves: true },
  'system/export/index.html': { opens: false, saves: true },
  'system/import/index.html': { opens: true, saves: false },
};

// The other roads: the program's file addresses, the commands behind the road (the Save As copy, the
// conversion's own dialogs, the deletion of a file a page names), a file input, the kit's inner calls,
// a download link of the page's own, and the files of an input or a reply.
const kOtherRoads = [
  [/\/\.tabron\/(upload|file|choose|grant|home)\b/, 'a file address of the program'],
  [/\b(mainPage_download|ruleTransfer_selectFile|ruleTransfer_nameSaveFile|oneTabExport_delModelFile)\b/, 'a file command'],
  [/type\s*[:=]\s*['"]?file\b/i, 'a file input'],
  [/(?<![\w$])(uploadFile|offerFiles|chooseFile|fileAddress)\s*\(/, 'an inner call of the road'],
  [/\bdownload\s*:/, 'a download link'],
  [/\.files\b/, 'the files of an input or a reply'],
];

function listModules(folder, relative = '') {
  const found = [];
  for (const entry of fs.readdirSync(path.join(folder, relative), { withFileTypes: true })) {
    const name = path.posix.join(relative, entry.name);
    if (entry.isDirectory()) found.push(...listModules(folder, name));
    else if (/\.(js|mjs|htm|html)$/i.test(entry.name)) found.push(name);
  }
  return found;
}

test('every page opens and saves its files through the kit, and no page module another way', () => {
  const seen = {};
  const strayRoads = [];
  for (const module of listModules(pagesRoot)) {
    if (module === kRoad) continue;
    const text = fs.readFileSync(path.join(pagesRoot, module), 'utf8');
    const opens = /\bkit\.openFile\(/.test(text);
    const saves = /\bkit\.deliverFile\(/.test(text);
    if (opens || saves) seen[module] = { opens, saves };
    // The summary's frame shows the page the program wrote, at its file address from the kit.
    for (const [pattern, what] of kOtherRoads) {
      const line = text.split('\n').findIndex((l) => pattern.test(l) && !/kit\.fileAddress\(/.test(l));
      if (line >= 0) strayRoads.push(`${module}:${line + 1} ${what}`);
    }
  }
  assert.deepEqual(strayRoads, []);
  assert.deepEqual(seen, kFilePages);
});

const kLevelsPage = '/WEBAPP/velmo/mgtLevel/index.html';

async function withLevelsPage(body) {
  const program = await startProgram();
  const { browser, page } = await openBrowser(program);
  try {
    await loginAs(page, program, 'system', 'system');
    await page.goto(program.origin + kLevelsPage);
    await page.locator('#levelTree').getByText('11 北京市').waitFor();
    await body(program, page);
  } finally {
    await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
}

function uploadsLeft(home) {
  const folder = path.join(home, 'temp', 'upload');
  return fs.existsSync(folder) ? fs.readdirSync(folder) : [];
}

// In a browser the file an export made downloads as soon as it is made; its link stays for a copy.
test('an export downloads its file at once and keeps the link', async () => {
  await withLevelsPage(async (program, page) => {
    const levels = await takeDownload(page, () => page.locator('#exportLevels').click());
    const text = fs.readFileSync(levels.path, 'utf8');
    assert.match(text, /^11,北京市$/m);
    const link = page.locator('#exportLevels + .kit-files a.kit-file-link');
    assert.equal(await link.innerText(), levels.name);
    const again = await takeDownload(page, () => link.click());
    assert.deepEqual(fs.readFileSync(again.path), fs.readFileSync(levels.path));
  });
});

// An upload serves its page's flow: gone after the command that read it, when the user gives the flow up,
// and when the page is left.
test('an upload is gone once the page is done with it', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-files-'));
  const file = path.join(folder, 'levels.txt');
  fs.writeFileSync(file, '\ufeff ,全国\n11,北京市\n1101,东城区\n110101,东华门街道\n');
  try {
    await withLevelsPage(async (program, page) => {
      const choose = async () => {
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('#importLevels').click()]);
        await chooser.setFiles(file);
        await page.locator('dialog[open]', { hasText: 'levels.txt' }).waitFor();
        assert.equal(uploadsLeft(program.home).length, 1);
      };
      await choose();
      await page.locator('dialog[open] button', { hasText: '取消' }).click();
      await waitFor(() => uploadsLeft(program.home).length === 0, { message: 'the upload let go' });

      await choose();
      await page.locator('dialog[open] button', { hasText: '确定' }).click();
      // The page says so once the command has answered, and the upload went before the answer.
      await page.locator('#importLevels + .kit-near-message.kit-ok').waitFor();
      assert.deepEqual(uploadsLeft(program.home), []);

      await choose();
      await page.goto(program.origin + '/WEBAPP/velmo/business/user/index.htm');
      await waitFor(() => uploadsLeft(program.home).length === 0, { message: 'the upload of the page left' });
    });
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

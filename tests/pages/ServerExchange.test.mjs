// Server exchange as a user runs it on the upload page, against a stand-in collection server on the
// loopback interface: a server saved to the list, a package uploaded only after the server's random
// value, the login with a digest of it and the right check, the upload recorded and its record removed
// again; the server's rule packages listed and one downloaded into the server's folder. A refused login
// sends no package. The main page names the local server of the login.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startProgram, openBrowser, loginAs, querySql } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm } from './fixtures/monthlyReports.mjs';

const PASSWORD = '上报密码';
const RAND = 'r-4711';

// A zip holding one rule file, written by an outside writer.
function makeRulePackage() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-rulezip-'));
  const file = path.join(folder, 'rule.zip');
  try {
    execFileSync('python3', ['-c', 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("rule.txt", "制度")', file]);
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Answers the steps by their method: the form body is "method=<m>&params=<json>" read as written,
// nothing decoded; the download's query "method=<m>&<json>"; every request is kept.
async function startCollectionServer() {
  const requests = [];
  const rulePackage = makeRulePackage();
  const server = http.createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const query = request.url.includes('?') ? request.url.slice(request.url.indexOf('?') + 1) : '';
      let method = '';
      let rest = '';
      if (request.method === 'GET') {
        const text = decodeURIComponent(query);
        method = /^method=([^&]*)/.exec(text)?.[1] ?? '';
        rest = text.slice(text.indexOf('&') + 1);
      } else {
        const at = body.indexOf('&params=');
        method = /^method=/.test(body) ? body.slice('method='.length, at < 0 ? undefined : at) : '';
        rest = at < 0 ? '' : body.slice(at + '&params='.length);
      }
      let params = {};
      try { params = JSON.parse(rest); } catch { /* kept as sent */ }
      requests.push({ method, params, path: request.url.split('?')[0] });
      const reply = (value, state = '1') => response.end(JSON.stringify({ state, value }));
      const signed = params.login_pwd === crypto.createHash('sha256').update(RAND + PASSWORD).digest('hex');
      if (method === 'getSRand') return reply(RAND);
      if (method === 'login') return signed && params.rand === RAND ? reply('登录成功') : reply('用户名或密码错误', '0');
      if (method === 'verifyReportRight') return reply('有上报权限');
      if (method === 'uploadDataZip') return signed ? reply('上报成功') : reply('未登录', '0');
      if (method === 'getTargetRuleZipList')
        return reply([{ file_name: 'TJ_rule.zip', update_time: '2026-12-01 08:00:00' }]);
      if (method === 'downloadRuleZip') return response.end(rulePackage);
      return reply('未知的请求', '0');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { requests, rulePackage, address: `127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

test('an upload goes through the handshake, is recorded and its record removed; a rule package comes down', async () => {
  const collection = await startCollectionServer();
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      fs.mkdirSync(path.join(home, 'Export'), { recursive: true });
      fs.writeFileSync(path.join(home, 'Export', 'pkg7.zip'), 'package seven');
      querySql(home, `insert into EX_TASK_QUEUE (TASK_ID, USR_ID, STATE, EXE_STATE, MODEL_TYPE, BUSI_TYPE, UPLOAD_FILE, SPE_CODE)
        values (7, (select USR_ID from US_USER where LOGIN_NAME = 'qian'), 10, 3, 2, 3, 'pkg7.zip', 'TJ')`);
    },
  });
  const { page, close } = await openBrowser(program);
  try {
    await loginAs(page, program, 'qian', 'qian');
    // The main page names the server the login belongs to.
    await page.locator('#server', { hasText: /^服务器：本机（127\.0\.0\.1）$/ }).waitFor();
    await page.goto(program.origin + '/WEBAPP/velmo/dataExchange/reportData/index.html');

    // The server is kept in the list file and offered.
    await page.locator('#server-edit summary').click();
    await page.locator('#server-name').fill('省局');
    await page.locator('#server-url').fill(` ${collection.address} `);
    await page.locator('#save-server').click();
    await page.locator('#server option', { hasText: '省局' }).waitFor({ state: 'attached' });
    // The list is text in the system code page.
    const list = new TextDecoder('gbk').decode(fs.readFileSync(path.join(program.home, 'RuleTransfer/ReportData/reportServer.txt')));
    assert.match(list, new RegExp(`^省局,${collection.address}$`, 'm'));
    await page.locator('#server').selectOption(collection.address);
    await page.locator('#login').fill('tjy');

    // A wrong password stops at the login: no package leaves.
    await page.locator('#password').fill('错');
    await page.locator('#packages tbody tr', { hasText: 'pkg7.zip' }).click();
    await page.locator('#upload').click();
    await page.locator('.kit-near-message[role=alert]', { hasText: '用户名或密码错误' }).waitFor();
    assert.deepEqual(collection.requests.map((r) => r.method), ['getSRand', 'login']);
    assert.equal(collection.requests[1].params.spe_code, 'TJ');
    assert.ok(!JSON.stringify(collection.requests).includes('错'), 'the password never leaves in clear');

    collection.requests.length = 0;
    await page.locator('#password').fill(PASSWORD);
    await page.locator('#upload').click();
    await page.locator('#results tbody tr', { hasText: '上报成功' }).waitFor();
    assert.deepEqual(collection.requests.map((r) => r.method), ['getSRand', 'login', 'verifyReportRight', 'uploadDataZip']);
    const upload = collection.requests[3].params;
    assert.equal(upload.file_name, 'pkg7.zip');
    assert.equal(upload.rand, RAND);
    assert.equal(upload.spe_code, 'TJ');
    assert.equal(Buffer.from(upload.file_Content.replace(/\*/g, '+').replace(/-/g, '/'), 'base64').toString(), 'package seven');
    const [{ USR_ID: user }] = querySql(program.home, `select USR_ID from US_USER where LOGIN_NAME = 'qian'`);
    const recordFile = path.join(program.home, `RuleTransfer/ReportData/ReportList_TJ_${user}.txt`);
    await page.locator('#packages tbody tr', { hasText: 'pkg7.zip' }).filter({ hasText: /\d{4}-\d\d-\d\d .*\d{4}-\d\d-\d\d/ }).waitFor();
    assert.deepEqual(JSON.parse(fs.readFileSync(recordFile, 'utf8')).ExpTaskId, [7]);

    // The record removed: the package is a candidate again.
    await page.locator('#packages tbody tr', { hasText: 'pkg7.zip' }).click();
    await page.locator('#delete-record').click();
    await page.locator('dialog[open] button', { hasText: '删除' }).click();
    await page.locator('.kit-near-message[role=status]', { hasText: '上报记录已删除' }).waitFor();
    const kept = JSON.parse(fs.readFileSync(recordFile, 'utf8'));
    assert.deepEqual([kept.ExpTaskId, kept.value], [[], []]);

    // The server's rule packages, one brought down into the server's and speciality's folder.
    collection.requests.length = 0;
    await page.locator('#list-rules').click();
    await page.locator('#rules tbody tr', { hasText: 'TJ_rule.zip' }).click();
    await page.locator('#download-rules').click();
    await page.locator('#downloads tbody tr', { hasText: '已保存到' }).waitFor();
    assert.deepEqual(collection.requests.map((r) => r.method),
      ['getSRand', 'login', 'verifyReportRight', 'getTargetRuleZipList', 'downloadRuleZip']);
    const folder = path.join(program.home, 'RuleTransfer/Tmp/DownloadRule/省局/TJ');
    assert.ok(fs.readFileSync(path.join(folder, 'TJ_rule.zip')).equals(collection.rulePackage));
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'RuleDownloadIndex.txt'), 'utf8')),
      { 'TJ_rule.zip': '2026-12-01 08:00:00' });
  } finally {
    await close();
    await program.stop();
    await collection.close();
  }
});

// The indicator dictionary's files in a real browser: a file with a bad line refused line by line and
// nothing taken; a good file previewed, imported into the set's working copy and submitted; the set
// exported, downloaded, and its file imported again to the same store. Then the dictionary's search, an
// extra column removed and a set emptied.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { querySql, waitFor, takeDownload } from './support/harness.mjs';
import { withPage, dialog, arrangeIndicatorSet } from './fixtures/ruleAdministrator.mjs';

// Chooses `file` through the page's import button and confirms the columns as the preview offers them.
async function importFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: '从文件导入指标' }).click()]);
  await chooser.setFiles(file);
  const preview = dialog(page, '导入指标到');
  await preview.locator('td', { hasText: '数量' }).waitFor();
  return preview;
}

// The messages the page has shown since the last call of clear(): a success banner goes again after a
// while, and a busy machine may look for it only later.
async function recordMessages(page) {
  await page.evaluate(() => {
    window.__tabronShown = [];
    // Each message as it is put up (a message still standing is not seen again).
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (node.nodeType !== Node.ELEMENT_NODE) continue;
          const texts = node.matches('.kit-message-text') ? [node] : node.querySelectorAll('.kit-message-text');
          for (const text of texts) window.__tabronShown.push(text.textContent);
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  return {
    // Waits for the message, then forgets what was shown, so that the next wait waits for a new one.
    async taken(text) {
      await waitFor(async () => {
        const { shown, open } = await page.evaluate(() => ({
          shown: window.__tabronShown,
          open: [...document.querySelectorAll('dialog[open]')].map((d) => d.innerText.replace(/\s+/g, ' ').slice(0, 200)),
        }));
        if (shown.some((message) => message.includes(text))) return true;
        throw new Error(`shown so far: ${JSON.stringify(shown)}; open: ${JSON.stringify(open)}`);
      }, { message: `the message ${text}` });
      await page.evaluate(() => { window.__tabronShown = []; });
    },
  };
}

const working = (home) => querySql(home, "select INDICATOR_ID as id, CODE as code, INDICATOR_NAME as name, LOGIC_TYPE as type, OTHERS as others from IN_INDICATOR2 where ISET_CODE = 'S1' order by SEQ_NUM");
const live = (home) => querySql(home, "select INDICATOR_ID as id, CODE as code, INDICATOR_NAME as name, LOGIC_TYPE as type, OTHERS as others from IN_INDICATOR where ISET_CODE = 'S1' order by SEQ_NUM");
const jobs = (home) => querySql(home, 'select count(*) as n from EX_TASK_QUEUE')[0].n;

test('an indicator file is checked line by line, imported, exported and read back', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-ind-'));
  await withPage('basemetadata/metadata.htm', { setup: (home) => arrangeIndicatorSet(home, 'S1') }, async (program, page) => {
    const tree = page.locator('.kit-tree');
    await tree.getByText('栏目（S1）').click();
    await page.getByRole('button', { name: '添加数据类型列' }).click();
    await page.getByText('附加列数据类型、长度、小数位').waitFor();
    const messages = await recordMessages(page);

    // Columns: id, layer, code, name, unified code, then the extra columns type, length, decimals.
    const good = ['1\t1\tQTY\t数量\t\tN\t10\t', '2\t1\tAMT\t金额\t\tN\t12\t2', '3\t1\tNAME\t名称\t\tC\t20\t'];
    const badFile = path.join(folder, 'bad.txt');
    fs.writeFileSync(badFile, [good[0], '2\t1\tAMT\t金额\t\tN\t\t2', good[2], '4\t1\t\t无编码\t\t\t\t'].join('\r\n'));
    const goodFile = path.join(folder, 'good.txt');
    fs.writeFileSync(goodFile, good.join('\r\n') + '\r\n');

    // Each bad line is told with its reason, and nothing is taken.
    let preview = await importFile(page, badFile);
    await preview.getByRole('button', { name: '验证并导入' }).click();
    const refused = dialog(page, '不合格的行');
    await refused.waitFor();
    const rows = await refused.locator('tbody tr').allInnerTexts();
    assert.deepEqual(rows.map((r) => r.split('\t').map((s) => s.trim())), [
      ['2', '若数据类型不为空则长度不允许为空！'], ['4', '指标编码为空'],
    ]);
    await refused.locator('.kit-dialog-buttons button').click();
    assert.deepEqual(working(program.home), []);
    assert.equal(jobs(program.home), 0);

    // A column must feed the name: the preview says so and stays open.
    preview = await importFile(page, goodFile);
    await preview.getByLabel('第4列').selectOption({ label: '（不导入）' });
    await preview.getByRole('button', { name: '验证并导入' }).click();
    await preview.getByText('须有一列为指标名称').waitFor();
    await preview.getByLabel('第4列').selectOption({ label: '指标名称' });
    await preview.getByRole('button', { name: '验证并导入' }).click();
    await messages.taken('导入成功（提交后生效）');
    const imported = [
      { id: 1, code: 'QTY', name: '数量', type: 'NINT', others: '"N","10",""' },
      { id: 2, code: 'AMT', name: '金额', type: 'NFLOAT', others: '"N","12","2"' },
      { id: 3, code: 'NAME', name: '名称', type: 'CCHAR', others: '"C","20",""' },
    ];
    assert.deepEqual(working(program.home), imported);
    assert.equal(jobs(program.home), 0);
    await page.locator('.indicator-table td', { hasText: '金额' }).waitFor();

    await page.getByRole('button', { name: '提交修改' }).click();
    await dialog(page, 'TABRON').getByRole('button', { name: '确定' }).click();
    await waitFor(() => live(program.home).length === 3, { message: 'the working copy submitted' });
    assert.deepEqual(live(program.home), imported);

    // The export: one line per indicator, its extra values as fields of their own.
    await page.getByRole('button', { name: '导出到文件' }).click();
    const fileLink = page.locator('a.kit-file-link', { hasText: 'S1.txt' });
    await fileLink.waitFor();
    const download = await takeDownload(page, () => fileLink.click());
    const text = new TextDecoder('gbk').decode(fs.readFileSync(download.path));
    const lines = text.split('\r\n').map((l) => l.split('\t'));
    assert.deepEqual(lines.map((f) => [f[0], f[1], f[2], f[3], f[5], f[6], f[7]]),
      imported.map((r) => [String(r.id), '1', r.code, r.name, ...JSON.parse(`[${r.others}]`)]));

    // Read back: the exported file imports to the same indicators.
    await tree.getByText('栏目（S1）').click();
    preview = await importFile(page, download.path);
    await preview.getByRole('button', { name: '验证并导入' }).click();
    await messages.taken('导入成功（提交后生效）');
    assert.deepEqual(working(program.home), imported);

    // A file of another layout is mapped by hand once; the next file of that layout comes with the same
    // choices, and the exported layout still with its own.
    // Each success is waited for afresh.
    const importDone = () => messages.taken('导入成功（提交后生效）');
    const otherFile = path.join(folder, 'other.txt');
    fs.writeFileSync(otherFile, 'x,QTY,数量\r\nx,AMT,金额\r\n');
    preview = await importFile(page, otherFile);
    await preview.getByLabel('分隔符').selectOption({ label: '逗号' });
    await preview.getByLabel('第1列').selectOption({ label: '（不导入）' });
    await preview.getByLabel('第2列').selectOption({ label: '指标编码' });
    await preview.getByLabel('第3列').selectOption({ label: '指标名称' });
    await preview.getByRole('button', { name: '验证并导入' }).click();
    await importDone();
    preview = await importFile(page, otherFile);
    assert.equal(await preview.getByLabel('分隔符').inputValue(), ',');
    assert.deepEqual(await Promise.all([1, 2, 3].map((n) => preview.getByLabel(`第${n}列`).inputValue())), ['', 'CODE', 'INDICATOR_NAME']);
    await preview.getByRole('button', { name: '取消' }).click();
    preview = await importFile(page, download.path);
    assert.equal(await preview.getByLabel('分隔符').inputValue(), '\t');
    await preview.getByRole('button', { name: '验证并导入' }).click();
    await importDone();
    // (NAME, left out of the other file, comes back under a new id.)
    const withoutIds = (rows) => rows.map(({ id, ...rest }) => rest);
    assert.deepEqual(withoutIds(working(program.home)), withoutIds(imported));

    // The search finds the set by its name and an indicator by part of its name; a result opens its set.
    await page.getByLabel('查找内容').fill('金');
    await page.getByRole('button', { name: '查找', exact: true }).click();
    await page.getByText('指标集（0）').waitFor();
    await page.locator('.search-results tr', { hasText: '金额' }).click();
    await page.getByRole('heading', { name: '指标集：栏目' }).waitFor();

    // A column removed takes its value out of every indicator; the set emptied only once confirmed.
    await page.getByRole('button', { name: '删除附加列' }).click();
    const box = dialog(page, '删除附加列');
    await box.getByLabel('附加列').selectOption({ label: '小数位' });
    await box.getByRole('button', { name: '确定' }).click();
    await dialog(page, 'TABRON').getByRole('button', { name: '确定' }).click();
    await page.getByText('附加列数据类型、长度', { exact: true }).waitFor();
    assert.deepEqual(working(program.home).map((r) => r.others), ['"N","10"', '"N","12"', '"C","20"']);
    await page.getByRole('button', { name: '清空指标' }).click();
    await dialog(page, 'TABRON').getByRole('button', { name: '取消' }).click();
    assert.equal(working(program.home).length, 3);
    await page.getByRole('button', { name: '清空指标' }).click();
    await dialog(page, 'TABRON').getByRole('button', { name: '确定' }).click();
    await waitFor(() => working(program.home).length === 0, { message: 'the set emptied' });
    assert.equal(live(program.home).length, 3);
  }).finally(() => fs.rmSync(folder, { recursive: true, force: true }));
});

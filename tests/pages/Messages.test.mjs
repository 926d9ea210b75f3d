// Messages and the leave question as a user meets them in a real browser: a success beside a button and
// in the bar moves no control of the page and goes once another level is chosen; on every page that
// tells something beside a control or offers a file no control moves, none is covered; unsaved data entry
// asks before another menu item opens, keeps everything on 取消 and is stored on 保存并离开; a field's hint
// is never cut.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loginAs, openFromMenu, querySql, startProgram, openBrowser, takeScreenshot } from './support/harness.mjs';
import { arrangeForm, bridgeCaller, withSystemUser } from './support/dataEntryFixture.mjs';
import { controlBoxes, coveredAndOverflow, gapBetween } from './support/layout.mjs';

test('a success beside a button and in the bar moves no control, and goes when another level is chosen', async () => {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'system', 'system');
    const levels = await openFromMenu(page, '业务管理', '管理级别维护');
    await levels.locator('#levelTree').getByText('11 北京市').click();
    await levels.locator('#selName', { hasText: '北京市' }).waitFor();
    await levels.locator('#addForm [name=code]').fill('1102');
    await levels.locator('#addForm [name=name]').fill('新区');
    const before = await controlBoxes(levels);

    await levels.locator('#addLevel').click();
    const note = levels.locator('#addLevel + .kit-near-message', { hasText: '添加管理级别成功' });
    await note.waitFor();
    const bar = levels.locator('.kit-message-bar', { hasText: '添加管理级别成功' });
    await bar.waitFor();
    await takeScreenshot(page, 'message-beside-button');
    // Every control stands where it stood.
    assert.deepEqual(await controlBoxes(levels), before);
    // The note stands beside its button (right of it on its line, or just below it) and lets clicks
    // through to what lies under it.
    const button = await levels.locator('#addLevel').boundingBox();
    const box = await note.boundingBox();
    const rightOf = box.x >= button.x + button.width && box.x <= button.x + button.width + 8 &&
      box.y < button.y + button.height && box.y + box.height > button.y;
    const below = box.y >= button.y + button.height && box.y <= button.y + button.height + 4;
    assert.ok(rightOf || below, JSON.stringify({ button, box }));
    assert.equal(await note.evaluate((e) => getComputedStyle(e).pointerEvents), 'none');

    // Choosing another level: the success spoke of the one before, and goes from beside the button
    // and from the bar.
    await levels.locator('#levelTree').getByText('1101 市辖区').click();
    await levels.locator('#selName', { hasText: '市辖区' }).waitFor();
    await note.waitFor({ state: 'detached' });
    await bar.waitFor({ state: 'hidden' });
    assert.deepEqual(await controlBoxes(levels), before);

    // A refusal beside a field stays while other things change, until the field is corrected.
    const code = levels.locator('#addForm [name=code]');
    await code.fill('9');
    await levels.locator('#addForm [name=name]').fill('错误的级别');
    await levels.locator('#addLevel').click();
    const refusal = levels.locator('#addForm .kit-field:has([name=code]) .kit-near-message.kit-error');
    await refusal.waitFor();
    await levels.locator('#addForm [name=name]').fill('另一个名称');
    assert.equal(await refusal.count(), 1);
    await code.fill('110102');
    await refusal.waitFor({ state: 'detached' });
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// Once the page has nothing under way and its controls stand still over two drawn frames: a page goes
// on laying itself out as the answers of its first calls arrive.
async function settledBoxes(page, inFlight) {
  let last = null;
  for (;;) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const boxes = await controlBoxes(page);
    if (inFlight.size === 0 && last && JSON.stringify(boxes) === JSON.stringify(last)) return boxes;
    last = boxes;
  }
}

// The requests of a page not yet answered, followed from its events.
function followRequests(page) {
  const inFlight = new Set();
  page.on('request', (request) => inFlight.add(request));
  for (const event of ['requestfinished', 'requestfailed']) page.on(event, (request) => inFlight.delete(request));
  return inFlight;
}

// Pages that tell something beside a control or offer a file: what the user does and what then shows.
const kMessageCases = [
  { name: 'the levels\' export offers its file beside the button', page: '/WEBAPP/velmo/mgtLevel/index.html',
    act: (frame) => frame.locator('#exportLevels').click(), shown: '#exportLevels ~ .kit-files' },
  { name: 'a refused level code beside its field', page: '/WEBAPP/velmo/mgtLevel/index.html',
    act: async (frame) => {
      await frame.locator('#levelTree').getByText('11 北京市').click();
      await frame.locator('#addForm [name=code]').fill('9');
      await frame.locator('#addForm [name=name]').fill('错误的级别');
      const before = await controlBoxes(frame);
      await frame.locator('#addLevel').click();
      return before;
    },
    shown: '#addForm .kit-near-message.kit-error' },
  { name: 'the users\' export offers its file beside the button', page: '/WEBAPP/velmo/business/user/index.htm',
    act: (frame) => frame.locator('#exportUsers').click(), shown: '#exportUsers ~ .kit-files' },
  { name: 'a rule export with nothing chosen is refused beside the list', page: '/WEBAPP/velmo/system/export/index.html',
    act: (frame) => frame.locator('#export').click(), shown: '.kit-near-message.kit-error' },
  { name: 'the speciality\'s own rules chosen for a conversion', page: '/WEBAPP/velmo/dataExchange/ruleTransfer/index.html',
    act: (frame) => frame.locator('#ownA').click(), shown: '.kit-near-message, #nameA:not(.kit-muted)' },
  // The note speaks of the menu's empty boxes: it stands just above the first of them.
  { name: 'a role without a menu is told so above its menu', page: '/WEBAPP/velmo/business/role/index.htm',
    act: async (frame) => {
      await frame.locator('#roleTree').getByText('综合用户').click();
      await frame.locator('#newChild').click();
      await frame.locator('dialog[open] [name=role_name]').fill('无菜单角色');
      await frame.locator('dialog[open] button', { hasText: '确定' }).click();
      await frame.locator('#roleTree').getByText('专业管理员', { exact: true }).click();
      await frame.locator('#tab-menu').click();
      await frame.locator('#menuItems input:checked').first().waitFor();
      const before = await controlBoxes(frame);
      await frame.locator('#roleTree').getByText('无菜单角色').click();
      await frame.locator('#roleDetail', { hasText: '无菜单角色' }).waitFor();
      return before;
    },
    shown: '.kit-near-message:has-text("该角色还没有菜单")', beside: '#menuItems fieldset:first-child' },
];


test('no control moves and none is covered when a page tells something or offers a file', async () => {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'system', 'system');
    const inFlight = followRequests(page);
    for (const { name, page: address, act, shown, beside } of kMessageCases) {
      await page.goto(program.origin + address);
      await page.locator('.kit-title').waitFor();
      let before = await settledBoxes(page, inFlight);
      before = (await act(page)) || before;
      await page.locator(shown).first().waitFor();
      // The floating box has chosen its place once drawn.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await takeScreenshot(page, 'message-' + kMessageCases.findIndex((c) => c.name === name));
      assert.deepEqual(await controlBoxes(page), before, name);
      assert.deepEqual(await coveredAndOverflow(page), { covered: [], overflow: 0 }, name);
      if (beside) {
        const [across, down] = gapBetween(await page.locator(shown).first().boundingBox(), await page.locator(beside).boundingBox());
        assert.ok(across <= 8 && down <= 24, `${name}: ${across} px across and ${down} px down from ${beside}`);
      }
    }
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// The window's offer, played in the browser: the program answers that it is the window, and its Save
// As dialog (mainPage_download) is answered first as cancelled, then with a place.
test('the window\'s offer tells where 另存为… saved the file, to the page too, and moves no control', async () => {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'system', 'system');
    await page.route('**/.tabron/mode', (route) => route.fulfill({ json: { mode: 'window' } }));
    const answers = [{ state: '1', value: '成功' }, { state: '1', value: '成功', path: '/home/user/文档/级别.txt' }];
    await page.route('**/.tabron/bridge', (route) => {
      const body = JSON.parse(route.request().postData() || '{}');
      if (body.run === 'mainPage' && body.method === 'download') return route.fulfill({ json: answers.shift() });
      return route.continue();
    });
    await page.goto(program.origin + '/WEBAPP/velmo/mgtLevel/index.html');
    await page.locator('#levelTree').getByText('11 北京市').waitFor();
    await page.evaluate(() => document.addEventListener('kit-file-saved', (event) => { window.savedTo = event.detail.path; }));
    const before = await controlBoxes(page);
    await page.locator('#exportLevels').click();
    const offer = page.locator('#exportLevels ~ .kit-files');
    await offer.filter({ hasText: '未保存' }).waitFor();
    assert.deepEqual(await controlBoxes(page), before);
    await offer.locator('.kit-save-as').click();
    await offer.filter({ hasText: '已保存到 /home/user/文档/级别.txt' }).waitFor();
    assert.equal(await page.evaluate(() => window.savedTo), '/home/user/文档/级别.txt');
    // The longer text chose its place again: still nothing moved and nothing is covered.
    assert.deepEqual(await controlBoxes(page), before);
    assert.deepEqual(await coveredAndOverflow(page), { covered: [], overflow: 0 });
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

const FORM = {
  cols: [{ code: 'QTY', name: '数量', type: 'NINT' }, { code: 'AMT', name: '金额', type: 'NFLOAT' }],
  rows: [{ code: 'R1', name: '一季' }, { code: 'R2', name: '二季' }],
};

test('unsaved data entry asks before another menu item opens: 取消 keeps it, a refused save keeps it, 保存并离开 stores it', async () => {
  await withSystemUser(async (program, page) => {
    await arrangeForm(bridgeCaller(page), structuredClone(FORM));
    await page.frame({ name: 'mainframe' }).goto(program.origin + '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html');
    const entry = page.frameLocator('iframe[name=mainframe]');
    await entry.locator('#formSelect option').first().waitFor({ state: 'attached' });
    const header = await page.locator('#module').textContent();
    await entry.getByRole('button', { name: '新建报表' }).click();
    const dialog = entry.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U7');
    await dialog.getByLabel('单位名称').fill('七厂');
    await dialog.getByLabel('单位代码').press('Enter');
    await entry.locator('td[data-yc="R1"][data-xc="QTY"]').waitFor();
    await page.keyboard.type('42');

    const ask = async () => {
      await page.locator('#menu .main-menu-top', { hasText: '业务管理' }).click();
      await page.locator('#menu a', { hasText: '管理级别维护' }).click();
      const question = entry.locator('dialog[open]', { hasText: '未保存的修改' });
      await question.waitFor();
      return question;
    };
    let question = await ask();
    assert.deepEqual(await question.locator('.kit-dialog-buttons button').allTextContents(), ['保存并离开', '放弃修改并离开', '取消']);
    await takeScreenshot(page, 'leave-question');
    await question.getByRole('button', { name: '取消' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await page.locator('#module').textContent(), header);
    assert.equal(await entry.locator('td[data-yc="R1"][data-xc="QTY"] .cell-text').textContent(), '42');
    assert.equal(querySql(program.home, "select count(*) as n from RI_1 where RPT_CODE = 'U7'")[0].n, 0);

    // A save the program refuses keeps the page and its value: it asks again when left again.
    await page.route('**/.tabron/bridge', (route) => {
      const asked = JSON.parse(route.request().postData() || '{}');
      if (asked.run !== 'dataEdit' || asked.method !== 'saveData') return route.continue();
      return route.fulfill({ status: 200, contentType: 'text/plain; charset=utf-8',
        body: JSON.stringify({ state: '0', value: '报表已锁定，不能保存' }) });
    });
    question = await ask();
    await question.getByRole('button', { name: '保存并离开' }).click();
    await entry.getByText('报表已锁定，不能保存').first().waitFor();
    question = await ask();
    await question.getByRole('button', { name: '取消' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(await page.locator('#module').textContent(), header);
    assert.equal(await entry.locator('td[data-yc="R1"][data-xc="QTY"] .cell-text').textContent(), '42');
    await page.unroute('**/.tabron/bridge');

    question = await ask();
    await question.getByRole('button', { name: '保存并离开' }).click();
    await entry.locator('.kit-title', { hasText: '管理级别维护' }).waitFor();
    assert.equal(await page.locator('#module').textContent(), '业务管理 › 管理级别维护');
    assert.deepEqual(querySql(program.home,
      "select d.VAL as val from DA_1_NINT d join RI_1 i on i.VID = d.VID where i.RPT_CODE = 'U7' and d.SID = 1"), [{ val: 42 }]);
  });
});

// Pages whose fields carry a hint in place of an empty value, each named by a field shown once loaded.
const kHintedPages = [
  ['/WEBAPP/velmo/basemetadata/metadata.htm', 'input[type=search]'],
  ['/WEBAPP/velmo/business/user/index.htm', '#searchText'],
  ['/WEBAPP/velmo/server/index.htm', 'input[placeholder]'],
  ['/WEBAPP/velmo/dataExchange/reportData/index.html', '#server-url'],
  ['/WEBAPP/velmo/dataExchange/ruleTransfer/index.html', '#resultName'],
  ['/WEBAPP/velmo/singleReportQuery/reportQuery.htm', '#queryName'],
  ['/WEBAPP/velmo/multiReportQuery/multiReportQuery.html', '#condition'],
  ['/WEBAPP/velmo/sqlQuery/sqlQuery.htm', '#sqlText'],
  ['/WEBAPP/velmo/sysManagement/tableSplit/splitTable.html', '#headerPeriod'],
  ['/WEBAPP/velmo/historyData/main.html', '#unitCode'],
  ['/WEBAPP/velmo/collectionCompute/summaryArchive/index.html', '#archivePeriod'],
];

test('every field\'s hint is shown whole in a window 1024 wide', async () => {
  const program = await startProgram();
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await page.setViewportSize({ width: 1024, height: 700 });
    await loginAs(page, program, 'system', 'system');
    const inFlight = followRequests(page);
    const cut = [];
    for (const [address, field] of kHintedPages) {
      await page.goto(program.origin + address);
      await page.locator(field).first().waitFor({ state: 'attached' });
      await settledBoxes(page, inFlight);
      // The hint written as the value: a field too narrow for it scrolls.
      cut.push(...await page.evaluate(() => [...document.querySelectorAll('input[placeholder], textarea[placeholder]')]
        .filter((e) => e.offsetWidth && !e.value).filter((e) => {
          e.value = e.placeholder;
          const scrolls = e.scrollWidth > e.clientWidth;
          e.value = '';
          return scrolls;
        }).map((e) => `${location.pathname}: ${e.placeholder}`)));
    }
    assert.deepEqual(cut, []);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

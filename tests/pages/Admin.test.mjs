// The administration pages as the system user works them: levels by hand and from a level file, a
// user, a role given rights and a menu whose user then logs in to that menu, and wrong entries
// refused beside their fields. Each workflow is judged by what the main database holds.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, openBrowser, openFromMenu, loginAs, querySql, runCommand, takeScreenshot, waitFor } from './support/harness.mjs';

const kPages = '/WEBAPP/velmo/';

async function withProgram({ setup } = {}, body) {
  const program = await startProgram({ setup });
  let browser = null;
  try {
    browser = await openBrowser(program);
    await body(program, browser.page, browser);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
}

async function openAs(page, program, pagePath, login = 'system', password = 'system') {
  await loginAs(page, program, login, password);
  // The main page has chosen the speciality and the level the session works in.
  await page.waitForFunction(() => (document.getElementById('level')?.textContent ?? '—').trim() !== '—');
  await page.goto(program.origin + kPages + pagePath);
  await page.locator('.kit-title').waitFor();
}

// The message that stands beside a field of a form (the field found by its name).
function besideField(page, scope, name) {
  return page.locator(`${scope} .kit-field:has([name="${name}"])`);
}

async function confirmDialog(page) {
  await page.locator('dialog[open] button', { hasText: '确定' }).click();
}

// The first steps as the README gives them: levels added by hand against their coding rule, then the
// levels reset on the chosen top level, which keeps the added ones and lets other users in.
test('levels are made by hand against their coding rule, then reset for use', async () => {
  await withProgram({}, async (program, page) => {
    await loginAs(page, program, 'system', 'system');
    const levelsPage = await openFromMenu(page, '业务管理', '管理级别维护');
    await levelsPage.locator('#levelTree', { hasText: '北京市' }).getByText('11 北京市').click();
    await levelsPage.locator('#selName', { hasText: '北京市' }).waitFor();

    // Codes against the rule: under 11 a level has 4 digits beginning with 11, as the field says
    // before anything is typed.
    await besideField(levelsPage, '#addForm', 'code').getByText('代码规则：4 位数字，以上级代码 11 开头').waitFor();
    const code = levelsPage.locator('#addForm [name=code]');
    const name = levelsPage.locator('#addForm [name=name]');
    for (const wrong of ['9', '1201', '11a1', '110101']) {
      await code.fill(wrong);
      await name.fill('错误的级别');
      await name.press('Enter');
      await besideField(levelsPage, '#addForm', 'code').getByText('代码须为 4 位数字，以上级代码 11 开头').waitFor();
    }
    assert.deepEqual(querySql(program.home, "select * from US_MGT_LEVEL where MGT_LEVEL_NAME = '错误的级别'"), []);
    // A name holding the level file's separator is refused in words beside it: every tree exports to a
    // file that imports again.
    await code.fill('1102');
    await name.fill('甲,乙');
    await name.press('Enter');
    await besideField(levelsPage, '#addForm', 'name').getByText('名称不能含逗号（,），可用中文逗号（，）').waitFor();
    assert.deepEqual(querySql(program.home, "select * from US_MGT_LEVEL where MGT_LEVEL_CODE = '1102'"), []);

    // The README's example: a code the shipped tree lacks under 11.
    await code.fill('1102');
    await name.fill('新区');
    await levelsPage.locator('#addLevel').click();
    await levelsPage.locator('#levelTree').getByText('1102 新区').waitFor({ state: 'attached' });
    const [made] = querySql(program.home,
      "select SMGT_LEVEL_CODE as parent, LAYER as layer from US_MGT_LEVEL where MGT_LEVEL_CODE = '1102'");
    assert.deepEqual(made, { parent: '11', layer: 3 });
    await takeScreenshot(page, 'admin-levels');

    // The reset on the whole tree keeps the added level and mirrors every level once.
    const resetPage = await openFromMenu(page, '业务管理', '重置管理级别');
    await resetPage.locator('#levelTree').getByText('全国').click();
    await resetPage.locator('#resetLevels').click();
    await resetPage.locator('dialog[open] button', { hasText: '确定' }).click();
    await resetPage.getByText('已以“全国”为最高级别重置管理级别。').first().waitFor();
    const tree = querySql(program.home, 'select MGT_LEVEL_CODE as code, LAYER as layer from US_MGT_LEVEL order by ORDER_NUM');
    assert.deepEqual(tree.map((l) => l.code), [' ', '11', '1101', '1102', '12']);
    const mirror = querySql(program.home,
      "select CODE as code, LAYER as layer from IN_INDICATOR where ISET_CODE = 'MGT_LEVEL' order by SEQ_NUM");
    assert.deepEqual(mirror, tree);

    // Reset again on 11: the refusal-free road re-bases the tree there.
    await resetPage.locator('#levelTree').getByText('11 北京市').click();
    await resetPage.locator('#resetLevels').click();
    await resetPage.locator('dialog[open] button', { hasText: '确定' }).click();
    await resetPage.getByText('已以“11 北京市”为最高级别重置管理级别。').first().waitFor();
    // The page's own tree is read again: the levels above and beside 11 are gone from it.
    await resetPage.locator('#levelTree').getByText('12 天津市').waitFor({ state: 'detached' });
    assert.equal(await resetPage.locator('#levelTree').getByText('全国', { exact: true }).count(), 0);
    assert.deepEqual(querySql(program.home, "select CODE as code from IN_INDICATOR where ISET_CODE = 'MGT_LEVEL' order by SEQ_NUM")
      .map((l) => l.code), ['11', '1101', '1102']);
  });
});

test('a level file chosen in the page replaces the levels', async () => {
  await withProgram({}, async (program, page) => {
    await openAs(page, program, 'mgtLevel/index.html');
    await page.locator('#levelTree').getByText('11 北京市').waitFor();
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-levels-'));
    const file = path.join(folder, 'levels.txt');
    // A refused file names its line and column, as an editor numbers them.
    fs.writeFileSync(file, ' ,全国\n\n11a1,北京市\n');
    const refused = page.waitForEvent('filechooser');
    await page.locator('#importLevels').click();
    await (await refused).setFiles(file);
    await confirmDialog(page);
    await page.locator('#levelFile .kit-near-message', { hasText: '第3行第1列代码“11a1”不符合编码规则' }).waitFor();
    fs.writeFileSync(file, '\ufeff ,全国\n11,北京市\n1101,东城区\n110101,东华门街道\n12,天津市\n');
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#importLevels').click();
    await (await chooser).setFiles(file);
    await confirmDialog(page);
    await page.locator('#levelTree').getByText('12 天津市').waitFor({ state: 'attached' });
    await waitFor(() => querySql(program.home, 'select count(*) as n from US_MGT_LEVEL')[0].n === 5,
                  { message: 'the imported levels' });
    const levels = querySql(program.home,
      'select MGT_LEVEL_CODE as code, MGT_LEVEL_NAME as name, ORDER_NUM as o, LAYER as layer from US_MGT_LEVEL order by ORDER_NUM');
    assert.deepEqual(levels, [
      { code: ' ', name: '全国', o: 1, layer: 1 },
      { code: '11', name: '北京市', o: 2, layer: 2 },
      { code: '1101', name: '东城区', o: 3, layer: 3 },
      { code: '110101', name: '东华门街道', o: 4, layer: 4 },
      { code: '12', name: '天津市', o: 5, layer: 2 },
    ]);
    fs.rmSync(folder, { recursive: true, force: true });
  });
});

test('a user is made through the user page, and a taken login name is refused beside it', async () => {
  await withProgram({}, async (program, page) => {
    await openAs(page, program, 'business/speciality/speciality.html');
    await page.locator('#toUsers').click();
    await page.locator('.kit-title', { hasText: '用户' }).waitFor();
    const form = page.locator('#userForm');
    await form.locator('[name=login_name]').fill('zhangsan');
    await form.locator('[name=usr_name]').fill('张三');
    await form.locator('[name=usr_cls_code]').selectOption('3');
    await form.locator('[name=mgt_level]').selectOption('11');
    // The user file separates its fields by commas: a unit name holding one is refused beside it.
    await form.locator('[name=unit_name]').fill('北京市,统计局');
    await form.locator('[name=fix_tel]').fill('010-12345678');
    await form.locator('[name=post_code]').fill('10001');
    await page.locator('#saveUser').click();
    await besideField(page, '#userForm', 'unit_name').getByText('单位名称不能含逗号（,），可用中文逗号（，）').waitFor();
    await besideField(page, '#userForm', 'post_code').getByText('邮政编码须为 6 位数字').waitFor();
    await form.locator('[name=unit_name]').fill('北京市统计局');
    assert.deepEqual(querySql(program.home, "select * from US_USER where LOGIN_NAME = 'zhangsan'"), []);
    await form.locator('[name=post_code]').fill('100010');
    await page.locator('#saveUser').click();
    await page.locator('#userTable').getByText('zhangsan').waitFor();
    const [user] = querySql(program.home,
      "select USR_NAME, USR_CLS_CODE, MGT_LEVEL, UNIT_NAME, FIX_TEL, POST_CODE from US_USER where LOGIN_NAME = 'zhangsan'");
    assert.deepEqual(user, { USR_NAME: '张三', USR_CLS_CODE: 3, MGT_LEVEL: '11', UNIT_NAME: '北京市统计局',
                             FIX_TEL: '010-12345678', POST_CODE: '100010' });
    await takeScreenshot(page, 'admin-users');

    // The same login name again is refused beside the login name, and nothing is written.
    await form.locator('[name=login_name]').fill('zhangsan');
    await form.locator('[name=usr_name]').fill('张三二');
    await form.locator('[name=mgt_level]').selectOption('12');
    await page.locator('#saveUser').click();
    await besideField(page, '#userForm', 'login_name').getByText(/已经存在/).waitFor();
    assert.equal(querySql(program.home, "select count(*) as n from US_USER where LOGIN_NAME = 'zhangsan'")[0].n, 1);
  });
});

test('users imported from a user file: the valid lines go in, the refused ones are told in an error file', async () => {
  await withProgram({}, async (program, page) => {
    await openAs(page, program, 'business/user/index.htm');
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-users-'));
    const file = path.join(folder, 'users.txt');
    fs.writeFileSync(file, '3,wangwu,王五,001,北京市统计局,13900000000,010-1234,w@example.cn,11\n' +
                           '3,zhaoliu,,002,天津市统计局,13800000000,022-1234,,12\n');
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#importUsers').click();
    await (await chooser).setFiles(file);
    await page.locator('#userTable').getByText('wangwu').waitFor();
    await page.locator('.kit-file-link', { hasText: /USER_ERRORS_/ }).waitFor();
    assert.deepEqual(querySql(program.home,
      "select LOGIN_NAME, USR_NAME, MGT_LEVEL from US_USER where LOGIN_NAME in ('wangwu', 'zhaoliu')"),
      [{ LOGIN_NAME: 'wangwu', USR_NAME: '王五', MGT_LEVEL: '11' }]);
    fs.rmSync(folder, { recursive: true, force: true });
  });
});

test('a new role is given rights and a menu, and its user logs in to that menu', async () => {
  const setup = (home) => {
    // The levels set up (so that users other than the system user may log in) and a user to give the role.
    assert.equal(runCommand(home, 'mgtlevel_init', { mgt_level_code: ' ' }).state, '1');
    assert.equal(runCommand(home, 'user_create', { login_name: 'tjy', usr_name: '统计员甲', usr_cls_code: '3',
                                                   mgt_level: '11', unit_name: '北京市统计局', fix_tel: '010-1' }).state, '1');
  };
  await withProgram({ setup }, async (program, page) => {
    // The system user's menu offers 专业设置; roles are reached from there.
    await openAs(page, program, 'business/speciality/speciality.html');
    await page.locator('#toRoles').click();
    await page.locator('.kit-title', { hasText: '角色' }).waitFor();
    await page.locator('#roleTree').getByText('综合用户').click();
    await page.locator('#newChild').click();
    await page.locator('dialog[open] [name=role_name]').fill('统计员');
    await confirmDialog(page);
    await page.locator('#roleTree').getByText('统计员').waitFor();
    const [role] = querySql(program.home, "select ROLE_ID, LAYER, ROLE_TYPE, SPE_CODE from US_ROLE where ROLE_NAME = '统计员'");
    assert.deepEqual({ ...role, ROLE_ID: undefined }, { ROLE_ID: undefined, LAYER: 2, ROLE_TYPE: 3, SPE_CODE: 'TJ' });

    // Rights: the menu and the forms.
    await page.locator('#tab-rights').click();
    await page.locator('#rightClasses input[value="1"]').check();
    await page.locator('#rightClasses input[value="2"]').check();
    await page.locator('#saveRights').click();
    await waitFor(() => querySql(program.home,
      `select group_concat(RIGHT_CLS_ID) as c from (select RIGHT_CLS_ID from RL_ROLE_RIGHT_CLS where ROLE_ID = ${role.ROLE_ID} order by 1)`)[0].c === '1,2',
      { message: 'the right classes saved' });

    // The menu, chosen item by item.
    await page.locator('#tab-menu').click();
    for (const item of ['cjcl11', 'cjcl116', 'help113']) await page.locator(`#menuItems input[value=${item}]`).check();
    await page.locator('#saveMenu').click();
    await page.getByText('保存成功').first().waitFor();
    const [{ menu }] = querySql(program.home,
      `select RIGHT_CONTENT as menu from RL_ROLE_RIGHT_CLS where ROLE_ID = ${role.ROLE_ID} and RIGHT_CLS_ID = 1`);
    const stored = JSON.parse(menu);
    assert.deepEqual(stored.map((g) => [g.text, g.submenu.itemdata.map((i) => i.id)]),
                     [['采集处理', ['cjcl11', 'cjcl116']], ['帮助', ['help113']]]);
    await takeScreenshot(page, 'admin-role-menu');

    // The user joins the role.
    await page.locator('#tab-users').click();
    await page.locator('#addUsers').click();
    await page.locator('dialog[open]').getByText('tjy').click();
    await page.locator('dialog[open] button', { hasText: '添加选中的用户' }).click();
    await page.locator('#roleUsers').getByText('tjy').waitFor();
    assert.equal(querySql(program.home,
      `select count(*) as n from RL_USR_ROLE r join US_USER u on u.USR_ID = r.USR_ID where u.LOGIN_NAME = 'tjy' and r.ROLE_ID = ${role.ROLE_ID}`)[0].n, 1);

    // The role's user logs in (a new password is the login name) and gets that menu.
    await loginAs(page, program, 'tjy', 'tjy');
    const texts = await waitFor(async () => {
      const items = await page.evaluate(async () => (await fetch('/.tabron/menu')).json());
      const found = [];
      const walk = (list) => { for (const item of list) { found.push(item.text); if (item.items) walk(item.items); } };
      walk(items);
      return found.includes('关于') ? found : null;
    }, { message: 'the role menu of the new user' });
    assert.deepEqual(texts, ['采集处理', '数据编辑', '报表统计', '帮助', '关于']);
    await page.getByText('数据编辑').first().waitFor({ state: 'attached' });
    await takeScreenshot(page, 'admin-role-user-main');
  });
});

test('a non-number where a whole number belongs is refused beside the field', async () => {
  // The current periods belong to a speciality: its administrator sets them.
  const setup = (home) => {
    assert.equal(runCommand(home, 'mgtlevel_init', { mgt_level_code: ' ' }).state, '1');
    assert.equal(runCommand(home, 'user_create', { login_name: 'tjgl', usr_name: '专业管理员甲', usr_cls_code: '2',
                                                   mgt_level: ' ', unit_name: '统计局', fix_tel: '010-1' }).state, '1');
    const [{ id }] = querySql(home, "select USR_ID as id from US_USER where LOGIN_NAME = 'tjgl'");
    assert.equal(runCommand(home, 'Speciality_SaveAdmins', { spe_code: 'TJ', value: [String(id)] }).state, '1');
  };
  await withProgram({ setup }, async (program, page) => {
    await openAs(page, program, 'reportrule_new/reportperiod_index.htm', 'tjgl', 'tjgl');
    const year = page.locator('#periodSetting [name=NB]');
    await year.fill('二〇二四');
    await year.press('Enter');
    await besideField(page, '#periodSetting', 'NB').getByText('必须是整数').waitFor();
    await year.fill('2024');
    await page.locator('#periodSetting [name=YB]').fill('202413');
    await page.locator('#saveSetting').click();
    await besideField(page, '#periodSetting', 'YB').getByText('月份须在 01 至 12 之间').waitFor();
    assert.deepEqual(querySql(program.home, 'select * from RE_SPECIALITY_PERIODS'), []);
    await page.locator('#periodSetting [name=YB]').fill('202409');
    await page.locator('#saveSetting').click();
    // Saved, with the word that the forms' current periods are set apart.
    await page.getByText('已保存。表式的当前报告期（页头所示）不随之改变').first().waitFor();
    assert.deepEqual(querySql(program.home,
      'select SPE_CODE, PERIOD_TYPE, CUR_PERIOD from RE_SPECIALITY_PERIODS order by PERIOD_TYPE'),
      [{ SPE_CODE: 'TJ', PERIOD_TYPE: 'NB', CUR_PERIOD: '2024' }, { SPE_CODE: 'TJ', PERIOD_TYPE: 'YB', CUR_PERIOD: '202409' }]);
  });
});

test('at the blank top level (全国) a user is made in the pages and appointed a speciality administrator', async () => {
  await withProgram({}, async (program, page) => {
    assert.equal(runCommand(program.home, 'mgtlevel_init', { mgt_level_code: ' ' }).state, '1');
    await openAs(page, program, 'business/speciality/speciality.html');
    await page.locator('#toUsers').click();
    await page.locator('.kit-title', { hasText: '用户' }).waitFor();
    const form = page.locator('#userForm');
    await form.locator('[name=login_name]').fill('quanguo');
    await form.locator('[name=usr_name]').fill('全国管理员');
    await form.locator('[name=usr_cls_code]').selectOption('2');
    await form.locator('[name=mgt_level]').selectOption({ label: '全国' });
    await page.locator('#saveUser').click();
    await page.locator('#userTable').getByText('quanguo').waitFor();
    assert.deepEqual(querySql(program.home, "select MGT_LEVEL from US_USER where LOGIN_NAME = 'quanguo'"), [{ MGT_LEVEL: ' ' }]);

    // The speciality's 添加管理员… lists the user, and appointing it makes it the administrator.
    await openAs(page, program, 'business/speciality/speciality.html');
    await page.locator('#specTable tbody tr').first().click();
    await page.getByRole('button', { name: '添加管理员…' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('tbody tr', { hasText: 'quanguo' }).click();
    await dialog.getByRole('button', { name: '添加选中的用户' }).click();
    await waitFor(() => querySql(program.home, "select count(*) as n from RL_USR_ROLE A join US_ROLE B on A.ROLE_ID = B.ROLE_ID " +
      "join US_USER U on U.USR_ID = A.USR_ID where U.LOGIN_NAME = 'quanguo' and B.ROLE_TYPE = 1")[0].n === 1,
      { message: 'the user was not appointed' });
  });
});

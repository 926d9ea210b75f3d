// Several users of one installation at their daily work, one after another at the same browser (the
// program holds one session, of the user logged in last): the unit's user enters, saves and checks a
// report, exports it as a package and imports that file again, and reports it; the street's user
// accepts it; the system user makes a speciality administrator, who takes F1 from the unit role and
// gives it F2 on the role page, and the unit's pages follow at their next load. From each user's own
// logged-in page, calls its pages do not offer are refused in words and leave the store as it was.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, openBrowser, loginAs, callAsPage, querySql, runCommand, takeScreenshot } from './support/harness.mjs';
import {
  arrangeLevelsUsersAndForm, checkSteps, choosePackage, designedFormSteps, enterableLook, exportPackageOn, kExportPage, reportStep, runInSession,
  systemSession,
} from './fixtures/monthlyReports.mjs';

const kEntry = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';
const kState = '/WEBAPP/velmo/collectionProcess/reportStatistic/reportState.html';
const kRolePage = '/WEBAPP/velmo/business/role/index.htm';

// A second form F2 of the same report type beside F1, given to no role yet.
const kSecondForm = JSON.stringify({
  sub: { 1: ['2', 'COLS', 'ROWS'] },
  Norm: { COLS: { QTY: [0, 1, 0, 0, 'NINT'] }, ROWS: { R1: [0, 1, 0, 0, ''] } },
  Item: { 1: ['COLS', 'NINT'] },
  Cells: [['1', '1', '1', 'NINT', 'QTY', 'R1', 1, 1]],
});

async function arrange(home) {
  await arrangeLevelsUsersAndForm(home, { look: enterableLook });
  // sun, a managing user at the top level, to become the speciality's administrator.
  runCommand(home, 'user_create', { usr_cls_code: '2', login_name: 'sun', usr_name: '孙管理', mgt_level: '11', login_pwd: 'sun' });
  await runInSession(home, [...systemSession,
    // Check K1 of F1, given to the unit role too.
    ...checkSteps,
    ['roleRight_saveCheck', { ROLE_ID: '4', RIGHT: { field: ['check_code', 'exec_right'], value: [['K1', '1']] } }],
    ...designedFormSteps({ id: '2', code: 'F2', name: '年度补充表', number: '表2', type: 'T1', description: kSecondForm, after: '1' }),
  ]);
}

// Calls each [command, parameter, words] from the page: each refused with those words.
async function assertRefused(page, calls) {
  for (const [name, params, words] of calls) assert.deepEqual(await callAsPage(page, name, params), { refused: words }, name);
}

// What the store holds that a refused call could touch.
function storeState(home) {
  return JSON.stringify([
    querySql(home, 'select * from US_USER order by USR_ID'),
    querySql(home, 'select ROLE_ID, USR_ID from RL_USR_ROLE order by 1, 2'),
    querySql(home, 'select ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT from RL_ROLE_RIGHT_CLS order by 1, 2'),
    querySql(home, 'select VID, RPT_CODE, MGT_LEVEL from RI_1 order by VID'),
    querySql(home, 'select count(*) as n from DA_1_NINT'),
  ]);
}


function formsOffered(page) {
  return page.locator('#formSelect option').evaluateAll((options) => options.map((o) => o.textContent.trim()));
}

test("a day of the unit's, the street's and the speciality's users, and what each may not do from its own page", async () => {
  const program = await startProgram({ setup: arrange });
  let browser = null;
  try {
    const { home } = program;
    browser = await openBrowser(program);
    const { page } = browser;
    const as = async (login) => { await loginAs(page, program, login, login); return page; };
    let zhao = await as('zhao');

    // The unit's user enters a report of F1, saves it and checks it.
    await zhao.goto(program.origin + kEntry);
    await zhao.locator('#formSelect option').first().waitFor({ state: 'attached' });
    // The level the list works at, by its name with its code.
    await zhao.locator('#scopeText', { hasText: '当前管理级别：多福巷（110101001）' }).waitFor();
    let offered = await formsOffered(zhao);
    assert.ok(offered.some((t) => /F1/.test(t)) && !offered.some((t) => /F2/.test(t)), offered.join('|'));
    await zhao.getByRole('button', { name: '新建报表' }).click();
    const dialog = zhao.locator('dialog[open]');
    await dialog.getByLabel('单位代码').fill('U1');
    await dialog.getByLabel('单位名称').fill('多福巷一厂');
    await dialog.getByLabel('单位代码').press('Enter');
    const cell = (row, col) => zhao.locator(`td[data-sid="1"][data-yc="${row}"][data-xc="${col}"]`);
    await cell('R1', 'QTY').waitFor();
    // The report's level too.
    assert.equal(await zhao.locator('#unitLevel').textContent(), '多福巷（110101001）');
    await cell('R1', 'QTY').click();
    await zhao.keyboard.type('12');
    await zhao.keyboard.press('Tab');
    await zhao.keyboard.type('30');
    await zhao.keyboard.press('Control+S');
    await zhao.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    await zhao.getByRole('button', { name: '审核', exact: true }).click();
    await zhao.locator('#checkErrors', { hasText: '审核通过' }).waitFor();
    assert.deepEqual(querySql(home, 'select RPT_CODE, MGT_LEVEL from RI_1'), [{ RPT_CODE: 'U1', MGT_LEVEL: '110101001' }]);

    // The unit's file work: its report exported as a package (a download), then that file chosen on
    // the import page and imported in place of the report; the words stand beside the button, which
    // stays where it was.
    await zhao.goto(program.origin + kExportPage);
    const download = await exportPackageOn(zhao);
    assert.match(execFileSync('unzip', ['-l', download.path], { encoding: 'utf8' }), /_data_\d+_NINT\.txt/);
    const importPackage = async () => {
      await zhao.goto(program.origin + '/WEBAPP/velmo/dataExchange/import/index.html');
      await choosePackage(zhao, download.path);
      const button = zhao.locator('#import');
      const placed = await button.boundingBox();
      await button.click();
      const said = zhao.locator('#import + .kit-near-message');
      await said.waitFor();
      assert.deepEqual(await button.boundingBox(), placed);
      return said.innerText();
    };
    // A report entered after the export, which the package does not hold, outlives the import as the
    // page proposes it.
    const [save, saved] = reportStep('U2', '多福巷二厂', [5, 6]);
    assert.equal((await callAsPage(zhao, save, saved)).refused, undefined);
    assert.equal(await importPackage(), '导入成功');
    assert.match(await zhao.locator('#resultTable tr[data-index]', { hasText: 'F1' }).innerText(), /202611\s+1\s+1/);
    assert.deepEqual(querySql(home, 'select RPT_CODE from RI_1 order by 1'), [{ RPT_CODE: 'U1' }, { RPT_CODE: 'U2' }]);
    assert.deepEqual(querySql(home, "select d.SID, d.XID, d.YID, d.VAL from DA_1_NINT d join RI_1 r on r.VID = d.VID where r.RPT_CODE = 'U1' and d.SID = 1 order by d.XID, d.YID"),
      [{ SID: 1, XID: 1, YID: 1, VAL: 12 }, { SID: 1, XID: 1, YID: 2, VAL: 30 }]);

    // It reports it on the state page; the street's user accepts it.
    await zhao.goto(program.origin + kState);
    const act = async (page, action) => {
      const row = page.locator('tr[data-index]', { hasText: 'U1' });
      await row.locator('td').first().click();
      await page.locator('button[data-action]', { hasText: new RegExp(`^${action}$`) }).click();
      await page.locator('.state-list:not([data-busy])').waitFor();
      return row.locator('.state-ok, .state-refused').innerText();
    };
    assert.equal(await act(zhao, '上报'), '上报成功');
    const qian = await as('qian');
    await qian.goto(program.origin + kState);
    assert.equal(await act(qian, '验收'), '验收成功');

    // The accepted report is no longer the unit's to replace by a package: told beside the button.
    zhao = await as('zhao');
    const accepted = storeState(home);
    assert.match(await importPackage(), /没有导入任何报表.*U1 多福巷一厂.*退回/);
    assert.equal(storeState(home), accepted);
    await takeScreenshot(zhao, 'daily-import-refused');

    // What neither may do from its own page: each refused in words, the store as it was.
    const before = storeState(home);
    await as('zhao');
    await assertRefused(page, [
      ['mainPage_changeRole', { ROLE_ID: '1' }, '您在当前专业不具有这个角色'],
      ['mainPage_changeRole', { ROLE_ID: '5' }, '您在当前专业不具有这个角色'],
      ['mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '11' }, '管理级别“11”不在您的管理级别之内'],
      ['user_resetLoginPwd', { value: ['0', '3'] }, '只有系统用户、专业管理员和菜单里有“用户管理”的角色可以做这项工作'],
      ['user_modify', { usr_id: '1', usr_cls_code: '1', login_name: 'zhao', usr_name: '赵基层', mgt_level: '11' },
        '自己的登录名、用户类型和管理级别只能由系统用户修改'],
      ['roleRight_createUsers', { ROLE_ID: '4', USR_ID: ['2'] }, '不能管理自己所在的角色'],
      ['roleRight_saveFormRight', { ROLE_ID: '4', RIGHT: { field: ['form_id'], value: [['2', '20', '1', '1', '6', '6', ['2']]] } },
        '不能管理自己所在的角色'],
      ['dataEdit_saveData', { tab_type_id: '1', period: '202611', rpt_code: 'X1', vid: '', mgt_level_code: '110101002',
        replace: { NINT: [[['1', '1', '1', '5']]] } }, '管理级别“110101002”不在您的管理级别之内'],
    ]);
    await as('qian');
    await assertRefused(page, [
      ['user_resetLoginPwd', { value: ['0', '3'] }, '只有系统用户、专业管理员和菜单里有“用户管理”的角色可以做这项工作'],
      ['mainPage_changeRole', { ROLE_ID: '4' }, '您在当前专业不具有这个角色'],
    ]);
    assert.equal(storeState(home), before);

    // The system user makes sun the speciality's administrator, who gives the unit role F2 and takes
    // F1 away on the role page.
    const system = await as('system');
    await system.goto(program.origin + '/WEBAPP/velmo/business/speciality/speciality.html');
    await system.locator('#specTable tr', { hasText: 'TJ' }).locator('td').first().click();
    await system.locator('#addAdmins').click();
    const picker = system.locator('dialog[open]');
    await picker.locator('tr', { hasText: 'sun' }).locator('td').first().click();
    await picker.getByRole('button', { name: '添加选中的用户' }).click();
    await system.locator('#admins tr', { hasText: 'sun' }).waitFor();
    const keeper = await as('sun');
    // The keeper of the speciality's roles keeps no user above or beside its care, nor its own role.
    const beforeSun = storeState(home);
    const outsideCare = '这个用户不归您管理：只能管理本级和下级、只在本专业工作的用户';
    await assertRefused(keeper, [
      ['user_resetLoginPwd', { value: ['0'] }, outsideCare],
      ['user_modify', { usr_id: '0', usr_cls_code: '1', login_name: 'system', usr_name: '改名', mgt_level: '11' }, outsideCare],
      ['user_modify', { usr_id: '3', usr_cls_code: '1', login_name: 'sun', usr_name: '孙管理', mgt_level: '11' },
        '自己的登录名、用户类型和管理级别只能由系统用户修改'],
      ['Speciality_SaveAdmins', { spe_code: 'TJ', value: ['3', '2'] }, '只有系统用户可以做这项工作'],
      ['roleRight_createUsers', { ROLE_ID: '1', USR_ID: ['1'] }, '专业管理员角色只能由系统用户管理'],
    ]);
    assert.equal(storeState(home), beforeSun);
    await keeper.goto(program.origin + kRolePage);
    await keeper.locator('#roleTree').getByText('基层填报', { exact: true }).click();
    await keeper.locator('#roleDetail', { hasText: '基层填报' }).waitFor();
    await keeper.locator('#tab-content').click();
    await keeper.locator('#contentClass').selectOption('2');
    const line = (code) => keeper.locator('#formRights tbody tr', { hasText: code });
    await line('F2').waitFor();
    await line('F1').locator('input[name=contentItem]').uncheck();
    await line('F2').locator('input[name=contentItem]').check();
    await line('F2').locator('select[name=affirm]').selectOption('6');
    await line('F2').locator('select[name=acceptance]').selectOption('6');
    await keeper.locator('#saveContent').click();
    await keeper.getByText('报表权限已保存：1 项').first().waitFor();
    // Its related forms are the ticked forms of its type: F1 of the same type, unticked, is none.
    const [{ content: formRights }] = querySql(home, 'select RIGHT_CONTENT as content from RL_ROLE_RIGHT_CLS where ROLE_ID = 4 and RIGHT_CLS_ID = 2');
    assert.deepEqual(JSON.parse(formRights).value.map((row) => [String(row[0]), row[6].map(String)]), [['2', ['2']]]);
    await takeScreenshot(keeper, 'daily-role-forms');

    // The unit's page follows at its next load, and the old form's report is no longer its to change.
    zhao = await as('zhao');
    await zhao.goto(program.origin + kEntry);
    await zhao.locator('#formSelect option').first().waitFor({ state: 'attached' });
    offered = await formsOffered(zhao);
    assert.ok(offered.some((t) => /F2/.test(t)) && !offered.some((t) => /F1/.test(t)), offered.join('|'));
    // Every page listing forms shows F2 and no longer F1.
    for (const address of [kExportPage, '/WEBAPP/velmo/dataExchange/singleTable/export.html', kState,
      '/WEBAPP/velmo/singleReportQuery/reportQuery.htm', '/WEBAPP/velmo/sqlQuery/sqlQuery.htm', '/WEBAPP/velmo/multiReportQuery/multiReportQuery.html']) {
      await zhao.goto(program.origin + address);
      await zhao.waitForFunction(() => document.body.innerText.includes('年度补充表'));
      assert.doesNotMatch(await zhao.locator('body').innerText(), /月度情况表/, address);
    }
    // The rule export offers the unit none of the speciality's rules, and says so without claiming the
    // speciality has none.
    await zhao.goto(program.origin + '/WEBAPP/velmo/system/export/index.html');
    await zhao.getByText('没有您可以导出的报表制度').waitFor();
    // Nor is F1's report the unit's to read or delete any longer, nor a cell F2 lacks to write.
    const afterChange = storeState(home);
    await assertRefused(zhao, [
      ['dataEdit_getTabData', { form_id: '1', tab_type_id: '1', period: '202611', rpt_code: 'U1' }, '您的角色没有这张报表的权限'],
      ['dataEdit_removeRpt', { form_id: '1', period: '202611', rpt_code: ['U1'] }, '您的角色没有这张报表的权限'],
      ['dataEdit_getTableData', { tab_type_id: '1', period: '202611', sid: '-1', xid: '', yid: '', val: '110101' },
        '管理级别“110101”不在您的管理级别之内'],
      // Row R1's amount is a cell of F1 alone: F2 holds only R1's quantity.
      ['dataEdit_saveData', { tab_type_id: '1', period: '202611', rpt_code: 'U3', vid: '', mgt_level_code: '110101001',
        replace: { NINT: [[['1', '1', '2', '5']]] } }, '单元格（子表1，主栏1，宾栏2）不在您的角色可填报的表式上'],
    ]);
    assert.equal(storeState(home), afterChange);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// Rights as the role page shows them, and applied where they count: the system user gives the unit
// role 基层填报 its classes, two indicator sets, a check written by another user and its form (linked
// into two rules) at its grade, one rule, one summary table, one calculation formula and one role;
// the unit's user then sees and changes only those sets in 指标词典, runs that check over its report,
// is shown only the formula and table given, and is refused the others, the other rule and a role it
// was not given. Judged by what the store holds.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, openBrowser, loginAs, callAsPage, querySql, takeScreenshot, waitFor } from './support/harness.mjs';
import {
  always, arrangeLevelsUsersAndForm, checkSteps, lowerSession, reportStep, runInSession, systemSession,
} from './fixtures/monthlyReports.mjs';

const kRolePage = '/WEBAPP/velmo/business/role/index.htm';
const kDictionary = '/WEBAPP/velmo/basemetadata/metadata.htm';
const kEntry = '/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html';
const kRules = '/WEBAPP/velmo/reportrule/index.htm';
const kChecks = '/WEBAPP/velmo/auditing/relation.htm';
const kPeriods = '/WEBAPP/velmo/reportrule_new/reportperiod_index.htm';
const kUnitRole = 4;

// The form F1 also in a second rule, a third set EXTRA beside COLS and ROWS, two formulas of F1 (1 and
// 2) and two summary tables (1 and 2), the unit's report U2 with a negative quantity, check K1 written
// by qian (no right given to anyone), and a granted form the lists no longer offer (99) in the unit
// role's form rights.
async function arrangeRights(home) {
  await arrangeLevelsUsersAndForm(home);
  await runInSession(home, [...systemSession,
    ['reportRule_createSubrule', { spe_code: 'TJ', PARENT_ID: '0', RULE_CODE: 'Q', RULE_NAME: '季报制度', ...always }],
    ['indicatorSet_createIndicatorSetBase', { ISET_CODE: 'EXTRA', ISET_NAME: '其他', ...always, P_ISYS_CODE: 'SYS', spe_code: 'TJ' }],
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'CA', calc_formula_Name: '给的公式', Start_time: '202601', End_time: '202612', exec_type: '1' }],
    ['compute_createFormula', { Form_id: '1', calc_formula_Code: 'CB', calc_formula_Name: '别的公式', Start_time: '202601', End_time: '202612', exec_type: '1' }],
    ['collectRptBrowse_createClass', { parent_class_id: '', Class_code: 'C1', Class_name: '月报汇总', start_time: always.BEGIN_DATE, end_time: always.END_DATE }],
    ['collectRptBrowse_createCollectRpt', { class_id: '1', table_code: 'S1', table_name: '给的汇总表', start_time: always.BEGIN_DATE, end_time: always.END_DATE, ref_table_code: '', prev_table_id: '' }],
    ['collectRptBrowse_createCollectRpt', { class_id: '1', table_code: 'S2', table_name: '别的汇总表', start_time: always.BEGIN_DATE, end_time: always.END_DATE, ref_table_code: '', prev_table_id: '' }],
  ]);
  await runInSession(home, [...lowerSession, reportStep('U2', '多福巷二厂', [8, -3])]);
  await runInSession(home, [
    ['login_login_local', { login_Name: 'qian', login_Pwd: 'qian' }],
    ['mainPage_changeSpec', { SPE_CODE: 'TJ' }],
    ['mainPage_changeRole', { ROLE_ID: '5' }],
    ['mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '110101' }],
    ...checkSteps.filter(([name]) => name.startsWith('check_')),
  ]);
  const [{ rule }] = querySql(home, "select RULE_ID as rule from RE_RULE where RULE_CODE = 'Q'");
  querySql(home, `insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (1, ${rule}, 1)`);
  const [{ content }] = querySql(home, `select RIGHT_CONTENT as content from RL_ROLE_RIGHT_CLS where ROLE_ID = ${kUnitRole} and RIGHT_CLS_ID = 2`);
  const rights = JSON.parse(content);
  rights.value.push(['99', '20', '1', '1', '6', '6', ['99']]);
  querySql(home, `update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = '${JSON.stringify(rights)}' where ROLE_ID = ${kUnitRole} and RIGHT_CLS_ID = 2`);
}

function ruleQ(home) {
  return String(querySql(home, "select RULE_ID as rule from RE_RULE where RULE_CODE = 'Q'")[0].rule);
}

function classesOf(home) {
  return querySql(home, `select RIGHT_CLS_ID as c from RL_ROLE_RIGHT_CLS where ROLE_ID = ${kUnitRole} order by 1`).map((r) => r.c).join(',');
}

function contentOf(home, rightClass) {
  const [row] = querySql(home, `select RIGHT_CONTENT as content from RL_ROLE_RIGHT_CLS where ROLE_ID = ${kUnitRole} and RIGHT_CLS_ID = ${rightClass}`);
  return row && row.content ? JSON.parse(row.content) : null;
}

async function chooseClass(page, id) {
  await page.locator('#contentClass').selectOption(id);
  await page.locator('#contentItems input[name=contentItem]').first().waitFor();
}

test('a unit role given two sets, a check and its form at its grade: its user changes only those sets and runs that check', async () => {
  const program = await startProgram({ setup: arrangeRights });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    const { home } = program;
    await loginAs(page, program, 'system', 'system');
    await page.goto(program.origin + kRolePage);
    await page.locator('#roleTree').getByText('基层填报').click();
    await page.locator('#roleDetail', { hasText: '基层填报' }).waitFor();

    // The role holds the forms' class alone: only its content is offered.
    await page.locator('#tab-content').click();
    await page.locator('#formRights tbody tr').first().waitFor();
    assert.deepEqual(await page.locator('#contentClass option').evaluateAll((o) => o.map((x) => x.value)), ['2']);

    // F1, linked into two rules, is one row with the role's levels; the form no longer listed is told.
    const rows = page.locator('#formRights tbody tr');
    assert.equal(await rows.count(), 1);
    await rows.filter({ hasText: '也属于 季报制度' }).waitFor();
    assert.equal(await rows.locator('[name=affirm]').inputValue(), '6');
    await page.getByText('另有 1 项已不在列表中，保存时保留。').waitFor();
    await takeScreenshot(page, 'rights-role-forms');

    // A ticked form without its acceptance level is refused beside its row, and nothing is saved.
    const before = contentOf(home, 2);
    await rows.locator('[name=acceptance]').selectOption('');
    await page.locator('#saveContent').click();
    await rows.getByText('请选定上报级别和验收级别').waitFor();
    assert.deepEqual(contentOf(home, 2), before);

    await rows.locator('[name=acceptance]').selectOption('6');
    await page.locator('#saveContent').click();
    await page.locator('#saveContent + .kit-near-message', { hasText: '报表权限已保存：2 项' }).waitFor();
    const forms = contentOf(home, 2).value;
    assert.deepEqual(forms.map((row) => [row[0], row[4], row[5]]), [['1', '6', '6'], ['99', '6', '6']]);

    // Classes, then a menu with the dictionary and data entry.
    await page.locator('#tab-rights').click();
    for (const id of ['1', '3', '4', '6', '7', '8', '9']) await page.locator(`#rightClasses input[value="${id}"]`).check();
    await page.locator('#saveRights').click();
    await waitFor(() => classesOf(home) === '1,2,3,4,6,7,8,9', { message: 'the classes saved' });
    await page.locator('#tab-menu').click();
    for (const id of ['bbzd12', 'cjcl11']) await page.locator(`#menuItems input[value=${id}]`).check();
    await page.locator('#saveMenu').click();
    await waitFor(() => /bbzd12/.test(querySql(home, `select RIGHT_CONTENT as m from RL_ROLE_RIGHT_CLS where ROLE_ID = ${kUnitRole} and RIGHT_CLS_ID = 1`)[0]?.m || ''),
                  { message: 'the menu saved' });

    // Two sets: their system comes along. Saving a class's content leaves the classes as they were.
    await page.locator('#tab-content').click();
    await chooseClass(page, '3');
    for (const set of ['COLS', 'ROWS']) await page.locator(`#contentItems input[value="2:${set}"]`).check();
    assert.equal(await page.locator('#contentItems input[value="1:SYS"]').isChecked(), true);
    await page.locator('#saveContent').click();
    await page.locator('#saveContent + .kit-near-message', { hasText: '指标权限已保存：3 项' }).waitFor();
    assert.deepEqual(contentOf(home, 3).value, [['SYS', '1'], ['COLS', '2'], ['ROWS', '2']]);
    assert.equal(classesOf(home), '1,2,3,4,6,7,8,9');

    // The check qian wrote is offered.
    await chooseClass(page, '6');
    await page.locator('#contentItems input[value="K1"]').check();
    await page.locator('#saveContent').click();
    await page.locator('#saveContent + .kit-near-message', { hasText: '审核权限已保存：1 项' }).waitFor();
    assert.deepEqual(contentOf(home, 6).value, [['K1', '1']]);
    assert.equal(classesOf(home), '1,2,3,4,6,7,8,9');
    await takeScreenshot(page, 'rights-role-checks');

    // One item of each other class: the rule 季报制度, a summary table, a formula, the street's role.
    const others = [['4', `1:${ruleQ(home)}`, [[ruleQ(home), '1']]], ['7', '1', [['1']]], ['8', '1', [['1']]],
      ['9', '5', [['5']]]];
    for (const [id, key, rows] of others) {
      await chooseClass(page, id);
      await page.locator(`#contentItems input[value="${key}"]`).check();
      await page.locator('#saveContent').click();
      await page.locator('#saveContent + .kit-near-message', { hasText: '已保存：1 项' }).waitFor();
      assert.deepEqual(contentOf(home, id).value, rows, `class ${id}`);
    }

    // The unit's user: the dictionary holds the two sets and not EXTRA.
    await loginAs(page, program, 'zhao', 'zhao');
    await page.goto(program.origin + kDictionary);
    const tree = page.locator('.rule-tree');
    await tree.getByText('栏目（COLS）').waitFor();
    await tree.getByText('项目（ROWS）').waitFor();
    assert.equal(await tree.getByText('其他（EXTRA）').count(), 0);
    await takeScreenshot(page, 'rights-dictionary');

    // An indicator added to ROWS by hand goes into its working copy.
    await tree.getByText('项目（ROWS）').click();
    await page.getByRole('button', { name: '添加指标' }).click();
    const form = page.locator('dialog[open]').filter({ hasText: '添加指标' });
    await form.getByLabel('指标编码', { exact: true }).fill('R9');
    await form.getByLabel('指标名称', { exact: true }).fill('新行');
    await form.getByRole('button', { name: '确定' }).click();
    await page.locator('.indicator-table td', { hasText: '新行' }).waitFor();
    assert.deepEqual(querySql(home, "select ISET_CODE as s, CODE as c from IN_INDICATOR2 where CODE = 'R9'"), [{ s: 'ROWS', c: 'R9' }]);

    // The commands agree with the tree: EXTRA is not to be changed, nor removed.
    const indicator = { iset_code: 'EXTRA', INDICATOR_ID: '', code: 'E9', INDICATOR_NAME: '新行', seq_num: '1', LAYER: '1' };
    assert.deepEqual(await callAsPage(page, 'indicator_createIndicator', indicator), { refused: '您的角色没有这个指标集的权限' });
    assert.deepEqual(await callAsPage(page, 'indicatorSet_removeSet', { iset_code: 'EXTRA' }), { refused: '您的角色没有这个指标集的权限' });
    assert.equal(querySql(home, "select count(*) as n from IN_INDICATOR2 where ISET_CODE = 'EXTRA'")[0].n, 0);
    assert.equal(querySql(home, "select count(*) as n from IN_INDICATOR_SET where ISET_CODE = 'EXTRA'")[0].n, 1);

    // The unit's user runs the check over its report: its error is listed, and the report is checked.
    await page.goto(program.origin + kEntry);
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });
    await page.getByRole('button', { name: '查询' }).click();
    const listed = page.locator('#reportList tbody tr', { hasText: 'U2' });
    await listed.dblclick();
    await page.locator('#reportTitle', { hasText: 'U2' }).waitFor();
    await page.getByRole('button', { name: '程序审核' }).click();
    await page.locator('#storedErrors button', { hasText: '数量不能为负' }).waitFor();
    assert.deepEqual(querySql(home, "select k.CHECK_FLAG as flag from CK_VID_K1 k where k.RPT_CODE = 'U2'"), [{ flag: 3 }]);

    // The formula and the summary table given are the ones listed; the others are refused by the
    // commands, as are the rule not given and a role not given (its own user into the designers' role).
    const formulas = await callAsPage(page, 'compute_findFormula', { Form_id: [['1']], if_all: '1' });
    assert.deepEqual(formulas.ok['1'].map((row) => row[1]), ['CA']);
    const tables = await page.evaluate(async () => {
      const kit = await import('/WEBAPP/velmo/common/kit/kit.js');
      return (await kit.call('collectRptBrowse_findCollectRptInfo', { if_all: '1' })).rowsOf('collect').map((t) => t.table_code);
    });
    assert.deepEqual(tables, ['S1']);
    const refusals = [
      ['compute_removeFormula', { Calc_formula_id: '2' }, '您的角色没有这个计算公式的权限'],
      ['collectRptBrowse_removeCollectRpt', { table_id: '2' }, '您的角色没有这个汇总表的权限'],
      ['reportRule_removeRule', { RULE_ID: '1' }, '您的角色没有这个报表制度的权限'],
      ['roleRight_createUsers', { ROLE_ID: '1', USR_ID: ['1'] }, '专业管理员角色只能由系统用户管理'],
    ];
    for (const [name, params, words] of refusals) assert.deepEqual(await callAsPage(page, name, params), { refused: words }, name);
    assert.deepEqual(querySql(home, "select count(*) as n from CALC_FORMULA where CALC_FORMULA_CODE = 'CB'"), [{ n: 1 }]);
    assert.deepEqual(querySql(home, "select count(*) as n from SUMMARY_TABLE where TABLE_CODE = 'S2'"), [{ n: 1 }]);
    assert.deepEqual(querySql(home, 'select count(*) as n from RE_RULE where RULE_ID = 1'), [{ n: 1 }]);
    assert.deepEqual(querySql(home, 'select count(*) as n from RL_USR_ROLE where ROLE_ID = 1 and USR_ID = 1'), [{ n: 0 }]);

    // Its pages offer only its own: the rule it was given with its form (to look at, not to design), its
    // check to change and the form's default check to read, its own level, and the periods to look at.
    await page.goto(program.origin + kRules);
    const rules = page.locator('.rule-tree');
    await rules.getByText('季报制度（Q）').waitFor();
    assert.equal(await rules.getByText('月报制度（M）').count(), 0);
    await rules.getByText('月度情况表（月报）').click();
    await page.keyboard.press('ArrowRight');
    await rules.getByText(/^F1 月度情况表/).click();
    await page.locator('.rule-not-yours', { hasText: '这个表式没有给您的角色，只能查看。' }).waitFor();
    assert.equal(await page.locator('.rule-side button', { hasText: '设计' }).count(), 0);
    await takeScreenshot(page, 'rights-unit-rules');

    await page.goto(program.origin + kChecks);
    const checkTree = page.locator('.rule-tree');
    assert.equal(await checkTree.getByText('月报制度').count(), 0);
    await checkTree.getByText('F1 月度情况表').click();
    const checks = page.locator('.rule-side table');
    await checks.locator('tr', { hasText: 'K1' }).click();
    assert.equal(await page.getByRole('button', { name: '修改' }).isDisabled(), false);
    await checks.locator('tr', { hasText: '默认' }).first().click();
    assert.equal(await page.getByRole('button', { name: '修改' }).isDisabled(), true);

    await page.goto(program.origin + '/WEBAPP/velmo/main.htm');
    await page.locator('body[data-session=ready]').waitFor({ state: 'attached' });
    await page.locator('#level').click();
    const chooser = page.locator('dialog[open]').filter({ hasText: '选择管理级别' });
    await chooser.getByText('多福巷').waitFor();
    assert.equal(await chooser.getByText('东华门').count(), 0);
    await chooser.getByRole('button', { name: '取消' }).click();

    await page.goto(program.origin + kPeriods);
    await page.locator('#periodsReadOnly').waitFor();
    assert.equal(await page.locator('#newPeriod').isHidden(), true);
    assert.equal(await page.locator('#close').isHidden(), true);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

test('a role whose menu holds 当前报告期, 用户管理 and 数据表拆分 does that work from its pages, within its level', async () => {
  const program = await startProgram({ setup: arrangeLevelsUsersAndForm });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    const { home } = program;
    const menu = [
      { text: '业务管理', id: 'ywgl', submenu: { id: 'ywgl1', itemdata: [{ text: '用户管理', id: 'ywgl12' }, { text: '当前报告期', id: 'ywgl15' }] } },
      { text: '系统维护', id: 'sys', submenu: { id: 'sys1', itemdata: [{ text: '数据表拆分', id: 'sys16' }] } },
    ];
    querySql(home, 'delete from RL_ROLE_RIGHT_CLS where ROLE_ID = 5 and RIGHT_CLS_ID = 1');
    querySql(home, `insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (5, 1, '${JSON.stringify(menu)}')`);
    await loginAs(page, program, 'qian', 'qian');

    // The period page: a new period of its form's type.
    await page.goto(program.origin + kPeriods);
    await page.locator('#tabTypes tbody tr', { hasText: '月度情况表' }).click();
    assert.equal(await page.locator('#periodsReadOnly').count(), 0);
    await page.click('#newPeriod');
    const dialog = page.locator('dialog[open]');
    await dialog.locator('[name=code]').fill('202612');
    await dialog.locator('[name=start_time]').fill('2026-12-01');
    await dialog.locator('[name=end_time]').fill('2026-12-31');
    await dialog.getByLabel('建好后开放').uncheck();
    await dialog.getByRole('button', { name: '确定' }).click();
    await page.getByText('202612 期已建立').first().waitFor();
    assert.equal(querySql(home, "select STATE from RE_PERIODS_STATE where TAB_TYPE_ID = 1 and PERIOD = '202612'")[0].STATE, 3);

    // The user page: a user below its level; none above it.
    await page.goto(program.origin + '/WEBAPP/velmo/business/user/index.htm');
    const form = page.locator('#userForm');
    await form.locator('[name=login_name]').waitFor();
    assert.equal(await page.locator('#usersReadOnly').count(), 0);
    assert.equal(await page.locator('#importUsers').isHidden(), false);
    await form.locator('[name=login_name]').fill('sunjie');
    await form.locator('[name=usr_name]').fill('孙街');
    await form.locator('[name=usr_cls_code]').selectOption('3');
    await form.locator('[name=mgt_level]').selectOption('110101002');
    await form.locator('[name=unit_name]').fill('银闸');
    await form.locator('[name=fix_tel]').fill('010-12345678');
    await page.locator('#saveUser').click();
    await page.locator('#userTable').getByText('sunjie').waitFor();
    assert.equal(querySql(home, "select MGT_LEVEL from US_USER where LOGIN_NAME = 'sunjie'")[0].MGT_LEVEL, '110101002');
    const before = querySql(home, 'select count(*) as n from US_USER')[0].n;
    const refused = await callAsPage(page, 'user_create', { usr_cls_code: '3', login_name: 'bj2', usr_name: '北京', mgt_level: '11' });
    assert.deepEqual(refused, { refused: '管理级别“11”不在您的管理级别之内' });
    assert.equal(querySql(home, 'select count(*) as n from US_USER')[0].n, before);

    // The division page: the partitions and the header check; rebuilding and repairing are the keepers'.
    await page.goto(program.origin + '/WEBAPP/velmo/sysManagement/tableSplit/splitTable.html');
    await page.locator('#divideTable tbody tr').first().waitFor();
    assert.equal(await page.locator('#keptElsewhere').count(), 0);
    assert.equal(await page.locator('#divide').isHidden(), true);
    assert.equal(await page.locator('#repairHeaders').isHidden(), true);
    await page.click('#analyseHeaders');
    await page.getByText(/表头单元格全部一致|处不一致|没有报表数据/).first().waitFor();
    await takeScreenshot(page, 'rights-division-page');
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

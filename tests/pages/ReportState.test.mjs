// Reporting and acceptance at two levels, through the pages as their users do it: the roles given
// their forms with the levels to report and accept at, the upper level's acceptance refused in words
// while the lower level has not reported, the lower level's report of two reports at once, the upper
// level's acceptance, the statistics showing both, the acceptance withdrawn and the report returned
// to the lower level; judged by the rights and the state rows in the store. And at the level above a
// unit's data package was imported into: its reports accepted in place of the lower level when asked,
// an acceptance withdrawn and redone with the report step it needs, the statistics' time told.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startProgram, openBrowser, loginAs, querySql, runCommand, takeScreenshot, takeDownload, tabronAppdata } from './support/harness.mjs';
import { arrangeLevelsUsersAndForm, lowerSession, period, reportStep, runInSession, systemSession } from './fixtures/monthlyReports.mjs';

// A session of a street user (110101, role 5 at grade 8).
const streetSession = (login) => [
  ['login_login_local', { login_Name: login, login_Pwd: login }],
  ['mainPage_changeSpec', { SPE_CODE: 'TJ' }],
  ['mainPage_changeRole', { ROLE_ID: '5' }],
  ['mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '110101' }],
];
const stateStep = (command, code) => [`reportState_${command}`, { Tab_type_id: '1', period, form_id: '1', rpt_code: code }];

const statePage = '/WEBAPP/velmo/collectionProcess/reportStatistic/reportState.html';
const rolePage = '/WEBAPP/velmo/business/role/index.htm';

// The form rights of a role as stored: "form:affirm:acceptance" per granted form.
function formRights(home, roleId) {
  const [row] = querySql(home, `select RIGHT_CONTENT as c from RL_ROLE_RIGHT_CLS where ROLE_ID = ${roleId} and RIGHT_CLS_ID = 2`);
  return row ? JSON.parse(row.c).value.map((r) => `${r[0]}:${r[4]}:${r[5]}`) : [];
}

// On the role page, the role shown is given the classes (ids) on 权限: a class's content is set only
// once the role holds it. Neither role here holds the menu class, which the page asks to confirm.
async function holdClasses(page, ids) {
  await page.locator('#tab-rights').click();
  for (const id of ids) await page.locator(`#rightClasses input[value="${id}"]`).check();
  await page.locator('#saveRights').click();
  await page.locator('dialog[open] button', { hasText: '确定' }).click();
  for (const id of ids) await page.locator(`#contentClass option[value="${id}"]`).waitFor({ state: 'attached' });
  await page.locator('#tab-content').click();
}

// On the role page, the role is given form F1 at the level its users' level proposes.
async function grantForm(page, roleName, grade) {
  await page.locator('#roleTree').getByText(roleName, { exact: true }).click();
  await page.locator('#roleDetail', { hasText: roleName }).waitFor();
  await holdClasses(page, ['2']);
  await page.locator('#contentClass').selectOption('2');
  const line = page.locator('#formRights tr', { hasText: 'F1' });
  await line.waitFor();
  // The forms of the administrator's own role are ticked in one step.
  await page.locator('#tickMyForms').click();
  await page.getByText('已勾选 1 张报表，选定级别后保存').first().waitFor();
  assert.ok(await line.locator('input[name=contentItem]').isChecked());
  // Levels other than its users' are told beside them; the acceptance level follows the report level.
  if (await line.locator('select[name=affirm]').inputValue() !== grade) {
    assert.equal(await line.locator('.role-grade-note').innerText(), `角色的用户所在层的级别为 ${grade}`);
    await line.locator('select[name=affirm]').selectOption(grade);
  }
  assert.equal(await line.locator('select[name=affirm]').inputValue(), grade);
  assert.equal(await line.locator('select[name=acceptance]').inputValue(), grade);
  await page.locator('#saveContent').click();
  await page.getByText('报表权限已保存：1 项').first().waitFor();
}

// The report state rows of a report: "XID:YID:VAL" for the kinds 1 (reported) and 2 (accepted).
function stateRows(home, code) {
  return querySql(home, `select s.XID, s.YID, s.VAL from ST_1_NINT s join RI_1 r on r.VID = s.VID
                         where r.RPT_CODE = '${code}' and s.SID = 99 and s.YID in (1, 2) order by s.XID, s.YID`)
    .map((r) => `${r.XID}:${r.YID}:${r.VAL}`);
}

async function openStatePage(page, program, login) {
  // Back once the main page has chosen the user's speciality and only role for the session.
  await loginAs(page, program, login, login);
  await page.goto(program.origin + statePage);
  await page.locator('tr[data-index]', { hasText: 'U1' }).waitFor();
}

// Chooses the report's row and presses the action's button (confirming when asked, and answering a
// follow-up question about named reports with the button `answer` names); answers the row's outcome text.
async function act(page, code, action, { confirm = false, also = null, answer = null } = {}) {
  const row = page.locator('tr[data-index]', { hasText: code });
  await row.locator('td').first().click();
  if (also) await page.locator('tr[data-index]', { hasText: also }).locator('td').first().click({ modifiers: ['Control'] });
  await page.locator('button[data-action]', { hasText: new RegExp(`^${action}$`) }).click();
  if (confirm) await page.locator('dialog button', { hasText: '确定' }).click();
  for (const text of [answer].flat().filter(Boolean)) await page.locator('dialog[open]').getByRole('button', { name: text, exact: true }).click();
  await page.locator('.state-list:not([data-busy])').waitFor();
  return page.locator('tr[data-index]', { hasText: code }).locator('.state-ok, .state-refused').innerText();
}

// The reports a follow-up question names, once it is open.
async function askedAbout(page) {
  await page.locator('dialog[open] .state-ask-list li').first().waitFor();
  return page.locator('dialog[open] .state-ask-list li').allInnerTexts();
}

test('a report reported by the lower level and accepted by the upper one, a refusal in words first, the statistics, and its return', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [8, 3])]);
      // The roles' forms are given on the role page. The units' role holds F1 at grade 12, as copied
      // from the designing role along the role tree: no unit's report could then be accepted.
      querySql(home, `update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = replace(RIGHT_CONTENT, '"6"', '"12"') where RIGHT_CLS_ID = 2 and ROLE_ID = 4`);
      querySql(home, 'delete from RL_ROLE_RIGHT_CLS where RIGHT_CLS_ID = 2 and ROLE_ID = 5');
      // The system user works as the speciality's administrator, whose role designed the form.
      querySql(home, 'insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 0)');
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;

    // The system user gives each role the form, at the grade of its users' layer: the units' user
    // (110101001, fourth layer) 6, the street's user (110101, third layer) 8.
    assert.deepEqual(formRights(program.home, 4), ['1:12:12']);
    await loginAs(page, program, 'system', 'system');
    await page.goto(program.origin + rolePage);
    await grantForm(page, '基层填报', '6');
    await grantForm(page, '街道验收', '8');
    assert.deepEqual(formRights(program.home, 4), ['1:6:6']);
    assert.deepEqual(formRights(program.home, 5), ['1:8:8']);
    // The other classes item by item, each stored as the rows its readers take by position.
    const classes = [
      ['3', '指标权限', ['指标体系 月报指标（SYS）', '指标集 栏目（COLS）'], [['SYS', '1'], ['COLS', '2']]],
      ['4', '报表制度权限', ['制度 月报制度（M）', 'F1 月度情况表'], [['1', '1'], ['1', '2']]],
      ['9', '角色权限', ['基层填报'], [['4']]],
    ];
    await holdClasses(page, classes.map(([id]) => id));
    for (const [id, name, labels, rows] of classes) {
      await page.locator('#contentClass').selectOption(id);
      for (const label of labels) await page.locator('#contentItems label', { hasText: label }).locator('input').check();
      await page.locator('#saveContent').click();
      await page.getByText(`${name}已保存：${labels.length} 项`).first().waitFor();
      const [{ c }] = querySql(program.home, `select RIGHT_CONTENT as c from RL_ROLE_RIGHT_CLS where ROLE_ID = 5 and RIGHT_CLS_ID = ${id}`);
      assert.deepEqual(JSON.parse(c).value, rows, name);
    }
    await takeScreenshot(page, 'role-form-rights');

    // The upper level cannot accept what the lower level has not reported: told so in its row.
    await openStatePage(page, program, 'qian');
    assert.match(await page.locator('.state-level').innerText(), /东华门（110101）/);
    // Asked whether to accept in place of it; declined, the refusal stays with what would lift it.
    assert.equal(await act(page, 'U1', '验收', { answer: '取消' }), '下级未上报');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /下级未上报（可由本级代下级验收）/);
    assert.match(await page.locator('.kit-message-bar').innerText(), /U1 下级未上报/);
    assert.deepEqual(stateRows(program.home, 'U1'), []);

    // The lower level reports U1 and U2 together (its user 1 at grade 6): each selected report gets
    // its own rows.
    await openStatePage(page, program, 'zhao');
    assert.equal(await act(page, 'U1', '上报', { also: 'U2' }), '上报成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6']);
    assert.deepEqual(stateRows(program.home, 'U2'), ['1:1:6']);
    const reportedRow = page.locator('tr[data-index]', { hasText: 'U1' });
    assert.match(await reportedRow.innerText(), /已上报\s+赵基层\s+\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);

    // The upper level (user 2, grade 8) accepts U1, which reports it at that level too.
    await openStatePage(page, program, 'qian');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /下级已上报/);
    assert.equal(await act(page, 'U1', '验收'), '验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:1:8', '2:2:8']);
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /已验收\s+钱街道/);
    assert.deepEqual(stateRows(program.home, 'U2'), ['1:1:6']);

    // The statistics: per unit the reports, those reported and those accepted, as a table and a chart.
    await page.locator('button.state-tab', { hasText: '统计' }).click();
    const unitRow = (code) => page.locator('.state-statistics tr[data-index]')
      .filter({ has: page.locator('td:first-child', { hasText: new RegExp(`^${code}$`) }) });
    await unitRow('110101001').waitFor();
    // Unit code, name, reports, reported, accepted.
    assert.match(await unitRow('110101001').innerText(), /^110101001\s+多福巷\s+2\s+2\s+1\s/);
    assert.match(await unitRow('110101').innerText(), /^110101\s+东华门\s+2\s+2\s+1\s/);
    assert.match(await unitRow('110101002').innerText(), /^110101002\s+银闸\s+0\s+0\s+0\s/);
    // The chart's bars per unit: reports, reported, accepted.
    const bars = await page.waitForFunction(() => {
      const chart = window.Chart && window.Chart.getChart(document.querySelector('.state-chart canvas'));
      return chart && chart.data.datasets.map((d) => d.data.join(','));
    });
    assert.deepEqual(await bars.jsonValue(), ['2,2,0', '2,2,0', '1,1,0']);
    const stored = querySql(program.home, `select MGT_LEVEL, TOTAL_NUM from RE_FORM_STATISTIC where FORM_ID = 1 and PERIOD = '202611' order by MGT_LEVEL`);
    assert.deepEqual(stored.map((r) => `${r.MGT_LEVEL}:${r.TOTAL_NUM}`), ['110101:2', '110101001:2', '110101002:0']);
    await takeScreenshot(page, 'state-statistics');

    // A watched indicator: the quantities of every row summed per unit.
    await page.locator('button[name="watch"]').click();
    await page.locator('select[name="watchcol"]').selectOption({ label: 'QTY' });
    await page.locator('dialog button', { hasText: '加入' }).click();
    await page.locator('dialog button', { hasText: '保存' }).click();
    await page.locator('.state-statistics th', { hasText: '全部行 QTY（合计）' }).waitFor();
    assert.match(await unitRow('110101001').innerText(), /\s26$/);
    assert.deepEqual(querySql(program.home, `select OTHER_VALUE from RE_FORM_STATISTIC where FORM_ID = 1 and MGT_LEVEL = '110101001'`), [{ OTHER_VALUE: '26' }]);

    // The acceptance withdrawn: refused alone while this level has reported it, withdrawn down the
    // tree with this level's report kept.
    await page.locator('button.state-tab', { hasText: '报表状态' }).click();
    assert.equal(await act(page, 'U1', '取消验收', { answer: '取消' }), '已上报，不能取消验收');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /（须先取消上报，再取消验收）/);
    assert.equal(await act(page, 'U1', '撤销各级验收', { confirm: true }), '撤销各级验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:1:8']);
    // Accepted again as the page tells: this level's report is withdrawn and made again with it.
    assert.equal(await act(page, 'U1', '验收', { answer: '取消上报并验收' }), '取消上报并验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:1:8', '2:2:8']);
    // U2 accepted too, by another user of this level while this page still lists it as not accepted
    // (a row accepted as listed is told so and never sent), then every acceptance of the level
    // withdrawn at once.
    querySql(program.home, `insert or replace into ST_1_NINT (VID, SID, XID, YID, VAL)
                            select VID, 99, 2, y.n, 8 from RI_1, (select 1 as n union all select 2) y where RPT_CODE = 'U2'`);
    assert.deepEqual(stateRows(program.home, 'U2'), ['1:1:6', '2:1:8', '2:2:8']);
    // Accepted once more from the stale row while the unit's report is withdrawn before the second step:
    // this level's report withdrawn, the acceptance refused, and the report made again, the row saying so.
    const unitRows = `from ST_1_NINT where SID = 99 and XID = 1 and YID in (1, 3) and VID = (select VID from RI_1 where RPT_CODE = 'U2')`;
    querySql(program.home, `create table KEPT_UNIT_ROWS as select * ${unitRows}`);
    await page.locator('tr[data-index]', { hasText: 'U2' }).locator('td').first().click();
    await page.locator('button[data-action]', { hasText: /^验收$/ }).click();
    assert.deepEqual(await askedAbout(page), ['U2 多福巷二厂']);
    querySql(program.home, `delete ${unitRows}`);
    await page.locator('dialog[open]').getByRole('button', { name: '取消上报并验收', exact: true }).click();
    await page.locator('.state-list:not([data-busy])').waitFor();
    const u2Row = page.locator('tr[data-index]', { hasText: 'U2' });
    assert.equal(await u2Row.locator('.state-refused').innerText(), '下级未上报');
    assert.match(await u2Row.innerText(), /（本级的上报已恢复）/);
    assert.deepEqual(stateRows(program.home, 'U2'), ['2:1:8', '2:2:8']);
    querySql(program.home, 'insert into ST_1_NINT select * from KEPT_UNIT_ROWS; drop table KEPT_UNIT_ROWS');
    await page.locator('button[name=unacceptAll]').click();
    await page.locator('dialog button', { hasText: '确定' }).click();
    await page.getByText('已撤销东华门及以下全部报表的验收').first().waitFor();
    assert.deepEqual(stateRows(program.home, 'U2'), ['1:1:6', '2:1:8']);
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:1:8']);

    // Returned to the lower level: its report and this level's acceptance and report are withdrawn.
    assert.equal(await act(page, 'U1', '退回', { confirm: true }), '退回成功');
    assert.deepEqual(stateRows(program.home, 'U1'), []);
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /未上报/);

    // Reports' levels from a file: a file with a wrong line changes nothing and its errors come back
    // as a file; a right one is previewed with the present levels and applied.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-adjust-'));
    const levelsOf = () => querySql(program.home, `select RPT_CODE as c, MGT_LEVEL as l from RI_1 order by RPT_CODE`).map((r) => `${r.c}:${r.l}`);
    const adjust = async (name, text) => {
      const file = path.join(folder, name);
      fs.writeFileSync(file, text);
      const chooser = page.waitForEvent('filechooser');
      await page.locator('button[name=adjustLevels]').click();
      await (await chooser).setFiles(file);
      await page.locator('#adjustPreview tr[data-index]').first().waitFor();
      const preview = await page.locator('#adjustPreview tr[data-index]').allInnerTexts();
      await page.locator('dialog[open] button', { hasText: '调整' }).click();
      return preview.map((t) => t.split(/\s+/).join(' '));
    };
    assert.deepEqual(await adjust('wrong.txt', 'U1,110101002\nU9,110101001\n'),
                     ['1 U1 110101001 110101002', '2 U9 （找不到该报表） 110101001']);
    const errors = await takeDownload(page, () => page.locator('.kit-file-link', { hasText: /AdjustMgtLevel_ERR_/ }).click(), folder);
    // Written in the system's narrow code page.
    assert.match(new TextDecoder('gbk').decode(fs.readFileSync(errors.path)), /第2行报表编码U9不存在/);
    assert.deepEqual(levelsOf(), ['U1:110101001', 'U2:110101001']);
    assert.deepEqual(await adjust('right.txt', 'u1,110101002\n'), ['1 U1 110101001 110101002']);
    await page.getByText('已按文件调整 1 张报表的管理级别').first().waitFor();
    assert.deepEqual(levelsOf(), ['U1:110101002', 'U2:110101001']);
    fs.rmSync(folder, { recursive: true, force: true });
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// A unit's own installation (the same rules) where the unit types U1 and U2 and reports U1; its data
// package, holding no reporting state, is imported into `home` as the level above imports it.
async function importUnitPackage(home) {
  const unit = fs.mkdtempSync(path.join(os.tmpdir(), 'tabron-unit-'));
  try {
    fs.cpSync(tabronAppdata, unit, { recursive: true });
    await arrangeLevelsUsersAndForm(unit);
    await runInSession(unit, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [8, 3]),
      ['reportState_reportOneVRpt', { Tab_type_id: '1', period, form_id: '1', rpt_code: 'U1' }]]);
    const [, task] = await runInSession(unit, [...systemSession, ['oneTabExport_create', { type: '3' }]]).then((r) => r.slice(-2));
    const [, written] = await runInSession(unit, [...systemSession, ['dataExport_createDataPackage', {
      task_id: String(task.task_id), desc: '多福巷十一月', inputquery: { is_include: '0' },
      tabs: { field: [['a']], value: [['1', period, '110101001', '']] },
    }]]).then((r) => r.slice(-2));
    fs.mkdirSync(path.join(home, 'temp', 'upload'), { recursive: true });
    const zip = path.join(home, 'temp', 'upload', 'unit.zip');
    fs.copyFileSync(path.join(unit, 'Export', written.file), zip);
    const settings = JSON.stringify({ indicator: '1', mgt_level: '1', repeat: { like_mgt_is_recode: '0', setting: '1' }, affirm: '0' });
    const [loaded] = (await runInSession(home, [...systemSession, ['dataImport_loadFile', { file: zip, file_type: '5' }]])).slice(-1);
    const [imported] = (await runInSession(home, [...systemSession, ['dataImport_importData', {
      task_id: String(loaded.task_id), import_mode: '1', tabs: { field: [['a']], value: [['0', 'F1', period, '110101001', settings]] },
    }]])).slice(-1);
    assert.equal(imported.value, '导入成功');
  } finally {
    fs.rmSync(unit, { recursive: true, force: true });
  }
}

test('reports imported from a unit\'s package, unreported here, accepted in place of the lower level, and an acceptance withdrawn and redone', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await importUnitPackage(home);
      assert.deepEqual(querySql(home, 'select count(*) as n from ST_1_NINT'), [{ n: 0 }]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await openStatePage(page, program, 'qian');

    // Both selected: the question names them, and both are accepted in place of the lower level,
    // which reports them at this level (grade 8) with no row of the lower level.
    await page.locator('tr[data-index]', { hasText: 'U1' }).locator('td').first().click();
    await page.locator('tr[data-index]', { hasText: 'U2' }).locator('td').first().click({ modifiers: ['Control'] });
    await page.locator('button[data-action]', { hasText: /^验收$/ }).click();
    assert.deepEqual(await askedAbout(page), ['U1 多福巷一厂', 'U2 多福巷二厂']);
    await takeScreenshot(page, 'state-accept-instead-of-lower');
    await page.locator('dialog[open]').getByRole('button', { name: '代下级验收', exact: true }).click();
    await page.locator('.state-list:not([data-busy])').waitFor();
    // Said beside the actions, where it stays until the next one (the message bar's copy fades), over
    // none of the page's words.
    const said = page.locator('.state-actions + .kit-near-message', { hasText: '2 张报表验收成功' });
    await said.waitFor();
    const count = await page.locator('.kit-table-count').first().boundingBox();
    const box = await said.boundingBox();
    assert.ok(box.y >= count.y + count.height || box.y + box.height <= count.y || box.x >= count.x + count.width ||
      box.x + box.width <= count.x, JSON.stringify({ box, count }));
    assert.equal(await page.locator('tr[data-index]', { hasText: 'U1' }).locator('.state-ok').innerText(), '代下级验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['2:1:8', '2:2:8']);
    assert.deepEqual(stateRows(program.home, 'U2'), ['2:1:8', '2:2:8']);
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /已上报.*已验收\s+钱街道/s);
    // Accepted again, it is said so in its row: nothing asked, nothing changed.
    assert.equal(await act(page, 'U1', '验收'), '已验收，无需再验收');
    assert.equal(await page.locator('dialog[open]').count(), 0);
    assert.deepEqual(stateRows(program.home, 'U1'), ['2:1:8', '2:2:8']);

    // Withdrawn: this level's report goes first, as one asked-for step.
    assert.equal(await act(page, 'U1', '取消验收', { answer: '取消上报并取消验收' }), '取消上报并取消验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), []);

    // Redone after every level's acceptance was withdrawn, which keeps this level's report: accepted in
    // place of the lower level, then this level's report withdrawn and the acceptance made again.
    assert.equal(await act(page, 'U2', '撤销各级验收', { confirm: true }), '撤销各级验收成功');
    assert.deepEqual(stateRows(program.home, 'U2'), ['2:1:8']);
    assert.equal(await act(page, 'U2', '验收', { answer: ['代下级验收', '取消上报并验收'] }), '取消上报并验收成功');
    assert.deepEqual(stateRows(program.home, 'U2'), ['2:1:8', '2:2:8']);

    // Declined, the refusal stays in the Part's words with the step that lifts it; nothing changes.
    assert.equal(await act(page, 'U2', '取消验收', { answer: '取消' }), '已上报，不能取消验收');
    assert.deepEqual(stateRows(program.home, 'U2'), ['2:1:8', '2:2:8']);

    // The statistics say what their stored figures are, beside the button that counts anew.
    await page.locator('button.state-tab', { hasText: '统计' }).click();
    await page.locator('.state-statistics tr[data-index]').first().waitFor();
    assert.match(await page.locator('.state-statistics .state-note').innerText(), /已按当前数据统计/);
    await page.reload();
    await page.locator('tr[data-index]', { hasText: 'U1' }).waitFor();
    await page.locator('button.state-tab', { hasText: '统计' }).click();
    await page.locator('.state-statistics tr[data-index]').first().waitFor();
    assert.match(await page.locator('.state-statistics .state-note').innerText(),
                 /为 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d 统计的结果.*要取当前数请点$/);
    await takeScreenshot(page, 'state-statistics-snapshot');
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

test('at the middle level: withdrawing acceptances refused while the level above has accepted, and a refused second step undone', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      // A second user of the street (user 3), in its role; a user of the city above it (user 4, 1101,
      // grade 10), in a role of its own (6).
      for (const [login, name, level] of [['sun', '孙街道', '110101'], ['li', '李城区', '1101']])
        assert.equal(String(runCommand(home, 'user_create', { usr_cls_code: '2', login_name: login, usr_name: name, mgt_level: level, login_pwd: login }).state), '1');
      await runInSession(home, [...systemSession, ['roleRight_createUsers', { ROLE_ID: '5', USR_ID: ['3'] }],
        ['roleRight_createRole', { parent_id: '1', role_name: '城区验收', ROLE_TYPE: '3' }],
        ['roleRight_saveFormRight', { ROLE_ID: '6', RIGHT: { field: ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'], value: [['1', '20', '1', '1', '10', '10', ['1']]] } }],
        ['roleRight_createUsers', { ROLE_ID: '6', USR_ID: ['4'] }]]);
      // The unit reports U1 and U2; the street accepts both, its second user U1 too; the city accepts U2.
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5]), reportStep('U2', '多福巷二厂', [8, 3]),
        stateStep('reportOneVRpt', 'U1'), stateStep('reportOneVRpt', 'U2')]);
      await runInSession(home, [...streetSession('qian'), stateStep('acceptOneVRpt', 'U1'), stateStep('acceptOneVRpt', 'U2')]);
      await runInSession(home, [...streetSession('sun'), stateStep('acceptOneVRpt', 'U1')]);
      await runInSession(home, [['login_login_local', { login_Name: 'li', login_Pwd: 'li' }], ['mainPage_changeSpec', { SPE_CODE: 'TJ' }],
        ['mainPage_changeRole', { ROLE_ID: '6' }], ['mainPage_changeMgtLevel', { MGT_LEVEL_CODE: '1101' }], stateStep('acceptOneVRpt', 'U2')]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await openStatePage(page, program, 'qian');
    const u1 = ['1:1:6', '2:1:8', '2:2:8', '3:1:8', '3:2:8'];
    const u2 = ['1:1:6', '2:1:8', '2:2:8', '4:1:10', '4:2:10'];
    assert.deepEqual(stateRows(program.home, 'U1'), u1);
    assert.deepEqual(stateRows(program.home, 'U2'), u2);

    // U2 is accepted above the street: its acceptances below are not withdrawn, and the row names who
    // accepted it; nothing changes.
    assert.match(await page.locator('tr[data-index]', { hasText: 'U2' }).innerText(), /上级已验收/);
    const refusal = await act(page, 'U2', '撤销各级验收', { confirm: true });
    assert.equal(refusal, '撤销验收失败，报表已由上级验收：李城区（市辖区），须上级先撤销验收');
    assert.deepEqual(stateRows(program.home, 'U2'), u2);
    await takeScreenshot(page, 'state-withdrawal-refused');

    // U1: the street's acceptance withdrawn with its report first, as one asked-for step; the second
    // user's report at the same grade refuses the withdrawal, and this user's report is made again.
    assert.equal(await act(page, 'U1', '取消验收', { answer: '取消上报并取消验收' }), '已上报，不能取消验收');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /（本级的上报已恢复）/);
    assert.deepEqual(stateRows(program.home, 'U1'), u1);

    // Withdrawing takes back this user's report alone: the second user's keeps U1 reported, and the row
    // says so and who, instead of a success. Once that user withdraws too, U1 is the unit's report again.
    assert.equal(await act(page, 'U1', '取消上报'), '仍为已上报：由孙街道上报，取消上报只撤回您本人的上报');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /已上报[\s\S]*（请上报人取消上报，或用“退回”）/);
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:2:8', '3:1:8', '3:2:8']);
    await takeScreenshot(page, 'state-unreport-other');
    await openStatePage(page, program, 'sun');
    assert.equal(await act(page, 'U1', '取消上报'), '取消上报成功');
    assert.match(await page.locator('tr[data-index]', { hasText: 'U1' }).innerText(), /下级已上报/);
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:2:8', '3:2:8']);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

test('a unit user is offered only the steps it may take on its own reports, and the street the acceptance of them', async () => {
  const program = await startProgram({
    setup: async (home) => {
      await arrangeLevelsUsersAndForm(home);
      await runInSession(home, [...lowerSession, reportStep('U1', '多福巷一厂', [10, 5])]);
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await openStatePage(page, program, 'zhao');
    // The unit's level has none below it: nothing there to accept, withdraw, return or move.
    const offered = async () => page.locator('.state-toolbar button:visible').allInnerTexts();
    assert.deepEqual(await offered(), ['查找', '上报', '取消上报']);
    assert.equal(await act(page, 'U1', '上报'), '上报成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6']);
    await takeScreenshot(page, 'state-unit-offers');
    // The street accepts the unit's report: the acceptance steps are offered there, on the rows below it.
    await openStatePage(page, program, 'qian');
    assert.ok((await offered()).includes('验收'));
    await page.locator('tr[data-index]', { hasText: 'U1' }).locator('td').first().click();
    assert.equal(await page.locator('button[data-action="accept"]').isDisabled(), false);
    assert.equal(await act(page, 'U1', '验收'), '验收成功');
    assert.deepEqual(stateRows(program.home, 'U1'), ['1:1:6', '2:1:8', '2:2:8']);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

// The rule pages in a real browser: an indicator set built and submitted, a rule with a report type
// and a form created, designed and published, a check's formulas saved and a wrong one refused.
// Each is done by clicking and typing, then judged by what the database and the published files hold.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loginAs, openBrowser, openFromMenu, querySql, runCommand, startProgram, waitFor } from './support/harness.mjs';
import { bridgeCaller } from './support/dataEntryFixture.mjs';
import { withPage, dialog, fill, arrangeAdministrator, arrangeIndicatorSet } from './fixtures/ruleAdministrator.mjs';

// An indicator system with a column set of two indicators, written as the program keeps them: the
// rule page only reads them.
function arrangeIndicators(home) {
  arrangeIndicatorSet(home, 'COLS');
  querySql(home, "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) values ('COLS', 1, 1, 'QTY', 1, '数量', '', '', 'NINT'), ('COLS', 2, 2, 'AMT', 1, '金额', '', '', 'NINT')");
}

// The message that stands beside the field of that name.
function besideField(scope, name) {
  return scope.locator(`:is(.kit-field-control:has([name="${name}"]), [name="${name}"]) + .kit-near-message`);
}

function contentFile(home, name) {
  return path.join(home, 'WEBAPP/velmo/collectionProcess/dataEdit/content', name);
}

// On the rule page: the rule M, and under it the form F1 of the new monthly report type T1; a period
// code of the wrong kind is refused beside it first.
async function createRuleAndForm(page) {
  await page.getByRole('button', { name: '新建制度' }).click();
  let box = dialog(page, '新建制度');
  await fill(box, '制度编码', 'M');
  await fill(box, '制度名称', '月报制度');
  await box.getByRole('button', { name: '确定' }).click();
  await box.waitFor({ state: 'detached' });
  await page.locator('.kit-tree').getByText('月报制度（M）').click();

  await page.getByRole('button', { name: '新建表式' }).click();
  box = dialog(page, '新建表式');
  await fill(box, '新类型编码', 'T1');
  await box.getByLabel('报告期类别').selectOption('YB');
  await fill(box, '表式编码', 'F1');
  await fill(box, '表式名称', '月度情况表');
  await fill(box, '表号', '表1');
  await fill(box, '制表机关', '统计局');
  // How a period code is written stands beside the field before any mistake.
  await box.locator('[data-name="begin_date"] .kit-field-hint', { hasText: '如 202601' }).waitFor();
  await fill(box, '起始报告期', '2026');
  await fill(box, '终止报告期', '209912');
  await box.getByRole('button', { name: '确定' }).click();
  await besideField(box, 'begin_date').filter({ hasText: '须是月报的报告期代码，例如 202601' }).waitFor();
  await fill(box, '起始报告期', '202601');
  await box.getByRole('button', { name: '确定' }).click();
  await box.waitFor({ state: 'detached' });
}

// From the rule page: the designer for F1, two cells designed, published, and back.
async function designAndPublish(page, program) {
  await page.locator('.kit-tree').getByText(/F1 月度情况表/).click();
  await page.getByRole('button', { name: '设计', exact: true }).click();
  await page.waitForURL(/reportdesign\/design\.htm\?form_id=1/);
  await designTwoCells(page);
  await page.getByRole('button', { name: '发布', exact: true }).click();
  await waitFor(() => querySql(program.home, 'select DESIGN_STATE from RE_FORM where FORM_ID = 1')[0].DESIGN_STATE === 1,
    { message: 'the form published' });
  await page.goBack();
  await page.getByText('设计状态：已发布').waitFor();
}

test('a rule with a report type and a form is created, designed and published', async () => {
  await withPage('reportrule/index.htm', { setup: arrangeIndicators }, async (program, page) => {
    await createRuleAndForm(page);
    let rows = querySql(program.home, 'select f.FORM_ID, f.FORM_CODE, f.FORM_NAME, f.DESIGN_STATE, t.TAB_TYPE_CODE, t.RPT_PERIOD, r.RULE_CODE from RE_FORM f join RE_TAB_TYPE t on t.TAB_TYPE_CODE = f.TAB_TYPE_CODE join RL_FORM_RULE l on l.FORM_ID = f.FORM_ID join RE_RULE r on r.RULE_ID = l.RULE_ID');
    assert.deepEqual(rows, [{ FORM_ID: 1, FORM_CODE: 'F1', FORM_NAME: '月度情况表', DESIGN_STATE: -2, TAB_TYPE_CODE: 'T1', RPT_PERIOD: 'YB', RULE_CODE: 'M' }]);

    // A second form of the same code is refused beside the code, and nothing is written.
    await page.locator('.kit-tree').getByText('月报制度（M）').click();
    await page.getByRole('button', { name: '新建表式' }).click();
    const box = dialog(page, '新建表式');
    await box.getByLabel('报表类型').selectOption('T1');
    await fill(box, '表式编码', 'F1');
    await fill(box, '表式名称', '重复');
    await fill(box, '制表机关', '统计局');
    await fill(box, '起始报告期', '202601');
    await fill(box, '终止报告期', '202612');
    await box.getByRole('button', { name: '确定' }).click();
    await besideField(box, 'FORM_CODE').filter({ hasText: '表式号已存在,请重新输入表式号' }).waitFor();
    await box.getByRole('button', { name: '取消' }).click();
    assert.equal(querySql(program.home, 'select count(*) as n from RE_FORM')[0].n, 1);

    await designAndPublish(page, program);
    rows = querySql(program.home, 'select SID, INDICATOR_CODE, XY_FLAG, ISET_CODE from RL_FORM_INDICATOR where FORM_ID = 1 order by INDICATOR_CODE');
    assert.deepEqual(rows, [
      { SID: 1, INDICATOR_CODE: 'AMT', XY_FLAG: 1, ISET_CODE: 'COLS' },
      { SID: 1, INDICATOR_CODE: 'QTY', XY_FLAG: 1, ISET_CODE: 'COLS' },
    ]);
    assert.equal(querySql(program.home, 'select count(*) as n from RE_FORM2')[0].n, 0);
    const formPage = fs.readFileSync(contentFile(program.home, 'F1_form.htm'), 'utf8');
    assert.match(formPage, /^<!DOCTYPE HTML PUBLIC/);
    assert.ok(formPage.length > 120, formPage);
    const des = fs.readFileSync(contentFile(program.home, 'F1_des.js'), 'utf8');
    assert.match(des, /^tableDES = /);
    const structure = JSON.parse(des.slice('tableDES = '.length));
    assert.equal(structure.Norm.COLS.QTY[1], 1);
    assert.equal(structure.Norm.COLS.AMT[4], 'NINT');

    // Its column set revised, the form waits to be redesigned: publishing it as it stands is refused
    // beside the button with the way there, nothing sent; opened in the designer, it publishes.
    querySql(program.home, 'update RE_FORM set DESIGN_STATE = -1 where FORM_ID = 1');
    await page.reload();
    await page.locator('.kit-tree').getByText(/F1 月度情况表（需重新设计）/).click();
    await page.getByRole('button', { name: '发布', exact: true }).click();
    await page.getByText('不能发布：表式所用的指标集已提交修改，请先点“设计”打开表式').first().waitFor();
    assert.deepEqual(querySql(program.home, 'select DESIGN_STATE from RE_FORM where FORM_ID = 1'), [{ DESIGN_STATE: -1 }]);
    await page.getByRole('button', { name: '设计', exact: true }).click();
    await page.waitForURL(/reportdesign\/design\.htm\?form_id=1/);
    // The form drawn first: a click before it has loaded publishes nothing.
    await page.locator('table.fd-grid td[data-r="0"][data-c="0"]').waitFor();
    await page.getByRole('button', { name: '发布', exact: true }).click();
    await waitFor(() => querySql(program.home, 'select DESIGN_STATE from RE_FORM where FORM_ID = 1')[0].DESIGN_STATE === 1,
      { message: 'the form published again' });

    // A copy published as it stands, without the designer, keeps the description of its sub-tables that
    // the data exports and the revision of its sets read.
    await page.goBack();
    await page.locator('.kit-tree').getByText(/F1 月度情况表/).click();
    await page.getByRole('button', { name: '复制为新表式' }).click();
    const copy = dialog(page, '复制表式“月度情况表”为新表式');
    await copy.getByLabel('报表类型').selectOption('__new__');
    await fill(copy, '新类型编码', 'T2');
    await copy.getByLabel('报告期类别').selectOption('YB');
    await fill(copy, '表式编码', 'F2');
    await fill(copy, '表式名称', '月度情况表二');
    await copy.getByRole('button', { name: '确定' }).click();
    await copy.waitFor({ state: 'detached' });
    await page.locator('.kit-tree').getByText(/F2 月度情况表二/).click();
    await page.getByRole('button', { name: '发布', exact: true }).click();
    await waitFor(() => querySql(program.home, "select DESIGN_STATE from RE_FORM where FORM_CODE = 'F2'")[0].DESIGN_STATE === 1,
      { message: 'the copy published' });
    const basic = querySql(program.home, 'select FORM_CODE, STRU_DESC_BASIC from RE_FORM order by FORM_ID');
    assert.match(basic[0].STRU_DESC_BASIC, /"sub":\{"1":/);
    assert.equal(basic[1].STRU_DESC_BASIC, basic[0].STRU_DESC_BASIC);
  });
});

// In the designer: a grid of two columns, its first row a sub-table of the column set whose cells
// take the set's indicators in order (QTY, AMT), typed as the indicators are.
async function designTwoCells(page) {
  const grid = page.locator('.fd-gridwrap');
  await grid.locator('td').first().click();
  await grid.press('ArrowRight');
  await grid.press('ArrowRight');
  for (let i = 0; i < 3; i++) await grid.press('Shift+ArrowRight');
  await page.getByRole('button', { name: '删除列' }).click();
  await dialog(page, 'TABRON').getByRole('button', { name: '确定' }).click();
  await grid.locator('td').first().click();
  await page.getByRole('button', { name: '新建子表' }).click();
  const box = dialog(page, '新建子表');
  await box.getByLabel('列指标集（宾栏）').selectOption('COLS');
  await box.getByRole('button', { name: '确定' }).click();
  await box.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: '按顺序填指标' }).click();
}

test('an indicator set is built in its working copy and submitted', async () => {
  await withPage('basemetadata/metadata.htm', { setup: arrangeAdministrator }, async (program, page) => {
    const tree = page.locator('.kit-tree');
    await page.getByRole('button', { name: '新建指标体系' }).click();
    let box = dialog(page, '新建指标体系');
    await fill(box, '体系编码', 'SYS');
    await fill(box, '体系名称', '月报指标');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });

    await tree.getByText('月报指标（SYS）').click();
    await page.getByRole('button', { name: '新建指标集' }).click();
    box = dialog(page, '新建指标集');
    await fill(box, '指标集编码', 'COLS');
    await fill(box, '指标集名称', '栏目');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await tree.getByText('栏目（COLS）').click();

    // The indicators with their types: the first typed one brings the set its type columns.
    const add = async (code, name, type, length, scale) => {
      await page.getByRole('button', { name: '添加指标' }).click();
      const form = dialog(page, '添加指标');
      await fill(form, '指标编码', code);
      await fill(form, '指标名称', name);
      await form.getByLabel('数据类型').selectOption({ label: type });
      await fill(form, '长度', length);
      await fill(form, '小数位', scale);
      await form.getByRole('button', { name: '确定' }).click();
      return form;
    };
    await (await add('QTY', '数量', '整数', '10', '')).waitFor({ state: 'detached' });
    await page.locator('.indicator-table td', { hasText: '数量' }).waitFor();
    await page.getByText('附加列数据类型、长度、小数位').waitFor();
    await (await add('AMT', '金额', '数值', '12', '2')).waitFor({ state: 'detached' });
    await page.locator('.indicator-table tr', { hasText: '金额' }).filter({ hasText: '数值' }).waitFor();
    // Text with decimal places is refused beside the places. A name's leading blanks are its indentation.
    const form = await add('NAME', '　　名称', '文本', '20', '2');
    await besideField(form, 'scale').filter({ hasText: '只有数值有小数位' }).waitFor();
    await fill(form, '小数位', '');
    // A TAB, which the indicator file cannot carry, is refused beside the name.
    await fill(form, '指标名称', '　　名\t称');
    await form.getByRole('button', { name: '确定' }).click();
    await besideField(form, 'INDICATOR_NAME').filter({ hasText: '不能含制表符或换行符' }).waitFor();
    await fill(form, '指标名称', '　　名称');
    await form.getByRole('button', { name: '确定' }).click();
    await form.waitFor({ state: 'detached' });
    await page.locator('.indicator-table td', { hasText: '名称' }).waitFor();
    assert.equal(querySql(program.home, "select count(*) as n from IN_INDICATOR where ISET_CODE = 'COLS'")[0].n, 0);

    await page.getByRole('button', { name: '提交修改' }).click();
    await dialog(page, 'TABRON').getByRole('button', { name: '确定' }).click();
    await waitFor(() => querySql(program.home, 'select count(*) as n from IN_INDICATOR_SET2')[0].n === 0, { message: 'the working copy submitted' });
    const rows = querySql(program.home, "select CODE, INDICATOR_NAME, LOGIC_TYPE, OTHERS from IN_INDICATOR where ISET_CODE = 'COLS' order by SEQ_NUM");
    assert.deepEqual(rows, [
      { CODE: 'QTY', INDICATOR_NAME: '数量', LOGIC_TYPE: 'NINT', OTHERS: '"N","10",""' },
      { CODE: 'AMT', INDICATOR_NAME: '金额', LOGIC_TYPE: 'NFLOAT', OTHERS: '"N","12","2"' },
      { CODE: 'NAME', INDICATOR_NAME: '　　名称', LOGIC_TYPE: 'CCHAR', OTHERS: '"C","20",""' },
    ]);
    const set = querySql(program.home, "select s.ISET_NAME, r.ISYS_CODE from IN_INDICATOR_SET s join RL_ISET_ISYS r on r.ISET_CODE = s.ISET_CODE where s.ISET_CODE = 'COLS'");
    assert.deepEqual(set, [{ ISET_NAME: '栏目', ISYS_CODE: 'SYS' }]);

    // The designer takes each indicator's type: AMT, typed 数值 above, is stored as NFLOAT by the table
    // type, and 10.5 typed in data entry is kept as it was typed.
    await page.goto(`${program.origin}/WEBAPP/velmo/reportrule/index.htm`);
    await createRuleAndForm(page);
    await designAndPublish(page, program);
    const [type] = querySql(program.home, "select TAB_TYPE_ID, TAB_TYPE_PROPERTY from RE_TAB_TYPE where TAB_TYPE_CODE = 'T1'");
    assert.ok(JSON.parse(type.TAB_TYPE_PROPERTY).field_type.includes('NFLOAT'), type.TAB_TYPE_PROPERTY);
    const des = JSON.parse(fs.readFileSync(contentFile(program.home, 'F1_des.js'), 'utf8').slice('tableDES = '.length));
    assert.deepEqual([des.Norm.COLS.QTY[4], des.Norm.COLS.AMT[4]], ['NINT', 'NFLOAT']);
    const run = bridgeCaller(page);
    await run('reportPeriod_create', { TAB_TYPE_ID: String(type.TAB_TYPE_ID), periods: { code: '202601', name: '一月', shortening: '01', start_time: '2026-01-01', end_time: '2026-01-31' } });
    await run('reportPeriod_active', { TAB_TYPE_ID: String(type.TAB_TYPE_ID), periods: { code: '202601' } });
    await page.goto(`${program.origin}/WEBAPP/velmo/collectionProcess/reportEdit/reportEdit.html`);
    await page.locator('#formSelect option').first().waitFor({ state: 'attached' });
    await page.getByRole('button', { name: '新建报表' }).click();
    const entry = page.locator('dialog[open]');
    await entry.getByLabel('单位代码').fill('U1');
    await entry.getByLabel('单位名称').fill('一厂');
    await entry.getByLabel('单位代码').press('Enter');
    const amt = page.locator('td[data-xc="AMT"]');
    await amt.waitFor();
    await amt.click();
    await page.keyboard.type('10.5');
    await page.keyboard.press('Control+S');
    await page.locator('.kit-message-bar', { hasText: '已保存' }).waitFor();
    const [division] = querySql(program.home, `select CODE from RE_RPT_DIV where TAB_TYPE_ID = ${type.TAB_TYPE_ID} and PERIOD = '202601'`);
    assert.deepEqual(querySql(program.home, `select VAL from DA_${division.CODE}_NFLOAT where SID = 1 and YID = ${des.Norm.COLS.AMT[1]}`), [{ VAL: 10.5 }]);
  });
});

test('a check formula is saved and compiled, and a wrong one is refused with the compiler’s words beside it', async () => {
  await withPage('reportrule/index.htm', { setup: arrangeIndicators }, async (program, page) => {
    await createRuleAndForm(page);
    await designAndPublish(page, program);
    await page.goto(`${program.origin}/WEBAPP/velmo/auditing/relation.htm?type=dictionary`);
    await page.locator('.kit-tree').getByText('F1 月度情况表').click();

    await page.getByRole('button', { name: '新建审核关系' }).click();
    const box = dialog(page, '新建审核关系');
    await fill(box, '审核关系编号', 'K1');
    await fill(box, '名称', '数量非负');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await page.locator('.kit-table td', { hasText: '数量非负' }).click();

    const formulas = page.locator('.formula-table').last();
    await formulas.getByLabel('公式').first().fill('A[1:1,QTY]>=0');
    await formulas.getByLabel('出错提示').first().fill('数量不能为负');
    await page.getByRole('button', { name: '保存并编译' }).click();
    await page.getByText('审核公式已保存并编译通过').first().waitFor();
    let rows = querySql(program.home, "select c.COMPILE_STATE, f.FORMULA_NUM, f.FORMULA_EXPRESSIONS, f.FORMULA_ERRMSG, f.IF_USED from CK_CHECK c join CK_FORMULA f on f.CHECK_CODE = c.CHECK_CODE where c.CHECK_CODE = 'K1'");
    assert.deepEqual(rows, [{ COMPILE_STATE: 1, FORMULA_NUM: '1', FORMULA_EXPRESSIONS: 'A[1:1,QTY]>=0', FORMULA_ERRMSG: '数量不能为负', IF_USED: 1 }]);

    // A second formula names an indicator the form lacks: the compiler's words stand beside it.
    await page.getByRole('button', { name: '添加公式' }).click();
    const wrong = formulas.getByLabel('公式').nth(1);
    await wrong.fill('A[1:1,NOSUCH]>0');
    await page.getByRole('button', { name: '保存并编译' }).click();
    const beside = formulas.locator('tr.has-error').locator('.expr + .kit-near-message');
    await beside.waitFor();
    assert.equal(await formulas.locator('tr.has-error .f-num').inputValue(), '2');
    assert.match(await beside.innerText(), /NOSUCH/);
    rows = querySql(program.home, "select COMPILE_STATE from CK_CHECK where CHECK_CODE = 'K1'");
    assert.deepEqual(rows, [{ COMPILE_STATE: 2 }]);
  });
});

test('forms are linked into a rule and moved between rules, and a form keeps its main form when edited', async () => {
  await withPage('reportrule/index.htm', { setup: arrangeAdministrator }, async (program, page) => {
    // Two rules; in M the forms F1 (type T1) and F2 (type T2), published; T2 is a sub type of T1 whose
    // link cell is 1,2,3,CCHAR.
    const run = bridgeCaller(page);
    const forever = { BEGIN_DATE: '946656000000', END_DATE: '4102358400000' };
    await run('reportRule_createSubrule', { spe_code: 'TJ', PARENT_ID: '0', RULE_CODE: 'M', RULE_NAME: '月报制度', ...forever });
    await run('reportRule_createSubrule', { spe_code: 'TJ', PARENT_ID: '0', RULE_CODE: 'N', RULE_NAME: '专项制度', ...forever });
    const rule = (code) => String(querySql(program.home, `select RULE_ID from RE_RULE where RULE_CODE='${code}'`)[0].RULE_ID);
    for (const [code, type, name, prev] of [['F1', 'T1', '主表一', '-1'], ['F2', 'T2', '明细表', '1']])
      await run('reportRule_createReportForm', { RPT_PERIOD: 'YB', TAB_TYPE_CODE: type, FORM_CODE: code, FORM_NAME: name, form_num: '',
        ORGAN_INFO: '统计局', rule_id: rule('M'), begin_date: '202601', end_date: '209912', ref_form_id: '0', prev_form_id: prev });
    const tree = page.locator('.kit-tree');
    // Every branch of the tree opened by its twisty.
    const closed = tree.locator('.kit-twisty', { hasText: '▸' });
    const reopen = async () => {
      await page.reload();
      await tree.getByText('月报制度（M）').waitFor();
      while (await closed.count()) await closed.first().click();
    };
    // A design whose two-axis sub-table has no column set is not sent from here either.
    const design = { Design: { rows: 2, cols: 2, blocks: [{ sid: '1', name: '甲', type: '2', colSet: '', rowSet: 'ROWS', r0: 0, r1: 1 }] } };
    querySql(program.home, `update RE_FORM2 set STRU_DESC = '${JSON.stringify(design)}' where FORM_ID = 2`);
    await reopen();
    await tree.getByText('F2 明细表').click();
    await page.getByRole('button', { name: '发布', exact: true }).click();
    await page.getByText('不能发布：子表“甲”是二维表，必须选择列指标集').first().waitFor();
    assert.deepEqual(querySql(program.home, 'select cast(DESIGN_STATE as text) as state from RE_FORM where FORM_ID = 2'), [{ state: '-2' }]);
    querySql(program.home, "update RE_FORM2 set STRU_DESC = '' where FORM_ID = 2");

    for (const id of ['1', '2']) await run('reportDesign_replaceReportTableByID', { FORM_ID: id });
    querySql(program.home, "insert into RE_PRI_UNI_DEF(FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T2', 'T1', '1,2,3,CCHAR')");
    await reopen();

    // The sub form shows its main form; its basic information edited keeps the link and its cell.
    await tree.getByText('F2 明细表').click();
    await page.locator('.rule-main-forms', { hasText: 'F1 主表一' }).waitFor();
    await page.getByRole('button', { name: '修改基本信息' }).click();
    let box = dialog(page, '修改表式基本信息');
    assert.equal(await box.getByLabel('主表').inputValue(), 'F1');
    await fill(box, '表式名称', '明细表（新）');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await tree.getByText('F2 明细表（新）').waitFor();
    assert.deepEqual(querySql(program.home, 'select FORM_CODE, MAIN_FORM_CODE, RELATION_IND from RE_PRI_UNI_DEF'),
      [{ FORM_CODE: 'T2', MAIN_FORM_CODE: 'T1', RELATION_IND: '1,2,3,CCHAR' }]);
    // The main form names its sub form.
    await tree.getByText('F1 主表一').click();
    await page.locator('.rule-sub-forms', { hasText: 'F2 明细表（新）' }).waitFor();

    // F1 linked into N as well, then F2 moved from M to N after it.
    const links = () => querySql(program.home,
      'select r.RULE_CODE as rule, f.FORM_CODE as form from RL_FORM_RULE l join RE_RULE r on r.RULE_ID = l.RULE_ID join RE_FORM f on f.FORM_ID = l.FORM_ID order by r.RULE_CODE, l.ORDER_NUM')
      .map((l) => `${l.rule}:${l.form}`);
    await tree.getByText('专项制度（N）').click();
    await page.getByRole('button', { name: '添加已有表式' }).click();
    box = dialog(page, '添加已有表式');
    await box.getByLabel('F1 主表一').check();
    await fill(box, '报送单位', '各区县');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await waitFor(() => links().join() === 'M:F1,M:F2,N:F1', { message: 'F1 linked into N' });
    assert.deepEqual(querySql(program.home, `select FILL_UNITS from RL_FORM_RULE where RULE_ID = ${rule('N')}`), [{ FILL_UNITS: '各区县' }]);
    while (await closed.count()) await closed.first().click();

    await tree.getByText('F2 明细表（新）').click();
    await page.getByRole('button', { name: '移到其他制度' }).click();
    box = dialog(page, '移到其他制度');
    await box.getByLabel('移到制度').selectOption(rule('N'));
    await box.getByLabel('放在').selectOption({ label: 'F1 主表一 之后' });
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    await waitFor(() => links().join() === 'M:F1,N:F1,N:F2', { message: 'F2 moved to N' });
  });
});

test("a new rule is offered only in the speciality the main page works in, and made there", async () => {
  const program = await startProgram({
    setup: (home) => {
      arrangeAdministrator(home);
      assert.equal(runCommand(home, 'Speciality_create', { SPE_CODE: 'S2', SPE_NAME: '工业' }).state, '1');
    },
  });
  let browser = null;
  try {
    browser = await openBrowser(program);
    const { page } = browser;
    await loginAs(page, program, 'li', 'li');
    const rules = await openFromMenu(page, '制度设计', '报表制度');
    await rules.getByRole('button', { name: '新建制度' }).click();
    const box = rules.locator('dialog[open]');
    assert.deepEqual(await box.getByLabel('专业', { exact: true }).locator('option').allInnerTexts(), ['综合统计（TJ）']);
    await fill(box, '制度编码', 'M');
    await fill(box, '制度名称', '月报制度');
    await box.getByRole('button', { name: '确定' }).click();
    await box.waitFor({ state: 'detached' });
    assert.deepEqual(querySql(program.home, "select s.SPE_CODE from RL_RULE_SPE s join RE_RULE r on r.RULE_ID = s.RULE_ID where r.RULE_CODE = 'M'"),
      [{ SPE_CODE: 'TJ' }]);
  } finally {
    if (browser) await browser.close();
    assert.equal(await program.stop(), 0, program.output());
  }
});

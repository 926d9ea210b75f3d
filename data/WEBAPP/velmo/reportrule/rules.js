// Report rules, their report types and forms: the tree, and what each item offers.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {
  replyObject, partRows, treeByLayer, act, button, detailsTable, submitCommand, specialityOptions, dateToMs, msToDate, validity,
  PERIOD_KINDS, PERIOD_CODE_HINT, periodKindText, checkPeriodCode,
} from '/WEBAPP/velmo/reportrule/ruleparts.js';

import { readStructure } from '/WEBAPP/velmo/reportdesign/form-model.js';

const { el } = kit;
const DESIGNER = '/WEBAPP/velmo/reportdesign/design.htm';

const main = kit.initPage({ title: '报表制度与表式' });
const toolbar = el('div', { class: 'rule-toolbar' });
const treeBox = el('div', { class: 'rule-tree' });
const side = el('div', { class: 'rule-side' });
main.append(toolbar, el('div', { class: 'rule-layout' }, treeBox, side));
treeBox.setAttribute('aria-label', '制度树');

let model = { rules: [], links: [], forms: [] };
// The chosen item stays in the address, so that coming back from the designer shows it again.
let selected = decodeURIComponent(window.location.hash.slice(1)) || null;

toolbar.append(
  button('新建制度', () => createRule(null), { primary: true }),
  button('刷新', () => tree.reload()),
);

const tree = new kit.TreeView(treeBox, {
  load: loadTree,
  onSelect: (node) => showNode(node),
  onOpen: (node) => { if (node && node.data.kind === 'form') openDesigner(node.data.form); },
});

// The speciality's rules (all of them, in force or not), their links and forms, as one tree:
// rule, then its report types, then the forms of each type.
async function loadTree() {
  const reply = await kit.call('reportRule_findRuleAndForm', { if_all: '1' });
  const all = replyObject(reply);
  model = {
    rules: partRows(all.re_rule),
    links: partRows(all.rl_form_rule),
    forms: partRows(all.re_form),
  };
  const formById = new Map(model.forms.map((f) => [String(f.form_id), f]));
  const roots = treeByLayer(model.rules, (rule) => {
    const node = { id: `rule-${rule.rule_id}`, text: `${rule.rule_name}（${rule.rule_code}）`, children: [], data: { kind: 'rule', rule } };
    const types = new Map();
    for (const link of model.links.filter((l) => String(l.rule_id) === String(rule.rule_id))) {
      const form = formById.get(String(link.form_id));
      if (!form) continue;
      let typeNode = types.get(form.tab_type_code);
      if (!typeNode) {
        typeNode = {
          id: `type-${rule.rule_id}-${form.tab_type_code}`,
          text: `${form.tab_type_name || form.tab_type_code}（${periodKindText(form.rpt_period)}）`,
          children: [],
          data: { kind: 'type', rule, type: form },
        };
        types.set(form.tab_type_code, typeNode);
        node.children.push(typeNode);
      }
      typeNode.children.push({
        id: `form-${rule.rule_id}-${form.form_id}`,
        text: `${form.form_code} ${form.form_name}${designMark(form)}`,
        children: [],
        data: { kind: 'form', rule, form },
      });
    }
    return node;
  });
  if (selected) setTimeout(() => tree.select(selected), 0);
  else showNode(null);
  return roots;
}

function designMark(form) {
  if (String(form.design_state) === '-2') return '（未发布）';
  if (String(form.design_state) === '-1') return '（需重新设计）';
  if (String(form.modify_state) === '1') return '（设计中）';
  return '';
}

function designStateText(form) {
  const state = String(form.design_state);
  if (state === '-2') return el('span', { class: 'rule-state-new' }, '新建，尚未发布');
  if (state === '-1') return el('span', { class: 'rule-state-redo' }, '所用指标集已提交修改，须重新设计并发布');
  if (String(form.modify_state) === '1') return el('span', { class: 'rule-state-new' }, '已发布，正在重新设计');
  return el('span', { class: 'rule-state-done' }, '已发布');
}

function showNode(node) {
  selected = node ? node.id : null;
  window.history.replaceState(null, '', selected ? `#${encodeURIComponent(selected)}` : window.location.pathname);
  side.replaceChildren();
  if (!node) {
    side.append(el('p', { class: 'rule-hint' }, '在左侧选择一个制度、报表类型或表式；“新建制度”建立最上层的制度。'));
    return;
  }
  const { kind } = node.data;
  if (kind === 'rule') showRule(node.data.rule);
  else if (kind === 'type') showType(node.data.rule, node.data.type);
  else showForm(node.data.rule, node.data.form);
}

// A rule the role was given or the user made is its to change, a form likewise to design; the others
// are listed only to hold what is.
const mayChange = (rule) => String(rule.may_change ?? '1') === '1';
const mayDesign = (form) => String(form.may_design ?? '1') === '1';
const notYours = (what) => el('p', { class: 'rule-hint rule-not-yours' }, `这个${what}没有给您的角色，只能查看。`);

function showRule(rule) {
  const bar = el('div', { class: 'rule-toolbar' });
  if (mayChange(rule)) bar.append(
    button('新建子制度', () => createRule(rule)),
    button('修改制度', () => modifyRule(rule)),
    button('新建表式', () => createForm(rule, null, null), { primary: true }),
    button('添加已有表式', (e) => linkForms(rule, e.currentTarget)),
    button('删除制度', (e) => removeRule(rule, e.currentTarget), { danger: true }),
  );
  else bar.append(notYours('制度'));
  side.append(
    el('h2', null, `制度：${rule.rule_name}`),
    detailsTable([
      ['制度编码', rule.rule_code], ['制度名称', rule.rule_name], ['版本', rule.rule_vsn],
      ['有效期', validity(rule.begin_date, rule.end_date)],
    ]),
    bar,
  );
}

function showType(rule, type) {
  const bar = el('div', { class: 'rule-toolbar' });
  if (mayChange(rule)) bar.append(button('新建此类表式', () => createForm(rule, type, null), { primary: true }));
  const forms = model.forms.filter((f) => f.tab_type_code === type.tab_type_code);
  side.append(
    el('h2', null, `报表类型：${type.tab_type_name || type.tab_type_code}`),
    detailsTable([
      ['类型编码', type.tab_type_code], ['类型名称', type.tab_type_name],
      ['报告期类别', periodKindText(type.rpt_period)], ['表式数', forms.length],
    ]),
    bar,
  );
}

function showForm(rule, form) {
  const underDesign = String(form.design_state) !== '1' || String(form.modify_state) === '1';
  const bar = el('div', { class: 'rule-toolbar' });
  if (mayDesign(form)) {
    const publish = button('发布', (e) => publishForm(form, e.currentTarget));
    publish.disabled = !underDesign;
    bar.append(
      button('设计', () => openDesigner(form), { primary: true }),
      publish,
      button('修改基本信息', (e) => modifyForm(rule, form, e.currentTarget)));
  }
  if (mayChange(rule)) bar.append(button('复制为新表式', () => createForm(rule, form, form)));
  if (mayChange(rule) && mayDesign(form)) bar.append(button('移到其他制度', (e) => moveForm(rule, form, e.currentTarget)));
  bar.append(button('比较', (e) => compareForms(form, e.currentTarget)));
  if (mayDesign(form) && String(form.design_state) === '1' && String(form.modify_state) === '1') {
    bar.append(button('取消设计', (e) => undoDesign(form, e.currentTarget)));
  }
  if (mayChange(rule) && mayDesign(form)) bar.append(button('删除表式', (e) => removeForm(rule, form, e.currentTarget), { danger: true }));
  if (!mayDesign(form)) bar.append(notYours('表式'));
  const details = detailsTable([
    ['表式编码', form.form_code], ['表式名称', form.form_name], ['表号', form.form_num],
    ['报表类型', `${form.tab_type_name}（${form.tab_type_code}）`],
    ['报告期类别', periodKindText(form.rpt_period)],
    ['有效报告期', `${form.begin_date} 至 ${form.end_date}`],
    ['制表机关', form.organ_info], ['文号', form.file_info], ['所属制度', rulesOfForm(form)],
  ]);
  side.append(el('h2', null, `表式：${form.form_code} ${form.form_name}`), details, el('p', null, '设计状态：', designStateText(form)), bar);
  // The main and sub forms of the form's report type, once they are read.
  const shown = selected;
  relationsOf(form).then(({ mains, subs }) => {
    if (selected !== shown) return;
    details.append(
      el('tr', null, el('th', null, '主表'), el('td', { class: 'rule-main-forms' }, mains.map(formText).join('、') || '（无）')),
      el('tr', null, el('th', null, '子表'), el('td', { class: 'rule-sub-forms' }, subs.map(formText).join('、') || '（无）')));
  }).catch((error) => kit.showError(error, details));
}

function formText(code) {
  const form = model.forms.find((f) => f.form_code === code);
  return form ? `${form.form_code} ${form.form_name}` : code;
}

// The rules that hold the form, by name.
function rulesOfForm(form) {
  const ids = model.links.filter((l) => String(l.form_id) === String(form.form_id)).map((l) => String(l.rule_id));
  return model.rules.filter((r) => ids.includes(String(r.rule_id))).map((r) => r.rule_name).join('、');
}

// The links between the forms listed: main form codes of the form and the sub forms whose main it is,
// with the link cell of its own link (kept when its basic information is edited).
async function relationsOf(form) {
  const reply = await kit.call('reportRule_findRelationForEdit', { form_code: model.forms.map((f) => [f.form_code]) });
  const rows = Array.isArray(reply.value) ? reply.value.map((r) => r.map((v) => (v == null ? '' : String(v)))) : [];
  const typeOf = (code) => (model.forms.find((f) => f.form_code === code) || {}).tab_type_code;
  const own = rows.filter(([sub]) => sub === form.form_code);
  return {
    mains: [...new Set(own.map(([, main]) => main))],
    relation: own.length ? own[0][2] : '',
    subs: [...new Set(rows.filter(([sub, main]) => typeOf(main) === form.tab_type_code && typeOf(sub) !== form.tab_type_code).map(([sub]) => sub))],
  };
}

// Forms of the speciality's other rules, linked into this one.
async function linkForms(rule, near) {
  let forms;
  try {
    forms = (await kit.call('reportRule_findNoUseForm', { rule_id: String(rule.rule_id) })).rows();
  } catch (error) { kit.showError(error, near); return; }
  if (!forms.length) { kit.showMessage('没有可添加的表式：其他制度的表式都已在本制度中', 'info', near); return; }
  const values = await kit.openFormDialog(`向制度“${rule.rule_name}”添加已有表式`, [
    ...forms.map((f) => ({ name: `form_${f.form_id}`, label: `${f.form_code} ${f.form_name}`, type: 'checkbox' })),
    { name: 'UNITS_SCOPE', label: '实施范围', type: 'text', maxLength: 100 },
    { name: 'FILL_UNITS', label: '报送单位', type: 'text', maxLength: 100 },
    { name: 'FILL_METHOD', label: '报送方式', type: 'text', maxLength: 100 },
  ], {}, { submit: async (chosen) => {
    const ids = forms.filter((f) => chosen[`form_${f.form_id}`] === '1').map((f) => [String(f.form_id)]);
    if (!ids.length) throw new kit.CommandError('请至少选择一张表式', null, { field: `form_${forms[0].form_id}` });
    return kit.withWait(kit.call('reportRule_createFormToRule', {
      RULE_ID: String(rule.rule_id), FORM_ID: ids,
      UNITS_SCOPE: chosen.UNITS_SCOPE || '', FILL_UNITS: chosen.FILL_UNITS || '', FILL_METHOD: chosen.FILL_METHOD || '',
    }), '正在处理…');
  } });
  if (!values) return;
  kit.showMessage('表式已添加到制度', 'ok');
  await tree.reload();
}

// The form's link leaves this rule for another, placed after the chosen form there.
async function moveForm(rule, form, near) {
  const others = model.rules.filter((r) => String(r.rule_id) !== String(rule.rule_id) && mayChange(r));
  if (!others.length) { kit.showMessage('没有其他可维护的制度：先建立要移入的制度', 'error', near); return; }
  const held = (target) => model.links.some((l) => String(l.rule_id) === String(target) && String(l.form_id) === String(form.form_id));
  const formsOf = (target) => model.links.filter((l) => String(l.rule_id) === String(target))
    .map((l) => model.forms.find((f) => String(f.form_id) === String(l.form_id))).filter(Boolean);
  const places = (target) => [{ value: '-1', text: '（最前）' },
    ...formsOf(target).map((f) => ({ value: String(f.form_id), text: `${f.form_code} ${f.form_name} 之后` }))];
  const fields = [
    {
      name: 'target', label: '移到制度', type: 'select', required: true,
      options: others.map((r) => ({ value: String(r.rule_id), text: `${r.rule_name}（${r.rule_code}）` })),
      check: (v) => (held(v) ? '该制度已有这张表式' : null),
    },
    { name: 'prev', label: '放在', type: 'select', options: places(others[0].rule_id) },
  ];
  const submit = submitCommand('reportRule_cutPasteForm', (v) => ({
    source_rule_id: String(rule.rule_id), source_form_id: String(form.form_id), target_rule_id: v.target, prev_form_id: v.prev || '-1',
  }), [['粘贴', 'target']]);
  const dialogDone = kit.openFormDialog(`把表式“${form.form_name}”从制度“${rule.rule_name}”移到其他制度`, fields,
    { target: String(others[0].rule_id), prev: '-1' }, { submit });
  // The places follow the rule chosen.
  const box = document.querySelector('dialog[open]');
  const targetSelect = box && box.querySelector('[name=target]');
  const prevSelect = box && box.querySelector('[name=prev]');
  if (targetSelect && prevSelect) {
    targetSelect.addEventListener('change', () => {
      prevSelect.replaceChildren(...places(targetSelect.value).map((o) => el('option', { value: o.value }, o.text)));
    });
  }
  if (!(await dialogDone)) return;
  kit.showMessage(`表式“${form.form_name}”已移到其他制度`, 'ok');
  selected = null;
  await tree.reload();
}

function ruleFields(rule, specOptions) {
  const fields = [
    { name: 'RULE_CODE', label: '制度编码', type: 'code', required: true, maxLength: 20 },
    { name: 'RULE_NAME', label: '制度名称', type: 'text', required: true, maxLength: 60 },
    { name: 'RULE_VSN', label: '版本', type: 'text', maxLength: 20 },
    { name: 'BEGIN_DATE', label: '起始日期', type: 'date', required: true },
    {
      name: 'END_DATE', label: '终止日期', type: 'date', required: true,
      check: (v, all) => (all.BEGIN_DATE && v < all.BEGIN_DATE ? '终止日期不能早于起始日期' : null),
    },
  ];
  if (specOptions) fields.push({ name: 'spe_code', label: '专业', type: 'select', required: true, options: specOptions });
  if (rule) fields[0].check = null;
  return fields;
}

const RULE_WORDS = [['制度编码', 'RULE_CODE'], ['制度名称', 'RULE_NAME'], ['起始时间', 'BEGIN_DATE'], ['结束时间', 'END_DATE']];

async function createRule(parent) {
  const specs = parent ? null : await specialityOptions();
  const submit = submitCommand('reportRule_createSubrule', (values) => ({
    spe_code: parent ? parentSpeciality() : values.spe_code,
    PARENT_ID: parent ? String(parent.rule_id) : '0',
    RULE_CODE: values.RULE_CODE,
    RULE_NAME: values.RULE_NAME,
    RULE_VSN: values.RULE_VSN || '',
    BEGIN_DATE: dateToMs(values.BEGIN_DATE),
    END_DATE: dateToMs(values.END_DATE),
  }), RULE_WORDS);
  const done = await kit.openFormDialog(parent ? `在“${parent.rule_name}”下新建子制度` : '新建制度', ruleFields(null, specs), {
    BEGIN_DATE: parent ? msToDate(parent.begin_date) : '2000-01-01',
    END_DATE: parent ? msToDate(parent.end_date) : '2099-12-31',
    spe_code: specs && specs.length ? specs[0].value : '',
  }, { submit });
  if (!done) return;
  kit.showMessage('制度已建立', 'ok');
  selected = null;
  await tree.reload();
}

// A sub-rule belongs to the speciality of the tree it grows in: the one the list was read for.
let currentSpeciality = '';
function parentSpeciality() { return currentSpeciality; }
specialityOptions().then((o) => { currentSpeciality = o.length ? o[0].value : ''; });

async function modifyRule(rule) {
  const submit = submitCommand('reportRule_modifyRule', (values) => ({
    RULE_ID: String(rule.rule_id), RULE_CODE: values.RULE_CODE, RULE_NAME: values.RULE_NAME,
    RULE_VSN: values.RULE_VSN || '', BEGIN_DATE: dateToMs(values.BEGIN_DATE), END_DATE: dateToMs(values.END_DATE),
  }), RULE_WORDS);
  const done = await kit.openFormDialog('修改制度', ruleFields(rule, null), {
    RULE_CODE: rule.rule_code, RULE_NAME: rule.rule_name, RULE_VSN: rule.rule_vsn,
    BEGIN_DATE: msToDate(rule.begin_date), END_DATE: msToDate(rule.end_date),
  }, { submit });
  if (!done) return;
  kit.showMessage('制度已修改', 'ok');
  await tree.reload();
}

async function removeRule(rule, near) {
  if (!(await kit.confirmAction(`删除制度“${rule.rule_name}”？含子制度或表式的制度不能删除。`))) return;
  if (await act('reportRule_removeRule', { RULE_ID: String(rule.rule_id) }, near)) {
    selected = null;
    await tree.reload();
  }
}

// The report types known from the forms listed, for the new form's type chooser.
function typeOptions() {
  const seen = new Map();
  for (const f of model.forms) if (!seen.has(f.tab_type_code)) seen.set(f.tab_type_code, f);
  return [...seen.values()];
}

// A new form under `rule`: of an existing type (`type`) or a new one; a copy of `source` when given.
async function createForm(rule, type, source) {
  const types = typeOptions();
  const NEW = '__new__';
  const fields = [
    {
      name: 'type', label: '报表类型', type: 'select', required: true,
      options: [{ value: NEW, text: '新的报表类型（以表式名称为类型名称）' }, ...types.map((t) => ({ value: t.tab_type_code, text: `${t.tab_type_name}（${t.tab_type_code}）` }))],
    },
    {
      name: 'TAB_TYPE_CODE', label: '新类型编码', type: 'code', maxLength: 20,
      check: (v, all) => (all.type === NEW && !v ? '必须填写' : null),
    },
    { name: 'RPT_PERIOD', label: '报告期类别', type: 'select', required: true, options: PERIOD_KINDS.map((k) => ({ value: k.value, text: k.text })) },
    { name: 'FORM_CODE', label: '表式编码', type: 'code', required: true, maxLength: 20 },
    { name: 'FORM_NAME', label: '表式名称', type: 'text', required: true, maxLength: 60 },
    { name: 'form_num', label: '表号', type: 'text', maxLength: 20 },
    { name: 'ORGAN_INFO', label: '制表机关', type: 'text', required: true, maxLength: 60 },
    { name: 'FILE_INFO', label: '文号', type: 'text', maxLength: 60 },
    { name: 'begin_date', label: '起始报告期', type: 'text', required: true, hint: PERIOD_CODE_HINT, check: (v, all) => checkPeriodCode(v, kindOf(all)) },
    {
      name: 'end_date', label: '终止报告期', type: 'text', required: true, hint: PERIOD_CODE_HINT,
      check: (v, all) => checkPeriodCode(v, kindOf(all)) || (all.begin_date && v < all.begin_date ? '终止报告期不能早于起始报告期' : null),
    },
  ];
  const kindOf = (all) => (all.type === NEW ? all.RPT_PERIOD : (types.find((t) => t.tab_type_code === all.type) || {}).rpt_period);
  const start = {
    type: type ? type.tab_type_code : NEW,
    RPT_PERIOD: type ? type.rpt_period : 'NB',
    begin_date: source ? source.begin_date : '',
    end_date: source ? source.end_date : '',
    ORGAN_INFO: source ? source.organ_info : '',
    FILE_INFO: source ? source.file_info : '',
  };
  const title = source ? `复制表式“${source.form_name}”为新表式` : `在“${rule.rule_name}”下新建表式`;
  const submit = submitCommand('reportRule_createReportForm', (values, form) => {
    const isNew = values.type === NEW;
    if (isNew && !values.TAB_TYPE_CODE) {
      throw new kit.CommandError('必须填写', null, { field: 'TAB_TYPE_CODE' });
    }
    const chosen = types.find((t) => t.tab_type_code === values.type);
    return {
      RPT_PERIOD: isNew ? values.RPT_PERIOD : chosen.rpt_period,
      TAB_TYPE_CODE: isNew ? values.TAB_TYPE_CODE : values.type,
      FORM_CODE: values.FORM_CODE,
      FORM_NAME: values.FORM_NAME,
      form_num: values.form_num || '',
      ORGAN_INFO: values.ORGAN_INFO,
      FILE_INFO: values.FILE_INFO || '',
      rule_id: String(rule.rule_id),
      begin_date: values.begin_date,
      end_date: values.end_date,
      ref_form_id: source ? String(source.form_id) : '0',
      prev_form_id: lastFormOfRule(rule),
    };
  }, [['表式号', 'FORM_CODE'], ['审核公式', 'FORM_CODE']]);
  const reply = await kit.openFormDialog(title, fields, start, { submit });
  if (!reply) return;
  kit.showMessage('表式已建立', 'ok');
  selected = `form-${rule.rule_id}-${String(reply.value)}`;
  await tree.reload();
}

function lastFormOfRule(rule) {
  const links = model.links.filter((l) => String(l.rule_id) === String(rule.rule_id));
  return links.length ? String(links[links.length - 1].form_id) : '-1';
}

async function modifyForm(rule, form, near) {
  if (String(form.design_state) !== '1') {
    kit.showMessage('表式尚未发布：先设计并发布，再修改基本信息', 'error', near);
    return;
  }
  // The form's main form and its link cell stay as they are unless changed here.
  let relation;
  try { relation = await relationsOf(form); } catch (error) { kit.showError(error, near); return; }
  const others = model.forms.filter((f) => f.tab_type_code !== form.tab_type_code);
  const values = await kit.openFormDialog('修改表式基本信息', [
    { name: 'FORM_NAME', label: '表式名称', type: 'text', required: true, maxLength: 60 },
    { name: 'FORM_NUM', label: '表号', type: 'text', maxLength: 20 },
    { name: 'ORGAN_INFO', label: '制表机关', type: 'text', maxLength: 60 },
    { name: 'FILE_INFO', label: '文号', type: 'text', maxLength: 60 },
    { name: 'RPT_PERIOD', label: '报告期类别', type: 'select', required: true, options: PERIOD_KINDS.map((k) => ({ value: k.value, text: k.text })) },
    { name: 'begin_date', label: '起始报告期', type: 'text', required: true, hint: PERIOD_CODE_HINT, check: (v, all) => checkPeriodCode(v, all.RPT_PERIOD) },
    { name: 'end_date', label: '终止报告期', type: 'text', required: true, hint: PERIOD_CODE_HINT, check: (v, all) => checkPeriodCode(v, all.RPT_PERIOD) },
    {
      name: 'main_form_code', label: '主表', type: 'select',
      options: [{ value: '-1', text: '（无）' }, ...others.map((f) => ({ value: f.form_code, text: `${f.form_code} ${f.form_name}` }))],
      hint: relation.subs.length ? `本表式是 ${relation.subs.map(formText).join('、')} 的主表` : null,
    },
  ], {
    FORM_NAME: form.form_name, FORM_NUM: form.form_num, ORGAN_INFO: form.organ_info, FILE_INFO: form.file_info,
    RPT_PERIOD: form.rpt_period, begin_date: form.begin_date, end_date: form.end_date, main_form_code: relation.mains[0] || '-1',
  });
  if (!values) return;
  const params = {
    FORM_ID: String(form.form_id), TAB_TYPE_CODE: form.tab_type_code, RPT_PERIOD: values.RPT_PERIOD,
    FORM_NAME: values.FORM_NAME, FORM_NUM: values.FORM_NUM || '', ORGAN_INFO: values.ORGAN_INFO || '',
    FILE_INFO: values.FILE_INFO || '', begin_date: values.begin_date, end_date: values.end_date,
    main_form_code: values.main_form_code,
    relation_ind: values.main_form_code === (relation.mains[0] || '-1') ? relation.relation : '',
  };
  if (await act('reportRule_modifyForm', params, near, '表式已修改')) await tree.reload();
}

// The designer takes the form's design lock itself when the form has no design copy yet; it comes
// back here with the browser's back.
function openDesigner(form) {
  window.location.href = `${DESIGNER}?form_id=${encodeURIComponent(String(form.form_id))}`;
}

async function undoDesign(form, near) {
  if (!(await kit.confirmAction(`放弃表式“${form.form_name}”尚未发布的设计？`))) return;
  if (await act('reportRule_undoFormDesign', { form_id: String(form.form_id) }, near, '已放弃设计')) await tree.reload();
}

// The design is checked as the designer checks it before it is sent: what cannot be entered is never
// published.
async function designProblem(form) {
  // A form whose indicator sets were revised has no design to publish until the designer opens it.
  const redesign = String(form.design_state) === '-1'
    ? '不能发布：表式所用的指标集已提交修改，请先点“设计”打开表式，检查各单元格的指标后再发布' : null;
  let design;
  try {
    design = (await kit.call('reportdesign_findReportTableByID', { form_id: String(form.form_id) }, { quiet: true })).rows()[0];
  } catch (error) {
    return redesign; // no design copy to read: the command itself answers
  }
  if (!design) return redesign;
  if (!design.stru_desc || !String(design.stru_desc).trim()) return null;
  let structure;
  try { structure = JSON.parse(design.stru_desc); } catch (e) { return '表式的结构描述无法读取：请在“设计”中重新保存'; }
  const designed = readStructure(structure);
  const problems = designed ? designed.problems() : [];
  return problems.length ? `不能发布：${problems[0].text}（共 ${problems.length} 处），请在“设计”中修改` : null;
}

async function publishForm(form, near) {
  const problem = await designProblem(form);
  if (problem) { kit.showMessage(problem, 'error', near); return; }
  const reply = await act('reportDesign_replaceReportTableByID', { FORM_ID: String(form.form_id) }, near, `表式“${form.form_name}”已发布`);
  if (reply) await tree.reload();
}

async function removeForm(rule, form, near) {
  const text = `从制度“${rule.rule_name}”中删除表式“${form.form_name}”？若没有别的制度使用它，表式及其审核公式、计算公式会一并删除。`;
  if (!(await kit.confirmAction(text))) return;
  if (await act('reportRule_removeFormToRule', { RULE_ID: String(rule.rule_id), FORM_ID: String(form.form_id) }, near)) {
    selected = null;
    await tree.reload();
  }
}

// Two forms side by side, each published or as its design copy, the differing lines marked.
async function compareForms(form, near) {
  const values = await kit.openFormDialog('比较表式', [
    { name: 'source_design', label: `“${form.form_code}”取`, type: 'select', options: versionOptions() },
    {
      name: 'target', label: '与表式', type: 'select', required: true,
      options: model.forms.map((f) => ({ value: String(f.form_id), text: `${f.form_code} ${f.form_name}` })),
    },
    { name: 'target_design', label: '对方取', type: 'select', options: versionOptions() },
  ], { source_design: String(form.modify_state) === '1' || String(form.design_state) !== '1' ? '0' : '1', target: String(form.form_id), target_design: '1' });
  if (!values) return;
  const params = {
    source: { form_id: String(form.form_id), is_initial_form: values.source_design },
    target: { form_id: values.target, is_initial_form: values.target_design },
  };
  if (!(await act('reportDesign_compareRptForms', params, near, '比较完成'))) return;
  const [left, right] = await Promise.all([compareLines(form.form_id, '1'), compareLines(values.target, '0')]);
  const target = model.forms.find((f) => String(f.form_id) === values.target) || {};
  const box = el('div', { class: 'compare-sides' }, compareSide(form, left), compareSide(target, right));
  const differs = left.filter((l) => String(l.if_modify) === '1').length + right.filter((l) => String(l.if_modify) === '1').length;
  await kit.openDialog({
    title: differs ? `比较结果：共 ${differs} 行不同（已标出）` : '比较结果：两表式相同',
    content: box,
    buttons: [{ text: '返回', value: 'close', primary: true }],
  });
}

function versionOptions() {
  return [{ value: '1', text: '已发布的表式' }, { value: '0', text: '设计中的副本' }];
}

async function compareLines(formId, initial) {
  const reply = await kit.call('indicatorSet_findDifferOrContent', {
    owner_code: String(formId), owner_type: '2', is_in_initial: initial,
    condition: { is_differ: '0', content: '' }, TOTAL_COUNT: '100000', order_num: '0',
    field: ['ORDER_NUM', 'CONTENT', 'IF_MODIFY'],
  });
  return reply.rows();
}

function compareSide(form, lines) {
  const table = el('table');
  for (const line of lines) {
    const tr = el('tr', { class: String(line.if_modify) === '1' ? 'differs' : null }, el('td', null, line.content));
    table.append(tr);
  }
  return el('div', null, el('h3', null, `${form.form_code || ''} ${form.form_name || ''}`), table);
}

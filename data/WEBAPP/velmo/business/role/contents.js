// What a role may use within each right class, item by item: forms with the levels at which its users
// report and accept them, indicator systems and sets, rules and the forms it may design, checks,
// summary tables, calculation formulas and the roles it manages. Each class is read and saved whole.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {loadLevels} from '/WEBAPP/velmo/mgtLevel/levels.js';

const el = kit.el;

const kFormFields = ['form_id', 'add_right', 'modify_right', 'delete_right', 'affirm_right', 'acceptance_right', 'rel_form'];

// A level's grade: the top layer 12, two less for each layer below, so that neighbouring levels lie
// two apart and a higher grade accepts what a lower one reported.
export function gradeOfLayer(layer) {
  return (7 - Number(layer)) * 2;
}

// The rows of a stored content ({field, value}), or none for an empty one.
function contentRows(value) {
  if (!value || typeof value !== 'object' || !Array.isArray(value.value)) return [];
  return value.value.filter((row) => Array.isArray(row) && row.length);
}

const text = (value) => String(value ?? '');

// The rows of a field-less reply ({value: [[...], ...]}) as objects of the given names.
function rowsOfValue(reply, names) {
  const rows = Array.isArray(reply.value) ? reply.value : [];
  return rows.map((row) => (Array.isArray(row) ? Object.fromEntries(names.map((name, i) => [name, row[i]])) : row));
}

// Every class: its saving command, what the role may choose from (items {key, text, depth}), and how
// an item becomes a stored row.
const kinds = {
  2: {
    command: 'roleRight_saveFormRight', empty: '本专业还没有报表',
    hint: '勾选角色的用户可填报和上报的报表，并定出上报级别和验收级别：上级用户的级别高于下级时才能验收下级上报的报表。',
    // The keeper gives any form of the speciality; anyone else the forms its own role holds.
    load: async (ctx) => {
      const forms = (await ctx.rules()).items.filter((item) => item.kind === 'form');
      if (ctx.keeper) return forms;
      const mine = rowsOfValue(await kit.call('roleRight_findFormInfos', {}), ['form_id', 'tab_type_code', 'form_code', 'form_name']);
      return mine.map((f) => forms.find((item) => item.key === text(f.form_id)) ||
        {kind: 'form', id: text(f.form_id), key: text(f.form_id), form: f, depth: 0, text: `${f.form_code} ${f.form_name}`});
    },
    fields: kFormFields,
  },
  3: {
    command: 'roleRight_saveIndicatorRight', empty: '本专业还没有指标体系',
    load: async () => {
      const tree = await kit.call('indicatorSys_findReportIndicatorTree', {});
      const sets = new Map(tree.rowsOf('indCollect').map((s) => [text(s.iset_code), s]));
      const items = [];
      // The systems above each system (pre-order with layers): a user sees a set only inside systems
      // it may see, so a set ticked brings its system and those above it.
      const path = [];
      for (const isys of tree.rowsOf('indSys')) {
        const layer = Math.max(1, Number(isys.layer) || 1);
        path.length = Math.min(path.length, layer - 1);
        const key = `1:${isys.isys_code}`;
        path.push(key);
        const systems = [...path];
        items.push({key, row: [text(isys.isys_code), '1'], text: `指标体系 ${isys.isys_name}（${isys.isys_code}）`,
                    depth: layer - 1, needs: systems.slice(0, -1)});
        for (const pair of tree.rowsOf('indRelation').filter((p) => text(p.isys_code) === text(isys.isys_code))) {
          const set = sets.get(text(pair.iset_code));
          if (set) items.push({key: `2:${set.iset_code}`, row: [text(set.iset_code), '2'], text: `指标集 ${set.iset_name}（${set.iset_code}）`,
                               depth: layer, needs: systems});
        }
      }
      return items;
    },
    keyOf: (row) => `${text(row[1])}:${text(row[0])}`,
    hint: '勾选角色的用户可维护的指标体系和指标集：用户只见到所在体系也已勾选的指标集，勾选指标集时其所在的体系一并勾选。',
    fields: ['code', 'kind'],
  },
  4: {
    command: 'roleRight_saveReportRuleRight', empty: '本专业还没有报表制度',
    hint: '勾选角色可维护的报表制度和可设计的报表。',
    load: async (ctx) => (await ctx.rules()).items.map((item) => ({...item,
      key: `${item.kind === 'rule' ? 1 : 2}:${item.id}`, row: [item.id, item.kind === 'rule' ? '1' : '2']})),
    keyOf: (row) => `${text(row[1])}:${text(row[0])}`,
    fields: ['id', 'kind'],
  },
  6: {
    command: 'roleRight_saveCheck', empty: '本专业的报表还没有审核公式',
    hint: '勾选角色的用户可执行的审核。',
    load: async (ctx) => {
      const forms = (await ctx.rules()).forms;
      if (!forms.length) return [];
      const rows = await kit.callRows('check_findByFormId', {form_id: forms.map((f) => [text(f.form_id)]), if_all: '1'});
      return rows.map((r) => ({key: text(r.check_code), row: [text(r.check_code), '1'],
        text: `${r.check_name || r.check_code}（${r.check_code}，报表 ${r.form_code}）`, depth: 0}));
    },
    fields: ['check_code', 'exec_right'],
  },
  7: {
    command: 'roleRight_saveCollect', empty: '还没有汇总表',
    load: async () => {
      const reply = await kit.call('collectRptBrowse_findCollectRptInfo', {if_all: '1'});
      return reply.rowsOf('collect').map((t) => ({key: text(t.table_id), row: [text(t.table_id)],
        text: `${t.table_name}（${t.table_code}）`, depth: 0}));
    },
    fields: ['table_id'],
  },
  8: {
    command: 'roleRight_saveCompute', empty: '本专业的报表还没有计算公式',
    load: async (ctx) => {
      const forms = (await ctx.rules()).forms;
      if (!forms.length) return [];
      const reply = await kit.call('compute_findFormula', {Form_id: forms.map((f) => [text(f.form_id)]), if_all: '1'});
      const byForm = (reply.json && reply.json.value) || {};
      const items = [];
      for (const form of forms) {
        for (const [id, code, name] of byForm[text(form.form_id)] || [])
          items.push({key: text(id), row: [text(id)], text: `${name || code}（${code}，报表 ${form.form_code}）`, depth: 0});
      }
      return items;
    },
    fields: ['formula_id'],
  },
  9: {
    command: 'roleRight_saveRoleRight', empty: '本专业没有其他角色',
    hint: '勾选角色可管理权限的角色。',
    load: async (ctx) => ctx.roles().filter((r) => String(r.role_id) !== String(ctx.role.role_id)).map((r) => ({
      key: text(r.role_id), row: [text(r.role_id)], text: r.role_name, depth: Math.max(0, Number(r.layer) - 1)})),
    fields: ['role_id'],
  },
};

export const contentClassIds = Object.keys(kinds);

// The rules with their forms, as items in tree order, and the forms alone.
async function loadRules() {
  const reply = await kit.call('reportRule_findRuleAndForm', {if_all: '1'});
  const forms = reply.rowsOf('re_form');
  const byId = new Map(forms.map((f) => [text(f.form_id), f]));
  const links = reply.rowsOf('rl_form_rule');
  const rules = reply.rowsOf('re_rule');
  const ruleName = new Map(rules.map((rule) => [text(rule.rule_id), rule.rule_name]));
  const items = [];
  // A form linked into several rules is one form with one right: it is listed once, under its first
  // rule, naming the others.
  const listed = new Set();
  for (const rule of rules) {
    items.push({kind: 'rule', id: text(rule.rule_id), key: text(rule.rule_id), text: `制度 ${rule.rule_name}（${rule.rule_code}）`, depth: 0});
    for (const link of links.filter((l) => text(l.rule_id) === text(rule.rule_id))) {
      const form = byId.get(text(link.form_id));
      if (!form || listed.has(text(form.form_id))) continue;
      listed.add(text(form.form_id));
      const others = [...new Set(links.filter((l) => text(l.form_id) === text(form.form_id) && text(l.rule_id) !== text(rule.rule_id))
        .map((l) => ruleName.get(text(l.rule_id))).filter(Boolean))];
      items.push({kind: 'form', id: text(form.form_id), key: text(form.form_id), form, depth: 1,
                  text: `${form.form_code} ${form.form_name}` + (others.length ? `（也属于 ${others.join('、')}）` : '')});
    }
  }
  return {items, forms};
}

// The editor of one role's contents, in `box`; `roles()` answers the speciality's roles.
export class ContentEditor {
  constructor(box, {roles, spec, keeper = true}) {
    this.box = box;
    this.roleList = roles;
    this.spec = spec;
    this.keeper = keeper;
    this.sessionSpec = null;
    this.role = null;
    this.classSelect = el('select', {id: 'contentClass'});
    this.classSelect.addEventListener('change', () => this.act(this.classSelect, () => this.show()));
    this.hint = el('p', {class: 'admin-hint'});
    this.list = el('div', {id: 'contentItems'});
    this.list.addEventListener('change', (event) => this.tickNeeded(event.target));
    this.saveButton = el('button', {type: 'button', class: 'kit-button', id: 'saveContent'}, '保存');
    this.saveButton.addEventListener('click', () => this.act(this.saveButton, () => this.save()));
    this.mineButton = el('button', {type: 'button', class: 'kit-button', id: 'tickMyForms'}, '勾选本人角色可用的报表');
    this.mineButton.addEventListener('click', () => this.act(this.mineButton, () => this.tickMyForms()));
    box.append(el('div', {class: 'admin-toolbar'}, el('label', {for: 'contentClass'}, '权限类别 '), this.classSelect),
               this.hint, this.list, el('div', {class: 'admin-toolbar'}, this.mineButton, this.saveButton));
  }

  async act(near, action) {
    if (near) near.disabled = true;
    try {
      await action();
    } catch (error) {
      kit.showError(error, near);
    } finally {
      if (near) near.disabled = false;
    }
  }

  // The role shown, the classes that apply to its type ([{id, name}]) and those it holds (ids): the
  // content of a class is offered only once the role holds the class, since saving a content does
  // not grant its class.
  async open(role, classes, held) {
    this.role = role;
    const chosen = this.classSelect.value;
    const offered = classes.filter((c) => kinds[String(c.id)] && held.has(String(c.id)));
    this.classSelect.replaceChildren(...offered.map((c) => el('option', {value: String(c.id)}, c.name)));
    if ([...this.classSelect.options].some((o) => o.value === chosen)) this.classSelect.value = chosen;
    this.noClass = !offered.length && classes.some((c) => kinds[String(c.id)]);
    this.someMissing = classes.some((c) => kinds[String(c.id)] && !held.has(String(c.id)));
    await this.show();
  }

  // Shows the chosen class; one showing at a time, so that a role clicked and a class chosen in quick
  // succession never fill the list twice, and the buttons act on the list as finally shown.
  show() {
    this.showing = (this.showing || Promise.resolve()).catch(() => {}).then(() => this.showNow());
    return this.showing;
  }

  async showNow() {
    this.list.replaceChildren();
    // A note on the ticked forms belongs to the list it was given for.
    kit.clearNear(this.mineButton);
    kit.clearNear(this.saveButton);
    const id = this.classSelect.value;
    const kind = kinds[id];
    this.saveButton.hidden = !kind;
    this.mineButton.hidden = id !== '2';
    if (!this.role || !kind) {
      this.items = [];
      this.kindId = null;
      this.hint.textContent = this.role && this.noClass ? '角色还没有可设定内容的权限类别：请先在“权限”中勾选类别并保存。' : '';
      return;
    }
    this.hint.textContent = (kind.hint || '勾选角色可使用的项目。') +
      (this.someMissing ? '其他权限类别在“权限”中勾选并保存后才能设定内容。' : '');
    // The program lists the indicator systems, checks and formulas of the session's speciality: the
    // session works in the speciality whose roles the page shows.
    const spec = this.spec();
    if (spec && spec !== this.sessionSpec) {
      await kit.call('mainPage_changeSpec', {SPE_CODE: spec});
      this.sessionSpec = spec;
      // The main page's speciality choice shows the session's.
      try {
        const choice = window.parent !== window ? window.parent.document.getElementById('spec') : null;
        if (choice && [...choice.options].some((o) => o.value === spec)) choice.value = spec;
      } catch (error) { /* a main page of another origin is left alone */ }
    }
    let cache = null;
    const ctx = {role: this.role, roles: this.roleList, rules: () => (cache ||= loadRules()), keeper: this.keeper};
    const [listed, stored] = await Promise.all([
      kind.load(ctx),
      kit.call('roleRight_findRoleRight', {ROLE_ID: String(this.role.role_id), RIGHT_CLS_ID: id}),
    ]);
    // Each item once, whatever lists it twice.
    const items = listed.filter((item, at) => listed.findIndex((other) => other.key === item.key) === at);
    const keyOf = kind.keyOf || ((row) => text(row[0]));
    const held = new Map(contentRows(stored.json && stored.json.value).map((row) => [keyOf(row), row]));
    this.items = items;
    this.held = held;
    this.kindId = id;
    if (id === '2') await this.showForms(items, held);
    else {
      this.list.replaceChildren(...items.map((item) => el('div', {style: {marginLeft: item.depth * 1.5 + 'em'}},
        el('label', null, el('input', {type: 'checkbox', name: 'contentItem', value: item.key, checked: held.has(item.key)}),
          ' ' + item.text))));
    }
    // Granted items the lists no longer offer stay as they are, and are told.
    const gone = [...held.keys()].filter((key) => !items.some((item) => item.key === key));
    if (!items.length) this.list.append(el('p', null, kind.empty));
    if (gone.length) this.list.append(el('p', {class: 'admin-hint'}, `另有 ${gone.length} 项已不在列表中，保存时保留。`));
  }

  // An item ticked brings the items it needs (a set its systems); one unticked takes along those that
  // need it.
  tickNeeded(box) {
    if (!box || box.name !== 'contentItem') return;
    const boxes = new Map([...this.list.querySelectorAll('input[name=contentItem]')].map((b) => [b.value, b]));
    const item = this.items.find((i) => i.key === box.value);
    if (!item) return;
    if (box.checked) {
      for (const key of item.needs || []) if (boxes.has(key)) boxes.get(key).checked = true;
    } else {
      for (const other of this.items)
        if ((other.needs || []).includes(item.key) && boxes.has(other.key)) boxes.get(other.key).checked = false;
    }
  }

  // Forms: whether granted, and the report and acceptance levels, proposed from the role's users.
  async showForms(items, held) {
    const [levels, reply] = await Promise.all([loadLevels(), kit.call('roleRight_findUsersByRole', {
      fields: ['usr_id', 'mgt_level'], condition: [['role_id', '=', String(this.role.role_id)]], SortItem: ['usr_id'], Desc: '0'})]);
    // The rows come as arrays of the asked fields.
    const users = (Array.isArray(reply.value) ? reply.value : []).map((row) => ({usr_id: row[0], mgt_level: row[1]}));
    const layers = [...new Set(levels.map((l) => l.layer))].filter((n) => n >= 1 && n <= 6).sort((a, b) => a - b);
    const options = layers.map((layer) => {
      const names = levels.filter((l) => l.layer === layer).slice(0, 2).map((l) => l.name);
      return {value: String(gradeOfLayer(layer)), text: `${gradeOfLayer(layer)}（第 ${layer} 层，如 ${names.join('、')}）`};
    });
    const userLayers = new Set(users.map((u) => (levels.find((l) => l.code === text(u.mgt_level)) || {}).layer).filter(Boolean));
    const proposed = userLayers.size === 1 ? String(gradeOfLayer([...userLayers][0])) : '';
    const gradeSelect = (name, value) => {
      const select = el('select', {name}, el('option', {value: ''}, '（请选择）'),
        ...options.map((o) => el('option', {value: o.value}, o.text)));
      if (value && !options.some((o) => o.value === value)) select.append(el('option', {value}, value));
      select.value = value;
      return select;
    };
    const table = el('table', {class: 'kit-table', id: 'formRights'},
      el('thead', null, el('tr', null, el('th', null, '报表'), el('th', null, '上报级别'), el('th', null, '验收级别'), el('th', null, '说明'))));
    const body = el('tbody');
    for (const item of items) {
      const row = held.get(item.key);
      const box = el('input', {type: 'checkbox', name: 'contentItem', value: item.key, checked: Boolean(row)});
      const affirm = gradeSelect('affirm', row ? text(row[4]) : proposed);
      const accept = gradeSelect('acceptance', row ? text(row[5]) : proposed);
      // The acceptance level follows the report level unless chosen apart.
      affirm.addEventListener('change', () => { if (!accept.dataset.apart) accept.value = affirm.value; });
      accept.addEventListener('change', () => { accept.dataset.apart = '1'; });
      box.addEventListener('change', () => kit.clearNear(box));
      // Levels copied along the role tree carry the grade of another role's users: told here.
      const apart = row && proposed && (text(row[4]) !== proposed || text(row[5]) !== proposed);
      body.append(el('tr', {dataset: {form: item.key}}, el('td', null, el('label', null, box, ' ' + item.text)),
        el('td', null, affirm), el('td', null, accept),
        el('td', {class: 'role-grade-note'}, apart ? `角色的用户所在层的级别为 ${proposed}` : '')));
    }
    table.append(body);
    this.list.append(table);
    if (!proposed && users.length)
      this.list.append(el('p', {class: 'admin-hint'}, '角色的用户分属不同层的级别，请为每张报表选定级别。'));
  }

  // The forms the session's own role may use, ticked: what an administrator passes on to a role.
  async tickMyForms() {
    await this.showing;
    const reply = await kit.call('roleRight_findFormInfos', {});
    // Rows of form_id, tab_type_code, form_code, form_name, form_num.
    const mine = new Set((Array.isArray(reply.value) ? reply.value : []).map((row) => text(Array.isArray(row) ? row[0] : row.form_id)));
    const boxes = [...this.list.querySelectorAll('input[name=contentItem]')].filter((box) => mine.has(box.value));
    if (!boxes.length) throw new kit.CommandError('本人当前的角色没有可用的报表');
    for (const box of boxes) box.checked = true;
    const forms = new Set(boxes.map((box) => box.value)).size;
    kit.showMessage(`已勾选 ${forms} 张报表，选定级别后保存`, 'info', this.mineButton);
  }

  rowsToSave() {
    const kind = kinds[this.kindId];
    const checked = new Set([...this.list.querySelectorAll('input[name=contentItem]:checked')].map((b) => b.value));
    const rows = [];
    for (const item of this.items) {
      if (!checked.has(item.key)) continue;
      if (this.kindId !== '2') {
        rows.push(item.row);
        continue;
      }
      const line = this.list.querySelector(`tr[data-form="${CSS.escape(item.key)}"]`);
      const affirm = line.querySelector('[name=affirm]').value;
      const acceptance = line.querySelector('[name=acceptance]').value;
      if (!affirm || !acceptance) {
        const box = line.querySelector('input[name=contentItem]');
        kit.showNear(box, '请选定上报级别和验收级别');
        throw new kit.CommandError(`报表 ${item.text} 还没有选定上报级别和验收级别`);
      }
      const old = this.held.get(item.key);
      // The related forms are the ticked forms of its type: a form not ticked is no right given.
      const related = old && Array.isArray(old[6]) ? old[6]
        : this.items.filter((other) => other.form.tab_type_code === item.form.tab_type_code && checked.has(other.key))
          .map((other) => other.key);
      rows.push([item.key, old ? text(old[1]) : '20', old ? text(old[2]) : '1', old ? text(old[3]) : '1', affirm, acceptance, related]);
    }
    // Granted items no longer listed are kept as they were.
    for (const [key, row] of this.held) if (!this.items.some((item) => item.key === key)) rows.push(row);
    return {field: kind.fields, value: rows};
  }

  async save() {
    await this.showing;
    if (!this.role || !kinds[this.kindId]) return;
    const right = this.rowsToSave();
    const reply = await kit.call(kinds[this.kindId].command, {ROLE_ID: String(this.role.role_id), RIGHT: right});
    await this.show();
    kit.showMessage(`${this.classSelect.selectedOptions[0].textContent}已保存：${right.value.length} 项`, 'ok', this.saveButton);
    return reply;
  }
}

// A page of one small list kept by four commands (list, add, change, remove): the list on the left,
// the chosen row's form on the right.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {toolbar, act, showDone, adminPage, systemUserOnly} from '/WEBAPP/velmo/business/admin.js';
const el = kit.el;

// spec: {title, columns, fields, key (the field naming a row), list(), add(values), change(row,
// values), remove(rows), unique: [{name, message}] (fields no two rows may share), fieldOf(message)
// (the field a refusal is about), noun}.
export async function registryPage(spec) {
  const main = adminPage(spec.title);
  // This machine's registries are the system user's.
  await systemUserOnly(main, spec.title);
  let current = null;
  const listBox = el('div', {id: 'registryTable'});
  const formBox = el('div', {id: 'registryForm'});
  main.append(el('div', {class: 'admin-split'}, el('div', {class: 'admin-main'}, listBox),
                 el('div', {class: 'admin-main'}, formBox)));
  const table = new kit.DataTable(listBox, {
    columns: spec.columns, selectable: 'multi', rowKey: spec.key, load: spec.list,
    onSelect: (rows) => choose(rows.length === 1 ? rows[0] : null),
  });
  const title = el('h2', {id: 'registryFormTitle'});
  formBox.append(title);
  const form = new kit.FormView(formBox, spec.fields(false), {onSubmit: () => act(buttons.save, save)});
  const buttons = toolbar(formBox, [
    {id: 'new', text: '新建', action: () => choose(null, true)},
    {id: 'save', text: '保存', action: save},
    {id: 'remove', text: '删除选中的', action: remove},
  ]);

  function choose(row, focus = false) {
    current = row;
    title.textContent = row ? `修改${spec.noun}` : `新建${spec.noun}`;
    const blank = Object.fromEntries(spec.fields(false).map((f) => [f.name, f.value ?? '']));
    form.fill(row ? {...blank, ...row} : blank);
    for (const field of spec.fields(!!row)) if (field.hint !== undefined) {
      const hint = form.getField(field.name)?.closest('.kit-field')?.querySelector('.kit-field-hint');
      if (hint) hint.textContent = field.hint;
    }
    if (focus) form.focus();
  }

  async function save() {
    const values = form.read();
    if (!values) return;
    // The program checks only new rows; a change must not make two rows alike either.
    for (const {name, message} of spec.unique || []) {
      if (table.getRows().some((row) => row !== current && String(row[name]) === String(values[name])))
        return form.markError(name, message);
    }
    const creating = !current;
    try {
      const reply = creating ? await spec.add(values) : await spec.change(current, values);
      await table.reload();
      const again = table.getRows().find((row) => String(row[spec.key]) === String(values[spec.key]));
      choose(again || null);
      showDone(reply, buttons.save, '保存成功');
    } catch (error) {
      const field = error instanceof kit.CommandError && spec.fieldOf ? spec.fieldOf(error.message) : null;
      if (field) return form.markError(field, error.message);
      throw error;
    }
  }

  async function remove() {
    const rows = table.getSelected();
    if (!rows.length) return kit.showMessage(`请先在表中选中${spec.noun}`, 'error', buttons.remove);
    if (!await kit.confirmAction(`删除选中的 ${rows.length} 个${spec.noun}？`)) return;
    const reply = await spec.remove(rows);
    await table.reload();
    choose(null);
    showDone(reply, buttons.remove, '删除成功');
  }

  choose(null);
  return {table, form};
}

// Forms whose values are checked before anything is sent, each wrong field told beside it.

import { el } from './dom.js';
import { openDialog } from './dialog.js';
import { showMessage, showNear, clearNear, describeError } from './message.js';
import { CommandError } from './bridge.js';

let nextFormId = 1;

function valueOf(values, name) {
  if (!values) return undefined;
  if (name in values) return values[name];
  const lower = name.toLowerCase();
  for (const key of Object.keys(values)) if (key.toLowerCase() === lower) return values[key];
  return undefined;
}

// A text field's value without its blanks, or with only its trailing ones gone when the field keeps
// its indentation (a row name's leading blanks show it indented in the form and the workbooks).
function trimmedText(field, text) {
  return field.keepIndent ? String(text).replace(/\s+$/, '') : String(text).trim();
}

// The message for a value that breaks the field's rule; null when it is right.
export function checkFieldValue(field, text, values = {}) {
  const type = field.type || 'text';
  // A choice is the option's value as it stands: the blank code of the top level (全国) is chosen.
  const empty = type === 'checkbox' ? false : type === 'select' ? String(text ?? '') === '' : String(text ?? '').trim() === '';
  if (empty) return field.required ? '必须填写' : null;
  const value = type === 'password' || type === 'textarea' || type === 'select' ? String(text) : trimmedText(field, text);
  if (type === 'int') {
    if (!/^[+-]?\d+$/.test(value)) return '必须是整数';
  } else if (type === 'number') {
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(value)) return '必须是数字';
  } else if (type === 'date') {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(value) || Number.isNaN(Date.parse(value))) return '日期须写作 YYYY-MM-DD';
  } else if (type === 'code') {
    const rule = field.codeRule;
    if (rule) {
      const parent = String(rule.parentCode ?? '');
      const width = Number(rule.width) || 0;
      if (!value.startsWith(parent) || (width && value.length !== width) || value.length <= parent.length) {
        return parent ? `代码须以上级代码 ${parent} 开头，共 ${width || '若干'} 位`
                      : `代码须为 ${width} 位`;
      }
    }
    if (!/^[0-9A-Za-z]+$/.test(value)) return '代码只能由数字和字母组成';
  }
  if ((type === 'int' || type === 'number') && (field.min !== undefined || field.max !== undefined)) {
    const number = Number(value);
    if (field.min !== undefined && number < field.min) return '不能小于 ' + field.min;
    if (field.max !== undefined && number > field.max) return '不能大于 ' + field.max;
  }
  if (field.maxLength && [...value].length > field.maxLength) return `不能超过 ${field.maxLength} 个字`;
  if (field.check) return field.check(value, values) || null;
  return null;
}

// fields: [{name, label, type, required, options, min, max, maxLength, codeRule, check, value,
// placeholder, hint, disabled, wide, id, keepIndent}]. Values read: text types as trimmed text (with
// keepIndent only at the end; passwords as typed),
// 'int' and 'number' as numbers ('' when empty), 'checkbox' as '1' or '0' (or checkedValue /
// uncheckedValue), 'select' as the chosen option's value.
export class FormView {
  constructor(element, fields, { onSubmit = null, submitText = null, columns = 1 } = {}) {
    this.element = element;
    this.fields = fields;
    this.onSubmit = onSubmit;
    this.controls = new Map();
    const formId = 'kit-form-' + nextFormId++;
    this.form = el('form', { class: 'kit-form' + (columns > 1 ? ' kit-form-columns' : ''), novalidate: true, autocomplete: 'off' });
    if (columns > 1) this.form.style.setProperty('--kit-form-columns', columns);
    for (const field of fields) {
      const id = field.id || formId + '-' + field.name;
      const control = this.buildControl(field, id);
      this.controls.set(field.name, control);
      const label = field.type === 'checkbox' ? null
        : el('label', { class: 'kit-field-label' + (field.required ? ' kit-required' : ''), for: id }, field.label || field.name);
      const row = el('div', { class: 'kit-field' + (field.wide || field.type === 'textarea' ? ' kit-field-wide' : '') + (field.hidden ? ' kit-hidden' : ''), dataset: { name: field.name } },
        label,
        el('div', { class: 'kit-field-control' }, field.type === 'checkbox' ? el('label', { class: 'kit-check' }, control, ' ', field.label || field.name) : control),
        field.hint ? el('div', { class: 'kit-field-hint' }, field.hint) : null);
      this.form.appendChild(row);
    }
    this.submitButton = null;
    if (submitText) {
      this.submitButton = el('button', { type: 'submit', class: 'kit-button kit-primary' }, submitText);
      this.form.appendChild(el('div', { class: 'kit-form-buttons' }, this.submitButton));
    } else {
      // Enter submits even without a visible button.
      this.form.appendChild(el('button', { type: 'submit', hidden: true, tabIndex: -1 }));
    }
    this.form.addEventListener('submit', (event) => { event.preventDefault(); this.submit(); });
    element.appendChild(this.form);
    this.fill(Object.fromEntries(fields.filter((f) => f.value !== undefined).map((f) => [f.name, f.value])));
  }

  buildControl(field, id) {
    const type = field.type || 'text';
    const common = { id, name: field.name, disabled: field.disabled || false, 'aria-required': field.required ? 'true' : null };
    if (type === 'select') {
      const select = el('select', common);
      this.fillOptions(select, field.options || [], field.placeholder);
      return select;
    }
    if (type === 'textarea') return el('textarea', { ...common, rows: field.rows || 4, placeholder: field.placeholder || null });
    if (type === 'checkbox') return el('input', { ...common, type: 'checkbox' });
    const inputType = { password: 'password', date: 'date' }[type] || 'text';
    const input = el('input', { ...common, type: inputType, placeholder: field.placeholder || null,
      inputmode: type === 'int' ? 'numeric' : type === 'number' ? 'decimal' : null,
      autocomplete: type === 'password' ? 'new-password' : 'off' });
    if (type === 'int' || type === 'number') input.classList.add('kit-number');
    return input;
  }

  fillOptions(select, options, placeholder) {
    const chosen = select.value;
    select.replaceChildren();
    if (placeholder !== undefined && placeholder !== null) select.appendChild(el('option', { value: '' }, placeholder));
    for (const option of options) {
      const value = typeof option === 'object' ? option.value : option;
      const text = typeof option === 'object' ? option.text ?? option.value : option;
      select.appendChild(el('option', { value: String(value) }, text));
    }
    if (chosen && [...select.options].some((o) => o.value === chosen)) select.value = chosen;
  }

  setOptions(name, options) {
    const field = this.fields.find((f) => f.name === name);
    if (field) field.options = options;
    this.fillOptions(this.controls.get(name), options, field ? field.placeholder : undefined);
  }

  getField(name) { return this.controls.get(name) || null; }

  setDisabled(name, disabled) { const c = this.controls.get(name); if (c) c.disabled = disabled; }

  rawValue(field) {
    const control = this.controls.get(field.name);
    if (field.type === 'checkbox') return control.checked;
    return control.value;
  }

  convert(field, raw) {
    const type = field.type || 'text';
    if (type === 'checkbox') return raw ? field.checkedValue ?? '1' : field.uncheckedValue ?? '0';
    if (type === 'password' || type === 'textarea' || type === 'select') return String(raw);
    const text = trimmedText(field, raw);
    if ((type === 'int' || type === 'number') && text !== '') return Number(text);
    return text;
  }

  // The values, or null after marking each wrong field beside it.
  read() {
    this.clearErrors();
    const raws = {};
    for (const field of this.fields) raws[field.name] = this.rawValue(field);
    const values = {};
    for (const field of this.fields) values[field.name] = this.convert(field, raws[field.name]);
    let firstWrong = null;
    for (const field of this.fields) {
      if (this.controls.get(field.name).disabled && !field.readDisabled) continue;
      const message = checkFieldValue(field, field.type === 'checkbox' ? raws[field.name] : raws[field.name], values);
      if (message) {
        this.markError(field.name, message, { focus: false, bar: false });
        firstWrong = firstWrong || field.name;
      }
    }
    if (firstWrong) {
      this.controls.get(firstWrong).focus();
      return null;
    }
    return values;
  }

  fill(values) {
    for (const field of this.fields) {
      const value = valueOf(values, field.name);
      if (value === undefined) continue;
      const control = this.controls.get(field.name);
      if (field.type === 'checkbox') control.checked = value === true || String(value) === String(field.checkedValue ?? '1');
      else control.value = value === null ? '' : String(value);
    }
  }

  // A refusal about one field (a command's answer included), shown beside it.
  markError(name, text, { focus = true, bar = true } = {}) {
    const control = this.controls.get(name);
    if (!control) { showMessage(text, 'error', this.submitButton); return; }
    if (bar) showMessage(text, 'error', control);
    else showNear(control, text, 'error');
    if (focus) control.focus();
  }

  clearErrors() { for (const control of this.controls.values()) clearNear(control); }

  // Shows a command's refusal: beside its field when the error names one, otherwise above the form.
  showError(error) {
    const field = error instanceof CommandError && error.field ? error.field : null;
    if (field && this.controls.has(field)) this.markError(field, describeError(error));
    else showMessage(describeError(error), 'error', this.submitButton || this.form);
  }

  focus() {
    const first = [...this.controls.values()].find((c) => !c.disabled && c.closest('.kit-field:not(.kit-hidden)'));
    if (first) first.focus();
  }

  async submit() {
    const values = this.read();
    if (!values || !this.onSubmit) return values;
    try {
      return await this.onSubmit(values, this);
    } catch (error) {
      this.showError(error);
      return null;
    }
  }
}

// A dialog holding a form: the checked values, or null when closed. With `submit`, the values go to
// it while the dialog stays open; a refusal it throws is shown in the dialog, beside its field when
// the error names one, and the user can correct and try again.
export async function openFormDialog(title, fields, values = {}, { submit = null, okText = '确定', columns = 1 } = {}) {
  const holder = el('div', { class: 'kit-form-dialog' });
  let result = null;
  let form;
  const accept = async () => {
    const read = form.read();
    if (!read) return false;
    if (!submit) { result = read; return true; }
    try {
      const answer = await submit(read, form);
      result = answer === undefined ? read : answer;
      return true;
    } catch (error) {
      form.showError(error);
      return false;
    }
  };
  form = new FormView(holder, fields, { columns, onSubmit: () => { okButton.element.click(); } });
  form.fill(values);
  const okButton = { text: okText, value: true, primary: true, onClick: accept };
  const chosen = await openDialog({ title, content: holder, buttons: [okButton, { text: '取消', value: null }] });
  return chosen === null ? null : result;
}

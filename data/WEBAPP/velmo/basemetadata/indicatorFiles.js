// A set's indicators to and from a text file. Both run in the background: the program records the job
// in its task row, the page polls that row for progress and outcome, and can cancel meanwhile.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { replyObject } from '/WEBAPP/velmo/reportrule/ruleparts.js';

const { el } = kit;
const pollMs = 300;

// The fields a file column can feed; an exported file holds them in this order, the extra columns after.
const FIELDS = [
  ['INDICATOR_ID', '内部编码'], ['LAYER', '层次'], ['CODE', '指标编码'], ['INDICATOR_NAME', '指标名称'], ['INDICATOR_GUID', '统一编码'],
];
const SEPARATORS = [
  { value: '\t', text: '制表符（Tab）' }, { value: ',', text: '逗号' }, { value: ';', text: '分号' }, { value: '|', text: '竖线' },
];
const pause = () => new Promise((resolve) => { setTimeout(resolve, pollMs); });

// A small panel that shows a background job's state and offers to cancel it.
function openJobPanel(title) {
  const status = el('div', { class: 'kit-progress-status' }, '正在处理…');
  const bar = el('div', { class: 'kit-progress-bar kit-busy' }, el('div', { class: 'kit-progress-fill' }));
  const cancel = el('button', { type: 'button', class: 'kit-button' }, '取消');
  const panel = el('dialog', { class: 'kit-dialog kit-progress', 'aria-label': title },
    el('div', { class: 'kit-dialog-title' }, el('span', null, title)),
    el('div', { class: 'kit-dialog-body' }, status, bar),
    el('div', { class: 'kit-dialog-buttons' }, cancel));
  panel.addEventListener('cancel', (event) => event.preventDefault());
  document.body.append(panel);
  panel.showModal();
  return { status, cancel, close: () => { panel.close(); panel.remove(); } };
}

// Polls a job until `done(value)` answers an outcome; the panel's cancel runs `cancelCommand` and the
// poll goes on until the job tells it has ended (a cancelled job disappears).
async function followJob(title, statusCommand, cancelCommand, done) {
  const panel = openJobPanel(title);
  let cancelled = false;
  panel.cancel.addEventListener('click', async () => {
    panel.cancel.disabled = true;
    panel.status.textContent = '正在取消…';
    try {
      await kit.call(cancelCommand, {}, { quiet: true });
      cancelled = true;
    } catch (error) {
      panel.status.textContent = `取消失败：${kit.describeError(error)}`;
      panel.cancel.disabled = false;
    }
  });
  try {
    for (;;) {
      const reply = await kit.call(statusCommand, {}, { quiet: true });
      const job = reply.value && typeof reply.value === 'object' ? reply.value : {};
      const outcome = done(job, cancelled);
      if (outcome) return outcome;
      await pause();
    }
  } finally {
    panel.close();
  }
}

// ---- Export ----

// pending: the user is changing the set, whose page lists the changed indicators: those go out.
export async function exportIndicators(set, near, { pending = false } = {}) {
  try {
    // One export job per user: the previous one (and its file) goes before the next starts.
    await kit.call('indicatorExport_completeExport', {});
    const started = replyObject(await kit.call('indicatorExport_exportIndicator', { iset_code: set.iset_code }));
    const outcome = await followJob(`正在导出指标集“${set.iset_name}”`, 'indicatorExport_findExportState', 'indicatorExport_cancelExport',
      (job, cancelled) => {
        if (job.state === '10' && job.exe_state === '3') return 'done';
        if (job.exe_state === '4') return 'failed';
        if (job.state === '0' && job.exe_state === '') return cancelled ? 'cancelled' : 'lost';
        return null;
      });
    if (outcome === 'cancelled') { kit.showMessage('已取消导出', 'ok'); return; }
    if (outcome === 'lost') { kit.showMessage('导出任务已不存在', 'error', near); return; }
    const info = await kit.call('indicatorExport_getExportInfo', {});
    if (outcome === 'failed') { kit.showMessage(`导出失败：${info.value || ''}`, 'error', near); return; }
    const setting = await kit.call('indicatorExport_findExportSetting', {});
    const file = String(typeof setting.value === 'string' && setting.value ? setting.value : started.fileUrl || '');
    kit.showMessage(`指标集“${set.iset_name}”${info.value || '导出成功'}${pending ? '（导出的是本页所列、尚未提交的修改）' : ''}`, 'ok');
    await kit.deliverFile(file, near);
  } catch (error) {
    kit.showError(error, near);
  }
}

// ---- Import ----

function splitLine(line, separator) {
  return String(line).split(separator);
}

// The import's choices, as a setting kept by the program may give them: {separator, relation}.
async function keptSetting() {
  try {
    const reply = await kit.call('indicatorImport_findImportSetting', {}, { quiet: true });
    return reply.value && typeof reply.value === 'object' ? reply.value : {};
  } catch (error) {
    return {}; // No setting kept: the page's own defaults.
  }
}

// The separator that splits the preview lines into the same number of columns, more than one: the
// preferred one (the last import's) when it does, else the first that does; the preferred one when none.
function fittingSeparator(lines, preferred) {
  const fits = (separator) => {
    const counts = new Set(lines.map((line) => splitLine(line, separator).length));
    return counts.size === 1 && !counts.has(1);
  };
  return [preferred, ...SEPARATORS.map((s) => s.value)].find(fits) ?? preferred;
}

// The preview: the file's first lines split by the chosen separator, each column with the field it feeds.
async function askColumns(set, extras, lines) {
  const choices = [...FIELDS, ...extras.map((c) => [String(c.fields).toUpperCase(), c.name || c.fields])];
  const kept = await keptSetting();
  let separator = fittingSeparator(lines, SEPARATORS.some((s) => s.value === kept.separator) ? kept.separator : '\t');
  const separatorSelect = el('select', { name: 'separator', 'aria-label': '分隔符' },
    SEPARATORS.map((s) => el('option', { value: s.value, selected: s.value === separator }, s.text)));
  const table = el('table', { class: 'kit-table indicator-preview' });
  let selects = [];
  // The kept choices by field name: [[file column, field], …] of the last accepted import.
  const keptFields = new Map((Array.isArray(kept.relation) ? kept.relation : [])
    .filter((r) => Array.isArray(r) && choices.some(([value]) => value === String(r[1]).toUpperCase()))
    .map((r) => [Number(r[0]) - 1, String(r[1]).toUpperCase()]));
  const draw = () => {
    const rows = lines.map((line) => splitLine(line, separator));
    const width = Math.max(1, ...rows.map((r) => r.length));
    // A file of the exported shape takes the fields in their exported order; another one the last
    // accepted import's choices, when they fit it.
    const useKept = width !== choices.length && keptFields.size > 0 && [...keptFields.keys()].every((i) => i < width);
    const fieldOf = (i) => (useKept ? keptFields.get(i) ?? '' : choices[i]?.[0] ?? '');
    selects = Array.from({ length: width }, (_, i) => el('select', { 'aria-label': `第${i + 1}列` },
      el('option', { value: '' }, '（不导入）'),
      choices.map(([value, text]) => el('option', { value, selected: value === fieldOf(i) }, text))));
    table.replaceChildren(
      el('thead', null, el('tr', null, selects.map((s) => el('th', null, s)))),
      el('tbody', null, rows.map((cells) => el('tr', null, Array.from({ length: width }, (_, i) => el('td', null, cells[i] ?? ''))))));
  };
  draw();
  // The columns are drawn anew at once: a choice made while the program is told would be undone by a
  // later drawing.
  separatorSelect.addEventListener('change', async () => {
    separator = separatorSelect.value;
    draw();
    try { await kit.call('indicatorImport_setSeparator', { separator }, { quiet: true }); } catch (error) { kit.showError(error); }
  });
  const answer = await kit.openDialog({
    title: `导入指标到“${set.iset_name}”`,
    content: el('div', null,
      el('p', { class: 'rule-hint' }, `文件的前 ${lines.length} 行；为每一列选择它填入的指标项。导入后该指标集（修改副本）只含文件中的指标：编码相同的更新，文件中没有的删除。`),
      el('label', null, '分隔符 ', separatorSelect),
      el('div', { class: 'indicator-preview-box' }, table)),
    buttons: [
      {
        text: '验证并导入', value: true, primary: true,
        onClick: (value, dialog) => {
          const picked = selects.map((s) => s.value).filter(Boolean);
          const message = dialog.querySelector('.kit-dialog-message');
          const missing = ['CODE', 'INDICATOR_NAME'].filter((f) => !picked.includes(f));
          const twice = picked.find((f, i) => picked.indexOf(f) !== i);
          const problem = missing.length ? `须有一列为${missing.map((f) => choices.find((c) => c[0] === f)[1]).join('、')}`
            : twice ? `“${choices.find((c) => c[0] === twice)[1]}”只能对应一列` : '';
          message.textContent = problem;
          message.hidden = !problem;
          return !problem;
        },
      },
      { text: '取消', value: null },
    ],
  });
  if (!answer) return null;
  return { separator, relation: selects.flatMap((s, i) => (s.value ? [[i + 1, s.value]] : [])) };
}

// The refused lines of the program's error file: [{line, reasons}].
async function refusedLines(path) {
  const name = String(path).replace(/\\/g, '/').split('/').pop();
  const response = await fetch(`/WEBAPP/lua/importdata/${encodeURIComponent(name)}`, { cache: 'no-store', credentials: 'same-origin' });
  if (!response.ok) throw new kit.CommandError('不能读取错误信息文件');
  return (await response.text()).split('\n').filter((l) => l.trim()).map((l) => {
    const at = l.indexOf('\t');
    return at < 0 ? { line: '', reasons: l } : { line: l.slice(0, at), reasons: l.slice(at + 1) };
  });
}

async function showRefused(report, lines) {
  await kit.openDialog({
    title: '导入文件中有不合格的行',
    content: el('div', { class: 'indicator-refused' },
      el('p', null, report || '导入失败：导入文件中的数据不合法'),
      el('p', null, '没有导入任何指标；改正以下各行后重新导入：'),
      el('table', { class: 'kit-table' },
        el('thead', null, el('tr', null, el('th', null, '行号'), el('th', null, '原因'))),
        el('tbody', null, lines.map((l) => el('tr', null, el('td', null, l.line), el('td', null, l.reasons)))))),
    buttons: [{ text: '关闭', value: true, primary: true }],
  });
}

// The whole import: the file chosen and uploaded, previewed, validated, loaded. Answers true when the
// set's working copy was changed. Call it straight from the user's click (the file input opens then).
export async function importIndicators(set, extras, near) {
  let chosen;
  try {
    chosen = await kit.openFile({ accept: '.txt,.csv,text/plain', title: '选择指标文件' });
  } catch (error) { kit.showError(error, near); return false; }
  if (!chosen) return false;
  try {
    // One import job per user: an earlier one is removed before the file is registered.
    await kit.call('indicatorImport_completeImport', {});
    await kit.call('indicatorImport_loadFile', { file: chosen.path });
    const preview = await kit.call('indicatorImport_findData', { MAXCOUNT: '20' });
    const lines = Array.isArray(preview.value) ? preview.value.map(String) : [];
    if (!lines.length) {
      await kit.call('indicatorImport_cancelImport', {});
      kit.showMessage(`文件“${chosen.name}”是空的，没有可导入的指标`, 'error', near);
      return false;
    }
    const columns = await askColumns(set, extras, lines);
    if (!columns) { await kit.call('indicatorImport_cancelImport', {}); return false; }
    const fieldRelation = { value: columns.relation };
    const checked = await kit.call('indicatorImport_validateData', {
      iset_code: set.iset_code, iset_name: set.iset_name, separator: columns.separator, fieldRelation,
    }, { waitText: '正在验证文件…' });
    if (checked.value !== '验证数据成功!') {
      // Lines were refused: the job tells the report and the error file.
      const info = await kit.call('indicatorImport_getImportInfo', {});
      const report = info.value && typeof info.value === 'object' ? info.value : {};
      const refused = await refusedLines(report.filepath || '');
      await kit.call('indicatorImport_completeImport', {});
      await showRefused(report.errmsg, refused);
      return false;
    }
    await kit.call('indicatorImport_loadData', { ISET_CODE: set.iset_code, fieldRelation, option: '1' });
    const outcome = await followJob(`正在导入指标到“${set.iset_name}”`, 'indicatorImport_findImportStatus', 'indicatorImport_cancelImport',
      (job, cancelled) => {
        if (job.state === '10' && job.exe_state === '3') return 'done';
        if (job.exe_state === '4') return 'failed';
        if (job.state === '-1') return cancelled ? 'cancelled' : 'lost';
        return null;
      });
    if (outcome === 'cancelled') { kit.showMessage('已取消导入', 'ok'); return false; }
    if (outcome === 'lost') { kit.showMessage('导入任务已不存在', 'error', near); return false; }
    const info = await kit.call('indicatorImport_getImportInfo', {});
    await kit.call('indicatorImport_completeImport', {});
    const report = info.value && typeof info.value === 'object' ? info.value.errmsg : '';
    if (outcome === 'failed') { kit.showMessage(report || '导入失败', 'error', near); return false; }
    kit.showMessage(`${report || '导入成功'}（提交后生效）`, 'ok');
    return true;
  } catch (error) {
    kit.showError(error, near);
    return false;
  } finally {
    chosen.release();
  }
}

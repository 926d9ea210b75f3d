// Reports' management levels changed from a file of "报表编码,新管理级别" lines for one form's current
// period: the file is loaded and shown line by line beside each report's present level, then applied
// as a whole; refused lines come back in an error file and change no report.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

// The loaded lines: [{line, code, level, old}], in file order.
async function loadedLines() {
  const reply = await kit.call('dataEdit_findAdjustMgtLevel', {
    isper: '2', count: '0', topRow: '0', GETALL: '1', ONCEROWS: '100000', DESC: '0',
    FIELDS: ['OLD_RPT_CODE', 'MGT_LEVEL', 'OLD_MGT_LEVEL', 'line_num'], SORTITEM: [['line_num', '']], CONDITION: [],
  });
  const rows = Array.isArray(reply.value) ? reply.value : [];
  return rows.map(([code, level, old, line]) => ({ line: String(line ?? ''), code: String(code ?? ''),
                                                   level: String(level ?? ''), old: String(old ?? '') }));
}

// Lets the user choose the file, shows what it would change, and applies it on 调整. Answers true when
// reports were changed.
export async function adjustLevelsFromFile(form, near) {
  if (!form || !form.cur_period) throw new kit.CommandError('该报表的表种没有当前报告期，不能调整管理级别');
  const chosen = await kit.openFile({ accept: '.txt,.csv,text/plain', title: '选择调整文件' });
  if (!chosen) return false;
  await kit.withWait(kit.call('dataEdit_uploadAdjustMgtLevel', { file: chosen.path, form_id: String(form.form_id) },
                              { upload: chosen }), '正在读入调整文件…');
  const lines = await loadedLines();
  const holder = el('div', { id: 'adjustPreview' });
  new kit.DataTable(holder, {
    columns: [
      { key: 'line', title: '行号' }, { key: 'code', title: '报表编码' },
      { key: 'old', title: '原管理级别', format: (v) => v || '（找不到该报表）' }, { key: 'level', title: '新管理级别' },
    ],
    rowKey: 'line', pageSize: 50, emptyText: '文件中没有调整行',
    load: async () => lines,
  });
  let changed = false;
  try {
    const answer = await kit.openDialog({
      title: `按文件调整管理级别：${form.form_name || form.form_code}（${form.cur_period}）`,
      content: el('div', null, el('p', null, `文件“${chosen.name || ''}”共 ${lines.length} 行。确认后一次调整全部报表；有错的行时不调整任何报表。`), holder),
      buttons: [{ text: '调整', value: 'apply', primary: true }, { text: '取消', value: null }],
    });
    if (answer !== 'apply') return false;
    const reply = await kit.withWait(kit.call('dataEdit_adjustMgtLevel', { form_id: String(form.form_id) }), '正在调整管理级别…');
    const outcome = (reply.json && reply.json.value) || {};
    if (String(outcome.success) === '1') {
      changed = true;
      kit.showMessage(`已按文件调整 ${lines.length} 张报表的管理级别`, 'ok', near);
    } else {
      kit.showMessage('文件中有错误的行，没有调整任何报表；错误见生成的文件', 'error', near);
      await kit.deliverFile(String(outcome.error_file || ''), near);
    }
  } finally {
    // The error file stays offered as a download; the work files of the program go.
    if (changed) await kit.call('dataEdit_cleanImportTempFile', {}, { quiet: true }).catch(() => {});
  }
  return changed;
}

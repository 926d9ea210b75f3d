// The earlier jobs (exports or imports) of the user and of the users under the user's level: listed with
// their states, refreshed, removed one by one, and the ended ones cleared. An import list holds the
// single-table imports or, on the data package import page, the package imports; the jobs are numbered
// in their list (the task numbers run over every kind of job, so they skip).
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const el = kit.el;

const FILE_TYPES = {1: '文本', 2: 'DBF', 3: 'Excel', 4: '压缩文本', 5: '数据包'};

// A job's state in words, from its progress and outcome codes; a data package job also says what its run
// did or why it failed, as the run recorded it.
function stateText(job, kind) {
  const {state, exe_state: exeState} = job;
  const said = job.file_type === '5' ? job.report.replace(/\\n/g, ' ').trim() : '';
  const saying = (text) => (said ? `${text}：${said}` : text);
  if (state === '10') {
    if (kind === 'import') {
      const text = {3: '已完成（全部导入）', 5: '已完成（部分导入）', 6: '已完成（未导入任何数据）'}[exeState] || '已完成';
      return saying(text);
    }
    return exeState === '3' ? '已完成' : '已结束';
  }
  // A data package job that failed says why; a single-table one that a step stopped has its report.
  if (state === '4') return said ? saying('失败') : '已中止';
  if (state === '3') return exeState === '4' ? (said ? saying('失败') : '文件不能使用') : '未通过';
  // A package is read into its job when it is chosen; the job waits there until 开始导入.
  if (state === '1' && exeState === '1' && job.file_type === '5') return '已选择数据包，未开始导入';
  if (state === '1' || state === '2') return '未完成';
  return `状态 ${state}`;
}

// mgt_level_name holds the level's code; usr_name and level_title are the names the list shows.
const LIST_COLUMNS = ['task_id', 'upload_file', 'login_name', 'file_type', 'mgt_level_name', 'exe_state', 'state', 'report',
  'usr_name', 'level_title'];

// Who ran a job and at which level, by name: the level's code beside its name, as data entry shows it.
const userText = (job) => job.usr_name.trim() || job.login_name;
const levelText = (job) => (job.level_title.trim() ? `${job.level_title.trim()}（${job.mgt_level_name}）` : job.mgt_level_name);

const fileName = (job) => job.upload_file.split(/[\\/]/).pop();

const ended = (job) => ['10', '4', '3'].includes(job.state);

// kind: 'export' or 'import'; packages: the data package imports (else the single-table ones). Answers
// {element, reload}.
export function jobList(kind, {packages = false} = {}) {
  const exporting = kind === 'export';
  const listed = (job) => exporting || (job.file_type === '5') === packages;
  const box = el('div', {id: 'jobs'});
  const bar = el('div', {class: 'exch-actions'});
  const refresh = el('button', {type: 'button', class: 'kit-button', id: 'refreshJobs'}, '刷新');
  const clear = el('button', {type: 'button', class: 'kit-button', id: 'clearJobs'}, '清除已结束的任务');
  bar.append(refresh, clear);
  let jobs = [];

  async function reload() {
    const reply = await kit.call(exporting ? 'oneTabExport_findTaskList' : 'oneTabImport_findTaskList', {field: [['task_id']]}, {quiet: true});
    // The list answers its rows without their names, always in this order.
    const rows = Array.isArray(reply.value) ? reply.value : [];
    jobs = rows.map((r) => Object.fromEntries(LIST_COLUMNS.map((name, i) => [name, r[i] == null ? '' : String(r[i])])))
      .filter(listed);
    await refreshStates();
  }

  // The unfinished jobs' states, read again by their numbers.
  async function refreshStates() {
    const open = jobs.filter((j) => !ended(j)).map((j) => j.task_id);
    if (open.length) {
      const reply = exporting
        ? await kit.call('oneTabExport_findExportState', {task_id: open.join(','), field: [['task_id']]}, {quiet: true})
        : await kit.call('oneTabImport_findImportStatus', {task_id: open.join(','), field: [['task_id'], ['exe_state'], ['state']]}, {quiet: true});
      // Both answer task number, outcome and progress, in this order.
      let ending = false;
      for (const [id, exeState, state] of Array.isArray(reply.value) ? reply.value : []) {
        const job = jobs.find((j) => j.task_id === String(id));
        if (job) Object.assign(job, {state: String(state ?? ''), exe_state: String(exeState ?? '')});
        ending = ending || (job && ended(job));
      }
      // A job that has just ended brings its report with the list.
      if (ending) { await reload(); return; }
    }
    draw();
  }

  function draw() {
    if (!jobs.length) {
      box.replaceChildren(el('p', {class: 'kit-muted'}, exporting ? '没有导出任务' : '没有导入任务'));
      return;
    }
    box.replaceChildren(el('table', {class: 'kit-table exch-jobs'},
      el('thead', null, el('tr', null, ['序号', '文件', '用户', '管理级别', '文件类型', '状态', ''].map((t) => el('th', null, t)))),
      el('tbody', null, jobs.map((job, i) => el('tr', {'data-task': job.task_id},
        el('td', null, String(i + 1)), el('td', null, fileName(job)), el('td', null, userText(job)),
        el('td', null, levelText(job)), el('td', null, FILE_TYPES[job.file_type] || job.file_type),
        el('td', {class: 'exch-job-state'}, stateText(job, kind)),
        // A cell stays a cell: the row keeps the header's columns whatever its buttons hold.
        el('td', null, el('div', {class: 'exch-inline'}, actions(job, i + 1))))))));
  }

  function actions(job, number) {
    const list = [];
    if (exporting && job.state === '10' && job.upload_file) {
      // The list names the file bare: it lies in the program's export folder.
      list.push(button('取文件', (near) => kit.deliverFile('Export/' + job.upload_file.split(/[\\/]/).pop(), near)));
    }
    list.push(button('删除', async (near) => {
      if (!(await kit.confirmAction(`删除第 ${number} 个任务（${fileName(job)}）及其文件？`, {danger: true}))) return;
      await change(exporting ? 'oneTabExport_remove' : 'oneTabImport_removeImport', job, near, `第 ${number} 个任务已删除`);
      await reload();
    }));
    return list;
  }

  function button(text, onClick) {
    const b = el('button', {type: 'button', class: 'kit-button'}, text);
    b.addEventListener('click', () => Promise.resolve(onClick(b)).catch((error) => kit.showError(error, b)));
    return b;
  }

  async function change(command, job, near, okText) {
    await kit.call(command, {task_id: job.task_id});
    kit.showMessage(okText, 'ok', near);
  }

  refresh.addEventListener('click', () => reload().catch((error) => kit.showError(error, refresh)));
  clear.addEventListener('click', async () => {
    kit.clearNear(clear);
    if (!jobs.some(ended)) { kit.showMessage('没有已结束的任务', 'error', clear); return; }
    // The clearing reaches every ended job of its direction, single-table and data package alike.
    if (!(await kit.confirmAction(`清除全部已结束的${exporting ? '导出' : '导入（单表导入和数据包导入）'}任务及其文件？未完成的任务保留。`, {danger: true}))) return;
    try {
      await kit.call(exporting ? 'oneTabExport_clearAll' : 'oneTabImport_clearAll', {});
      await reload();
      kit.showMessage('已清除已结束的任务', 'ok', clear);
    } catch (error) {
      kit.showError(error, clear);
    }
  });

  return {element: el('div', null, bar, box), reload};
}

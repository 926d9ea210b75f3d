// Reporting and acceptance: the reports of the session's level with their states, the transitions on
// one or many of them (each refusal shown in its row), and the statistics per unit as a table and a
// chart. reportState.html and datacheck/reportcheck/index.htm are this module with other options.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import { formChooser, loadForms, loadLevels } from './context.js';
import { editWatched, functionText, loadWatched } from './watch.js';
import { adjustLevelsFromFile } from './levelAdjust.js';

// The states as the grade query reports them, relative to the user's own grade.
const reportTexts = { 2: '已上报', 1: '下级已上报', 0: '未上报' };
const acceptTexts = { 2: '上级已验收', 1: '已验收', 0: '未验收' };
// Per check of the form; a report shows its worst.
const checkTexts = { none: '未审核', 0: '审核未完成', 1: '有错误', 2: '有警告', 3: '审核通过' };
const checkRank = { 1: 4, 2: 3, 0: 2, 3: 1 };

// `lower`: only for the reports of the levels below the user's (its own report needs no acceptance).
const actions = [
  { key: 'report', text: '上报', command: 'reportState_reportOneVRpt' },
  { key: 'unreport', text: '取消上报', command: 'reportState_unreportOneVRpt' },
  { key: 'accept', text: '验收', command: 'reportState_acceptOneVRpt', lower: true },
  { key: 'unaccept', text: '取消验收', command: 'reportState_unacceptOneVRpt', lower: true },
  {
    key: 'unacceptRecur', text: '撤销各级验收', command: 'reportState_unacceptRecurOneVRpt', lower: true,
    confirm: '将撤销本级及以下各级对所选报表的验收（各级的上报保留）。确定撤销吗？',
  },
  {
    key: 'return', text: '退回', command: 'reportState_unreportRecurOneVRpt', lower: true,
    confirm: '退回将取消下级的上报和本级的验收，下级可重新修改数据。确定退回所选报表吗？',
  },
];

// Report codes at most this many to one state query.
const chunkSize = 200;

function chunks(list, size) {
  const parts = [];
  for (let i = 0; i < list.length; i += size) parts.push(list.slice(i, i + size));
  return parts;
}

function timeText(value) {
  const ms = Number(value);
  return Number.isFinite(ms) && ms > 0 ? kit.formatTime(ms) : '';
}

// One page of the report list of a form's type and period under a level: [{vid, rpt_code}], total.
async function listReports(form, level, { first = 1, rows = 50, code = '' } = {}) {
  const condition = [
    ['tab_type_id', '=', form.tab_type_id],
    ['period', '=', form.cur_period],
    ['mgt_level', 'like', level],
  ];
  if (code) condition.push(['rpt_code', 'like', code]);
  const reply = await kit.call('dataEdit_findReportList', {
    condition, SortItem: [['RPT_CODE', '']], Desc: '0', isper: '0',
    topRow: String(first), onceRows: String(rows), count: '-1',
  }, { quiet: true });
  const list = Array.isArray(reply.value) ? reply.value : [];
  return {
    rows: list.map((r) => ({ vid: String(r[0]), rpt_code: String(r[1]) })),
    total: Number(reply.json.count) || 0,
  };
}

// The management levels of the reports under a level: Map code -> level.
async function reportLevels(form, level, count) {
  const reply = await kit.call('dataEdit_findCodeAndMgtList', {
    tab_type_id: form.tab_type_id, period: form.cur_period, mgt_level: level, dataCount: String(Math.max(count, 1)),
  }, { quiet: true });
  const levels = new Map();
  for (const [code, mgt] of Array.isArray(reply.value) ? reply.value : []) levels.set(String(code), String(mgt ?? '').trim());
  return levels;
}

// The grade states of report codes: Map code -> {report, accept, report_time, accept_time, report_name, accept_name}.
async function gradeStates(form, codes) {
  const states = new Map();
  for (const part of chunks(codes, chunkSize)) {
    const reply = await kit.call('reportState_findStateByGrade', {
      tab_type_id: form.tab_type_id, period: form.cur_period, form_id: form.form_id,
      rpt_code: part.map((c) => [c]),
    }, { quiet: true });
    for (const item of reply.value || []) {
      states.set(String(item[0]), {
        report: String(item[1]), accept: String(item[2]), report_time: item[3], accept_time: item[4],
        report_name: item[5] || '', accept_name: item[6] || '',
      });
    }
  }
  return states;
}

// The unit names of report codes (the header cell of each report).
async function unitNames(form, codes) {
  const names = new Map();
  if (!codes.length) return names;
  const reply = await kit.call('otherCheck_findRptByCode', {
    form_id: form.form_id, period: form.cur_period, rpt_code: codes.map((c) => [c]),
  }, { quiet: true });
  for (const item of reply.value || []) names.set(String(item[0]), String(item[1] ?? ''));
  return names;
}

// The worst check state of each report over the form's checks.
async function checkStates(form, codes) {
  const states = new Map();
  if (!codes.length) return states;
  const reply = await kit.call('reportState_findCheckStates', {
    form_code: form.form_code, Tab_type_id: form.tab_type_id, period: form.cur_period,
    rpt_code: codes.map((c) => [c]),
  }, { quiet: true });
  for (const [code, status] of reply.value || []) {
    const old = states.get(String(code));
    if (old === undefined || checkRank[status] > checkRank[old]) states.set(String(code), String(status));
  }
  return states;
}

function loadChartLibrary() {
  if (window.Chart) return Promise.resolve(window.Chart);
  return new Promise((resolve, reject) => {
    const script = kit.el('script', { src: '/WEBAPP/velmo/common/lib/chart/chart.umd.js' });
    script.onload = () => (window.Chart ? resolve(window.Chart) : reject(new Error('图表库未能载入')));
    script.onerror = () => reject(new Error('图表库未能载入，统计只以表格显示'));
    document.head.append(script);
  });
}

export async function startStatePage({ title, withChecks = false, withLevelAdjust = false }) {
  const main = kit.initPage({ title });
  let forms = [];
  let levels = null;
  try {
    [forms, levels] = await kit.withWait(Promise.all([loadForms(), loadLevels()]), '正在读取报表');
  } catch (error) {
    kit.showError(error);
    return;
  }
  if (!forms.length) {
    main.append(kit.el('p', { class: 'kit-empty-note' }, '当前角色没有可用的报表。请先在角色管理中授予报表权限。'));
    return;
  }
  const level = levels.current;
  // A level with none below it has only its own reports: nothing to accept, withdraw or move there.
  const hasLower = levels.levels.length > 1;
  // Outcome of the last action per report code, shown in its row until the next action.
  let results = new Map();

  const periodText = kit.el('span', { class: 'state-period' });
  const chooser = formChooser(forms, () => {
    results = new Map();
    showPeriod();
    table.reload({ keepPage: false });
    statistics.clear();
    if (!statSection.hidden) statistics.refresh();
  });
  const levelText = kit.el('span', { class: 'state-level' }, `当前级别：${level.name || '全部'}（${level.code.trim() || '顶层'}）`);
  function showPeriod() {
    const form = chooser.selected();
    periodText.textContent = form.cur_period ? `报告期：${form.cur_period}` : '该报表的表种没有当前报告期';
  }
  showPeriod();
  main.append(kit.el('div', { class: 'state-context' }, chooser.element, ' ', periodText, ' ', levelText));

  // Tabs: the report list and the statistics.
  const listSection = kit.el('section', { class: 'state-list' });
  const statSection = kit.el('section', { class: 'state-statistics', hidden: true });
  const listTab = kit.el('button', { type: 'button', class: 'kit-button state-tab', 'aria-pressed': 'true' }, '报表状态');
  const statTab = kit.el('button', { type: 'button', class: 'kit-button state-tab', 'aria-pressed': 'false' }, '统计');
  function showTab(statisticsShown) {
    listSection.hidden = statisticsShown;
    statSection.hidden = !statisticsShown;
    listTab.setAttribute('aria-pressed', String(!statisticsShown));
    statTab.setAttribute('aria-pressed', String(statisticsShown));
    if (statisticsShown && !statistics.shown) statistics.refresh();
  }
  listTab.addEventListener('click', () => showTab(false));
  statTab.addEventListener('click', () => showTab(true));
  main.append(kit.el('div', { class: 'state-tabs', role: 'tablist' }, listTab, statTab), listSection, statSection);

  // The report list.
  const codeFilter = kit.el('input', { type: 'search', name: 'code', placeholder: '单位代码', size: 12 });
  const findButton = kit.el('button', { type: 'button', class: 'kit-button' }, '查找');
  findButton.addEventListener('click', () => table.reload({ keepPage: false }));
  codeFilter.addEventListener('keydown', (event) => { if (event.key === 'Enter') table.reload({ keepPage: false }); });
  const actionBar = kit.el('div', { class: 'state-actions' });
  const actionButtons = [];
  for (const action of actions.filter((a) => hasLower || !a.lower)) {
    const button = kit.el('button', { type: 'button', class: 'kit-button', dataset: { action: action.key } }, action.text);
    button.addEventListener('click', () => runAction(action, button));
    actionBar.append(button);
    actionButtons.push({ action, button });
  }
  // A step offered only where the command takes it: the acceptance steps on the reports below.
  const offers = (action, row) => !action.lower || row.lower === true;
  function offerFor(rows) {
    for (const { action, button } of actionButtons) {
      const refused = rows.length > 0 && !rows.every((row) => offers(action, row));
      button.disabled = refused;
      button.title = refused ? '所选报表中有本级的报表：本级的报表不需要验收' : '';
    }
  }
  const tableHolder = kit.el('div');
  const toolbar = kit.el('div', { class: 'state-toolbar' }, codeFilter, findButton, actionBar);
  // Every acceptance of the form's period at this level and below withdrawn at once, or none.
  const unacceptAllButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'unacceptAll' }, '全部撤销验收');
  unacceptAllButton.addEventListener('click', () => runAction({ text: '全部撤销验收' }, unacceptAllButton, unacceptAll));
  if (hasLower) toolbar.append(unacceptAllButton);
  if (withLevelAdjust && hasLower) {
    const adjustButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'adjustLevels' }, '按文件调整管理级别…');
    adjustButton.addEventListener('click', async () => {
      adjustButton.disabled = true;
      try {
        if (await adjustLevelsFromFile(chooser.selected(), adjustButton)) await table.reload();
      } catch (error) {
        kit.showError(error, adjustButton);
      } finally {
        adjustButton.disabled = false;
      }
    });
    toolbar.append(adjustButton);
  }
  listSection.append(toolbar, tableHolder);

  const columns = [
    { key: 'rpt_code', title: '单位代码' },
    { key: 'name', title: '单位名称' },
    { key: 'report', title: '上报状态', format: (v) => reportTexts[v] ?? '' },
    { key: 'report_name', title: '上报人' },
    { key: 'report_time', title: '上报时间', format: timeText },
    { key: 'accept', title: '验收状态', format: (v) => acceptTexts[v] ?? '' },
    { key: 'accept_name', title: '验收人' },
    { key: 'accept_time', title: '验收时间', format: timeText },
  ];
  if (withChecks) columns.push({ key: 'check', title: '审核情况', format: (v) => checkTexts[v] ?? '' });
  columns.push({
    key: 'result', title: '操作结果',
    format: (v) => (v ? kit.el('span', null, kit.el('span', { class: v.ok ? 'state-ok' : 'state-refused' }, v.text),
      v.hint ? kit.el('span', { class: 'state-hint' }, `（${v.hint}）`) : null) : ''),
  });

  const table = new kit.DataTable(tableHolder, {
    columns, selectable: 'multi', pageSize: 50, rowKey: 'rpt_code',
    emptyText: '本级没有该报告期的报表',
    onOpen: (row) => showWho(row),
    onSelect: (rows) => offerFor(rows),
    load: async ({ pageIndex, pageSize }) => {
      const form = chooser.selected();
      if (!form || !form.cur_period) return { rows: [], total: 0 };
      const page = await listReports(form, level.code, {
        first: pageIndex * pageSize + 1, rows: pageSize, code: codeFilter.value.trim(),
      });
      const codes = page.rows.map((r) => r.rpt_code);
      const [states, names, checks, places] = await Promise.all([
        gradeStates(form, codes), unitNames(form, codes),
        withChecks ? checkStates(form, codes) : Promise.resolve(new Map()),
        hasLower ? reportLevels(form, level.code.trim(), page.total) : Promise.resolve(new Map()),
      ]);
      const own = level.code.trim();
      const rows = page.rows.map((r) => ({
        ...r, name: names.get(r.rpt_code) || '', ...(states.get(r.rpt_code) || {}),
        lower: places.has(r.rpt_code) && places.get(r.rpt_code) !== own,
        check: withChecks ? (checks.get(r.rpt_code) ?? 'none') : undefined,
        result: results.get(r.rpt_code),
      }));
      return { rows, total: page.total };
    },
  });

  // A transition on every selected report; the refusals stay in their rows. The list is marked busy
  // until its rows show the outcome.
  async function runAction(action, button, work = transition) {
    listSection.dataset.busy = '1';
    try {
      await work(action, button);
    } catch (error) {
      kit.showError(error, button);
    } finally {
      delete listSection.dataset.busy;
    }
  }

  // Each selected report's step; a refusal that another step first would lift is offered as one
  // asked-for step afterwards (below).
  async function transition(action, button) {
    const form = chooser.selected();
    const selected = table.getSelected();
    if (!selected.length) {
      kit.showMessage('请先在表中选择报表（可按住 Ctrl 或 Shift 多选）', 'error', button);
      return;
    }
    if (action.confirm && !(await kit.confirmAction(action.confirm))) return;
    results = new Map();
    const step = async (command, row, extra = {}) => {
      try {
        return await kit.call(command, {
          Tab_type_id: form.tab_type_id, period: form.cur_period, form_id: form.form_id, rpt_code: row.rpt_code, ...extra,
        }, { quiet: true });
      } catch (error) {
        // A refusal comes as an error holding its reply; a bridge that failed has none.
        return error.reply || { state: 'error', value: error.message };
      }
    };
    const record = (row, reply, text, hint = '') => {
      results.set(row.rpt_code, reply.state === '1'
        ? { ok: true, text: `${text}成功` }
        : { ok: false, text: String(reply.value || `未能${text}`), hint, reply });
    };
    // A report accepted here or above needs no acceptance: said in its row, nothing sent or asked.
    const accepted = (row) => action.key === 'accept' && (row.accept === '1' || row.accept === '2');
    await kit.withWait(async () => {
      for (const row of selected) {
        if (accepted(row)) results.set(row.rpt_code, { ok: false, text: `${acceptTexts[row.accept]}，无需再验收` });
        else record(row, await step(action.command, row), action.text);
      }
    }, `正在${action.text}`);
    if (action.key === 'unreport') await markStillReported(form, selected);
    if (action.key === 'accept') await acceptFollowUps(selected, step, record);
    if (action.key === 'unaccept') await unacceptFollowUp(selected, step, record);
    const done = selected.filter((r) => results.get(r.rpt_code).ok).length;
    const refused = selected.length - done;
    // The outcome stays beside the actions until the next one, as each report's stays in its row (the
    // toolbar's whole line would put it over the table's count).
    if (refused === 0) kit.showMessage(`${done} 张报表${action.text}成功`, 'ok', actionBar);
    else {
      const first = selected.find((r) => !results.get(r.rpt_code).ok);
      kit.showMessage(`${done} 张报表${action.text}成功，${refused} 张未能${action.text}：${first.rpt_code} ${results.get(first.rpt_code).text}`
        + (refused > 1 ? '（其余原因见表中“操作结果”）' : ''), 'error', actionBar);
    }
    statistics.clear();
    await table.reload();
  }

  // Withdrawing takes back the user's own report only: a report that another user of this level made
  // stays reported, which the row says instead of a success that changed nothing the user sees.
  async function markStillReported(form, selected) {
    const withdrawn = selected.filter((r) => results.get(r.rpt_code).ok);
    if (!withdrawn.length) return;
    const states = await gradeStates(form, withdrawn.map((r) => r.rpt_code));
    for (const row of withdrawn) {
      const now = states.get(String(row.rpt_code));
      if (now?.report !== '2') continue;
      results.set(row.rpt_code, {
        ok: false, text: `仍为已上报：由${now.report_name || '本级的其他用户'}上报，取消上报只撤回您本人的上报`,
        hint: '请上报人取消上报，或用“退回”',
      });
    }
  }

  // The selected reports whose last reply refused with `text` (and `state` when given).
  const refusedWith = (rows, text, state = '0') => rows.filter((r) => {
    const outcome = results.get(r.rpt_code);
    return outcome && !outcome.ok && outcome.reply && outcome.reply.state === state && String(outcome.reply.value) === text;
  });

  // Asks about the named reports; true when the user agrees.
  async function askAbout(rows, text, okText) {
    const shown = rows.slice(0, 20);
    const answer = await kit.openDialog({
      title: 'TABRON',
      content: kit.el('div', { class: 'state-ask' },
        kit.el('p', { class: 'kit-confirm-text' }, text),
        kit.el('ul', { class: 'state-ask-list' }, shown.map((r) => kit.el('li', null, `${r.rpt_code} ${r.name || ''}`))),
        rows.length > shown.length ? kit.el('p', null, `等共 ${rows.length} 张报表`) : null),
      buttons: [{ text: okText, value: true, primary: true }, { text: '取消', value: false }],
    });
    return answer === true;
  }

  // Reports that no lower level reported here (a unit's data package imported at this level) are
  // accepted in place of the lower level when the user agrees; a report this level still reports
  // (kept by 撤销各级验收) has its report withdrawn first and is then accepted again.
  async function acceptFollowUps(selected, step, record) {
    const insteadOfLower = new Set();
    const unreported = refusedWith(selected, '下级未上报');
    if (unreported.length) {
      unreported.forEach((r) => { results.get(r.rpt_code).hint = '可由本级代下级验收'; });
      if (await askAbout(unreported,
        `以下 ${unreported.length} 张报表的下级没有在本系统上报（例如由下级的数据包导入）。由本级代下级验收吗？代下级验收同时在本级上报。`,
        '代下级验收')) {
        await kit.withWait(async () => {
          for (const row of unreported) {
            insteadOfLower.add(row.rpt_code);
            record(row, await step('reportState_acceptOneVRpt', row, { instead_of_lower: '1' }), '代下级验收');
          }
        }, '正在代下级验收');
      }
    }
    const reported = refusedWith(selected, '该报表已上报', '2');
    if (!reported.length) return;
    reported.forEach((r) => { results.get(r.rpt_code).hint = '须先取消上报，再验收'; });
    if (!(await askAbout(reported,
      `以下 ${reported.length} 张报表本级已上报（撤销各级验收不取消本级的上报），须先取消本级的上报才能重新验收。先取消上报，再验收吗？`,
      '取消上报并验收'))) return;
    const extra = (row) => (insteadOfLower.has(row.rpt_code) ? { instead_of_lower: '1' } : {});
    await kit.withWait(async () => {
      for (const row of reported) await redo(row, step, record, () => step('reportState_acceptOneVRpt', row, extra(row)), '验收');
    }, '正在取消上报并验收');
  }

  // An acceptance this level has also reported is withdrawn, when the user agrees, after the report.
  async function unacceptFollowUp(selected, step, record) {
    const reported = refusedWith(selected, '已上报，不能取消验收');
    if (!reported.length) return;
    reported.forEach((r) => { results.get(r.rpt_code).hint = '须先取消上报，再取消验收'; });
    if (!(await askAbout(reported,
      `以下 ${reported.length} 张报表本级已上报（验收时同时上报），须先取消本级的上报才能取消验收。先取消上报，再取消验收吗？`,
      '取消上报并取消验收'))) return;
    await kit.withWait(async () => {
      for (const row of reported) await redo(row, step, record, () => step('reportState_unacceptOneVRpt', row), '取消验收');
    }, '正在取消上报并取消验收');
  }

  // This level's report withdrawn, then `next`; when that is refused the report is made again, so
  // that a refused pair leaves the report as it was wherever the report step allows it.
  async function redo(row, step, record, next, text) {
    const unreport = await step('reportState_unreportOneVRpt', row);
    if (unreport.state !== '1') {
      record(row, unreport, '取消上报');
      return;
    }
    const reply = await next();
    if (reply.state === '1') {
      results.set(row.rpt_code, { ok: true, text: `取消上报并${text}成功` });
      return;
    }
    const restored = await step('reportState_reportOneVRpt', row);
    record(row, reply, text, restored.state === '1' ? '本级的上报已恢复' : '本级的上报已取消');
  }

  async function unacceptAll(action, button) {
    const form = chooser.selected();
    if (!form || !form.cur_period) {
      kit.showMessage('该报表的表种没有当前报告期', 'error', button);
      return;
    }
    const where = level.name || '顶层';
    if (!(await kit.confirmAction(`撤销${where}及以下各级对本报告期全部报表的验收（各级的上报保留）？`))) return;
    const reply = await kit.withWait(kit.call('reportState_unacceptRecurAllVRpt', {
      Tab_type_id: form.tab_type_id, period: form.cur_period, form_id: form.form_id,
      condition: [['form_code', '=', form.form_code], ['mgt_level', 'like', `${level.code.trim()}%`]],
    }, { quiet: true }), '正在撤销验收');
    if (reply.state !== '1') throw new kit.CommandError(`未能撤销验收：${reply.value || '失败'}（本级没有可撤销的报表，或其中一张未能撤销，已全部还原）`);
    results = new Map();
    kit.showMessage(`已撤销${where}及以下全部报表的验收`, 'ok', button);
    statistics.clear();
    await table.reload();
  }

  // Who reported and who accepted one report, with the times.
  async function showWho(row) {
    const form = chooser.selected();
    const parameter = { Tab_type_id: form.tab_type_id, period: form.cur_period, code: row.rpt_code, vid: row.vid };
    try {
      const [affirm, accept] = await kit.withWait(Promise.all([
        kit.callRows('reportState_findAffirmState', parameter),
        kit.callRows('reportState_findAcceptState', parameter),
      ]));
      const list = (title, rows) => kit.el('div', null, kit.el('h3', null, title),
        rows.length ? kit.el('table', { class: 'kit-table' },
          kit.el('thead', null, kit.el('tr', null, kit.el('th', null, '用户'), kit.el('th', null, '管理级别'), kit.el('th', null, '时间'))),
          kit.el('tbody', null, rows.map((r) => kit.el('tr', null, kit.el('td', null, r.name), kit.el('td', null, r.mgt_level_code), kit.el('td', null, timeText(r.time))))))
          : kit.el('p', null, '无'));
      await kit.openDialog({
        title: `${row.rpt_code} ${row.name || ''}`,
        content: kit.el('div', null, list('上报', affirm), list('验收', accept)),
        buttons: [{ text: '关闭', value: null, primary: true }],
      });
    } catch (error) {
      kit.showError(error);
    }
  }

  // The statistics of the level and the levels below it.
  const statistics = (() => {
    const refreshButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'recount' }, '重新统计');
    const watchButton = kit.el('button', { type: 'button', class: 'kit-button', name: 'watch' }, '关注指标…');
    const statNote = kit.el('span', { class: 'state-note' });
    const statHolder = kit.el('div');
    const canvas = kit.el('canvas', { width: 800, height: 320, 'aria-label': '各单位上报与验收情况' });
    const chartBox = kit.el('div', { class: 'state-chart' }, canvas);
    statSection.append(kit.el('div', { class: 'state-toolbar' }, statNote, refreshButton, watchButton), statHolder, chartBox);
    const fixedColumns = [
      { key: 'mgt_level', title: '单位代码' },
      { key: 'mgt_level_name', title: '单位名称' },
      { key: 'total_num', title: '报表数', align: 'right' },
      { key: 'reported', title: '已上报', align: 'right' },
      { key: 'accepted', title: '已验收', align: 'right' },
      { key: 'check_pass_num', title: '审核通过', align: 'right' },
      { key: 'm_check_not_pass_num', title: '有错误或未审核', align: 'right' },
      { key: 'c_check_not_pass_num', title: '有警告', align: 'right' },
      { key: 'last_data_modify_time', title: '数据最后修改', format: timeText },
      { key: 'stat_time', title: '统计时间', format: timeText },
    ];
    // The table, made anew with a column per watched indicator.
    const showTable = (rows, watched) => {
      statHolder.replaceChildren();
      return new kit.DataTable(statHolder, {
        selectable: 'single', pageSize: 50, emptyText: '没有统计数据', rows,
        columns: [...fixedColumns, ...watched.map((w, i) => ({ key: `watch_${i}`, title: `${w.name}（${functionText(w.fun)}）`, align: 'right' }))],
      });
    };
    showTable([], []);
    // A statistics reply's rows; the watched values end each row, one item each, when there are any.
    const unitsOf = (reply, watched) => {
      const names = (reply.field || []).map((f) => String(f).toLowerCase());
      const fixed = names.length - 1;
      return (Array.isArray(reply.value) ? reply.value : []).map((cells) => {
        const unit = {};
        names.slice(0, fixed).forEach((name, i) => { unit[name] = cells[i]; });
        const values = cells.slice(fixed);
        if (values.length === watched.length) values.forEach((v, i) => { unit[`watch_${i}`] = v; });
        return unit;
      });
    };
    let chart = null;
    let watched = [];
    const state = {
      shown: false,
      clear() { state.shown = false; },
      // The stored figures when there are any (recount: always counted anew).
      async refresh({ recount = false } = {}) {
        const form = chooser.selected();
        state.shown = true;
        if (!form || !form.cur_period) {
          showTable([], []);
          statNote.textContent = '该报表的表种没有当前报告期';
          return;
        }
        let stored = false;
        try {
          const rows = await kit.withWait(async () => {
            const parameter = {
              form_id: form.form_id, period: form.cur_period,
              field: ['a.MGT_LEVEL', 'b.MGT_LEVEL_NAME', 'a.TOTAL_NUM', 'a.CHECK_PASS_NUM', 'a.M_CHECK_NOT_PASS_NUM',
                'a.C_CHECK_NOT_PASS_NUM', 'a.STAT_TIME', 'a.LAST_DATA_MODIFY_TIME', 'a.OTHER_VALUE'],
            };
            watched = await loadWatched(form);
            let units = recount ? [] : unitsOf(await kit.call('reportStat_findLastResult', parameter, { quiet: true }), watched);
            stored = units.length > 0;
            if (!stored) units = unitsOf(await kit.call('reportStat_findStatInfo', parameter, { quiet: true }), watched);
            // Reported and accepted are counted from the reports' states at this user's grade.
            for (const unit of units) {
              let reported = 0;
              let accepted = 0;
              for (let first = 1; ; first += 1000) {
                const page = await listReports(form, String(unit.mgt_level), { first, rows: 1000 });
                const states = await gradeStates(form, page.rows.map((r) => r.rpt_code));
                for (const s of states.values()) {
                  if (Number(s.report) > 0) reported += 1;
                  if (Number(s.accept) > 0) accepted += 1;
                }
                if (first + 1000 > page.total) break;
              }
              unit.reported = reported;
              unit.accepted = accepted;
            }
            return units;
          }, '正在统计');
          showTable(rows, watched);
          // The counts other than reported and accepted are those of the last recount, by whoever ran it.
          const times = rows.map((r) => Number(r.stat_time)).filter((t) => Number.isFinite(t) && t > 0);
          const when = times.length ? timeText(Math.min(...times)) : '';
          const basis = stored && when
            ? `报表数、审核和关注指标为 ${when} 统计的结果（已上报、已验收为当前数），要取当前数请点`
            : `已按当前数据统计${when ? `（${when}）` : ''}`;
          statNote.textContent = `${form.form_code} ${form.form_name}，报告期 ${form.cur_period}。${basis}`;
          await drawChart(rows);
        } catch (error) {
          kit.showError(error, refreshButton);
        }
      },
    };
    async function drawChart(rows) {
      let Chart;
      try {
        Chart = await loadChartLibrary();
      } catch (error) {
        kit.showMessage(error.message, 'info', chartBox);
        return;
      }
      const labels = rows.map((r) => `${r.mgt_level_name || ''}（${String(r.mgt_level).trim() || '顶层'}）`);
      const data = {
        labels,
        datasets: [
          { label: '报表数', data: rows.map((r) => Number(r.total_num) || 0), backgroundColor: '#9bb7d4' },
          { label: '已上报', data: rows.map((r) => r.reported), backgroundColor: '#3a7bd5' },
          { label: '已验收', data: rows.map((r) => r.accepted), backgroundColor: '#2e9d5b' },
        ],
      };
      if (chart) chart.destroy();
      chart = new Chart(canvas, {
        type: 'bar', data,
        options: {
          animation: false, responsive: false,
          scales: { y: { beginAtZero: true, ticks: { precision: 0 } } },
          plugins: { title: { display: true, text: '各单位上报与验收情况' } },
        },
      });
    }
    refreshButton.addEventListener('click', () => state.refresh({ recount: true }));
    // The stored figures hold the values of the watched indicators as they were: counted anew.
    watchButton.addEventListener('click', async () => {
      if (await editWatched(chooser.selected())) await state.refresh({ recount: true });
    });
    return state;
  })();
}

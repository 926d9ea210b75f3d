// The in-page scripts the program publishes for a form: calculations (TabronCalcs, Calc_<code>_<time>.js)
// and checks (TabronChecks, CHK_<code>_<time>.js), loaded once per script file and run over the sheet.

import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

const CONTENT = '/WEBAPP/velmo/collectionProcess/dataEdit/content/';
const loaded = new Map(); // url -> promise
// The program's refusals that only say a form has no check to run, or none this role may run.
const NO_CHECKS = /没有编译成功且启用的审核公式/;
const NO_CHECK_RIGHT = /不具有表式.*审核公式的执行权/;

// The page address of a file the program names by its path below the program folder.
export function contentUrl(path) {
  const match = /[\\/]WEBAPP[\\/](.*)$/i.exec(String(path || ''));
  return match ? '/WEBAPP/' + match[1].replace(/\\/g, '/') : null;
}

// The scripts are the user's data, served only to a request that carries the run's secret: read by the
// page's own fetch (which carries it) and run from the text, not by a script element's bare request.
async function runScriptFrom(url) {
  const failed = () => new Error(`无法载入脚本 ${url.split('/').pop()}`);
  const response = await fetch(url, { cache: 'no-store' }).catch(() => null);
  if (!response || !response.ok) throw failed();
  const source = URL.createObjectURL(new Blob([await response.text()], { type: 'text/javascript' }));
  try {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = source;
      script.onload = () => resolve();
      script.onerror = () => reject(failed());
      document.head.append(script);
    });
  } finally {
    URL.revokeObjectURL(source);
  }
}

function loadScript(url) {
  if (!loaded.has(url)) {
    loaded.set(url, runScriptFrom(url).catch((error) => {
      loaded.delete(url);
      throw error;
    }));
  }
  return loaded.get(url);
}

// The form's in-page calculations: [{code, calc}] in the program's order.
export async function loadCalcs(formId) {
  const reply = await kit.call('compute_findComputeJsUrl', { form_id: String(formId) }, { quiet: true });
  const members = reply.value && typeof reply.value === 'object' ? reply.value : {};
  const found = [];
  for (const [code, entry] of Object.entries(members)) {
    const url = contentUrl(entry && entry.URL);
    if (!url) continue;
    await loadScript(url);
    const calc = globalThis.TabronCalcs && globalThis.TabronCalcs[code];
    if (calc) found.push({ code, calc, ready: !readsElsewhere(calc) });
  }
  return found;
}

// The form's checks that can run in the page: [{code, check}]; without any, its `note` tells why when
// the reason is not simply that the form has none.
export async function loadChecks(formCode) {
  let reply;
  try {
    reply = await kit.call('check_findCheckJsUrl', { form_code: formCode }, { quiet: true });
  } catch (error) {
    // A form without compiled and enabled checks, or none this role may run, has nothing to run here.
    if (error instanceof kit.CommandError && NO_CHECKS.test(error.message)) return [];
    if (error instanceof kit.CommandError && NO_CHECK_RIGHT.test(error.message))
      return Object.assign([], { note: '您的角色没有本表式审核公式的执行权' });
    throw error;
  }
  const names = Array.isArray(reply.value) ? reply.value : [];
  const found = [];
  for (const name of names) {
    const match = /^CHK_(.+)_(\d+)$/.exec(String(name));
    if (!match) continue;
    await loadScript(CONTENT + encodeURIComponent(name) + '.js');
    const check = globalThis.TabronChecks && globalThis.TabronChecks[match[1]];
    if (check) found.push({ code: match[1], check });
  }
  return found;
}

// A calculation that reads other reports or summaries gets their values from the program first.
function readsElsewhere(calc) {
  const sources = Array.isArray(calc.sources) ? calc.sources : [];
  const summaries = Array.isArray(calc.summaries) ? calc.summaries : [];
  return summaries.length > 0 || sources.some((s) => s && s.name !== 'A' && s.name !== '$');
}

// Replies of the program's commands the calculations ask for while they run (they ask synchronously:
// the answers are fetched beforehand), keyed by command and parameter text.
const answers = new Map();
globalThis.callCommand = (group, method, parameter) => answers.get(`${group}_${method}\n${parameter}`) ?? '';

async function fetchAnswer(name, parameter) {
  const text = JSON.stringify(parameter);
  const key = `${name}\n${text}`;
  if (!answers.has(key)) answers.set(key, (await kit.call(name, parameter, { quiet: true })).raw);
  return answers.get(key);
}

// The cells [[sid, xid, yid, value]] of a "ReturnDATA=…;CalcDATA=…" answer.
function returnedCells(reply) {
  const text = String(JSON.parse(reply).value ?? '');
  const match = /^ReturnDATA=([\s\S]*);CalcDATA=/.exec(text);
  if (!match) throw new Error('程序没有给出数据源的数据');
  const rows = JSON.parse(match[1]);
  return Array.isArray(rows) ? rows : [];
}

// Before the calculations that read other reports or summaries run in the page, the program reads
// what they need: the summary values of the report's unit, and the cells they read of the other
// reports (found by a first run that records them). findReport(source) answers {tabTypeId, period,
// vid} of the same unit's report the source names, or {missing} naming the report the unit lacks.
// Answers the failures, a missing report among them.
export async function prepareSources(calcs, sheet, findReport) {
  const failures = [];
  sheet.sources.clear();
  answers.clear();
  for (const entry of calcs) {
    const { code, calc } = entry;
    entry.ready = !readsElsewhere(calc);
    if (entry.ready) continue;
    try {
      const unit = String(sheet.getter()('A', 0, 0, 4) ?? '').trim();
      for (const summary of calc.summaries || [])
        await fetchAnswer('compute_getComputedData', { cal_desc: { from: '2', tabcode: summary.code, unitcode: { type: '1' }, select: summary.select }, cal_data: [[unit]] });
      // The cells of other reports the calculation reads, by source.
      const wanted = new Map();
      const get = sheet.getter();
      calc.run((alias, sid, xid, yid) => {
        if (alias === undefined || alias === 'A' || alias === '$') return get(alias, sid, xid, yid);
        if (!wanted.has(alias)) wanted.set(alias, new Map());
        wanted.get(alias).set(`${sid}:${xid}:${yid}`, [String(sid), String(xid), String(yid)]);
        return undefined;
      });
      for (const [alias, cells] of wanted) {
        const source = (calc.sources || []).find((s) => s.name === alias);
        const found = source ? await findReport(source) : null;
        const values = new Map();
        sheet.sources.set(alias, values);
        if (!found || found.missing) {
          failures.push(`计算公式 ${code} 读取的${found ? found.missing : `数据源 ${alias} 未定义`}，所读单元格按空值计算`);
          continue;
        }
        const list = [...cells.values()];
        const reply = await fetchAnswer('compute_getComputedData', {
          cal_desc: { from: '1', tabid: found.tabTypeId, report: { type: '4', period: found.period }, vid: { type: '1' },
            select: { CCHAR: list, NINT: list, NFLOAT: list } },
          cal_data: [[found.vid]] });
        for (const [sid, xid, yid, val] of returnedCells(reply)) values.set(`${sid}:${xid}:${yid}`, val);
      }
      entry.ready = true;
    } catch (error) {
      failures.push(`计算公式 ${code} 的数据源未能读取：${kit.describeError(error)}`);
    }
  }
  return failures;
}

// Runs the calculations over the sheet, each seeing what the earlier ones wrote; answers the
// messages of those that failed.
export function runCalcs(calcs, sheet) {
  const failures = [];
  for (const { code, calc, ready } of calcs) {
    if (!ready) continue;
    try {
      const result = calc.run(sheet.getter()) || {};
      for (const d of result.deletes || []) sheet.deleteComputed(d.sid, d.xid ?? null, d.yid ?? null);
      for (const w of result.writes || []) sheet.writeComputed(w.sid, w.xid, w.yid, w.val, w.type);
    } catch (error) {
      failures.push(`计算公式 ${code}：${error.message || error}`);
    }
  }
  return failures;
}

// Runs every check over the sheet. Each error comes with the cell it is best shown at: among the
// cells its own formula read in the failing run, the first in the error's row (or column); else the
// first of them on the form.
export function runChecks(checks, sheet) {
  const errors = [];
  const ids = (alias, sid, axis) => sheet.presentIds(alias, sid, axis);
  for (const { code, check } of checks) {
    // A script compiled before its errors named their cells: the cells the whole check read.
    const reads = [];
    const get = sheet.getter();
    const recording = (alias, sid, xid, yid) => {
      reads.push([alias, sid, xid, yid]);
      return get(alias, sid, xid, yid);
    };
    let found;
    try {
      found = check.run(recording, ids) || [];
    } catch (error) {
      errors.push({ check: code, msg: `审核公式 ${code} 无法在页面中运行：${error.message || error}`, type: 0, cell: null });
      continue;
    }
    for (const e of found) {
      const formula = formulaOf(check, e.num);
      errors.push({ check: code, ...e, place: placeOf(sheet, e, formula?.each?.axis), cell: locate(sheet, e, formula, e.cells || reads) });
    }
  }
  return errors;
}

// Where a stored error of a check stands: the cell its formula reads first in that run, when the check
// runs in the page (the report as it stands); null when it cannot tell.
export function storedErrorCell(checks, sheet, checkCode, error) {
  const entry = checks.find((c) => c.code === checkCode);
  if (!entry || typeof entry.check.reads !== 'function') return null;
  let reads = null;
  try {
    reads = entry.check.reads(sheet.getter(), (alias, sid, axis) => sheet.presentIds(alias, sid, axis), error.num, error.code);
  } catch (failure) {
    return null;
  }
  return reads ? locate(sheet, error, formulaOf(entry.check, error.num), reads) : null;
}

function formulaOf(check, num) {
  return (check.formulas || []).find((f) => String(f.num) === String(num)) || null;
}

// The row or column an error names: its indicator's code, or, on an axis ("x" rows, "y" columns)
// numbered without a set, the floating row's (column's) number.
export function placeOf(sheet, error, numberedAxis = null) {
  const indicator = error.iset && error.code !== undefined && error.code !== null ? sheet.indicator(String(error.iset), error.code) : null;
  if (indicator) return indicator.code;
  const code = String(error.code ?? '');
  return numberedAxis && code !== '' && code !== '0' ? `第 ${code} ${numberedAxis === 'x' ? '行' : '列'}` : '';
}

// The cell to show an error at, from the cells [alias, sid, xid, yid] its run read: the first of this
// report in the error's row or column, else that row's first cell on the form, else the first cell read
// that the form shows.
function locate(sheet, error, formula, reads) {
  const own = reads
    .filter(([alias]) => alias === undefined || alias === 'A' || alias === '$')
    .map(([, sid, xid, yid]) => [String(sid), String(xid), String(yid)])
    .filter((read) => sheet.cells.has(read.join(':')));
  const cellOf = (read) => sheet.cells.get(read.join(':'));
  let inPlace = null;
  if (formula && formula.each) {
    const at = formula.each.axis === 'x' ? 1 : 2;
    inPlace = (sid, xid, yid) => sid === String(formula.each.sid) && [sid, xid, yid][at] === String(error.code);
  } else if (error.iset && error.code !== undefined && error.code !== null) {
    const places = sheet.subsWithSet(String(error.iset));
    const indicator = places.length ? sheet.indicator(String(error.iset), error.code) : null;
    if (indicator) inPlace = (sid, xid, yid) => places.some((p) => p.sid === sid && (p.axis === 'xid' ? xid : yid) === indicator.id);
  }
  if (inPlace) {
    const read = own.find(([s, x, y]) => inPlace(s, x, y));
    if (read) return cellOf(read);
    const cell = sheet.order.find((c) => inPlace(c.sid, c.xid, c.yid));
    if (cell) return cell;
  }
  return own.length ? cellOf(own[0]) : null;
}

// Runs the program's commands from a page: one POST to the bridge per command, the reply read once.

import { withWait } from './wait.js';

// A command that refused ("state" "0"), or a bridge that could not run it. The message is the
// program's own text, meant for the user.
export class CommandError extends Error {
  constructor(message, reply = null, { field = null, status = 0 } = {}) {
    super(message || '命令执行失败');
    this.name = 'CommandError';
    this.reply = reply;
    // The form field the refusal is about, when the page knows it.
    this.field = field;
    this.status = status;
  }
}

// Rows of a reply as objects keyed by lower-case names.
function lowerKeys(object) {
  const row = {};
  for (const key of Object.keys(object)) row[key.toLowerCase()] = object[key];
  return row;
}

export class Reply {
  constructor(parsed, raw) {
    this.raw = raw;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      this.state = parsed.state === undefined ? undefined : String(parsed.state);
      this.value = parsed.value;
      this.field = Array.isArray(parsed.field) ? parsed.field : undefined;
      this.json = parsed;
    } else {
      this.state = undefined;
      this.value = parsed === null ? undefined : parsed;
      this.field = undefined;
      this.json = parsed;
    }
  }

  // Field/value lists give one object per row; a one-row object gives one row; rows that are plain
  // arrays without fields stay arrays.
  rows() {
    const value = this.value;
    if (Array.isArray(value)) {
      if (this.field && this.field.length) {
        const names = this.field.map((name) => String(name).toLowerCase());
        return value.map((cells) => {
          if (!Array.isArray(cells)) return typeof cells === 'object' && cells ? lowerKeys(cells) : cells;
          const row = {};
          names.forEach((name, i) => { row[name] = cells[i]; });
          return row;
        });
      }
      return value.map((cells) => (cells && typeof cells === 'object' && !Array.isArray(cells) ? lowerKeys(cells) : cells));
    }
    if (value && typeof value === 'object') return [lowerKeys(value)];
    return [];
  }

  // The rows of a list the reply holds under a member of its own ({"re_form": {"field", "value"}}).
  rowsOf(member) {
    const json = this.json && typeof this.json === 'object' ? this.json : {};
    const key = Object.keys(json).find((name) => name.toLowerCase() === String(member).toLowerCase());
    const inner = key === undefined ? null : json[key];
    return inner && typeof inner === 'object' ? new Reply(inner, '').rows() : [];
  }
}

// Some replies are written by hand in the program with unquoted member names
// ("{ state:"1",field:[...],value:[]}"); they are read as the JSON they mean.
export function parseReplyText(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch (e) {
    try {
      return JSON.parse(text.replace(/([{,]\s*)([A-Za-z_][A-Za-z0-9_]*)\s*:/g, '$1"$2":'));
    } catch (e2) {
      return null;
    }
  }
}

// The program had to close connections lately to stay within what it may hold: the page tells the
// user (message.js listens), as another program on the machine may be opening them.
function noteCrowding(response) {
  const closed = Number(response.headers.get('X-Tabron-Crowded') || 0);
  if (closed > 0) window.dispatchEvent(new CustomEvent('tabron-crowded', { detail: { closed } }));
}

// "group_method" splits at its first underscore: "login_login_local" is group "login".
export function splitCommandName(name) {
  const at = String(name).indexOf('_');
  if (at <= 0) throw new CommandError('命令名不正确：' + name);
  return { run: name.slice(0, at), method: name.slice(at + 1) };
}

const statusTexts = {
  400: '传入参数不正确',
  403: '没有访问权限，请从程序给出的地址重新打开',
  404: '程序不提供此功能',
  413: '文件太大',
  500: '程序未能执行该命令',
  503: '程序正在退出，命令未执行',
};

export function describeStatus(status) {
  return statusTexts[status] || '程序应答异常（' + status + '）';
}

async function post(name, params, upload) {
  const { run, method } = splitCommandName(name);
  const body = { run, method, parameter: typeof params === 'string' ? params : JSON.stringify(params ?? {}) };
  const token = upload && typeof upload === 'object' ? upload.token : upload;
  if (token) body.upload = token;
  let response;
  try {
    response = await fetch('/.tabron/bridge', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: JSON.stringify(body),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch (e) {
    throw new CommandError('无法连接程序');
  }
  noteCrowding(response);
  const text = await response.text().catch(() => '');
  const parsed = parseReplyText(text);
  // 400 carries the failure reply of an unreadable parameter; the others carry no reply.
  if (response.status !== 200 && !(parsed && parsed.state !== undefined)) {
    throw new CommandError(describeStatus(response.status), null, { status: response.status });
  }
  const reply = new Reply(parsed, text);
  if (reply.state === '0') {
    const message = typeof reply.value === 'string' && reply.value ? reply.value : '命令执行失败';
    throw new CommandError(message, reply, { status: response.status });
  }
  return reply;
}

// Commands that change what the main page's header shows: the levels, or the current periods.
const headerChanges = {
  mgtlevel_init: 'levels', mgtlevel_createMgtLevel: 'levels', mgtlevel_modifyMgtLevel: 'levels',
  mgtlevel_removeMgtLevelAndChildren: 'levels', mgtlevel_importMgtLevel: 'levels',
  reportPeriod_create: 'periods', reportPeriod_active: 'periods', reportPeriod_pause: 'periods',
  reportPeriod_close: 'periods', reportPeriod_remove: 'periods', reportPeriod_savePeriods: 'periods',
  reportPeriod_saveAndActivePeriod: 'periods',
};

// Tells the main page (the top window, of this origin) that `what` changed, so that its header
// shows it without a reload.
export function announceChange(what) {
  try {
    const target = window.top || window;
    target.postMessage({ tabronChanged: String(what) }, window.location.origin);
  } catch (e) { /* a top window of another origin is not told */ }
}

// Runs command `name` with `params` (an object sent as JSON text, a string as it is). The wait
// indicator shows while it runs unless `quiet`. A command that changed the levels or periods is
// announced to the main page once it succeeded. `upload`: the file the user chose (kit.openFile), when
// this is the last command to read it; an uploaded copy goes after the command.
export async function call(name, params = {}, { upload = null, quiet = false, waitText } = {}) {
  const running = post(name, params, upload).then((reply) => {
    if (headerChanges[name]) announceChange(headerChanges[name]);
    return reply;
  }).finally(() => {
    if (upload && typeof upload.spent === 'function') upload.spent();
  });
  return quiet ? running : withWait(running, waitText);
}

export async function callRows(name, params = {}, options = {}) {
  return (await call(name, params, options)).rows();
}

// The management-level tree as the level pages read it, and the coding rule of its codes.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';
import {treeFromLayers} from '/WEBAPP/velmo/business/admin.js';

// The installation's rule: the blank top level, then 2, 2, 2, 3 and 3 digits per layer. Re-basing the
// levels on one of them makes that level's code length the first width and keeps the widths below it.
const kDefaultWidths = [0, 2, 2, 2, 3, 3];

export async function loadLevels() {
  const rows = await kit.callRows('mgtlevel_findMgtLevels', {});
  return rows.map((row) => ({
    code: String(row.mgt_level_code ?? ''),
    name: String(row.mgt_level_name ?? ''),
    layer: Number(row.layer) || 0,
  }));
}

// The widths per layer index: from the top level's code length under the installation's rule, or,
// when that does not fit it, from the codes that the tree holds.
export function codeWidths(levels) {
  if (!levels.length) return kDefaultWidths.slice();
  const top = levels.reduce((a, b) => (b.layer < a.layer ? b : a));
  const topLength = top.code.trim().length;
  let sum = 0;
  for (let k = 0; k < kDefaultWidths.length; k++) {
    sum += kDefaultWidths[k];
    if (sum === topLength) return [topLength, ...kDefaultWidths.slice(k + 1)];
  }
  const widths = [topLength];
  const byCode = new Map(levels.map((level) => [level.code, level]));
  for (const level of levels) {
    const index = level.layer - top.layer;
    if (index <= 0 || widths[index] !== undefined) continue;
    const parentLength = level.code.trim().length - findParentLength(level, byCode);
    widths[index] = parentLength;
  }
  return widths.map((w) => w ?? 0);
}

function findParentLength(level, byCode) {
  for (let n = level.code.length - 1; n >= 0; n--) {
    const candidate = n === 0 ? ' ' : level.code.slice(0, n);
    if (byCode.has(candidate)) return candidate.trim().length;
  }
  return 0;
}

// The layer index of a level within the rule (0 for the top layer).
export function layerIndex(level, levels) {
  const top = Math.min(...levels.map((l) => l.layer));
  return level.layer - top;
}

// The coding rule of a new level under the parent, in words ("4 位数字，以 11 开头"), or why none can
// be added there.
export function childCodeRule(parent, levels) {
  const widths = codeWidths(levels);
  const index = layerIndex(parent, levels) + 1;
  if (index >= widths.length) return `“${parent.name}”已是最低一层，不能再添加下级级别`;
  const prefix = parent.code.trim();
  const length = prefix.length + widths[index];
  return prefix ? `${length} 位数字，以上级代码 ${prefix} 开头` : `${length} 位数字`;
}

// Null when the code may stand under the parent, else the words that say why not.
export function checkChildCode(code, parent, levels) {
  const widths = codeWidths(levels);
  const index = layerIndex(parent, levels) + 1;
  if (index >= widths.length) return childCodeRule(parent, levels);
  const prefix = parent.code.trim();
  const length = prefix.length + widths[index];
  if (!/^[0-9]*$/.test(code) || !code.startsWith(prefix) || code.length !== length)
    return `代码须为 ${childCodeRule(parent, levels)}`;
  if (levels.some((level) => level.code === code)) return '该代码已有级别使用';
  return null;
}

// The level file separates code and name by a comma: a name holds none.
export function checkLevelName(name) {
  return String(name).includes(',') ? '名称不能含逗号（,），可用中文逗号（，）' : null;
}

export function levelTree(levels) {
  return treeFromLayers(levels, {idKey: 'code', layerKey: 'layer',
                                 text: (l) => (l.code.trim() ? `${l.code} ${l.name}` : l.name)});
}

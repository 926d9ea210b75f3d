// The user's fields as the user pages edit them, and the session's own user.
import * as kit from '/WEBAPP/velmo/common/kit/kit.js';

export const kUserClasses = [
  {value: '2', text: '管理用户'},
  {value: '3', text: '普通用户'},
  {value: '4', text: '网报用户'},
];

// The user file separates its fields by commas, unquoted, as peers read it: no field holds one.
const noComma = (label) => (value) => (String(value ?? '').includes(',') ? `${label}不能含逗号（,），可用中文逗号（，）` : null);

const phone = (value) => (value && !/^[0-9+\-() ]+$/.test(value) ? '电话号码只能含数字、空格和 + - ( )' : null);

// The fields of a user; levels are [{value, text}] of the levels the administrator may give.
export function userFields(levels, {withClass = true} = {}) {
  const fields = [
    {name: 'login_name', label: '登录名', type: 'text', required: true, maxLength: 20,
     check: (v) => (/[\s,]/.test(v) ? '登录名不能含空格或逗号' : null)},
    {name: 'usr_name', label: '姓名', type: 'text', required: true, maxLength: 60, check: noComma('姓名')},
  ];
  if (withClass) fields.push({name: 'usr_cls_code', label: '用户类型', type: 'select', required: true,
                              options: kUserClasses, value: '3'});
  if (levels) fields.push({name: 'mgt_level', label: '管理级别', type: 'select', required: true, options: levels});
  fields.push(
    {name: 'unit_code', label: '单位代码', type: 'text', maxLength: 12, check: noComma('单位代码')},
    {name: 'unit_name', label: '单位名称', type: 'text', maxLength: 120, check: noComma('单位名称')},
    {name: 'fix_tel', label: '固定电话', type: 'text', maxLength: 20, check: phone},
    {name: 'mob_tel', label: '手机', type: 'text', maxLength: 15, check: phone},
    {name: 'usr_email', label: '电子邮件', type: 'text', maxLength: 50,
     check: (v) => (v && !/^[^@\s]+@[^@\s]+$/.test(v) ? '电子邮件地址不正确' : null)},
    {name: 'post_code', label: '邮政编码', type: 'text', maxLength: 10,
     check: (v) => (v && !/^[0-9]{6}$/.test(v) ? '邮政编码须为 6 位数字' : null)},
  );
  return fields;
}

// Only the columns of the user table, as texts.
export function userColumns(values, fields) {
  const out = {};
  for (const field of fields) out[field.name] = values[field.name] === undefined ? '' : String(values[field.name]);
  return out;
}

export async function levelOptions() {
  const rows = await kit.callRows('mgtlevel_findMgtLevels', {});
  return rows.map((row) => ({
    value: String(row.mgt_level_code),
    text: '\u3000'.repeat(Math.max(0, Number(row.layer) - 1)) +
          (String(row.mgt_level_code).trim() ? `${row.mgt_level_code} ` : '') + row.mgt_level_name,
  }));
}

// The logged-in user's row. Reading it sets the session's current level to the user's own, so the
// level the main page chose is put back.
export async function currentUser() {
  let before = null;
  try {
    const rows = await kit.callRows('mgtlevel_findMgtLevelByCurMgtLevel',
                                    {fields: ['mgt_level_code', 'layer'], SortItem: ['order_num'], Desc: '0'});
    if (rows.length) before = String(rows[0].mgt_level_code);
  } catch (error) { /* no current level yet */ }
  const reply = await kit.call('mainPage_findUserName', {});
  const user = reply.value || {};
  if (before !== null && before !== String(user.mgt_level ?? '')) {
    await kit.call('mainPage_changeMgtLevel', {MGT_LEVEL_CODE: before}, {quiet: true}).catch(() => {});
  }
  return user;
}

// What the session's user may do beyond its role's items: the system user keeps users, specialities
// and levels; the keeper of the roles (the system user, a speciality's administrator in its role)
// also keeps the roles' rights and the periods. A role whose menu holds a page does that page's work
// too: `pages` holds the ids of its menu's items. Pages offer only what the commands allow.
export async function sessionRights() {
  // The user, the role's menu and the module that reads it, together.
  const [user, {menuChoices}, menu] = await Promise.all([currentUser(),
    import('/WEBAPP/velmo/business/role/menus.js'),
    kit.call('roleRight_findMenusByRole', {}, {quiet: true}).catch(() => ({json: {}}))]);
  const pages = menuChoices(menu.json?.murole_content).chosen;
  const keeper = String(user.rights_keeper) === '1';
  return {user, system: String(user.usr_cls_code) === '1', keeper, pages,
          // The page's work: the keepers', or the role's whose menu holds the page.
          may: (item) => keeper || pages.has(item)};
}

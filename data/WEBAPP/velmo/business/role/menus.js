// The menu items the main window knows (its command map), grouped as the menus show them, and a
// role's menu composed from chosen items in the form the menu builder reads.

export const kMenuCatalogue = [
  {text: '系统维护', id: 'sys', items: [
    ['制度导出', 'sys19'], ['制度导入', 'sys20'], ['备份恢复', 'sys12'], ['日志管理', 'sys14'],
    ['后台任务管理', 'sys15'], ['数据表拆分', 'sys16'], ['系统整理', 'sys21'], ['重新登录', 'sys17'], ['退出', 'sys18']]},
  {text: '客户端管理', id: 'khdgl', items: [['本机服务器管理', 'khdgl11'], ['本机用户登记', 'khdgl12']]},
  {text: '制度设计', id: 'bbzd', items: [['指标词典', 'bbzd12'], ['报表制度', 'bbzd14'], ['审核关系', 'bbzd15']]},
  {text: '业务管理', id: 'ywgl', items: [
    ['专业设置', 'ywgl11'], ['用户管理', 'ywgl12'], ['角色和权限', 'ywgl13'], ['管理级别维护', 'ywgl16'],
    ['重置管理级别', 'ywgl14'], ['当前报告期', 'ywgl15'], ['修改个人资料', 'ywgl99']]},
  {text: '采集处理', id: 'cjcl', items: [['数据编辑', 'cjcl11'], ['报表统计', 'cjcl116']]},
  {text: '数据审核', id: 'sjsh', items: [
    ['批量审核', 'sjsh11'], ['重码审核', 'sjsh12'], ['主附表审核', 'sjsh13'], ['报送情况审核', 'sjsh14']]},
  {text: '汇总计算', id: 'hzjs', items: [['数据计算', 'hzjs11'], ['数据汇总', 'hzjs12']]},
  {text: '查询分析', id: 'dxfx', items: [['数据查询', 'dxfx11'], ['SQL查询', 'dxfx12'], ['多表查询', 'dxfx13'], ['查询表目录', 'dxfx14']]},
  {text: '数据管理', id: 'sjgl', items: [['基层数据管理', 'sjgl12'], ['汇总数据管理', 'sjgl15']]},
  {text: '数据交换', id: 'sjjh', items: [['数据导入', 'sjjh11'], ['数据导出', 'sjjh12'], ['数据上报', 'sjjh13'], ['版本转换', 'sjjh14']]},
  {text: '消息交流', id: 'xxjl', items: [['消息查阅', 'xxjl11']]},
  {text: '帮助', id: 'help', items: [['操作指南', 'help111'], ['填报说明', 'help112'], ['关于', 'help113']]},
].map((group) => ({text: group.text, id: group.id, items: group.items.map(([text, id]) => ({text, id}))}));

const lower = (value) => String(value ?? '').toLowerCase();

function member(object, name) {
  if (!object || typeof object !== 'object') return undefined;
  const key = Object.keys(object).find((k) => lower(k) === name);
  return key === undefined ? undefined : object[key];
}

function itemsOf(entry) {
  const submenu = member(entry, 'submenu');
  if (!submenu || typeof submenu !== 'object') return null;
  const items = member(submenu, 'itemdata');
  return Array.isArray(items) ? items : [];
}

// The groups to offer for a stored menu: the catalogue, with what the stored menu holds beyond it
// (items the catalogue does not name) kept in their groups, so that saving loses nothing; and the
// ids that the stored menu holds.
export function menuChoices(stored) {
  const groups = kMenuCatalogue.map((g) => ({...g, items: g.items.slice()}));
  const chosen = new Set();
  const entries = Array.isArray(stored) ? stored : [];
  for (const entry of entries) {
    const items = itemsOf(entry);
    const leaves = items === null ? [entry] : items;
    const groupText = items === null ? '其他' : String(member(entry, 'text') ?? '');
    let group = groups.find((g) => g.text === groupText) ||
                groups.find((g) => lower(g.id) === lower(member(entry, 'id')));
    if (!group) {
      group = {text: groupText || '其他', id: lower(member(entry, 'id')) || 'other', items: []};
      groups.push(group);
    }
    for (const leaf of leaves) {
      // Deeper pop-ups are kept as items of their own; their entries are not offered one by one.
      const id = lower(member(leaf, 'id'));
      if (!id) continue;
      chosen.add(id);
      if (!groups.some((g) => g.items.some((i) => i.id === id))) {
        group.items.push({text: String(member(leaf, 'text') ?? id), id, entry: leaf});
      }
    }
  }
  return {groups, chosen};
}

// The menu of the chosen ids: one pop-up per group that holds any of them, in the groups' order.
export function composeMenu(groups, chosenIds) {
  const chosen = new Set([...chosenIds].map(lower));
  const menu = [];
  for (const group of groups) {
    const itemdata = group.items.filter((item) => chosen.has(item.id))
      .map((item) => item.entry || {text: item.text, id: item.id});
    if (itemdata.length) menu.push({text: group.text, id: group.id, submenu: {id: group.id + '1', itemdata}});
  }
  return menu;
}

// The ids of the menu that speciality creation gives a speciality's manager role.
export const kManagerMenuIds = ['sys19', 'sys20', 'sys17', 'sys18', 'bbzd12', 'bbzd14', 'bbzd15', 'ywgl15', 'ywgl99',
  'cjcl11', 'cjcl116', 'sjsh11', 'sjsh12', 'sjsh13', 'sjsh14', 'hzjs11', 'hzjs12', 'dxfx11', 'dxfx12', 'dxfx13', 'dxfx14',
  'sjgl12', 'sjgl15', 'sjjh11', 'sjjh12', 'sjjh13', 'sjjh14', 'help111', 'help112', 'help113'];

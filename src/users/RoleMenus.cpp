/*
 * Builds the menu JSON sent to the main window and serves the reading and saving of a role's menu,
 * which is stored as JSON text in the class-1 row of RL_ROLE_RIGHT_CLS. The window's answer joins
 * a menu array with the fixed id-to-command map; users of two classes get a built-in menu, the
 * others the stored text of the role. The RoleRight functions instead answer a state reply with
 * the menu under "murole_content". No menu is cached here, so a saved menu is what the next read
 * finds.
 */
#include "users/RoleMenus.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RoleRights.h"
#include "util/JsonText.h"
#include "util/Time.h"

// clang-format off
// Menu item id to the main window's command id, 44 entries.
const char* const kMenuCommandMap =
    R"menu(,"ID":{"sys12":"30086","sys13":"30087","sys14":"30095","sys15":"30099","sys16":"30105","sys17":"30102","sys18":"30103","sys19":"33035","sys20":"33036","sys21":"33052","khdgl11":"30109","khdgl12":"30110","bbzd12":"30129","bbzd14":"30133","bbzd15":"30135","ywgl11":"30137","ywgl12":"30138","ywgl13":"30140","ywgl14":"33046","ywgl15":"30143","ywgl16":"33033","ywgl99":"33044","cjcl11":"30145","cjcl116":"33029","sjsh11":"30148","sjsh12":"33037","sjsh13":"33049","sjsh14":"33050","hzjs11":"30156","hzjs12":"30157","dxfx11":"30161","dxfx12":"30162","dxfx13":"33042","dxfx14":"33054","sjgl12":"30185","sjgl15":"33040","sjjh11":"30175","sjjh12":"30176","xxjl11":"30189","help111":"30198","help112":"30200","help113":"57664","sjjh13":"33053","sjjh14":"33061"}})menu";
// 系统维护 and 业务管理 for the system user.
const char* const kSystemMenu =
    R"menu([{"text":"系统维护","id":"sys","submenu":{ "id" : "sys1", "itemdata":[{ "text" : "系统整理", "id" : "sys21" },{ "text" : "重新登录", "id" : "sys17"},{"text":"退出","id":"sys18"}]}},{"text":"业务管理", "id": "ywgl","submenu":{ "id": "ywgl1", "itemdata":[{ "text":"专业设置","id": "ywgl11"},{ "text":"管理级别维护","id": "ywgl16"},{"text":"重置管理级别", "id":"ywgl14"},{"text":"修改个人资料", "id":"ywgl99"}]}}])menu";
// Every group; 多表查询 opens the multi-table query page (dxfx13).
const char* const kManagerMenu =
    R"menu([{ "text" : "系统维护", "id": "sys","submenu":{ "id" : "sys1", "itemdata": [{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{ "text" : "重新登录", "id" : "sys17"},{"text" : "退出", "id" : "sys18"}]}},{ "text":"制度设计", "id": "bbzd","submenu":{  "id":"bbzd1", "itemdata":[{"text":"指标词典", "id" : "bbzd12"},{ "text":"报表制度", "id" : "bbzd14"},{ "text":"审核关系", "id" : "bbzd15"}] }},{ "text":"业务管理", "id": "ywgl","submenu":{ "id": "ywgl1", "itemdata":[{ "text":"当前报告期", "id":"ywgl15"},{"text":"修改个人资料", "id":"ywgl99"}]}},{ "text": "采集处理", "id": "cjcl","submenu": {"id":"cjcl1", "itemdata":[{ "text": "数据编辑", "id": "cjcl11"},{ "text":"报表统计", "id": "cjcl116"}]}},{ "text": "数据审核", "id":"sjsh","submenu": { "id":"sjsh1", "itemdata":[{ "text": "批量审核", "id":"sjsh11"},{ "text": "重码审核", "id":"sjsh12"},{ "text": "主附表审核", "id":"sjsh13"},{ "text": "报送情况审核", "id":"sjsh14"}]}},{"text": "汇总计算", "id":"hzjs","submenu": { "id":"hzjs1", "itemdata":[{"text":"数据计算", "id":"hzjs11"},{ "text":"数据汇总", "id":"hzjs12"}]}},{"text": "查询分析", "id":"dxfx","submenu": { "id":"dxfx1", "itemdata":[{"text":"数据查询", "id":"dxfx11"},{ "text":"SQL查询", "id":"dxfx12"},{ "text":"多表查询", "id":"dxfx13"},{"text":"查询表目录", "id":"dxfx14"}]}},{"text": "数据管理", "id":"sjgl","submenu": { "id":"sjgl1", "itemdata":[{"text":"基层数据管理", "id":"sjgl12"},{"text":"汇总数据管理", "id":"sjgl15"}]}},{ "text": "数据交换", "id":"sjjh","submenu": { "id":"sjjh1", "itemdata": [{ "text":"数据导入", "id":"sjjh11"},{ "text":"数据导出", "id":"sjjh12"},{ "text":"数据上报", "id":"sjjh13"},{ "text":"版本转换", "id":"sjjh14"}]}},{ "text": "帮助", "id":"help","submenu": { "id":"help1", "itemdata": [{ "text":"操作指南", "id":"help111"},{ "text":"填报说明", "id":"help112"},{ "text":"关于", "id":"help113"}]}}])menu";
// The manager menu without 业务管理, 多表查询 and 数据上报.
const char* const kRoleMenu =
    R"menu([{ "text" : "系统维护", "id": "sys","submenu":{ "id" : "sys1", "itemdata": [{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{ "text" : "重新登录", "id" : "sys17"},{"text" : "退出", "id" : "sys18"}]}},{ "text":"制度设计", "id": "bbzd","submenu":{  "id":"bbzd1", "itemdata":[{"text":"指标词典", "id" : "bbzd12"},{ "text":"报表制度", "id" : "bbzd14"},{ "text":"审核关系", "id" : "bbzd15"}] }},{ "text": "采集处理", "id": "cjcl","submenu": {"id":"cjcl1", "itemdata":[{ "text": "数据编辑", "id": "cjcl11"},{ "text":"报表统计", "id": "cjcl116"}]}},{ "text": "数据审核", "id":"sjsh","submenu": { "id":"sjsh1", "itemdata":[{ "text": "批量审核", "id":"sjsh11"},{ "text": "重码审核", "id":"sjsh12"},{ "text": "主附表审核", "id":"sjsh13"},{ "text": "报送情况审核", "id":"sjsh14"}]}},{"text": "汇总计算", "id":"hzjs","submenu": { "id":"hzjs1", "itemdata":[{"text":"数据计算", "id":"hzjs11"},{ "text":"数据汇总", "id":"hzjs12"}]}},{"text": "查询分析", "id":"dxfx","submenu": { "id":"dxfx1", "itemdata":[{"text":"数据查询", "id":"dxfx11"},{ "text":"SQL查询", "id":"dxfx12"},{"text":"查询表目录", "id":"dxfx14"}]}},{"text": "数据管理", "id":"sjgl","submenu": { "id":"sjgl1", "itemdata":[{"text":"基层数据管理", "id":"sjgl12"},{"text":"汇总数据管理", "id":"sjgl15"}]}},{ "text": "数据交换", "id":"sjjh","submenu": { "id":"sjjh1", "itemdata": [{ "text":"数据导入", "id":"sjjh11"},{ "text":"数据导出", "id":"sjjh12"},{ "text":"版本转换", "id":"sjjh14"}]}},{ "text": "帮助", "id":"help","submenu": { "id":"help1", "itemdata": [{ "text":"操作指南", "id":"help111"},{ "text":"填报说明", "id":"help112"},{ "text":"关于", "id":"help113"}]}}])menu";
// clang-format on

namespace {

// The stored menu of a role, `found` false when the role has no class-1 row; false when it cannot be
// read.
bool ReadStoredMenu(const std::string& roleId, std::string& menu, bool& found) {
    // The role id is spliced into the statement and so has to pass through QuoteSqlText; the class
    // is a numeric constant. Callers test the returned value first, since `found` tells a missing
    // row from a present one only after a read that worked.
    return GetSysEnv().tryGetFirstCell(
        " select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=" + QuoteSqlText(roleId) +
            " and RIGHT_CLS_ID=" + std::to_string(kRightMenu) + " ",
        menu, found);
}

}  // namespace

// Completes one JSON object by plain joining: kMenuCommandMap starts with the comma before "ID"
// and ends with the brace that closes the whole object. With "[]" the result is
// {"MENU":[],"ID":{...}}. `menu` must therefore be one complete JSON value; an empty text would
// leave "MENU" without a value and spoil the answer.
std::string BuildMenuAnswer(const std::string& menu) {
    return "{\"MENU\":" + menu + kMenuCommandMap;
}

// Fills `answer` on every path, so a caller holds a well-formed object even when false is
// returned. True with an empty menu means that the reads worked but the role has no usable menu.
bool BuildRoleMenuJson(const std::string& roleId, std::string& answer) {
    // A failed read offers no menu rather than the role's, and says so.
    answer = BuildMenuAnswer("[]");
    std::string userClass;
    bool found = false;
    // The class is that of the session's user, not of the role passed in, so `roleId` plays no
    // part for a user whose class decides the menu.
    if (!GetSysEnv().tryGetFirstCell(
            "select USR_CLS_CODE from us_user where usr_id = " + QuoteSqlText(GetSysEnv().GetCurrentUserID()),
            userClass, found))
        return false;
    // Class "1" or "4" ends here and the role's stored menu is not read, whatever it holds. A user
    // without a row in us_user goes on to the role's menu like the other classes.
    if (found && (userClass == "1" || userClass == "4")) {
        answer = BuildMenuAnswer(kSystemMenu);
        return true;
    }
    std::string menu;
    // `found` is reused: from here on it speaks of the role's menu row and no longer of the
    // user's.
    if (!ReadStoredMenu(roleId, menu, found))
        return false;
    // The stored text is joined in unquoted, so only a JSON value may replace the empty menu set
    // at the start. A missing row or a broken text keeps that empty menu and still counts as
    // success.
    if (found && IsJsonValueText(menu))
        answer = BuildMenuAnswer(menu);
    return true;
}

// Takes the role from the session and does not look at `parameter`. A role without the row gets a
// refusal in words, while a failed read gets the plain failure reply.
std::string RoleRightFindMenusByRole(const std::string& parameter) {
    std::string menu;
    bool found = false;
    if (!ReadStoredMenu(GetSysEnv().GetUserRoleId(), menu, found))
        return BuildFailureReply();
    if (!found)
        return BuildFailureReply("当前用户当前角色不具有菜单权限！");
    // A row with empty content is a success and is written as "", so that the key still has a
    // value.
    return "{\"state\":\"1\",\"murole_content\":" +
           (menu.empty() ? std::string("\"\"") : EmbedJsonText(menu)) + "}";
}

// Reads the menu of the role named in the parameter, not of the session's role. The join with
// US_ROLE makes a right row count only while its role exists.
std::string RoleRightFindRoleCurMenu(const std::string& parameter) {
    std::string roleId;
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId))
        return BuildFailureReply("传入参数不正确");
    std::string menu;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select rrrc.RIGHT_CONTENT as RIGHT_CONTENT from US_ROLE ur, RL_ROLE_RIGHT_CLS rrrc where "
            "ur.ROLE_ID = rrrc.ROLE_ID and ur.ROLE_ID = " +
                QuoteSqlText(roleId) + " and RIGHT_CLS_ID = " + std::to_string(kRightMenu),
            menu, found))
        return BuildFailureReply();
    // `found` is not consulted: a content that is no JSON value is answered as an empty string
    // with state 1. Unlike RoleRightFindMenusByRole, a role without a menu is thus not refused
    // here.
    if (!IsJsonValueText(menu))
        menu = "\"\"";
    std::string reply = "{}";
    SetJsonPathValue("!0#", JsonInsert, "\"state\":\"1\"", reply);
    SetJsonPathValue("!0#", JsonInsert, "\"murole_content\":" + menu, reply);
    return reply;
}

// Replaces the whole stored menu of one role, updating its class-1 row or creating it.
std::string RoleRightModifyRoleCurMenu(const std::string& parameter) {
    std::string roleId;
    std::string content;
    ReadKey(parameter, "MUROLE_CONTENT#", content);
    // The result of ReadKey is not tested because a missing key leaves `content` empty and is
    // caught here. An empty menu is refused too, so this call cannot blank a stored one.
    if (!ReadJsonId(parameter, "ROLE_ID#", roleId) || content.empty())
        return BuildFailureReply("传入参数不正确");
    std::string cls = std::to_string(kRightMenu);
    bool held = false;
    // A failed lookup must end the save: `held` would say nothing about the row, and the insert
    // could be tried for a role that already has one.
    if (!GetSysEnv().tryHasRow("select ROLE_ID from RL_ROLE_RIGHT_CLS where ROLE_ID = " +
                                   QuoteSqlText(roleId) + " and RIGHT_CLS_ID = " + cls,
                               held))
        return BuildFailureReply("保存失败");
    // The menu text and the role id are bound as values, so quotes inside the JSON need no
    // escaping. The order of the list follows the question marks: content then role for the
    // update, role then content for the insert.
    int result =
        held ? compileSinDB(
                   "update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = ? where ROLE_ID = ? and RIGHT_CLS_ID = " +
                       cls,
                   {content, roleId})
             : compileSinDB(
                   "insert into RL_ROLE_RIGHT_CLS(ROLE_ID,RIGHT_CLS_ID,RIGHT_CONTENT,LAST_MODIFY) values(?," +
                       cls + ",?," + std::to_string(GetCurrentTimeMs()) + ")",
                   {roleId, content});
    return result == 0 ? BuildSuccessReply("保存成功") : BuildFailureReply("保存失败");
}

/*
 * Runs the local login and logout, and brings an older main database up to date on the way. The
 * local login runs the upgrade first and the user check second, then installs the system menu when
 * the check's reply equals the plain success reply. The first-login question is a separate command
 * that relies on the login name and server address already held by the shared CGSysEnv. Logout
 * clears the user, role and spec code in that same object before it hands over to the host.
 */
#include "handlers/LoginHandlers.h"

#include <cstdlib>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "users/FirstLogin.h"
#include "users/LoginCheck.h"
#include "users/RoleMenus.h"
#include "util/AsciiText.h"
#include "util/HostUi.h"

namespace {

// clang-format off
// The menu of the roles named 专业管理员 from the schema version 20090106 on.
const char* const kUpgradeMenu20090106 =
    R"menu([{"text":"系统维护","id":"sys","submenu":{"id":"sys1","itemdata":[{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{"text":"重新登录","id":"sys17"},{"text":"退出","id":"sys18"}]}},{"text":"制度设计","id":"bbzd","submenu":{"id":"bbzd1","itemdata":[{"text":"指标词典","id":"bbzd12"},{"text":"报表制度","id":"bbzd14"},{"text":"审核关系","id":"bbzd15"}]}},{"text":"业务管理","id":"ywgl","submenu":{"id":"ywgl1","itemdata":[{"text":"当前报告期","id":"ywgl15"},{"text":"修改个人资料","id":"ywgl99"}]}},{"text":"采集处理","id":"cjcl","submenu":{"id":"cjcl1","itemdata":[{"text":"数据编辑","id":"cjcl11"},{"text":"报表统计","id":"cjcl116"}]}},{"text":"数据审核","id":"sjsh","submenu":{"id":"sjsh1","itemdata":[{"text":"批量审核","id":"sjsh11"},{"text":"重码审核","id":"sjsh12"},{"text":"主附表审核","id":"sjsh13"},{"text":"报送情况审核","id":"sjsh14"}]}},{"text":"汇总计算","id":"hzjs","submenu":{"id":"hzjs1","itemdata":[{"text":"数据计算","id":"hzjs11"},{"text":"数据汇总","id":"hzjs12"}]}},{"text":"查询分析","id":"dxfx","submenu":{"id":"dxfx1","itemdata":[{"text":"数据查询","id":"dxfx13"}]}},{"text":"数据管理","id":"sjgl","submenu":{"id":"sjgl1","itemdata":[{"text":"基层数据管理","id":"sjgl12"},{"text":"汇总数据管理","id":"sjgl15"}]}},{"text":"数据交换","id":"sjjh","submenu":{"id":"sjjh1","itemdata":[{"text":"数据导入","id":"sjjh11"},{"text":"数据导出","id":"sjjh12"}]}}])menu";
// The same with 数据上报 at the end of 数据交换, from the schema version 20090415 on.
const char* const kUpgradeMenu20090415 =
    R"menu([{"text":"系统维护","id":"sys","submenu":{"id":"sys1","itemdata":[{"text":"制度导出","id":"sys19"},{"text":"制度导入","id":"sys20"},{"text":"重新登录","id":"sys17"},{"text":"退出","id":"sys18"}]}},{"text":"制度设计","id":"bbzd","submenu":{"id":"bbzd1","itemdata":[{"text":"指标词典","id":"bbzd12"},{"text":"报表制度","id":"bbzd14"},{"text":"审核关系","id":"bbzd15"}]}},{"text":"业务管理","id":"ywgl","submenu":{"id":"ywgl1","itemdata":[{"text":"当前报告期","id":"ywgl15"},{"text":"修改个人资料","id":"ywgl99"}]}},{"text":"采集处理","id":"cjcl","submenu":{"id":"cjcl1","itemdata":[{"text":"数据编辑","id":"cjcl11"},{"text":"报表统计","id":"cjcl116"}]}},{"text":"数据审核","id":"sjsh","submenu":{"id":"sjsh1","itemdata":[{"text":"批量审核","id":"sjsh11"},{"text":"重码审核","id":"sjsh12"},{"text":"主附表审核","id":"sjsh13"},{"text":"报送情况审核","id":"sjsh14"}]}},{"text":"汇总计算","id":"hzjs","submenu":{"id":"hzjs1","itemdata":[{"text":"数据计算","id":"hzjs11"},{"text":"数据汇总","id":"hzjs12"}]}},{"text":"查询分析","id":"dxfx","submenu":{"id":"dxfx1","itemdata":[{"text":"数据查询","id":"dxfx13"}]}},{"text":"数据管理","id":"sjgl","submenu":{"id":"sjgl1","itemdata":[{"text":"基层数据管理","id":"sjgl12"},{"text":"汇总数据管理","id":"sjgl15"}]}},{"text":"数据交换","id":"sjjh","submenu":{"id":"sjjh1","itemdata":[{"text":"数据导入","id":"sjjh11"},{"text":"数据导出","id":"sjjh12"},{"text":"数据上报","id":"sjjh13"}]}}])menu";
// clang-format on

constexpr const char* kVersionMissing =
    "数据库版本错误：请检查是否没有tabron.db，或采用了与程序不配套的数据库";
// The reply built from this text ends the local login, so the user is not checked after a failed
// upgrade.
constexpr const char* kUpgradeFailed = "数据库版本错误：升级数据库失败，部分新增菜单将不能显示。";

// Writes the version's menu for every role named 专业管理员 and marks the version row done ("_M").
// Each statement takes effect by itself: a step cut short is run again at the next login.
bool RunUpgradeStep(const std::string& version, const std::string& exetime, const char* menu) {
    CGSysEnv& env = GetSysEnv();
    // The menu goes first and the mark second, joined by && so that a failed menu update leaves
    // the version unmarked. In the other order a version could be marked done while its roles kept
    // the old menu. A repeated step writes the same menu text again. The mark matches both exetime
    // and ver, the values read from the newest row.
    return env.updateDB(
               "update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = " + QuoteSqlText(menu) +
               " where RIGHT_CLS_ID = 1 and role_id in (select role_id from US_ROLE where ROLE_NAME = "
               "'专业管理员')") == 0 &&
           env.updateDB("update csversion set ver= " + QuoteSqlText(version + "_M") + " where exetime=" +
                        QuoteSqlText(exetime) + " and ver=" + QuoteSqlText(version) + " ") == 0;
}

}  // namespace

std::string UpgradeMainDatabase() {
    CppSQLite3Table newest;
    // A failed query and an empty csversion get the same reply, since without a version no upgrade
    // can be chosen.
    if (!GetSysEnv().tryGetTable("  select ver,exetime from csversion order by ver desc limit 1", newest) ||
        newest.GetRowCountOrZero() < 1)
        return BuildFailureReply(kVersionMissing);
    const std::string version = newest.GetCellText(0);
    const std::string exetime = newest.GetCellText(1);
    // The match is exact, so a marked version is not upgraded again: "20090106" selects the first
    // menu and becomes "20090106_M", which selects none at the next login. Any other version
    // leaves menu null too. One call runs at most one step.
    const char* menu = version == "20090106"   ? kUpgradeMenu20090106
                       : version == "20090415" ? kUpgradeMenu20090415
                                               : nullptr;
    if (menu && !RunUpgradeStep(version, exetime, menu))
        return BuildFailureReply(kUpgradeFailed);
    return std::string();
}

// The parameter is unread: the user is the one held in CGSysEnv.
std::string login_login(std::string parameter) {
    CGSysEnv& env = GetSysEnv();
    // A registration that cannot be read is no registered user: the initialisation would not be offered.
    CppSQLite3Table registration;
    if (!env.tryGetTable(
            " select IF_INITIALIZE from CL_USERS_LOGIN where LOGIN_NAME=" + QuoteSqlText(env.GetLoginName()) +
                " and SERVER_ADDRESS=" + QuoteSqlText(env.GetServerIP()) + " ",
            registration))
        return BuildFailureReply();
    if (registration.GetRowCountOrZero() > 0) {
        const std::string initialised = registration.GetCellText(0);
        // The question needs a non-empty value other than 1: "0" asks, "1" and an empty cell do
        // not. atoi gives 0 for text without leading digits, so such a value asks too. The tests
        // stand before ShowMessage so that the box opens only when they pass; Cancel skips the
        // initialisation without changing the reply.
        if (!initialised.empty() && std::atoi(initialised.c_str()) != 1 &&
            ShowMessage("是否进入系统初始化？", MB_OKCANCEL) == IDOK)
            InitializeSystem();
    }
    return BuildSuccessReply();
}

std::string login_logout(std::string parameter) {
    // Logged out, the pages may call only the login page's commands again.
    CGSysEnv& env = GetSysEnv();
    // Cleared before OnRelogin, so that whatever the host does there no longer finds the old user,
    // role or spec code.
    env.SetCurrentUserID(std::string());
    env.SetUserRoleId(std::string());
    env.SetSpecCode(std::string());
    GetHostUi().OnRelogin();
    return BuildSuccessReply();
}

std::string login_login_local(std::string parameter) {
    // Any non-empty text is a refusal and is answered before VerifyUser runs.
    const std::string refusal = UpgradeMainDatabase();
    if (!refusal.empty())
        return refusal;
    // The upgrade has already written its role menus here, so a menu read from the table from now
    // on is the new one.
    const std::string reply = VerifyUser(parameter);
    // The system class gets its fixed menu at once; other users get theirs with their role.
    if (EqualsNoCaseAscii(reply, BuildSuccessReply()))
        GetHostUi().BuildMenuFromJson(BuildMenuAnswer(kSystemMenu));
    return reply;
}

std::string login_exit_local(std::string parameter) {
    GetHostUi().MinimizeMainWindow();
    return std::string();
}

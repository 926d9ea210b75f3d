#include "checks/CheckRemoval.h"

#include "checks/CheckDefinitions.h"
#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

namespace {

// Whether a check owns a table of this name (`owned`). Table names ignore letter case where codes do
// not, and the errors table of "K" is also the name of the list table of "K_CONTENT". False when that
// cannot be read.
bool IsOwnedCheckTable(const std::string& table, bool& owned) {
    const std::string name = QuoteSqlText(table);
    return GetSysEnv().tryHasRow("select 1 from ck_check where 'CK_VID_'||check_code = " + name +
                                     " collate nocase or 'CK_VID_'||check_code||'_CONTENT' = " + name +
                                     " collate nocase",
                                 owned);
}

// A code that names no check may still have tables left behind; they would stop the code from being
// created again. Tables a check of another spelling owns stay.
std::string DropUnownedCheckTables(const std::string& code) {
    CGSysEnv& env = GetSysEnv();
    bool owned = true;
    if (!IsOwnedCheckTable("CK_VID_" + code, owned))
        return BuildFailureReply("删除审核关系的待审列表失败");
    if (!owned && !env.dropTable("drop table if exists " + CheckListTableName(code)))
        return BuildFailureReply("删除审核关系的待审列表失败");
    if (!IsOwnedCheckTable("CK_VID_" + code + "_CONTENT", owned))
        return BuildFailureReply("删除审核关系的审核错误表失败");
    if (!owned && !env.dropTable("drop table if exists " + CheckContentTableName(code)))
        return BuildFailureReply("删除审核关系的审核错误表失败");
    return kRemoveCheckSucceeded;
}

}  // namespace

std::string RemoveCheck(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "CHECK_CODE#", parameter, 1);
    if (code.empty())
        return BuildBadParameterReply();
    if (std::string refusal = RefuseCheckWithoutRight(code); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    bool exists = false;
    if (!env.tryHasRow("select 1 from ck_check where check_code = " + QuoteSqlText(code), exists))
        return BuildFailureReply("删除审核关系失败");
    if (!exists)
        return DropUnownedCheckTables(code);
    if (compileSinDB("delete from ck_formula where check_code = ?", {code}) != 0)
        return BuildFailureReply("删除审核关系的公式列表失败");
    if (compileSinDB("delete from ck_check where check_code = ?", {code}) != 0)
        return BuildFailureReply("删除审核关系失败");
    if (!env.dropTable("drop table if exists " + CheckListTableName(code)))
        return BuildFailureReply("删除审核关系的待审列表失败");
    if (!env.dropTable("drop table if exists " + CheckContentTableName(code)))
        return BuildFailureReply("删除审核关系的审核错误表失败");
    return kRemoveCheckSucceeded;
}

#include "checks/CheckRemoval.h"

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

namespace {

// Whether a check owns a table of this name. Table names ignore letter case where codes do not, and the
// errors table of "K" is also the name of the list table of "K_CONTENT".
bool IsOwnedCheckTable(const std::string& table) {
    const std::string name = QuoteSqlText(table);
    const RowList owners = GetSysEnv().getRows(
        "select count(*) from ck_check where 'CK_VID_'||check_code = " + name +
        " collate nocase or 'CK_VID_'||check_code||'_CONTENT' = " + name + " collate nocase");
    return owners.empty() || owners[0].empty() || owners[0][0] != "0";
}

// A code that names no check may still have tables left behind; they would stop the code from being
// created again. Tables a check of another spelling owns stay.
std::string DropUnownedCheckTables(const std::string& code) {
    CGSysEnv& env = GetSysEnv();
    if (!IsOwnedCheckTable("CK_VID_" + code) &&
        !env.dropTable("drop table if exists " + CheckListTableName(code)))
        return BuildFailureReply("删除审核关系的待审列表失败");
    if (!IsOwnedCheckTable("CK_VID_" + code + "_CONTENT") &&
        !env.dropTable("drop table if exists " + CheckContentTableName(code)))
        return BuildFailureReply("删除审核关系的审核错误表失败");
    return kRemoveCheckSucceeded;
}

}  // namespace

std::string RemoveCheck(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "CHECK_CODE#", parameter, 1);
    if (code.empty())
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    const RowList found =
        env.getRows("select count(*) from ck_check where check_code = " + QuoteSqlText(code));
    if (found.empty() || found[0].empty())
        return BuildFailureReply("删除审核关系失败");
    if (found[0][0] == "0")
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

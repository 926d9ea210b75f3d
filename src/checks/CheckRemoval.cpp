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

// Whether a table of this name is there (`present`); false when that cannot be read.
bool HasTable(const std::string& table, bool& present) {
    return GetSysEnv().tryHasRow("select 1 from sqlite_master where type = 'table' and name = " +
                                     QuoteSqlText(table) + " collate nocase",
                                 present);
}

// A code that names no check may still have tables left behind; they would stop the code from being
// created again. Tables a check of another spelling owns stay. A code that leaves nothing to remove is
// refused by name.
std::string DropUnownedCheckTables(const std::string& code) {
    CGSysEnv& env = GetSysEnv();
    bool removed = false;
    for (const bool content : {false, true}) {
        const std::string table = "CK_VID_" + code + (content ? "_CONTENT" : "");
        const char* failed = content ? "删除审核关系的审核错误表失败" : "删除审核关系的待审列表失败";
        bool owned = true, present = false;
        if (!IsOwnedCheckTable(table, owned) || (!owned && !HasTable(table, present)))
            return BuildFailureReply(failed);
        if (owned || !present)
            continue;
        if (!env.dropTable("drop table if exists " +
                           (content ? CheckContentTableName(code) : CheckListTableName(code))))
            return BuildFailureReply(failed);
        removed = true;
    }
    return removed ? kRemoveCheckSucceeded : BuildFailureReply("没有编码为“" + code + "”的审核关系");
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

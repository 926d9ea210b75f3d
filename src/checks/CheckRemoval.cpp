#include "checks/CheckRemoval.h"

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

std::string RemoveCheck(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "CHECK_CODE#", parameter, 1);
    if (code.empty())
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    // Table names ignore case, codes do not: only a check found by its exact code has tables to drop,
    // and a code that names none touches nothing.
    const RowList found =
        env.getRows("select count(*) from ck_check where check_code = " + QuoteSqlText(code));
    if (found.empty() || found[0].empty())
        return BuildFailureReply("删除审核关系失败");
    if (found[0][0] == "0")
        return kRemoveCheckSucceeded;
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

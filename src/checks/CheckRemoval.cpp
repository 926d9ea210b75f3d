#include "checks/CheckRemoval.h"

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
    if (compileSinDB("delete from ck_formula where check_code = ?", {code}) != 0)
        return BuildFailureReply("删除审核关系的公式列表失败");
    if (compileSinDB("delete from ck_check where check_code = ?", {code}) != 0)
        return BuildFailureReply("删除审核关系失败");
    if (!env.dropTable("drop table if exists " + QuoteSqlName("CK_VID_" + code)))
        return BuildFailureReply("删除审核关系的待审列表失败");
    if (!env.dropTable("drop table if exists " + QuoteSqlName("CK_VID_" + code + "_CONTENT")))
        return BuildFailureReply("删除审核关系的审核错误表失败");
    return kRemoveCheckSucceeded;
}

#include "query/SavedQueryFilter.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "query/QueryRuns.h"
#include "query/SavedQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kReadFailed = "执行自定义查询失败";

}  // namespace

std::string RunSavedQueryAsFilter(const std::string& formulaNum, const std::string& userId,
                                  const std::string& formulaType, std::string& errorText) {
    long long user = 0, type = 0;
    if (!ReadIdText(userId, user) || !ReadIdText(TrimAsciiSpace(formulaType), type))
        return std::string();
    const std::string owner = std::to_string(user);
    const std::string typeNumber = std::to_string(type);
    const std::string key = BuildSavedQueryKey(owner, formulaNum, typeNumber);
    CGSysEnv& env = GetSysEnv();
    std::string cell;
    bool found = false;
    if (!env.tryGetFirstCell("select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where " + key, cell, found)) {
        errorText = kReadFailed;
        return std::string();
    }
    if (!found)
        return std::string();
    // The run reads the saved text itself; it is handed the number only.
    const std::string parameter = "{\"FORMULA_NUM\":" + QuoteJsonText(formulaNum) + "}";
    std::string reply;
    if (formulaType == "2")
        reply = QueryExecuteForMany(parameter, owner);
    else if (formulaType == "1")
        reply = QueryExecuteForOne(parameter, owner);
    else
        reply = ExecuteMultiReportQuery(parameter, owner);
    if (ReadJsonPathText(reply, "state#") != "1") {
        if (IsJsonObjectText(reply))
            errorText = ReadJsonPathText(reply, "value#");
        return std::string();
    }
    std::string failed;
    if (!env.tryGetFirstCell("select ERR_INFO from QUERY_FORMULA_LOGIN where " + key + "and EXEC_MSG=4",
                             failed, found)) {
        errorText = kReadFailed;
        return std::string();
    }
    if (found) {
        const std::string info = IsJsonObjectText(failed) ? ReadJsonPathText(failed, "info#") : std::string();
        errorText = "执行自定义查询失败：" + info;
        return std::string();
    }
    return "select RPT_CODE from " +
           ToLowerAscii(QuoteSqlName(BuildQueryResultTableName(owner, env.GetSpecCode()))) +
           " where FORMULA_NUM = " + QuoteSqlText(formulaNum) + " and FORMULA_TYPE = " + typeNumber + " ";
}

#include "query/SavedQueries.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "query/QueryCompile.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

constexpr const char* kSaveSucceeded = "保存查询成功!";
constexpr const char* kSaveFailed = "保存查询出现错误";
constexpr const char* kSaveCommandFailed = "数据查询失败!";
constexpr const char* kListFailed = "获取查询列表失败!";
constexpr const char* kSavedTextMissing = "执行查询出现错误";
constexpr const char* kStateFailed = "获取查询状态失败";
constexpr const char* kErrorsFailed = "获取查询错误信息失败";
constexpr const char* kDeleteSucceeded = "删除成功";
constexpr const char* kDeleteFailed = "删除查询公式失败";
constexpr const char* kClearFailed = "清除上次查询结果失败";
constexpr const char* kClearSucceeded = "清除查询结果成功";

std::string CurrentUser() {
    return GetSysEnv().GetCurrentUserID();
}

// A type or user id of the page as the whole number it must be; false for anything else.
bool ReadWholeNumber(const std::string& text, std::string& number) {
    long long value = 0;
    if (!ReadIdText(text, value))
        return false;
    number = std::to_string(value);
    return true;
}

// "user_id#" of the parameter, the current user when it is empty; false when it is no whole number.
bool ReadQueryUser(const std::string& parameter, std::string& userId) {
    const std::string given = ReadJsonPathText(parameter, "user_id#");
    return ReadWholeNumber(given.empty() ? CurrentUser() : given, userId);
}

// The saved text of a slot of the current user, or the reply that there is none; a failure when it
// cannot be read.
std::string FindLastTime(const char* slot, const char* type) {
    std::string userId;
    if (!ReadWholeNumber(CurrentUser(), userId))
        return "{\"state\":\"1\",\"exist\":\"0\"}";
    RowList rows;
    if (!GetMainDatabase().tryGetRows("select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where " +
                                          BuildSavedQueryKey(userId, slot, type) +
                                          "order by EXEC_TIME desc limit 1",
                                      rows))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty() || rows[0].empty())
        return "{\"state\":\"1\",\"exist\":\"0\"}";
    return "{\"state\":\"1\",\"exist\":\"1\",\"value\":" + EmbedJsonText(rows[0][0]) + "}";
}

std::string SaveQueryOfType(const std::string& parameter, const char* type) {
    const std::string reply = SaveQueryFormula(parameter, type);
    if (ReadJsonPathText(reply, "state#") == "1")
        return BuildSuccessReply(kSaveSucceeded);
    return BuildFailureReply(kSaveCommandFailed);
}

}  // namespace

std::string BuildSavedQueryKey(const std::string& userId, const std::string& formulaNum,
                               const std::string& formulaType) {
    return " USER_ID = " + userId + " and FORMULA_NUM = " + QuoteSqlText(formulaNum) +
           " and FORMULA_TYPE = " + formulaType + " and SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode()) +
           " ";
}

std::string BuildQueryResultTableName(const std::string& userId, const std::string& specCode) {
    return ToUpperAscii("QUERY_RESULT_" + userId + "_" + specCode);
}

std::string SaveQueryFormula(const std::string& parameter, const std::string& type) {
    std::string userId;
    if (!IsJsonObjectText(parameter) || !ReadWholeNumber(CurrentUser(), userId))
        return BuildFailureReply(kSaveFailed);
    const std::string formulaNum = ReadJsonPathText(parameter, "FORMULA_NUM#");
    const std::string formulaDesc = ReadJsonPathText(parameter, "Formula_desc#");
    // A quote has never been storable in a number or a name: refused rather than half-quoted.
    if (formulaNum.find('\'') != std::string::npos || formulaDesc.find('\'') != std::string::npos)
        return BuildFailureReply(kSaveFailed);
    std::string compiled;
    if (!CompileQueryFormula(parameter, compiled))
        return BuildFailureReply(kSaveFailed);
    const std::string specCode = GetSysEnv().GetSpecCode();
    CDatabaseHolder& db = GetMainDatabase();
    bool saved = false;
    if (!db.tryHasRow(
            "select 1 from QUERY_FORMULA_LOGIN where " + BuildSavedQueryKey(userId, formulaNum, type), saved))
        return BuildFailureReply(kSaveFailed);
    int result;
    if (!saved)
        result = db.compileDB(
            "insert into QUERY_FORMULA_LOGIN (USER_ID,FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,ORIGIN_FORMULA,"
            "COMPILE_FORMULA,EXEC_MSG,EXEC_TIME,SPE_CODE) values (?,?,?,?,?,?,?,?,?)",
            {userId, formulaNum, type, formulaDesc, parameter, compiled, type,
             std::to_string(GetCurrentTimeMs()), specCode});
    else
        result = db.compileDB(
            "update QUERY_FORMULA_LOGIN set ORIGIN_FORMULA = ?,COMPILE_FORMULA=?,FORMULA_DESC=? "
            "where USER_ID = ? and FORMULA_NUM = ? and FORMULA_TYPE = ? and SPE_CODE=?",
            {parameter, compiled, formulaDesc, userId, formulaNum, type, specCode});
    return result == 0 ? BuildSuccessReply(kSaveSucceeded) : BuildFailureReply(kSaveFailed);
}

std::string QuerySaveDataQuery(const std::string& parameter) {
    return SaveQueryOfType(parameter, "1");
}

std::string QuerySaveSqlQuery(const std::string& parameter) {
    return SaveQueryOfType(parameter, "2");
}

std::string QuerySaveMultiReportQuery(const std::string& parameter) {
    return SaveQueryOfType(parameter, "3");
}

std::string QueryFindQuery(const std::string&) {
    std::string userId;
    if (!ReadWholeNumber(CurrentUser(), userId))
        return BuildFailureReply(kListFailed);
    const std::string reply = GetMainDatabase().queryToJson(
        "SELECT FORMULA_NUM,FORMULA_DESC,FORMULA_TYPE,USER_ID FROM QUERY_FORMULA_LOGIN WHERE USER_ID = " +
            userId + " and SPE_CODE = " + QuoteSqlText(GetSysEnv().GetSpecCode()) +
            " and FORMULA_NUM not in('M000000','Q000000','B000000')",
        2, 0);
    return reply.empty() ? BuildFailureReply(kListFailed) : reply;
}

std::string QueryFindQueryFormulaDesc(const std::string& parameter) {
    std::string userId, type;
    if (!ReadQueryUser(parameter, userId) ||
        !ReadWholeNumber(ReadJsonPathText(parameter, "formula_type#"), type))
        return BuildFailureReply(kSavedTextMissing);
    RowList rows;
    if (!GetMainDatabase().tryGetRows(
            "select ORIGIN_FORMULA from QUERY_FORMULA_LOGIN where " +
                BuildSavedQueryKey(userId, ReadJsonPathText(parameter, "formula_num#"), type) +
                "order by EXEC_TIME desc limit 1",
            rows) ||
        rows.empty() || rows[0].empty())
        return BuildFailureReply(kSavedTextMissing);
    return BuildSuccessReplyJson(EmbedJsonText(rows[0][0]));
}

std::string QueryFindLastTimeForOne(const std::string&) {
    return FindLastTime(kDataQuerySlot, "1");
}

std::string QueryFindLastTimeForMany(const std::string&) {
    return FindLastTime(kSqlQuerySlot, "2");
}

std::string QueryFindLastTimeForMulti(const std::string&) {
    return FindLastTime(kMultiReportQuerySlot, "3");
}

std::string QueryFindState(const std::string& parameter) {
    const std::string formulaNum = ReadJsonPathText(parameter, "formula_num#");
    std::string userId, type;
    if (formulaNum.empty() || !ReadWholeNumber(CurrentUser(), userId) ||
        !ReadWholeNumber(ReadJsonPathText(parameter, "formula_type#"), type))
        return BuildFailureReply(kStateFailed);
    RowList rows;
    if (!GetMainDatabase().tryGetRows("select EXEC_MSG,EXEC_TIME,QUERY_STRU from QUERY_FORMULA_LOGIN where " +
                                          BuildSavedQueryKey(userId, formulaNum, type) +
                                          "order by EXEC_TIME desc limit 1",
                                      rows) ||
        rows.empty() || rows[0].size() < 3)
        return BuildFailureReply(kStateFailed);
    const StringList& row = rows[0];
    return "{\"state\":\"1\",\"value\":{\"exec_msg\":" + QuoteJsonText(row[0]) +
           ",\"exec_time\":" + QuoteJsonText(row[1]) +
           ",\"query_stru\":" + (row[2].empty() ? std::string("{}") : EmbedJsonText(row[2])) + "}}";
}

std::string QueryFindErrors(const std::string& parameter) {
    std::string userId, type;
    if (!ReadWholeNumber(CurrentUser(), userId) ||
        !ReadWholeNumber(ReadJsonPathText(parameter, "formula_type#"), type))
        return BuildFailureReply(kErrorsFailed);
    RowList rows;
    if (!GetMainDatabase().tryGetRows(
            "select ERR_INFO from QUERY_FORMULA_LOGIN where " +
                BuildSavedQueryKey(userId, ReadJsonPathText(parameter, "formula_num#"), type),
            rows) ||
        rows.empty() || rows.back().empty())
        return BuildFailureReply(kErrorsFailed);
    const std::string& errorText = rows.back()[0];
    std::string info;
    if (IsJsonObjectText(errorText))
        info = ReadJsonPathText(errorText, "info#");
    return BuildSuccessReply(info.empty() ? errorText : info);
}

std::string QueryDeleteQuery(const std::string& parameter) {
    std::string userId, type;
    if (!ReadQueryUser(parameter, userId) ||
        !ReadWholeNumber(ReadJsonPathText(parameter, "formula_type#"), type))
        return BuildFailureReply(kDeleteFailed);
    const int result = GetMainDatabase().deleteDB(
        "delete from QUERY_FORMULA_LOGIN where " +
        BuildSavedQueryKey(userId, ReadJsonPathText(parameter, "formula_num#"), type));
    return result == 0 ? BuildSuccessReply(kDeleteSucceeded) : BuildFailureReply(kDeleteFailed);
}

std::string QueryClearLastQuery(const std::string& parameter) {
    std::string userId, type;
    if (!ReadWholeNumber(CurrentUser(), userId) ||
        !ReadWholeNumber(ReadJsonPathText(parameter, "formula_type#"), type))
        return BuildFailureReply(kClearFailed);
    const std::string slot = type == "3"   ? kMultiReportQuerySlot
                             : type == "2" ? kSqlQuerySlot
                             : type == "1" ? kDataQuerySlot
                                           : "";
    CDatabaseHolder& db = GetMainDatabase();
    if (db.deleteDB("delete from QUERY_FORMULA_LOGIN where " + BuildSavedQueryKey(userId, slot, type)) != 0)
        return BuildFailureReply(kClearFailed);
    const std::string table = BuildQueryResultTableName(userId, GetSysEnv().GetSpecCode());
    if (db.hasTable(table) && db.deleteDB("delete from " + QuoteSqlName(table) + " where formula_num=" +
                                          QuoteSqlText(slot) + " and formula_type=" + type) != 0)
        return BuildFailureReply(kClearFailed);
    return BuildSuccessReply(kClearSucceeded);
}

bool SetQueryExecFailed(const std::string& userId, const std::string& formulaNum,
                        const std::string& formulaType) {
    std::string user, type;
    if (!ReadWholeNumber(userId, user) || !ReadWholeNumber(formulaType, type))
        return false;
    return GetMainDatabase().updateDB("UPDATE QUERY_FORMULA_LOGIN SET EXEC_MSG=4 where " +
                                      BuildSavedQueryKey(user, formulaNum, type)) == 0;
}

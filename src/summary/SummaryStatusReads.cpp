#include "summary/SummaryStatusReads.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryResultAddress.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The current user's execution index, or the empty text when the user has none (or no usable id).
std::string FindExecIndex() {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    if (!IsIdText(userId))
        return std::string();
    const std::string table = "SUMMARY_TABLE_INDEX_" + userId;
    return GetSysEnv().hasTable(table) ? table : std::string();
}

// The first texts of the rows of the array at "table_code#", each as a quoted SQL text joined by
// commas; a code the page sent in its own single quotes loses them first. False when the member is
// missing, no array or empty.
bool ReadCodeList(const std::string& parameter, std::string& list) {
    StringList codes;
    if (!ReadJsonFirstTexts(parameter, "table_code#", codes) || codes.empty())
        return false;
    list.clear();
    for (std::string code : codes) {
        if (code.size() >= 2 && code.front() == '\'' && code.back() == '\'')
            code = code.substr(1, code.size() - 2);
        list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    }
    return true;
}

}  // namespace

std::string CollectRptBrowseFindCollectStatus(const std::string& parameter) {
    std::string codes;
    if (!ReadCodeList(parameter, codes))
        return BuildBadParameterReply();
    const std::string index = FindExecIndex();
    if (index.empty())
        return "{\"state\":\"1\",\"value\":[]}";
    return GetSysEnv().queryToJson("select TABLE_CODE,EXEC_STATE,SUM_TIME,ERROR_MSG from " + index +
                                       " where TABLE_CODE in (" + codes + ")",
                                   2, 0);
}

std::string CollectRptBrowseFindErrMsg(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "table_code#", code))
        return BuildBadParameterReply();
    const std::string index = FindExecIndex();
    std::string message;
    bool found = false;
    if (index.empty())
        return BuildBadParameterReply();
    if (!GetSysEnv().tryGetFirstCell(
            "select ERROR_MSG from " + index + " where TABLE_CODE=" + QuoteSqlText(code), message, found))
        return BuildFailureReply(kReplyFailed);
    if (!found)
        return BuildBadParameterReply();
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(message) + "}";
}

std::string CollectRptBrowseFindCompileState(const std::string& parameter) {
    std::string codes;
    if (!ReadCodeList(parameter, codes))
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(
        "select TABLE_CODE,compile_state from SUMMARY_TABLE where TABLE_CODE in (" + codes + ")", 2, 0);
}

std::string CollectRptBrowseFindTaskCount(const std::string&) {
    const std::string index = FindExecIndex();
    long long count = 0;
    if (!index.empty() &&
        !GetSysEnv().tryGetCount("select count(*) from " + index + " where EXEC_STATE=2", count))
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"value\":\"" + std::to_string(count) + "\"}";
}

std::string CollectRptBrowseFindSummaryTableExeName(const std::string& parameter) {
    std::string codes;
    StringList fields;
    if (!ReadCodeList(parameter, codes) || !ReadJsonFirstTexts(parameter, "field#", fields) || fields.empty())
        return BuildBadParameterReply();
    const std::string index = FindExecIndex();
    if (index.empty())
        return "{\"state\":\"1\",\"value\":[]}";
    // Only the index's own columns may be named; each goes in as a quoted identifier.
    bool known = false;
    if (!CheckTableColumns(index, fields, known))
        return std::string();  // as a statement that fails
    if (!known)
        return BuildBadParameterReply();
    std::string columns;
    for (const std::string& field : fields)
        columns += (columns.empty() ? "" : ",") + QuoteSqlName(field);
    return queryToJsonByCursor(
        "select " + columns + " from " + index + " where TABLE_CODE in (" + codes + ")", 0, 0);
}

/*
 * Answers the export page's requests with JSON replies assembled as text, drawing on the database
 * through GetSysEnv(). A failed read or write becomes a failure reply, so the page is not shown
 * partial data. The template functions take their arguments from a JSON parameter by "name#" paths
 * and check them before touching EX_MODEL. The settings, status and reset functions work on the
 * same TASK_STATUS row, so after a reset the other two fall back to their answers for a missing
 * row.
 */
#include "datapackage/ExportSettings.h"

#include "datapackage/ExportConditions.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

const char* const kRequestFailed = "获取同类表式失败！";

// The first row of the table type's periods in the given states: [latest, earliest]. False when it
// cannot be read.
bool ReadPeriodRange(const std::string& tabTypeId, const std::string& states, StringList& range) {
    RowList rows;
    // `states` is put in as raw SQL, so callers must pass fixed conditions. The parentheses around
    // it matter: without them "tab_type_id = x and state = 2 or state = 1" would also take the
    // state 1 periods of other table types.
    if (!GetSysEnv().tryGetRows("select max(PERIOD) as maxperiod, min(PERIOD) as minperiod from "
                                "RE_PERIODS_STATE where tab_type_id = " +
                                    QuoteSqlText(tabTypeId) + " and (" + states + ")",
                                rows))
        return false;
    // max and min without a group by give one row even when no period matches, with nothing in its
    // cells. The size check lets callers index range[0] and range[1] whatever came back.
    range = rows.empty() || rows[0].size() < 2 ? StringList{"", ""} : rows[0];
    return true;
}

}  // namespace

std::string DataExportFindExportTable() {
    CGSysEnv& env = GetSysEnv();
    RowList types;
    if (!env.tryGetRows("select tab_type_id, tab_type_code, tab_type_name, rpt_period from re_tab_type",
                        types))
        return BuildFailureReply(kReplyFailed);
    std::string values, ids;
    for (const StringList& type : types) {
        // Shorter rows are skipped, as the code below reads type[0] to type[3].
        if (type.size() < 4)
            continue;
        StringList range;
        // State 3 is asked for just when states 1 and 2 gave no latest period; its answer then
        // replaces the range. A type with no period in any of the three keeps empty defaults, and
        // a failed read ends the whole reply.
        if (!ReadPeriodRange(type[0], "state = 2 or state = 1", range) ||
            (range[0].empty() && !ReadPeriodRange(type[0], "state = 3", range)))
            return BuildFailureReply(kReplyFailed);
        // These six cells must keep the order of the "field" list in the reply below.
        values += std::string(values.empty() ? "" : ",") + "[" + QuoteJsonText(type[0]) + ", " +
                  QuoteJsonText(type[1]) + ", " + QuoteJsonText(type[2]) + ", " + QuoteJsonText(type[3]) +
                  ", " + QuoteJsonText(range[0]) + ", " + QuoteJsonText(range[1]) + "]";
        ids += (ids.empty() ? "" : ",") + QuoteSqlText(type[0]);
    }
    const std::string periods = env.queryToJson(
        "select tab_type_id, period from RE_PERIODS_STATE where tab_type_id in(" + ids + ")", 3, 0);
    // An empty text counts as a failed query; spliced in as it is, it would leave "reportList"
    // without a value.
    if (periods.empty())
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"tabs\":{\"field\":[\"tab_type_id\",\"tab_type_code\",\"tab_type_name\", "
           "\"rpt_period\",\"defaultBeginReport\",\"defaultEndReport\"],\"value\":[" +
           values + "]},\"reportList\":" + periods + "}";
}

std::string DataExportFindTemplates(const std::string& parameter) {
    std::string fields;
    RowList rows;
    if (!GetJsonPathValue(fields, "field#", parameter, 1) || !ParseJsonRows(rows, fields) || rows.empty())
        return BuildFailureReply(kRequestFailed);
    // Column names come from the page: only plain names reach the statement.
    std::string columns;
    for (const std::string& name : rows[0]) {
        // The names are joined into the statement unquoted, where a dot would read as a qualifier
        // and a hyphen as a minus. One refused name ends the call with an empty text instead of a
        // failure reply.
        if (!IsPlainCodeText(name) || name.find('.') != std::string::npos ||
            name.find('-') != std::string::npos)
            return std::string();
        columns += (columns.empty() ? "" : ",") + name;
    }
    // A first row without cells would otherwise produce "select  from EX_MODEL".
    if (columns.empty())
        return std::string();
    return GetSysEnv().queryToJson("select " + columns +
                                       " from EX_MODEL where MODEL_TYPE=2 and BUSI_TYPE=3 and SPE_CODE=" +
                                       QuoteSqlText(GetSysEnv().GetSpecCode()),
                                   2, 0);
}

std::string DataExportSaveTemplate(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    std::string code, name, content;
    // All three values are checked before the delete, so an incomplete request leaves the stored
    // template alone.
    if (!GetJsonPathValue(code, "model_code#", parameter, 1) || code.empty() ||
        !GetJsonPathValue(name, "model_name#", parameter, 1) || name.empty() ||
        !GetJsonPathValue(content, "model_content#", parameter, 1) || content.empty())
        return BuildFailureReply("");
    // Deleting first makes saving an overwrite; a new code deletes nothing and goes on to the
    // insert.
    if (env.compileDB("delete from EX_MODEL where MODEL_CODE = ? AND MODEL_TYPE=2 AND BUSI_TYPE=3", {code}) !=
        0)
        return BuildFailureReply("");
    RowList id;
    if (!env.tryGetRows("select max(MODEL_ID) as id from EX_MODEL", id) || id.empty() || id[0].empty())
        return BuildFailureReply("添加失败");
    // An id beyond 18 digits leaves no next one.
    long long last = 0;
    if (!id[0][0].empty() && !ReadIdText(id[0][0], last))
        return BuildFailureReply("添加失败");
    // With a highest id of 41 the new one is 42; an empty table gives an empty maximum and starts
    // at 0. The maximum is taken after the delete, so replacing the template with the highest id
    // can use that number again.
    const std::string next = id[0][0].empty() ? "0" : std::to_string(last + 1);
    const std::string now = std::to_string(GetCurrentTimeMs());
    // `next` and `now` are digits made above and go in directly. The bound values must follow the
    // order of the question marks: code, name, content, user, SPE_CODE.
    if (env.compileDB("insert into EX_MODEL (MODEL_ID,MODEL_CODE,MODEL_NAME,MODEL_CONTENT,USR_ID,MODEL_TYPE,"
                      "BUSI_TYPE,SPE_CODE,CREATE_TIME,LAST_MODIFY_TIME) values (" +
                          next + ",?,?,?,?,2,3,?," + now + "," + now + ")",
                      {code, name, content, env.GetCurrentUserID(), env.GetSpecCode()}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string DataExportGetExportSet() {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select TASK_PARA from TASK_STATUS where TASK_NAME = 'DataExp'", rows))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty() || rows[0].empty())
        return R"({"state":"1","tabs":{"value":[]}})";
    // The stored object's own braces go, not those of a member's object at its end.
    std::string body = TrimAsciiSpace(rows[0][0]);
    if (body.size() >= 2 && body.front() == '{' && body.back() == '}')
        body = TrimAsciiSpace(body.substr(1, body.size() - 2));
    // A stored {"a":1} becomes {"state":"1","a":1}; a stored {} leaves an empty body, and then the
    // comma must go too.
    std::string reply = "{\"state\":\"1\"" + (body.empty() ? std::string() : "," + body) + "}";
    // A stored setting that is no object body would give the page a broken reply.
    return IsJsonValueText(reply) ? reply : std::string(R"({"state":"1","tabs":{"value":[]}})");
}

std::string DataExportFindStatus() {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select STATUS, INFO from TASK_STATUS where TASK_NAME = 'DataExp'", rows))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty() || rows[0].size() < 2)
        return R"({"state":"1", "exportStatus":"-1", "url":""})";
    return "{\"state\":\"1\", \"exportStatus\":" + QuoteJsonText(rows[0][0]) +
           ", \"url\":" + QuoteJsonText(rows[0][1]) + "}";
}

std::string ResetDataExportStatus() {
    // The row goes first: if that fails, the file is not marked for removal.
    if (GetSysEnv().updateDB("delete from TASK_STATUS where TASK_NAME = 'DataExp'") != 0)
        return R"({"state":"0","value":""})";
    // The package goes with the commit that forgets it.
    if (!GetSysEnv().RemoveFileAtCommit(CGSysEnv::GetAppPath() + "/DataExp.rar"))
        return R"({"state":"0","value":""})";
    return R"({"state":"1","value":""})";
}

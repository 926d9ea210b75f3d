#include "onetable/FormIndicatorLookups.h"

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The first text of the second row of a JSON array of rows; false when it has fewer than two rows.
bool ReadSecondRowFirst(const std::string& text, std::string& out) {
    RowList rows;
    if (!ParseJsonRows(rows, text) || rows.size() < 2 || rows[1].empty())
        return false;
    out = rows[1][0];
    return true;
}

}  // namespace

std::string ReportDesignFindYIndicators(const std::string& parameter) {
    std::string formCode, field, guids;
    RowList fieldRows;
    if (!ReadKey(parameter, "form_code#", formCode) || formCode.empty() ||
        !ReadKey(parameter, "field#", field) || !ParseJsonRows(fieldRows, field) || fieldRows.empty() ||
        !ReadKey(parameter, "guids#", guids))
        return BuildFailureReply("获取宾栏指标失败");
    const std::string failed = BuildFailureReply("获取表式" + formCode + "的宾栏指标失败");
    std::string description;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select STRU_DESC from re_form where FORM_CODE=" + QuoteSqlText(formCode), description, found))
        return failed;
    if (!found)
        return BuildFailureReply("获取表式" + formCode + "的宾栏指标失败：该表式在系统中不存在");
    std::string subs;
    if (!GetJsonPathValue(subs, "Sub#", description, 1))
        return failed;
    std::vector<std::pair<std::string, std::string>> pairs;  // sub-table number, column indicator set
    for (int n = 1; n <= 19; ++n) {
        std::string sub, setCode;
        if (GetJsonPathValue(sub, std::to_string(n) + "#", subs, 1) && ReadSecondRowFirst(sub, setCode))
            pairs.emplace_back(std::to_string(n), setCode);
    }
    StringList pieces;
    for (const auto& [sid, setCode] : pairs) {
        std::string norm;
        // A set code holding "#" would address another member: such a set has no entry.
        if (setCode.find('#') != std::string::npos ||
            !GetJsonPathValue(norm, "Norm#" + setCode + "#", description, 1) || norm.empty())
            continue;
        JsonNodeInfo info;
        if (!GetJsonPathNodeInfo("", norm, info) || info.names.empty())
            continue;
        StringList ids;
        for (const std::string& name : info.names) {
            std::string column, id;
            if (name.find('#') != std::string::npos || !GetJsonPathValue(column, name + "#", norm, 1))
                return failed;
            if (column.empty())
                continue;
            if (!ReadSecondRowFirst(column, id))
                return failed;
            if (IsIdText(TrimAsciiSpace(id)))
                ids.push_back(TrimAsciiSpace(id));
        }
        if (ids.empty())
            continue;
        RowList rows;
        if (!GetMainDatabase().tryGetRows(
                "select INDICATOR_ID,LOGIC_TYPE,SEQ_NUM,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,OTHERS from "
                "IN_INDICATOR where ISET_CODE=" +
                    QuoteSqlText(setCode) + " and INDICATOR_ID in(" + JoinTexts(ids, ",") +
                    ") order by SEQ_NUM",
                rows))
            return failed;
        for (const StringList& row : rows) {
            if (row.size() < 8)
                continue;
            std::string text = "[" + QuoteJsonText(sid);
            for (size_t i = 0; i < 7; ++i)
                text += "," + QuoteJsonText(row[i]);
            pieces.push_back(text + "," + (row[7].empty() ? std::string("\"\"") : EmbedJsonText(row[7])) +
                             "]");
        }
    }
    return "{\"state\":\"1\",\"value\":[" + JoinTexts(pieces, ",") + "]}";
}

std::string IndicatorFindIndByForm(const std::string& parameter) {
    const std::string source =
        "(select a.CODE as CODE, a.INDICATOR_NAME as INDICATOR_NAME, a.INDICATOR_ID as "
        "INDICATOR_ID,a.SEQ_NUM as "
        "SEQ_NUM,b.FORM_ID as FORM_ID,b.SID as SID,b.XY_FLAG as XY_FLAG from IN_INDICATOR a Inner Join "
        "RL_FORM_INDICATOR b on a.ISET_CODE=b.ISET_CODE and a.INDICATOR_ID=b.INDICATOR_ID)";
    StringList columns;
    if (!ReadListColumns(source, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(parameter, source, {"CODE", "INDICATOR_NAME"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}

#include "reportstate/ReportStatistics.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "db/DelimitedText.h"
#include "db/PreorderTree.h"
#include "db/Savepoint.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/ReportQueries.h"
#include "reportstate/StateText.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"
#include "util/WholeNumber.h"

namespace {

const std::string kLevelRefusal = "{\"state\":\"0\",\"value\":\"得到统计报表状态失败\"}";
const std::string kFinalFailure = "{\"state\":\"0\"}";

// The listed levels in tree order; nullopt when the user's level is not in the tree or they cannot be
// read.
std::optional<StringList> ListStatLevels() {
    CGSysEnv& env = GetSysEnv();
    const std::string code = env.GetManagementLevelCode();
    std::string statement = "select MGT_LEVEL_CODE from US_MGT_LEVEL where LAYER in (1,2) order by ORDER_NUM";
    if (code != " ") {
        std::string order;
        bool found = false;
        int layer = 0;
        int end = 0;
        if (!env.tryGetFirstCell(
                "select ORDER_NUM from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(code), order,
                found) ||
            !found || !IsIntegerText(order) ||
            !TreeSubtreeEnd(std::atoi(order.c_str()), found, layer, end, "US_MGT_LEVEL", "ORDER_NUM",
                            "LAYER") ||
            !found)
            return std::nullopt;
        statement = "select MGT_LEVEL_CODE from US_MGT_LEVEL where ORDER_NUM >= " + order +
                    " and ORDER_NUM <= " + std::to_string(end) + " and LAYER in (" + std::to_string(layer) +
                    "," + std::to_string(layer + 1) + ") order by ORDER_NUM";
    }
    RowList rows;
    if (!env.tryGetRows(statement, rows))
        return std::nullopt;
    return FirstTexts(rows);
}

// The select list of "field": only a.<column> of RE_FORM_STATISTIC and b.<column> of US_MGT_LEVEL.
std::optional<std::string> ReadStatFields(const std::string& parameter) {
    // Brackets and double quotes go, so an array and a comma text give the same list.
    std::string cleaned;
    for (char ch : ReadJsonPathText(parameter, "field#"))
        if (ch != '[' && ch != ']' && ch != '"' && ch != '\n' && ch != '\r')
            cleaned += ch;
    StringList statColumns;
    StringList levelColumns;
    // A failed read answers the command's failure, as a refused field does.
    if (!ReadListColumns("RE_FORM_STATISTIC", statColumns) || !ReadListColumns("US_MGT_LEVEL", levelColumns))
        return std::nullopt;
    std::string fields;
    for (const std::string& item : SplitDelimitedLine(cleaned, ",")) {
        const std::string field = TrimAsciiSpace(item);
        if (field.size() < 3 || field[1] != '.')
            return std::nullopt;
        const char alias = ToLowerAsciiChar(field[0]);
        const StringList* columns = alias == 'a' ? &statColumns : alias == 'b' ? &levelColumns : nullptr;
        if (!columns)
            return std::nullopt;
        bool known = false;
        for (const std::string& column : *columns)
            known = known || EqualsNoCaseAscii(column, field.substr(2));
        if (!known)
            return std::nullopt;
        fields += (fields.empty() ? "" : ",") + std::string(1, alias) + "." + field.substr(2);
    }
    if (fields.empty())
        return std::nullopt;
    return fields;
}

// The form's code ("" when there is none); nullopt when it cannot be read.
std::optional<std::string> FormCode(const std::string& formId) {
    std::string code;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select form_code from re_form where form_id = " + formId, code, found))
        return std::nullopt;
    return code;
}

// The form's table type ids as a comma list; nullopt when they cannot be read.
std::optional<std::string> FormTabTypeIds(const std::string& formId) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select distinct tab_type_id from RE_TAB_TYPE where tab_type_code in "
                                "(select distinct tab_type_code "
                                "from re_form where form_id in (" +
                                    formId + "))",
                                rows))
        return std::nullopt;
    std::string ids;
    for (const StringList& row : rows)
        if (IsIntegerText(row[0]))
            ids += (ids.empty() ? "" : ",") + row[0];
    return ids;
}

// The index rows of the form's table types and period at exactly this level ("" when the form has no
// type); nullopt when the types cannot be read.
std::optional<std::string> ExactLevelIndex(const std::string& formId, const std::string& period,
                                           const std::string& level) {
    const std::optional<std::string> types = FormTabTypeIds(formId);
    if (!types)
        return std::nullopt;
    return types->empty()
               ? std::string()
               : BuildReportIndexQuery(*types, QuoteSqlText(period), "", QuoteSqlText(level), 0, "", "", 0);
}

// -1 when the count cannot be read.
int CountOf(const std::string& sql) {
    long long count = 0;
    return GetSysEnv().tryGetCount(sql, count) ? static_cast<int>(count) : -1;
}

// -1 when the time cannot be read or lies beyond any whole number.
int64_t MaxTimeOf(const std::string& sql) {
    std::string cell;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(sql, cell, found))
        return -1;
    if (cell.empty())
        return 0;
    return TruncateToWholeNumber(std::strtod(cell.c_str(), nullptr)).value_or(-1);
}

std::string CheckQueryParameter(const std::string& formId, const std::string& field,
                                const std::string& condition) {
    return "{\"form_id\":[" + formId + "],\"fields\":[" + QuoteJsonText(field) +
           "],\"conditions\":" + QuoteJsonText(condition) + "}";
}

// nullopt when the form's code cannot be read.
std::optional<std::string> ErrTypeCondition(const std::string& formId, const std::string& period,
                                            const std::string& level) {
    const std::optional<std::string> formCode = FormCode(formId);
    if (!formCode)
        return std::nullopt;
    Json::Value condition(Json::objectValue);
    condition["Form_code"] = *formCode;
    condition["MgtLev"] = level;
    condition["Period"] = period;
    condition["RptCode"] = "";
    return WriteJsonCompact(condition);
}

int CountDistinctVids(const std::string& selection) {
    return selection.empty() ? 0
                             : CountOf("select count(*) from (select distinct * from (" + selection + "))");
}

// One watched value; "0" for an item the computation cannot use, nullopt when a read fails.
std::optional<std::string> WatchedValue(const StringList& item, const std::string& formId,
                                        const std::string& period, const std::string& level,
                                        const StringList& dataTypes, const std::string& tabTypeIds) {
    if (item.size() < 7)
        return "0";
    const std::string fun = ToLowerAscii(TrimAsciiSpace(item[2]));
    const std::string& sid = item[3];
    const std::string& xid = item[4];
    const std::string& yid = item[5];
    const std::string& logic = item[6];
    static const StringList functions = {"sum", "avg", "max", "min", "count", "total"};
    bool knownFunction = false;
    bool knownType = false;
    for (const std::string& f : functions)
        knownFunction = knownFunction || f == fun;
    for (const std::string& t : dataTypes)
        knownType = knownType || t == logic;
    if (!knownFunction || !knownType || !IsIdText(sid) || !IsIdText(xid) || !IsIdText(yid) ||
        tabTypeIds.empty())
        return "0";
    const CMainReadWatch watch;
    const std::string selection =
        BuildReportDataQuery(tabTypeIds, QuoteSqlText(period), "", level, logic, 1, "", "", "", "");
    if (watch.failed())
        return std::nullopt;
    if (selection.empty())
        return "0";
    const std::string where =
        " where sid = " + sid + (xid == "-1" ? std::string() : " and xid = " + xid) + " and yid = " + yid;
    if (fun == "avg") {
        const int reports = CountOf("select count(distinct vid) from (" + selection + ")" + where);
        if (reports < 0)
            return std::nullopt;
        if (reports == 0)
            return "0";
        std::string sum;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell("select ifnull(sum(val),0) from (" + selection + ")" + where, sum,
                                         found))
            return std::nullopt;
        char text[64];
        std::snprintf(text, sizeof text, "%f", std::strtod(sum.c_str(), nullptr) / reports);
        return std::string(text);
    }
    std::string value;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select ifnull(" + fun + "(val),0) from (" + selection + ")" + where,
                                     value, found))
        return std::nullopt;
    if (!found)
        value = "0";
    // A text result goes in as a JSON string, so that the joined values stay a list of JSON values.
    const bool number =
        IsJsonValueText(value) && !value.empty() && (value[0] == '-' || (value[0] >= '0' && value[0] <= '9'));
    return number ? value : QuoteJsonText(value);
}

// The user's watched values of the level as a comma list; nullopt when a read fails.
std::optional<std::string> OtherValue(const std::string& formId, const std::string& period,
                                      const std::string& level) {
    std::string setting;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select STRU_DESC from RE_STATISTIC_INSPECT where USR_ID = " +
                                         QuoteSqlText(GetSysEnv().GetCurrentUserID()) +
                                         " and FORM_ID = " + formId,
                                     setting, found))
        return std::nullopt;
    RowList items;
    if (!found || !ParseJsonRows(items, ReadJsonPathText(setting, "value#")))
        return std::string();
    const std::optional<std::string> tabTypeIds = FormTabTypeIds(formId);
    if (!tabTypeIds)
        return std::nullopt;
    StringList dataTypes;
    for (const std::string& id : SplitDelimitedLine(*tabTypeIds, ",")) {
        bool ran = true;
        GetTabTypeFieldTypes(id, dataTypes, ran);
        if (!ran)
            return std::nullopt;
    }
    std::string values;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::optional<std::string> value =
            WatchedValue(items[i], formId, period, level, dataTypes, *tabTypeIds);
        if (!value)
            return std::nullopt;
        values += (i ? "," : "") + *value;
    }
    return values;
}

bool WriteLevelRow(const std::string& formId, const std::string& period, const std::string& level) {
    // A figure that cannot be read fails the row rather than storing a zero.
    const int64_t lastDataTime = GetLastDataModifyTime(formId, period, level);
    const int64_t lastCheckTime = GetLastCheckModifyTime(formId);
    const int counts[] = {CountLevelRpts(formId, period, level), CountErrType1Rpts(formId, period, level),
                          CountErrType0Rpts(formId, period, level),
                          CountCheckPassedRpts(formId, period, level)};
    const std::optional<std::string> otherValue = OtherValue(formId, period, level);
    if (lastDataTime < 0 || lastCheckTime < 0 || !otherValue ||
        std::any_of(std::begin(counts), std::end(counts), [](int count) { return count < 0; }))
        return false;
    const std::string lastData = std::to_string(lastDataTime);
    const std::string lastCheck = std::to_string(lastCheckTime);
    const std::string total = std::to_string(counts[0]);
    const std::string errType1 = std::to_string(counts[1]);
    const std::string errType0 = std::to_string(counts[2]);
    const std::string passed = std::to_string(counts[3]);
    const std::string statTime = std::to_string(GetCurrentTimeMs());
    CGSysEnv& env = GetSysEnv();
    if (env.compileDB("delete from RE_FORM_STATISTIC where form_id = ? and period = ? and mgt_level = ?",
                      {formId, period, level}) != 0)
        return false;
    return env.compileDB(
               "insert into RE_FORM_STATISTIC (FORM_ID,USR_ID,PERIOD,MGT_LEVEL,TOTAL_NUM,CHECK_PASS_NUM,"
               "M_CHECK_NOT_PASS_NUM,C_CHECK_NOT_PASS_NUM,STAT_TIME,LAST_DATA_MODIFY_TIME,"
               "LAST_CHECK_MODIFY_TIME,OTHER_VALUE) values (?,?,?,?,?,?,?,?,?,?,?,?)",
               {formId, env.GetCurrentUserID(), period, level, total, passed, errType0, errType1, statTime,
                lastData, lastCheck, *otherValue}) == 0;
}

std::string AnswerStatRows(const std::string& fields, const StringList& levels, const std::string& formId,
                           const std::string& period) {
    std::string levelList;
    for (const std::string& level : levels)
        levelList += (levelList.empty() ? "" : ",") + QuoteSqlText(level);
    return queryToJsonRawColumns(
        "select " + fields + " from RE_FORM_STATISTIC a,US_MGT_LEVEL b where a.mgt_level in (" + levelList +
            ") and a.form_id = " + formId + " and a.period = " + QuoteSqlText(period) +
            " and a.mgt_level = b.MGT_LEVEL_CODE;",
        0, 0, {"OTHER_VALUE"});
}

}  // namespace

int CountLevelRpts(const std::string& formId, const std::string& period, const std::string& level) {
    const CMainReadWatch watch;
    const std::optional<std::string> formCode = FormCode(formId);
    if (!formCode)
        return -1;
    const std::string selection =
        formCode->empty() ? std::string()
                          : BuildReportIndexQueryForForms(QuoteSqlText(*formCode), QuoteSqlText(period), "",
                                                          level, 1, "", "", 0);
    if (watch.failed())
        return -1;
    return selection.empty() ? 0 : CountOf("select count(*) from (" + selection + ")");
}

int CountCheckPassedRpts(const std::string& formId, const std::string& period, const std::string& level) {
    const CMainReadWatch watch;
    const std::optional<std::string> selection = ExactLevelIndex(formId, period, level);
    if (!selection)
        return -1;
    const std::string finished =
        BuildCheckListQueryForForms(CheckQueryParameter(formId, "id", "check_flag = 3"));
    const std::string errors = BuildCheckErrorQueryForForms(CheckQueryParameter(formId, "vid", ""));
    if (watch.failed())
        return -1;
    if (selection->empty() || finished.empty() || errors.empty())
        return 0;
    return CountOf("select count(*) from (" + *selection + ") where vid in (" + finished +
                   ") and vid not in(" + errors + ")");
}

int CountErrType0Rpts(const std::string& formId, const std::string& period, const std::string& level) {
    const std::optional<std::string> condition = ErrTypeCondition(formId, period, level);
    std::string selection;
    if (!condition || !SelectVidsWithErrType0(*condition, selection))
        return -1;
    return CountDistinctVids(selection);
}

int CountErrType1Rpts(const std::string& formId, const std::string& period, const std::string& level) {
    const std::optional<std::string> condition = ErrTypeCondition(formId, period, level);
    std::string selection;
    if (!condition || !SelectVidsWithErrType1(*condition, selection))
        return -1;
    return CountDistinctVids(selection);
}

int64_t GetLastDataModifyTime(const std::string& formId, const std::string& period,
                              const std::string& level) {
    const CMainReadWatch watch;
    const std::optional<std::string> selection = ExactLevelIndex(formId, period, level);
    if (!selection || watch.failed())
        return -1;
    return selection->empty() ? 0 : MaxTimeOf("select max(last_modify) from (" + *selection + ")");
}

int64_t GetLastCheckModifyTime(const std::string& formId) {
    const CMainReadWatch watch;
    const std::string list = BuildCheckListQueryForForms(CheckQueryParameter(formId, "chk_finish_time", ""));
    if (watch.failed())
        return -1;
    return list.empty() ? 0 : MaxTimeOf("select max(chk_finish_time) from (" + list + ")");
}

std::string CalcFormStatistics(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::optional<StringList> levels = ListStatLevels();
    if (!levels)
        return kLevelRefusal;
    if (formId.empty() || period.empty() || !IsPlainSqlCode(period))
        return kStateBadParameter;
    const std::optional<std::string> fields = ReadStatFields(parameter);
    if (!fields || !IsIdText(formId))
        return kFinalFailure;
    // All levels or none: a failure keeps the old rows.
    CSavepoint savepoint(GetSysEnv(), "report_statistics");
    if (!savepoint.IsOpen())
        return kLevelRefusal;
    for (const std::string& level : *levels)
        if (!WriteLevelRow(formId, period, level))
            return kLevelRefusal;
    if (!savepoint.Release())
        return kLevelRefusal;
    return AnswerStatRows(*fields, *levels, formId, period);
}

std::string ReportStatFindStatInfo(const std::string& parameter) {
    return CalcFormStatistics(parameter);
}

std::string ReportStatFindLastResult(const std::string& parameter) {
    const std::optional<StringList> levels = ListStatLevels();
    if (!levels)
        return kLevelRefusal;
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::optional<std::string> fields = ReadStatFields(parameter);
    if (!fields || !IsIdText(formId))
        return kFinalFailure;
    return AnswerStatRows(*fields, period.empty() ? StringList() : *levels, formId, period);
}

std::string ReportStatFindWatchIndicator(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    if (!IsIdText(formId))
        return kStateBadParameter;
    std::string setting;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select STRU_DESC from RE_STATISTIC_INSPECT where USR_ID = " +
                                         QuoteSqlText(GetSysEnv().GetCurrentUserID()) +
                                         " and FORM_ID = " + QuoteSqlText(formId),
                                     setting, found))
        return kFinalFailure;
    if (!found)
        return "{\"state\":\"1\",\"value\":{\"field\":[\"col_code\",\"col_name\",\"col_fun\",\"col_sid\","
               "\"col_xid\",\"col_yid\",\"col_logic\"],\"value\":[]}}";
    return "{\"state\":\"1\",\"value\":" + EmbedJsonText(setting) + "}";
}

std::string ReportStatSaveWatchIndicator(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string setting = ReadJsonPathText(parameter, "stru#");
    // The setting is kept under the form's id: a whole number, or no setting is kept.
    if (!IsIdText(formId) || setting.empty())
        return kStateBadParameter;
    CGSysEnv& env = GetSysEnv();
    const std::string user = env.GetCurrentUserID();
    const std::string now = std::to_string(GetCurrentTimeMs());
    const std::string failed = BuildStateReply("0", "保存监控指标设置失败");
    bool stored = false;
    if (!env.tryHasRow("select 1 from RE_STATISTIC_INSPECT where USR_ID = " + QuoteSqlText(user) +
                           " and FORM_ID = " + QuoteSqlText(formId),
                       stored))
        return failed;
    const int rc = !stored ? env.compileDB(
                                 "insert into RE_STATISTIC_INSPECT(USR_ID,FORM_ID,STRU_DESC,MODIFY_TIME) "
                                 "values(?,?,?,?)",
                                 {user, formId, setting, now})
                           : env.compileDB(
                                 "update RE_STATISTIC_INSPECT set STRU_DESC = ?,MODIFY_TIME = ? where "
                                 "USR_ID = ? and FORM_ID = ?",
                                 {setting, now, user, formId});
    return rc == 0 ? kStateSucceeded : failed;
}

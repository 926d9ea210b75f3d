#include "reportstate/ReportStatistics.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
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

namespace {

const std::string kLevelRefusal = "{\"state\":\"0\",\"value\":\"得到统计报表状态失败\"}";
const std::string kFinalFailure = "{\"state\":\"0\"}";

// The listed levels in tree order; nullopt when the user's level is not in the tree.
std::optional<StringList> ListStatLevels() {
    const std::string code = GetSysEnv().GetManagementLevelCode();
    std::string statement = "select MGT_LEVEL_CODE from US_MGT_LEVEL where LAYER in (1,2) order by ORDER_NUM";
    if (code != " ") {
        const std::optional<std::string> order =
            QueryFirstCell("select ORDER_NUM from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(code));
        int layer = 0;
        int end = 0;
        if (!order || !IsIntegerText(*order) ||
            !TreeSubtreeEnd(std::atoi(order->c_str()), layer, end, "US_MGT_LEVEL", "ORDER_NUM", "LAYER"))
            return std::nullopt;
        statement = "select MGT_LEVEL_CODE from US_MGT_LEVEL where ORDER_NUM >= " + *order +
                    " and ORDER_NUM <= " + std::to_string(end) + " and LAYER in (" + std::to_string(layer) +
                    "," + std::to_string(layer + 1) + ") order by ORDER_NUM";
    }
    StringList levels;
    for (const StringList& row : CDatabaseHolder::getTableRows(statement))
        levels.push_back(row[0]);
    return levels;
}

// The select list of "field": only a.<column> of RE_FORM_STATISTIC and b.<column> of US_MGT_LEVEL.
std::optional<std::string> ReadStatFields(const std::string& parameter) {
    // Brackets and double quotes go, so an array and a comma text give the same list.
    std::string cleaned;
    for (char ch : ReadJsonPathText(parameter, "field#"))
        if (ch != '[' && ch != ']' && ch != '"' && ch != '\n' && ch != '\r')
            cleaned += ch;
    const StringList statColumns = ReadListColumns("RE_FORM_STATISTIC");
    const StringList levelColumns = ReadListColumns("US_MGT_LEVEL");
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

std::string FormCode(const std::string& formId) {
    return QueryFirstCell("select form_code from re_form where form_id = " + formId).value_or("");
}

// The form's table type ids as a comma list.
std::string FormTabTypeIds(const std::string& formId) {
    std::string ids;
    for (const StringList& row :
         CDatabaseHolder::getTableRows("select distinct tab_type_id from RE_TAB_TYPE where tab_type_code in "
                                       "(select distinct tab_type_code "
                                       "from re_form where form_id in (" +
                                       formId + "))"))
        if (IsIntegerText(row[0]))
            ids += (ids.empty() ? "" : ",") + row[0];
    return ids;
}

// The index rows of the form's table types and period at exactly this level.
std::string ExactLevelIndex(const std::string& formId, const std::string& period, const std::string& level) {
    const std::string types = FormTabTypeIds(formId);
    return types.empty()
               ? std::string()
               : BuildReportIndexQuery(types, QuoteSqlText(period), "", QuoteSqlText(level), 0, "", "", 0);
}

int CountOf(const std::string& sql) {
    const std::optional<std::string> cell = QueryFirstCell(sql);
    return cell ? std::atoi(cell->c_str()) : 0;
}

int64_t MaxTimeOf(const std::string& sql) {
    const std::optional<std::string> cell = QueryFirstCell(sql);
    return cell && !cell->empty() ? static_cast<int64_t>(std::strtod(cell->c_str(), nullptr)) : 0;
}

std::string CheckQueryParameter(const std::string& formId, const std::string& field,
                                const std::string& condition) {
    return "{\"form_id\":[" + formId + "],\"fields\":[" + QuoteJsonText(field) +
           "],\"conditions\":" + QuoteJsonText(condition) + "}";
}

std::string ErrTypeCondition(const std::string& formId, const std::string& period, const std::string& level) {
    Json::Value condition(Json::objectValue);
    condition["Form_code"] = FormCode(formId);
    condition["MgtLev"] = level;
    condition["Period"] = period;
    condition["RptCode"] = "";
    return WriteJsonCompact(condition);
}

int CountDistinctVids(const std::string& selection) {
    return selection.empty() ? 0
                             : CountOf("select count(*) from (select distinct * from (" + selection + "))");
}

// One watched value; "0" for an item the computation cannot use.
std::string WatchedValue(const StringList& item, const std::string& formId, const std::string& period,
                         const std::string& level, const StringList& dataTypes,
                         const std::string& tabTypeIds) {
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
    const std::string selection =
        BuildReportDataQuery(tabTypeIds, QuoteSqlText(period), "", level, logic, 1, "", "", "", "");
    if (selection.empty())
        return "0";
    const std::string where =
        " where sid = " + sid + (xid == "-1" ? std::string() : " and xid = " + xid) + " and yid = " + yid;
    if (fun == "avg") {
        const int reports = CountOf("select count(distinct vid) from (" + selection + ")" + where);
        if (reports == 0)
            return "0";
        const std::optional<std::string> sum =
            QueryFirstCell("select ifnull(sum(val),0) from (" + selection + ")" + where);
        char text[64];
        std::snprintf(text, sizeof text, "%f", (sum ? std::strtod(sum->c_str(), nullptr) : 0.0) / reports);
        return text;
    }
    const std::string value =
        QueryFirstCell("select ifnull(" + fun + "(val),0) from (" + selection + ")" + where).value_or("0");
    // A text result goes in as a JSON string, so that the joined values stay a list of JSON values.
    const bool number =
        IsJsonValueText(value) && !value.empty() && (value[0] == '-' || (value[0] >= '0' && value[0] <= '9'));
    return number ? value : QuoteJsonText(value);
}

std::string OtherValue(const std::string& formId, const std::string& period, const std::string& level) {
    const std::optional<std::string> setting =
        QueryFirstCell("select STRU_DESC from RE_STATISTIC_INSPECT where USR_ID = " +
                       QuoteSqlText(GetSysEnv().GetCurrentUserID()) + " and FORM_ID = " + formId);
    RowList items;
    if (!setting || !ParseJsonRows(items, ReadJsonPathText(*setting, "value#")))
        return std::string();
    const std::string tabTypeIds = FormTabTypeIds(formId);
    StringList dataTypes;
    for (const std::string& id : SplitDelimitedLine(tabTypeIds, ","))
        GetTabTypeFieldTypes(id, dataTypes);
    std::string values;
    for (size_t i = 0; i < items.size(); ++i)
        values += (i ? "," : "") + WatchedValue(items[i], formId, period, level, dataTypes, tabTypeIds);
    return values;
}

bool WriteLevelRow(const std::string& formId, const std::string& period, const std::string& level) {
    const std::string lastData = std::to_string(GetLastDataModifyTime(formId, period, level));
    const std::string lastCheck = std::to_string(GetLastCheckModifyTime(formId));
    const std::string total = std::to_string(CountLevelRpts(formId, period, level));
    const std::string errType1 = std::to_string(CountErrType1Rpts(formId, period, level));
    const std::string errType0 = std::to_string(CountErrType0Rpts(formId, period, level));
    const std::string passed = std::to_string(CountCheckPassedRpts(formId, period, level));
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
                lastData, lastCheck, OtherValue(formId, period, level)}) == 0;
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
    const std::string formCode = FormCode(formId);
    const std::string selection =
        formCode.empty() ? std::string()
                         : BuildReportIndexQueryForForms(QuoteSqlText(formCode), QuoteSqlText(period), "",
                                                         level, 1, "", "", 0);
    return selection.empty() ? 0 : CountOf("select count(*) from (" + selection + ")");
}

int CountCheckPassedRpts(const std::string& formId, const std::string& period, const std::string& level) {
    const std::string selection = ExactLevelIndex(formId, period, level);
    const std::string finished =
        BuildCheckListQueryForForms(CheckQueryParameter(formId, "id", "check_flag = 3"));
    const std::string errors = BuildCheckErrorQueryForForms(CheckQueryParameter(formId, "vid", ""));
    if (selection.empty() || finished.empty() || errors.empty())
        return 0;
    return CountOf("select count(*) from (" + selection + ") where vid in (" + finished +
                   ") and vid not in(" + errors + ")");
}

int CountErrType0Rpts(const std::string& formId, const std::string& period, const std::string& level) {
    return CountDistinctVids(SelectVidsWithErrType0(ErrTypeCondition(formId, period, level)));
}

int CountErrType1Rpts(const std::string& formId, const std::string& period, const std::string& level) {
    return CountDistinctVids(SelectVidsWithErrType1(ErrTypeCondition(formId, period, level)));
}

int64_t GetLastDataModifyTime(const std::string& formId, const std::string& period,
                              const std::string& level) {
    const std::string selection = ExactLevelIndex(formId, period, level);
    return selection.empty() ? 0 : MaxTimeOf("select max(last_modify) from (" + selection + ")");
}

int64_t GetLastCheckModifyTime(const std::string& formId) {
    const std::string list = BuildCheckListQueryForForms(CheckQueryParameter(formId, "chk_finish_time", ""));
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
    const std::optional<std::string> setting = QueryFirstCell(
        "select STRU_DESC from RE_STATISTIC_INSPECT where USR_ID = " +
        QuoteSqlText(GetSysEnv().GetCurrentUserID()) + " and FORM_ID = " + QuoteSqlText(formId));
    if (!setting)
        return "{\"state\":\"1\",\"value\":{\"field\":[\"col_code\",\"col_name\",\"col_fun\",\"col_sid\","
               "\"col_xid\",\"col_yid\",\"col_logic\"],\"value\":[]}}";
    return "{\"state\":\"1\",\"value\":" + EmbedJsonText(*setting) + "}";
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
    const std::optional<std::string> count =
        QueryFirstCell("select count(*) from RE_STATISTIC_INSPECT where USR_ID = " + QuoteSqlText(user) +
                       " and FORM_ID = " + QuoteSqlText(formId));
    const int rc = !count || *count == "0"
                       ? env.compileDB(
                             "insert into RE_STATISTIC_INSPECT(USR_ID,FORM_ID,STRU_DESC,MODIFY_TIME) "
                             "values(?,?,?,?)",
                             {user, formId, setting, now})
                       : env.compileDB(
                             "update RE_STATISTIC_INSPECT set STRU_DESC = ?,MODIFY_TIME = ? where "
                             "USR_ID = ? and FORM_ID = ?",
                             {setting, now, user, formId});
    return rc == 0 ? kStateSucceeded : BuildStateReply("0", "保存监控指标设置失败");
}

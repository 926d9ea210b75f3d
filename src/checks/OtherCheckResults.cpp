/*
 * Reports on finished checks and takes reports out of their results, answering with a JSON reply
 * each time. State and number come from re_checks_statistic, looked up by form, current period and
 * the exact management level. A result list is shown through Tmp_OtherCheckDetail: clear it, copy
 * the rows of one form and check type from the user's detail table, then query it page by page.
 * The two delete calls keep the temporary table and the detail table in step; one also lowers the
 * stored count, the other also deletes the reports themselves.
 */
#include <optional>

#include "checks/CheckPaging.h"
#include "checks/OtherChecks.h"
#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "reportdata/ReportDeletion.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kStateFailed = "获取审核状态失败";
// Shared by the calls below: one empties it, one fills it and one pages through it. Each check run
// drops and rebuilds it, so rows copied earlier do not outlive a new run.
constexpr const char* kPagingTable = "Tmp_OtherCheckDetail";

// The first items of the rows of a member, each a whole number written in decimal. False when the
// member is missing, no JSON, or an item is no whole number.
bool ReadNumberRows(const std::string& parameter, const char* path, StringList& numbers) {
    // Numbers are appended as they are read, so after a false the list may be partly filled and
    // must not be used.
    std::string text;
    RowList rows;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(text, path, parameter, 1) ||
        !ParseJsonRows(rows, text))
        return false;
    for (const StringList& row : rows) {
        long long number = 0;
        if (row.empty() || !ReadIdText(row[0], number))
            return false;
        // The parsed number is written back instead of the caller's text, because the callers join
        // these values unquoted into SQL.
        numbers.push_back(std::to_string(number));
    }
    return true;
}

// One id of the parameter as a whole number.
bool ReadNumber(const std::string& parameter, const char* path, std::string& number) {
    return ReadJsonId(parameter, path, number);
}

// The name depends on the speciality and the current user, so it is built at each call. It comes
// back quoted and can be joined directly into a statement.
std::string DetailTable() {
    return QuoteSqlName(GetOtherCheckDetailTable());
}

// Used in equality tests, so it must be the same untrimmed text that the check run stores as
// mgt_level; a trimmed code could miss the stored rows.
std::string LevelText() {
    return QuoteSqlText(GetSysEnv().GetManagementLevelCode());
}

std::string ItemsReply(const Json::Value& items) {
    return BuildSuccessReplyJson(WriteJsonCompact(items));
}

// The report codes of rpt_code#: a JSON array (of codes, or of rows whose first item is one), or one
// code. Each as a quoted literal.
bool ReadCodeList(const std::string& parameter, StringList& codes) {
    std::string text;
    if (!GetJsonPathValue(text, "rpt_code#", parameter, 1))
        return false;
    RowList rows;
    // The first non-blank character decides the form: ["A1","B2"] gives the literals 'A1' and
    // 'B2', while plain A1 becomes a single row. An empty array is accepted and gives no codes.
    if (TrimAsciiSpace(text).starts_with("[")) {
        if (!ParseJsonRows(rows, text))
            return false;
    } else {
        rows.push_back({text});
    }
    for (const StringList& row : rows)
        if (!row.empty())
            codes.push_back(QuoteSqlText(row[0]));
    return true;
}

}  // namespace

std::string OtherCheckFindCheckState(const std::string& parameter) {
    StringList forms, types;
    if (!ReadNumberRows(parameter, "form_id#", forms) || !ReadNumberRows(parameter, "check_type#", types))
        return BuildFailureReply(kStateFailed);
    StringList pieces;
    for (const std::string& type : types)
        pieces.push_back(" check_type=" + type);
    // The brackets are needed because "or" binds more weakly than "and": without them, types 1 and
    // 3 would also match check_type=3 of every other form. An empty type list leaves the filter
    // out.
    const std::string filter = pieces.empty() ? "" : " and (" + JoinTexts(pieces, " or ") + ")";
    Json::Value items(Json::arrayValue);
    CGSysEnv& env = GetSysEnv();
    for (const std::string& form : forms) {
        std::string period;
        if (!TryGetCurPeriodOfFormId(form, period))
            return BuildFailureReply(kStateFailed);
        // The check run replaces the row of a form, level, period and type instead of adding one,
        // so each finished type contributes one row here. The comparison with the number of types
        // below depends on that.
        const std::string statistics = "select exec_time from re_checks_statistic where form_id=" + form +
                                       " and mgt_level=" + LevelText() +
                                       " and period=" + QuoteSqlText(period) + " and EXEC_STATE=3 " + filter +
                                       " ";
        RowList rows;
        std::string time;
        bool found = false;
        if (!QueryRows(statistics, rows) ||
            !env.tryGetFirstCell("select max(exec_time) from (" + statistics + ")", time, found))
            return BuildFailureReply(kStateFailed);
        if (!found)
            time = "0";
        Json::Value item(Json::arrayValue);
        item.append(form);
        // A form is done ("3") only when every asked type has a finished row: three types asked
        // and two rows found gives "1".
        item.append(rows.size() == types.size() ? "3" : "1");
        item.append(time);
        items.append(item);
    }
    return ItemsReply(items);
}

std::string OtherCheckFindCheckNum(const std::string& parameter) {
    StringList forms, types;
    if (!ReadNumberRows(parameter, "form_id#", forms) || !ReadNumberRows(parameter, "check_type#", types))
        return BuildFailureReply(kStateFailed);
    Json::Value items(Json::arrayValue);
    CGSysEnv& env = GetSysEnv();
    for (const std::string& form : forms) {
        std::string current;
        if (!TryGetCurPeriodOfFormId(form, current))
            return BuildFailureReply(kStateFailed);
        const std::string period = QuoteSqlText(current);
        // One item per pair, with the types running fastest: two forms and three types give six
        // items, the first three for the first form.
        for (const std::string& type : types) {
            Json::Value item(Json::arrayValue);
            item.append(form);
            item.append(type);
            std::string number;
            bool found = false;
            if (!env.tryGetFirstCell("select RPT_NUM from re_checks_statistic where form_id=" + form +
                                         " and mgt_level=" + LevelText() + " and period=" + period +
                                         " and check_type=" + type,
                                     number, found))
                return BuildFailureReply(kStateFailed);
            // A check without a statistic row shows "0", just like one that ran and found nothing;
            // only the state call tells the two apart.
            item.append(found ? number : "0");
            items.append(item);
        }
    }
    return ItemsReply(items);
}

std::string OtherCheckClearTempTable(const std::string&) {
    // Deletes every row, whatever its form or check type; the parameter is ignored.
    if (GetSysEnv().deleteDB("delete from Tmp_OtherCheckDetail") != 0)
        return BuildFailureReply("清除临时表失败");
    return BuildSuccessReply("清除临时表成功");
}

std::string OtherCheckInsertToTempTable(const std::string& parameter) {
    std::string form, type;
    // The insert stands last in the condition, so it runs only once both ids have been read. It
    // adds to the rows already there, so the table is cleared first to show one check alone;
    // copying the same pair twice runs into the primary key.
    if (!ReadNumber(parameter, "form_id#", form) || !ReadNumber(parameter, "check_type#", type) ||
        GetSysEnv().insertDB(
            "insert into Tmp_OtherCheckDetail (CHECK_TYPE,FORM_ID,PERIOD,MGT_LEVEL,RPT_CODE,VID) "
            "select CHECK_TYPE,FORM_ID,PERIOD,MGT_LEVEL,RPT_CODE,VID from " +
            DetailTable() + " where check_type=" + type + " and form_id=" + form + " ") != 0)
        return BuildFailureReply("插入临时表失败");
    return BuildSuccessReply("插入临时表成功");
}

std::string OtherCheckFindCheckResult(const std::string& parameter) {
    constexpr const char* kQueryFailed = "数据查询失败";
    if (!IsJsonObjectText(parameter))
        return BuildFailureReply(kQueryFailed);
    const std::string isper = ReadJsonPathText(parameter, "isper#");
    std::string count = ReadJsonPathText(parameter, "count#");
    std::string topRow = ReadJsonPathText(parameter, "topRow#");
    // The subselect offers only these four columns. Form and check type are not among them, so
    // what the list covers is decided by the rows copied in beforehand.
    const std::string table = std::string("(select vid,rpt_code,mgt_level,period from ") + kPagingTable + ")";
    const StringList quoted = {"rpt_code"};
    // An empty isper or "2" means a plain select: nothing is counted, and the count and topRow
    // sent by the caller go back unchanged.
    const bool tail = TrimAsciiSpace(isper).empty() || isper == "2";
    StringList columns;
    if (!ReadListColumns(table, columns))
        return BuildFailureReply(kQueryFailed);
    std::optional<std::string> sql = tail ? BuildSelectSql(parameter, table, quoted, columns)
                                          : BuildPagedSelectSql(parameter, table, quoted, "", columns);
    if (!sql)
        return BuildBadParameterReply();
    // The other modes count afresh with the same table and columns, replacing the caller's count.
    // Mode "1" then derives topRow from that new count, so the count has to come first.
    if (!tail) {
        std::optional<std::string> countSql = BuildCountSql(parameter, table, quoted, columns);
        bool found = false;
        if (!countSql || !GetSysEnv().tryGetFirstCell(*countSql, count, found) || !found)
            return BuildFailureReply(kQueryFailed);
        if (isper == "1") {
            bool refused = false;
            std::optional<std::string> first = FindPercentTopRow(parameter, count, refused);
            if (refused)
                return BuildBadParameterReply();
            if (!first)
                return BuildFailureReply(kQueryFailed);
            topRow = *first;
        }
    }
    const std::string rows = GetSysEnv().queryToJson(*sql, 8, 0);
    if (rows.empty())
        return BuildFailureReply(kQueryFailed);
    return BuildPagedReply(rows, count, topRow);
}

std::string OtherCheckDeleteOneReport(const std::string& parameter) {
    constexpr const char* kDeleteFailed = "删除临时表失败";
    std::string form, type;
    StringList codes;
    if (!ReadNumber(parameter, "form_id#", form) || !ReadNumber(parameter, "check_type#", type) ||
        !ReadCodeList(parameter, codes))
        return BuildFailureReply(kDeleteFailed);
    const std::string list = JoinTexts(codes, ",");
    CGSysEnv& env = GetSysEnv();
    // Shared by the count and the delete, so the number subtracted is that of the rows removed. A
    // code given twice counts once, and a code held by two reports counts as two.
    const std::string ofCheck = " where RPT_CODE in (" + list + ") and form_id=" + form + " and check_type=" + type;
    // The check's count of reports loses those taken out, so that it agrees with its list.
    std::string removed, current;
    bool found = false;
    // Counted before the deletes, since afterwards no matching rows would be left to count.
    if (!env.tryGetFirstCell("select count(*) from " + DetailTable() + ofCheck, removed, found) || !found ||
        !TryGetCurPeriodOfFormId(form, current))
        return BuildFailureReply(kDeleteFailed);
    // The temporary table is cut by report code alone, while the detail table is also limited to
    // the form and check type.
    if (env.deleteDB("delete from Tmp_OtherCheckDetail where RPT_CODE in (" + list + ")") != 0 ||
        env.deleteDB("delete from " + DetailTable() + ofCheck + " ") != 0 ||
        env.updateDB("update re_checks_statistic set RPT_NUM=max(RPT_NUM-" + removed + ",0) where form_id=" + form +
                     " and mgt_level=" + LevelText() + " and period=" + QuoteSqlText(current) +
                     " and check_type=" + type) != 0)
        return BuildFailureReply(kDeleteFailed);
    return BuildSuccessReply("删除临时表成功");
}

std::string OtherCheckDeleteNoHostRpt(const std::string& parameter) {
    constexpr const char* kDeleteFailed = "删除无主表报表失败";
    std::string form;
    if (!ReadNumber(parameter, "form_id#", form))
        return BuildFailureReply(kDeleteFailed);
    std::string tabTypeId, period;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select tab_type_id from RE_TAB_TYPE tt,RE_FORM tf where "
                                     "tf.tab_type_code=tt.tab_type_code and tf.form_id=" +
                                         form,
                                     tabTypeId, found) ||
        !found || !TryGetCurPeriodOfFormId(form, period))
        return BuildFailureReply(kDeleteFailed);
    // Trimmed because it becomes a prefix: a trailing blank would stop the pattern from matching
    // the levels below it.
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    // This is a query text, not a list of codes: each statement that contains it reads the detail
    // table again. With level 01 it takes in 01 and also 0102.
    const std::string codes = "select RPT_CODE from " + DetailTable() + " where form_id=" + form +
                              " and check_type=3 and period=" + QuoteSqlText(period) +
                              " and mgt_level like " + QuoteSqlPattern(level + "%");
    std::string message;
    CGSysEnv& env = GetSysEnv();
    // The order matters: the reports go first, then the temporary rows, and the detail rows last,
    // because the code query reads those. Deleting them earlier would leave the other steps with
    // nothing to select.
    if (!DelRptsByRptCode(tabTypeId, period, codes, message, level, 0) ||
        env.deleteDB("delete from Tmp_OtherCheckDetail where RPT_CODE in (" + codes + ")") != 0 ||
        env.deleteDB("delete from " + DetailTable() + " where RPT_CODE in (" + codes +
                     ") and form_id=" + form + " and check_type=3 ") != 0)
        return BuildFailureReply(kDeleteFailed);
    return BuildSuccessReply("删除临时表成功");
}

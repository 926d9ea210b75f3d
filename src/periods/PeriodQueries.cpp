/*
 * Answers questions about the report periods of table types and forms, reading RE_PERIODS_STATE
 * for the periods with their states and RE_TAB_TYPE for each type's current period. The reply
 * functions take a JSON parameter, check or quote what goes into the SQL and return a JSON reply.
 * The last three functions serve C++ callers instead: their return value says whether the read
 * worked, and the answer comes back through a reference. State 3 marks a closed period throughout.
 */
#include "periods/PeriodQueries.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// Ids of a list as an SQL list; false when any is no whole number.
bool JoinIntegerIds(const StringList& ids, std::string& joined) {
    // An empty list passes and gives an empty text, so a caller that puts the result inside "in
    // (...)" has to deal with that case itself. On false, joined is not set.
    for (const std::string& id : ids)
        if (!IsIdText(id))
            return false;
    joined = JoinTexts(ids, ",");
    return true;
}

}  // namespace

std::string ReportPeriodFind(const std::string& parameter) {
    std::string tabTypeId, includeClosed;
    if (!ReadKey(parameter, "TAB_TYPE_ID#", tabTypeId) ||
        !ReadKey(parameter, "includeClosed#", includeClosed) || !IsIdText(tabTypeId))
        return BuildFailureReply();
    // Only the exact text "1" includes closed periods; other values add the state<>3 condition.
    // The id can stand unquoted because IsIdText has accepted it.
    std::string sql =
        includeClosed == "1"
            ? "select TAB_TYPE_CODE,tab_type_name,rpt_period,period,state,start_time,end_time from RE_TAB_TYPE,"
              "RE_PERIODS_STATE where RE_PERIODS_STATE.tab_type_id=RE_TAB_TYPE.tab_type_id And  "
              "RE_PERIODS_STATE.tab_type_id=" +
                  tabTypeId
            : "select TAB_TYPE_CODE,tab_type_name,rpt_period,period,state,start_time,end_time from RE_TAB_TYPE,"
              "RE_PERIODS_STATE where RE_PERIODS_STATE.tab_type_id=RE_TAB_TYPE.tab_type_id And "
              "RE_PERIODS_STATE.state<>3 and  RE_PERIODS_STATE.tab_type_id=" +
                  tabTypeId;
    std::string table = GetSysEnv().queryToJson(sql, 3, 0);
    if (table.empty())
        return BuildFailureReply();
    return JoinStateOne(table);
}

std::string ReportPeriodFindAllPeriod(const std::string& parameter) {
    std::string idsText, year;
    ReadKey(parameter, "tab_type_id#", idsText);
    ReadKey(parameter, "year#", year);
    StringList ids = ReadJsonList(idsText);
    std::string joined;
    if (!JoinIntegerIds(ids, joined))
        return BuildFailureReply();
    std::string members;
    StringList seen;
    for (const std::string& id : ids) {
        // The id becomes a member name of the reply object, so a repeated id would produce the
        // same member twice.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        // The year is matched as a prefix: 2023 finds each period whose text starts with 2023.
        std::string row = getTableToJson(
            "select PERIOD,START_TIME,END_TIME,STATE from RE_PERIODS_STATE where "
            "TAB_TYPE_ID = " +
                id + " and PERIOD like " + QuoteSqlPattern(year + "%"),
            2, 1);
        // Periods that cannot be read are no type without periods.
        if (ReadJsonPathText(row, "state#") != "1")
            return BuildFailureReply();
        // The row object as the reply writer wrote it, its members in column order.
        std::string object = "{}";
        // The offset 8 is the length of "value": with its quotes and colon, so the cut starts at
        // the inner brace, and the last character dropped is the outer one. From
        // {"state":"1","value":{"a":1}} it takes 7 characters from position 21, {"a":1}. This
        // needs value to be the last member; without an object there, {} stays.
        size_t value = row.find("\"value\":{");
        if (value != std::string::npos && row.size() >= 2 && row.back() == '}')
            object = row.substr(value + 8, row.size() - 1 - (value + 8));
        members += (members.empty() ? "" : ",") + QuoteJsonText(id) + ":" + object;
    }
    return BuildSuccessReplyJson("{" + members + "}");
}

std::string ReportPeriodFindCurPeriod(const std::string& parameter) {
    std::string codesText;
    ReadKey(parameter, "tab_type_code#", codesText);
    StringList quoted;
    // The codes are text rather than ids, so each is quoted instead of checked. With no codes the
    // condition becomes "in ()", which SQLite accepts and which matches nothing.
    for (const std::string& code : ReadJsonList(codesText))
        quoted.push_back(QuoteSqlText(code));
    std::string reply = GetSysEnv().queryToJson(
        "select  tab_type_code,rpt_period,cur_period  from RE_TAB_TYPE where "
        "TAB_TYPE_CODE in (" +
            JoinTexts(quoted, ",") + ")",
        2, 0);
    return reply.empty() ? BuildFailureReply() : reply;
}

std::string ReportPeriodFindCurPeriodByFormCode(const std::string& parameter) {
    std::string formCode;
    if (!ReadKey(parameter, "form_code#", formCode))
        return BuildBadParameterReply();
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select RPT_PERIOD, CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE in (select "
            "TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                QuoteSqlText(formCode) + ")",
            rows))
        return BuildFailureReply("获取当前报告期失败");
    // A missing row and a blank current period are treated alike, and both get a message naming
    // the form, unlike the failed read above.
    std::string current = rows.empty() ? std::string() : TrimAsciiSpace(rows[0][1]);
    if (current.empty())
        return BuildFailureReply("表式" + formCode + "未设置当前报告期");
    return BuildSuccessReplyJson("{\"rpt_period\":" + QuoteJsonText(rows[0][0]) +
                                 ",\"period\":" + QuoteJsonText(current) + "}");
}

std::string ReportPeriodFindCurPeriodByFormIds(const std::string& parameter) {
    const std::string refused = BuildFailureReply("获取当前报告期失败");
    std::string idsText, fieldText;
    if (!ReadKey(parameter, "form_id#", idsText) || !ReadKey(parameter, "field#", fieldText) ||
        idsText.empty())
        return refused;
    // The field list only has to parse and be non-empty; the entries below have a fixed layout of
    // form id, period and state.
    RowList fields, idRows;
    if (!ParseJsonRows(fields, fieldText) || fields.empty() || !ParseJsonRows(idRows, idsText))
        return refused;
    std::string entries;
    for (const std::string& formId : FirstTexts(idRows)) {
        // One bad id or failed read refuses the whole request, so a success reply has an entry for
        // each form asked for.
        if (!IsIdText(formId))
            return refused;
        RowList rows;
        if (!GetSysEnv().tryGetRows("select period,state from RE_PERIODS_STATE Tst,RE_FORM Tfm,re_tab_type "
                                    "Ttab where state<>3 and "
                                    "Tst.tab_type_id =Ttab.tab_type_id and "
                                    "Tfm.tab_type_code=Ttab.tab_type_code and Tfm.form_id = " +
                                        formId,
                                    rows))
            return refused;
        // A form without an open period still gets an entry: form 12 gives ["12","","0"].
        std::string period = rows.empty() ? "" : rows[0][0];
        std::string state = rows.empty() ? "0" : rows[0][1];
        entries += std::string(entries.empty() ? "" : ",") + "[" + QuoteJsonText(formId) + "," +
                   QuoteJsonText(period) + "," + QuoteJsonText(state) + "]";
    }
    return BuildSuccessReplyJson("[" + entries + "]");
}

std::string OneTabImportFindPeriods(const std::string& parameter) {
    std::string formId, fieldText;
    ReadKey(parameter, "form_id#", formId);
    ReadKey(parameter, "field#", fieldText);
    StringList columns = ReadJsonList(fieldText);
    // Column names come from the page: only columns of the indicator table.
    bool named = false;
    // The names are joined into the select as they are, so this check has to come first. The
    // call's result tells whether the check could be made, and named whether it passed.
    if (columns.empty() || !CheckTableColumns("IN_INDICATOR", columns, named) || !named)
        return BuildFailureReply();
    std::string form = QuoteSqlText(formId);
    // An indicator row is returned when its code is a period of the form's table type and its
    // iset_code is that type's RPT_PERIOD. The highest code comes first.
    std::string reply = GetSysEnv().queryToJson(
        "select " + JoinTexts(columns, ",") +
            " from IN_INDICATOR where code in (select distinct PERIOD from RE_PERIODS_STATE where "
            "TAB_TYPE_ID in "
            "(select distinct TAB_TYPE_ID from RE_TAB_TYPE where tab_type_code in (select distinct "
            "tab_type_code from "
            "re_form where form_id  = " +
            form +
            "))) and iset_code in (select RPT_PERIOD from RE_TAB_TYPE where "
            "tab_type_code in (select distinct tab_type_code from re_form where form_id  = " +
            form + ")) order by code desc",
        2, 0);
    return reply.empty() ? BuildFailureReply() : reply;
}

bool TryGetCurPeriodOfTabTypes(const std::string& idList, std::string& period) {
    period.clear();
    StringList ids;
    SplitByComma(idList, ids);
    for (std::string& id : ids)
        id = TrimAsciiSpace(id);
    std::string joined;
    // An empty or malformed list is no failure: the result is true with an empty period, so false
    // means only that the read failed. Trimming beforehand lets "3, 4" through as 3,4.
    if (ids.empty() || !JoinIntegerIds(ids, joined))
        return true;
    bool found = false;
    return GetSysEnv().tryGetFirstCell(
        "select CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID in (" + joined + ")", period, found);
}

// The answer is in closed, and the return value only says whether the query ran. A period without
// a state row for the form's type finds nothing, just as an open one does.
bool IsFormPeriodClosed(const std::string& formCode, const std::string& period, bool& closed) {
    return GetSysEnv().tryHasRow(
        "select period,state from RE_PERIODS_STATE Tst,RE_FORM Tfm,re_tab_type Ttab where state=3 and "
        "Tst.tab_type_id =Ttab.tab_type_id and Tfm.tab_type_code=Ttab.tab_type_code and Tfm.form_code = " +
            QuoteSqlText(formCode) + " and period=" + QuoteSqlText(period),
        closed);
}

// Periods are appended, so what the caller's list already holds stays. An id that is no whole
// number adds nothing and still returns true.
bool ListOpenPeriods(StringList& periods, const std::string& tabTypeId, bool includeClosed) {
    if (!IsIdText(tabTypeId))
        return true;
    RowList rows;
    if (!GetSysEnv().tryGetRows("select PERIOD from RE_PERIODS_STATE where TAB_TYPE_ID=" + tabTypeId +
                                    (includeClosed ? " " : " and STATE<>3"),
                                rows))
        return false;
    for (const StringList& row : rows)
        periods.push_back(row[0]);
    return true;
}

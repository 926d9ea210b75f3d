/*
 * Composes SQL that selects reports or cells across the tie between a sub form and its main form.
 * Two export entry points read an indicator, operator and value from JSON and share
 * BuildConditionCodes, which checks them against the main form and answers with a sub-select; for
 * a sub form it first stores the selection in a table. The import filter and the cell filter hand
 * back SQL text and create nothing. Many values enter the SQL unquoted, so the checks on codes,
 * operators and literals must run before the text is joined.
 */
#include "datapackage/ExportConditions.h"

#include <cctype>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"

namespace {

const char* const kMainFormUnread = "获取主表失败";

// Reads as sid 0, xid 0, yid 1 and a CCHAR value. Under this link a sub report is taken to carry
// the same report code as its main report, so the main selection can stand for the sub reports'
// codes.
const char* const kDefaultLink = "0,0,1,CCHAR";

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The operator is joined into the SQL as it stands, so it has to equal one of these tokens
// exactly; "like", or ">=" with a trailing blank, is refused.
bool IsComparison(const std::string& op) {
    for (const char* allowed : {"=", "<>", "<", "<=", ">", ">="})
        if (op == allowed)
            return true;
    return false;
}

// 'text' with every inner quote doubled: one literal, nothing after it.
bool IsOneQuotedLiteral(const std::string& value) {
    if (value.size() < 2 || value.front() != '\'' || value.back() != '\'')
        return false;
    // Between the outer quotes, a quote is accepted just as half of a pair. 'it''s' passes,
    // because indexes 3 and 4 pair up and the loop jumps over both. 'a'' fails: the quote at index
    // 2 could pair only with the closing one, which the size test rules out. Two bare quotes, the
    // empty literal, pass without entering the loop.
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] != '\'')
            continue;
        if (i + 2 >= value.size() || value[i + 1] != '\'')
            return false;
        ++i;
    }
    return true;
}

// The form's link cell, or the default link; false when it cannot be read.
bool ReadLinkOfForm(const std::string& formCode, std::string& link) {
    if (!TryGetRelationIndOfForm(formCode, link))
        return false;
    link = TrimAsciiSpace(link);
    if (link.empty())
        link = kDefaultLink;
    return true;
}

// The sub form's report codes whose main report is among mainCodes, in one partition, in `sql` (the
// empty text when there are none); false when a read fails.
bool BuildSubReportCodeSql(const std::string& subFormCode, const std::string& mgtLevel,
                           const std::string& riTable, const std::string& cellTable,
                           const std::string& mainCodes, std::string& sql) {
    // Cleared first, since the early returns with true rely on an empty text to mean that this
    // partition adds no reports.
    sql.clear();
    std::string link, mainCode, mainTabType, mainPeriod;
    if (!ReadLinkOfForm(subFormCode, link) || !TryGetMainFormCode(subFormCode, "", mainCode) ||
        !GetTabTypeIdOfForm(mainCode, mainTabType) || !TryGetCurPeriodOfTabTypes(mainTabType, mainPeriod))
        return false;
    if (mainPeriod.empty())
        return true;
    // mainCodes arrives as a select statement, not as a list of codes; it is handed on as the
    // restriction on the main reports.
    const std::string mainSelection = BuildReportIndexQuery(mainTabType, mainPeriod, mainCodes,
                                                            TrimAsciiSpace(mgtLevel), 1, "", " rpt_code ", 0);
    if (link.find(kDefaultLink) != std::string::npos) {
        sql = mainSelection;
        return true;
    }
    StringList parts;
    SplitByComma(link, parts);
    // A malformed link gives true with no SQL, so the partition is skipped;
    // BuildMainSubFormFilterSql refuses such a link with a message instead. The fourth part must
    // be present but is not read.
    if (parts.size() < 4 || !IsPlainCodeText(parts[0]) || !IsPlainCodeText(parts[1]) ||
        !IsPlainCodeText(parts[2]))
        return true;
    // Goes from cell to report: a link of 3,12,7,CCHAR looks for cells with sid=3, xid=12 and
    // yid=7 whose value is a selected main code, then maps their VIDs to report codes through
    // riTable.
    sql = "select rpt_code from " + riTable + " where vid IN (SELECT vid FROM (select vid from " + cellTable +
          " where  sid=" + parts[0] + " and xid=" + parts[1] + " and yid=" + parts[2] + " and val in (" +
          mainSelection + ")))";
    return true;
}

}  // namespace

bool IsPlainCodeText(const std::string& text) {
    if (text.empty())
        return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which bytes of
    // non-ASCII text can be in a plain char. Blanks, quotes and commas fail, so "2024-01" passes
    // and "1,2" does not.
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

bool FindConditionIndicator(const std::string& indGuid, const std::string& formId, StringList& found) {
    found.clear();
    long long id = 0;
    // Gives true with found empty, so a caller has to test found as well as the result.
    if (!ReadIdText(formId, id))
        return true;
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select sid,t.indicator_id,ii.logic_type from rl_form_indicator t join  in_indicator ii on  "
            "ii.iset_code = t.iset_code and ii.indicator_id =t.indicator_id where  t.xy_flag = 1 and "
            "ii.indicator_guid=" +
                QuoteSqlText(UpperAscii(indGuid)) + " and form_id=" + std::to_string(id),
            rows))
        return false;
    // The first row wins if the GUID matches several. Callers rely on the order: sid, indicator
    // id, logic type.
    if (!rows.empty() && rows[0].size() >= 3)
        found.assign(rows[0].begin(), rows[0].begin() + 3);
    return true;
}

namespace {

// The condition object's keys (steps shared by both exports); false with an empty message when one is
// missing, true with active false when the condition is switched off.
bool ReadConditionObject(const std::string& query, bool& active, std::string& guid, std::string& op,
                         std::string& value) {
    active = false;
    std::string include;
    if (query.empty() || !GetJsonPathValue(include, "is_include#", query, 1) || include.empty())
        return false;
    if (UpperAscii(include) != "1")
        return true;
    active = true;
    // Read after the switch, so an inactive condition may lack these keys. The non-empty test on
    // the value also lets BuildConditionCodes call front() and back() on it.
    return GetJsonPathValue(guid, "indGuid#", query, 1) && !guid.empty() &&
           GetJsonPathValue(op, "operType#", query, 1) && !op.empty() &&
           GetJsonPathValue(value, "operVal#", query, 1) && !value.empty();
}

// The report codes of the form (or of its main form, for a sub form) whose main report meets the
// comparison in the main table type's current period. A character value the single-table export gets
// without quotes is quoted here; the multi-table export asks the user for them.
bool BuildConditionCodes(const std::string& guid, const std::string& op, std::string value,
                         const std::string& formCode, const std::string& period, const std::string& mgtLevel,
                         const std::string& taskId, bool singleTable, std::string& condition,
                         std::string& message) {
    std::string mainCode;
    // A failed read is no "own main form": the condition would be read on the wrong form.
    if (!TryGetMainFormCode(formCode, "", mainCode)) {
        message = kMainFormUnread;
        return false;
    }
    // A form that has no main form, or is its own, is filtered on its own cells. For a sub form
    // the comparison runs on the main form and the result is carried over to the sub reports.
    const bool isOwnMain = mainCode.empty() || mainCode == formCode;
    if (mainCode.empty())
        mainCode = formCode;
    std::string mainTabType, mainPeriod, mainFormId;
    // The comparison uses the main form's current period, not the requested one, which serves
    // further down to find the sub form's partitions.
    if (!GetTabTypeIdOfForm(mainCode, mainTabType) || !TryGetCurPeriodOfTabTypes(mainTabType, mainPeriod) ||
        !GetFormIdOfFormCode(mainCode, mainFormId)) {
        message = kMainFormUnread;
        return false;
    }
    StringList indicator;
    if (!FindConditionIndicator(guid, mainFormId, indicator))
        return false;  // a failed read is no unknown indicator
    if (indicator.empty()) {
        message = "您输入的导出条件中的指标 " + guid +
                  (isOwnMain ? " 不正确，请重新输入!" : " 不在主表的指标当中，请重新输入!");
        return false;
    }
    const std::string& logicType = indicator[2];
    if (!IsComparison(op)) {
        message = "您输入的导出条件中的操作符 " + op + " 不正确，请重新输入!";
        return false;
    }
    if (logicType == "NINT" || logicType == "NFLOAT") {
        if (!IsDigitText(value.c_str()) && !IsDecimalText(value.c_str())) {
            message = "您输入的导出条件中的指标 " + guid + " 是数值型与操作符不匹配，请重新输入!";
            return false;
        }
    } else if (logicType == "CCHAR") {
        // For the single-table export, north becomes 'north'. A value with a quote at just one end
        // fails this test and goes on to the literal check, which refuses it.
        if (singleTable && value.front() != '\'' && value.back() != '\'')
            value = QuoteSqlText(value);
        else if (!IsOneQuotedLiteral(value)) {
            message = "您输入导出条件缺少半角的单引号!";
            return false;
        } else if (singleTable && (op == ">" || op == "<")) {
            message = "您输入的导出条件中的指标 " + guid + " 是字符型与操作符不匹配，请重新输入!";
            return false;
        }
    } else if (!IsDigitText(value.c_str()) && !IsDecimalText(value.c_str()) && !IsOneQuotedLiteral(value)) {
        // Other types are compared as stored; the value is still one literal, never SQL text.
        return false;
    }
    // The logic type becomes part of a table name and the two ids stand unquoted in the where
    // clause, so these stored values must be plain codes too.
    if (!IsPlainCodeText(logicType) || !IsPlainCodeText(indicator[0]) || !IsPlainCodeText(indicator[1]))
        return false;
    StringList mainCodes;
    // Without a current period or its partitions no main report meets the comparison: the condition
    // then selects no report, where none at all would export every one.
    if (!IsPlainCodeText(mainPeriod) || !GetStoreCodes(mainTabType, QuoteSqlText(mainPeriod), mainCodes)) {
        condition = "select null where 0";
        return true;
    }
    std::string codes;
    // With partitions A and B, type NINT, sid 2, yid 7 and ">= 100", this joins ri_A to da_A_NINT
    // and ri_B to da_B_NINT and links both selects by union. There is no test on xid, so one
    // matching cell in the column is enough to select a report.
    for (const std::string& c : mainCodes)
        codes += (codes.empty() ? "" : " union ") + std::string("select rpt_code from  ri_") + c +
                 " ri  join da_" + c + "_" + logicType +
                 "  da on ri.vid=da.vid where  da.sid=" + indicator[0] + " and da.yid=" + indicator[1] +
                 " and da.val " + op + " " + value;
    if (isOwnMain) {
        condition = codes;
        return true;
    }
    StringList subCodes;
    std::string tabTypeId;
    if (!IsPlainCodeText(period) || !IsPlainCodeText(mgtLevel) || !GetTabTypeIdOfForm(formCode, tabTypeId) ||
        !GetStoreCodes(tabTypeId, QuoteSqlText(period), subCodes))
        return false;
    std::string joined;
    for (const std::string& c : subCodes) {
        std::string piece;
        if (!BuildSubReportCodeSql(formCode, mgtLevel, "ri_" + c, "da_" + c + "_CCHAR", codes, piece)) {
            message = kMainFormUnread;
            return false;
        }
        // A partition without SQL is left out; joining an empty piece would leave a union with
        // nothing after it.
        if (!piece.empty())
            joined += (joined.empty() ? "" : " union ") + piece;
    }
    long long task = 0;
    // The task id is needed for the table name alone, so a form that is its own main has returned
    // before this point. When no partition gave any SQL, the result is false with the message left
    // empty.
    if (!ReadIdText(taskId, task) || joined.empty())
        return false;
    const std::string table = QuoteSqlName("T_EXP_INPUTQRY_" + mainPeriod + "_" + std::to_string(task));
    CGSysEnv& env = GetSysEnv();
    // The drop comes first so that a repeated run for the same period and task replaces its
    // earlier table; create would fail on an existing name. A nonzero result counts as failure,
    // and a failed drop prevents the create.
    if (env.updateDB(" drop table if exists " + table + " ") != 0 ||
        env.updateDB("create table " + table + " as " + joined) != 0)
        return false;
    // The condition refers to the stored table, so that table must still exist when the caller
    // runs it; nothing here drops it afterwards.
    condition = "select RPT_CODE from " + table;
    return true;
}

}  // namespace

bool BuildMultiTableExportCondition(const std::string& request, std::string& condition,
                                    std::string& message) {
    condition.clear();
    message.clear();
    std::string query, guid, op, value;
    bool active = false;
    // A request without "inputquery" is a refusal with an empty message, unlike a condition that
    // is switched off, which succeeds with an empty condition.
    if (!GetJsonPathValue(query, "inputquery#", request, 1) ||
        !ReadConditionObject(query, active, guid, op, value))
        return false;
    if (!active)
        return true;
    std::string tabs;
    RowList rows;
    if (!GetJsonPathValue(tabs, "tabs#value#", request, 1) || !ParseJsonRows(rows, tabs) || rows.empty() ||
        rows[0].size() < 3)
        return true;
    std::string taskId;
    // A missing task id is tolerated at this point, because BuildConditionCodes needs it for a sub
    // form alone.
    if (!ReadJsonId(request, "task_id#", taskId))
        taskId.clear();
    std::string formCode;
    if (!GetFormCodeOfFormId(rows[0][0], formCode))
        return false;
    // The first tab row alone decides; its columns are form id, period and level. With singleTable
    // false, a character value must arrive with its quotes.
    return BuildConditionCodes(guid, op, value, formCode, rows[0][1], rows[0][2], taskId, false, condition,
                               message);
}

bool BuildExportConditionTable(const std::string& setting, const std::string& taskId, std::string& condition,
                               std::string& message) {
    condition.clear();
    message.clear();
    std::string query, guid, op, value;
    bool active = false;
    if (!GetJsonPathValue(query, "inputquery#", setting, 1) ||
        !ReadConditionObject(query, active, guid, op, value))
        return false;
    if (!active)
        return true;
    std::string formId, formCode, periods, level;
    // The periods are read as the export run reads them, so both agree on the first one.
    RowList rows;
    if (!GetJsonPathValue(formId, "source#form_id#", setting, 1) || formId.empty() ||
        !GetJsonPathValue(formCode, "source#form_code#", setting, 1) || formCode.empty() ||
        !GetJsonPathValue(periods, "source#period#codes#", setting, 1) || periods.empty() ||
        !GetJsonPathValue(level, "source#mgt_Level#code#", setting, 1) || level.empty() ||
        !ParseJsonRows(rows, periods) || rows.empty() || rows[0].empty())
        return true;
    // Of several periods just the first is passed on; for a sub form it picks the partitions to
    // search.
    return BuildConditionCodes(guid, op, value, formCode, rows[0][0], level, taskId, true, condition,
                               message);
}

bool BuildSubTableCellCondition(const std::string& formCode, std::string& condition, const std::string& sid,
                                const std::string& kind) {
    std::string formId;
    bool found = false;
    long long id = 0, sidNumber = 0;
    if (!GetSysEnv().tryGetFirstCell("select FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode),
                                     formId, found) ||
        !ReadIdText(formId, id) || !ReadIdText(sid, sidNumber))
        return false;
    // Rebuilt from the parsed number, so the SQL holds plain digits and the comparison with "0"
    // does not depend on how the input was written.
    const std::string s = std::to_string(sidNumber);
    // Left open after "XY_FLAG=" so one text serves both axes: 1 gives the ids matched with YID, 2
    // those matched with XID.
    const std::string axis =
        "select INDICATOR_ID from RL_FORM_INDICATOR where FORM_ID=" + std::to_string(id) + " and sid=" + s +
        " and XY_FLAG=";
    const std::string y = axis + "1", x = axis + "2";
    // SID 0 and kind 5 take the whole sub-table. Kind 1 restricts columns and leaves rows free;
    // kind 4 also admits YID 0. Kinds 2 and 3 need a listed row and column together: rows 4 and 5
    // with columns 7 and 8 allow 4_7, 4_8, 5_7 and 5_8, plus YID 0 in those rows. The underscore
    // keeps 1,23 apart from 12,3.
    if (s == "0" || kind == "5")
        condition = "sid=" + s;
    else if (kind == "1")
        condition = "sid=" + s + " and YID in (" + y + ")";
    else if (kind == "2" || kind == "3")
        condition = "sid=" + s +
                    " and (xid||'_'||yid in (select Tx.INDICATOR_ID||'_'||Ty.INDICATOR_ID from (" + x +
                    ") Tx, (" + y + ") Ty) or (YID=0 and XID in (" + x + ")))";
    else if (kind == "4")
        condition = "sid=" + s + " and (YID=0 or YID in (" + y + "))";
    return true;
}

bool BuildMainSubFormFilterSql(const std::string& formCode, const std::string& riTable,
                               const std::string& cellTable, std::string& rptCodeSql, std::string& vidSql,
                               std::string& message, const std::string& mgtLevel, const std::string& period) {
    CGSysEnv& env = GetSysEnv();
    // Failed reads are no "no main form" and no "other kind of period": the filter would be built on
    // the wrong reports.
    std::string mainCode;
    if (!TryGetMainFormCode(formCode, "", mainCode)) {
        message = kMainFormUnread;
        return false;
    }
    std::string mainTabType, link;
    if (!GetTabTypeIdOfForm(mainCode, mainTabType) || !ReadLinkOfForm(formCode, link)) {
        message = kMainFormUnread;
        return false;
    }
    std::string mainPeriod;
    bool samePeriodKind = false;
    // An empty period skips this query and leaves samePeriodKind false, which leads to the main
    // form's current period. Otherwise equal rpt_period values let the import's period apply to
    // the main form too; a different kind of period would not fit it.
    if (!period.empty() &&
        !env.tryHasRow(
            "select 1 from re_tab_type Tm,re_tab_type Ts where Tm.tab_type_code=(select TAB_TYPE_CODE "
            "from RE_FORM where FORM_CODE=" +
                QuoteSqlText(mainCode) +
                ") and Ts.tab_type_code=(select TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                QuoteSqlText(formCode) + ") and Tm.rpt_period = Ts.rpt_period",
            samePeriodKind)) {
        message = kMainFormUnread;
        return false;
    }
    if (samePeriodKind)
        mainPeriod = period;
    else if (!TryGetCurPeriodOfTabTypes(mainTabType, mainPeriod)) {
        message = kMainFormUnread;
        return false;
    }
    if (mainPeriod.empty() || !IsPlainCodeText(mainPeriod)) {
        message = "主表的当前报告期未设置";
        return false;
    }
    // Without a given level the environment's management level is used. An empty level is let
    // through, while any other must be a plain code.
    std::string level = TrimAsciiSpace(mgtLevel.empty() ? env.GetManagementLevelCode() : mgtLevel);
    if (!level.empty() && !IsPlainCodeText(level))
        return false;
    const std::string mainSelection =
        BuildReportIndexQuery(mainTabType, mainPeriod, "", level, 1, "", " rpt_code ", 0);
    // Both outputs must be runnable SQL even when nothing can match, hence selects with 1=0 and
    // not empty texts.
    if (mainSelection.empty()) {
        // No partition of the main form: no sub report has its main report.
        vidSql = "select vid from " + cellTable + " where 1=0";
        rptCodeSql = "select rpt_code from " + riTable + " where 1=0";
        return true;
    }
    // The sub report's code equals the main report's here, so rptCodeSql comes straight from the
    // main selection without reading riTable, while vidSql still matches the value of the link
    // cell.
    if (link.find(kDefaultLink) != std::string::npos) {
        vidSql = "select vid from " + cellTable +
                 " where sid=0 and xid=0 and yid=1 and val in(select rpt_code from (" + mainSelection + "))";
        rptCodeSql = "select rpt_code from (" + mainSelection + ")";
        return true;
    }
    StringList parts;
    SplitByComma(link, parts);
    if (parts.size() < 4 || !IsPlainCodeText(parts[0]) || !IsPlainCodeText(parts[1]) ||
        !IsPlainCodeText(parts[2])) {
        message = "主从关系格式错误";
        return false;
    }
    const std::string condition = " sid=" + parts[0] + " and xid=" + parts[1] + " and yid=" + parts[2] +
                                  " and val in (select rpt_code from (" + mainSelection + "))";
    // The VIDs come first because the report codes are derived from them: vidSql is nested whole
    // into rptCodeSql, so both describe the same staged reports.
    vidSql = "select distinct vid from " + cellTable + " where " + condition;
    rptCodeSql = "select distinct rpt_code from " + riTable + " where vid in (" + vidSql + ")";
    return true;
}

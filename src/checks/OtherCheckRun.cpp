/*
 * Runs the numbered checks for each requested form and stores what they find. OtherCheckExeCheck
 * validates the form ids, prepares the tables, gathers the periods, level and codes of a form in
 * OtherCheckForm, and passes that to one function per check type. Those functions build selections
 * as SQL text, where an empty text means there is nothing to select from. The count of a selection
 * goes to re_checks_statistic under the current period; types 3 to 5 also put the reports
 * themselves into the user's detail table. A failed step ends the whole run.
 */
#include <cstdlib>

#include "checks/OtherChecks.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/MainSubRelations.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "users/RightLookups.h"
#include "util/Time.h"

namespace {

constexpr const char* kRunFailed = "其他审核失败";
// The codes of a period without a partition: no report, so no code.
constexpr const char* kNoCodes = "select NULL as RPT_CODE where 0";

// The key holds VID, so two reports of one code and level (allowed in the store) no longer make a run
// fail.
std::string DetailTableSql(const std::string& name) {
    // Both the user's detail table and Tmp_OtherCheckDetail are made from this text, so rows can
    // be copied between them column by column.
    return "CREATE TABLE " + QuoteSqlName(name) +
           "(CHECK_TYPE           INTEGER     not null,FORM_ID          BIGINT      not null,PERIOD      "
           "         VARCHAR(8),MGT_LEVEL            VARCHAR(30),RPT_CODE             VARCHAR(20),VID      "
           "            NUMERIC(20) not null,primary key (CHECK_TYPE,FORM_ID,period,mgt_level,RPT_CODE,VID))";
}

// The leading digits of a check type as a number (0 without any).
int CheckTypeNumber(const std::string& text) {
    return std::atoi(text.c_str());
}

// What one form's run works with.
struct OtherCheckForm {
    std::string formId;
    std::string tabTypeId;
    std::string tabTypeCode;
    // The form's own code, as opposed to its table type's; the type 3 check starts its search for
    // a main table from it.
    std::string formCode;
    std::string current;   // C
    std::string previous;  // P
    std::string level;     // L
    std::string detail;    // the detail table, quoted
};

// The index selection of the form's type (or another) within L's subtree; the empty text for an empty
// period, which names no partition (the store builders would read it as every period).
std::string SelectIndex(const OtherCheckForm& form, const std::string& tabTypeId, const std::string& period,
                        const std::string& fields, const std::string& condition) {
    if (period.empty())
        return std::string();
    // The result can also be empty for a period without a partition, so callers test it before
    // placing it inside another query.
    return BuildReportIndexQuery(tabTypeId, period, "", form.level, 1, condition, fields, 0);
}

// The cell selection (VIDs) of the form's type in the current period within L's subtree.
std::string SelectCells(const OtherCheckForm& form, const std::string& type, const std::string& condition) {
    if (form.current.empty())
        return std::string();
    // The type argument is the data type of the cell, such as CCHAR, not a check type. Only VIDs
    // come back, one for each cell that meets the condition.
    return BuildReportDataQuery(form.tabTypeId, QuoteSqlText(form.current), "", form.level, type, 1, "",
                                condition, "VID", "VID");
}

bool Record(const OtherCheckForm& form, long long count, int type) {
    std::string message;
    // Every count is filed under the current period, even when the reports counted belong to the
    // previous one. The message is dropped; callers only need the outcome.
    return RecordOtherCheckStatistic(form.formId, form.level, form.current, count, type, message);
}

// Records the rows of a selection (none for the empty text); false when they cannot be counted.
bool RecordCount(const OtherCheckForm& form, const std::string& selection, int type) {
    // An empty selection still writes a row with 0, which marks the check as finished for those
    // who read the state.
    long long count = 0;
    if (!selection.empty() && !GetSysEnv().tryGetCount("select count(*) from (" + selection + ")", count))
        return false;
    return Record(form, count, type);
}

// Replaces the detail rows of the form and type by the reports of `listed` (VID, MGT_LEVEL, PERIOD,
// RPT_CODE); with insert false only deletes them.
bool ReplaceDetails(const OtherCheckForm& form, int type, const std::string& listed, bool insert) {
    CGSysEnv& env = GetSysEnv();
    const std::string typeText = std::to_string(type);
    // Neither period nor level limits this delete, so the table holds only the latest list of a
    // form and type, whatever period or level the earlier one was made for.
    if (env.deleteDB("delete from " + form.detail + " where form_id=" + form.formId +
                     " and check_type=" + typeText) != 0)
        return false;
    if (!insert)
        return true;
    // With insert set, an empty selection is a failure, and by then the old rows are already gone.
    // A check with legitimately nothing to list passes insert as false.
    if (listed.empty())
        return false;
    return env.insertDB("insert into " + form.detail +
                        " (CHECK_TYPE,FORM_ID,VID,MGT_LEVEL,PERIOD,RPT_CODE) select " + typeText +
                        " check_type," + form.formId + " form_id,VID,MGT_LEVEL,PERIOD,RPT_CODE from (" +
                        listed + ")") == 0;
}

bool RunType1Or2(const OtherCheckForm& form, int type) {
    // Type 1 counts the reports of the current period and type 2 those of the previous one: with
    // periods 202405 and 202404, both counts are filed under 202405. Neither writes detail rows.
    const std::string& period = type == 1 ? form.current : form.previous;
    return RecordCount(form, SelectIndex(form, form.tabTypeId, period, "RPT_CODE", ""), type);
}

// Finds sub reports whose main report does not exist. The link definition says where a sub report
// keeps the code of its main report: either its own report code or one of its cells.
bool RunType3(const OtherCheckForm& form) {
    RowList link;
    if (!QueryRows("select main_form_code,relation_ind from RE_PRI_UNI_DEF where FORM_CODE=(select "
                   "TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                       QuoteSqlText(form.formCode) + ")",
                   link))
        return false;
    // No sub table, or a link not in force: nothing is missing, and the older list stays.
    bool inForce = false;
    if (!link.empty() && link[0].size() >= 2 &&
        !TryIsMainFormValidAtSubPeriod(link[0][0], form.tabTypeCode, inForce))
        return false;
    if (!inForce)
        return Record(form, 0, 3);
    const std::string mainCode = link[0][0];
    const std::string relation = link[0][1];
    RowList main;
    if (!QueryRows(
            "select TAB_TYPE_ID,CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=" + QuoteSqlText(mainCode),
            main) ||
        main.empty() || main[0].size() < 2)
        return false;
    std::string roleForms;
    bool mayRead = false;
    // The user's role must include a form of the main type. Without one the check fails instead of
    // recording 0, which would read as "no orphans".
    if (!TryGetCurrentRoleFormIds(roleForms) || roleForms.empty() ||
        !GetSysEnv().tryHasRow("select FORM_ID from RE_FORM where FORM_ID in (" + roleForms +
                                   ") and TAB_TYPE_CODE=" + QuoteSqlText(mainCode),
                               mayRead) ||
        !mayRead)
        return false;
    // Stands in when the main type has no current period: the only known code is the empty one, so
    // each sub report with a non-empty code counts as an orphan.
    std::string mainCodes = "select '' RPT_CODE";
    if (!main[0][1].empty()) {
        mainCodes = SelectIndex(form, main[0][0], main[0][1], "RPT_CODE", "");
        // A main type without a partition in its period has no report: every sub report is an orphan.
        if (mainCodes.empty())
            mainCodes = kNoCodes;
    }
    std::string orphans;
    // With this address the report code itself is the link, so codes are compared directly and no
    // cell is read.
    if (relation == "0,0,1,CCHAR") {
        orphans = SelectIndex(form, form.tabTypeId, form.current, "VID",
                              " RPT_CODE not in (select rpt_code from (" + mainCodes + "))");
    } else {
        std::string sid, xid, yid, type;
        if (!SplitCellAddress(relation, ',', sid, xid, yid, type))
            return false;
        // For example, the relation 0,2,5,CCHAR gives sid=0 and xid=2 and yid=5, looked up among
        // the CCHAR cells.
        const std::string cell = "sid=" + sid + " and xid=" + xid + " and yid=" + yid;
        const std::string unmatched =
            SelectCells(form, type, cell + " and val not in(select rpt_code from (" + mainCodes + "))");
        const std::string withCell = SelectCells(form, type, cell);
        // Reports lacking the link cell have no value to compare, so the cell query alone would
        // miss them. They are found as the reports whose VID is not among those holding the cell.
        const std::string withoutCell = withCell.empty() ? ""
                                                         : SelectIndex(form, form.tabTypeId, form.current,
                                                                       "VID", "vid not in(" + withCell + ")");
        // The two parts cannot overlap, since the second leaves out every report that holds the
        // cell; "union all" therefore counts no report twice.
        if (!unmatched.empty() && !withoutCell.empty())
            orphans = unmatched + " union all " + withoutCell;
    }
    if (!RecordCount(form, orphans, 3))
        return false;
    // The orphan query yields only VIDs, so the index is read again for the level, period and code
    // that the detail table needs.
    const std::string listed =
        orphans.empty() ? ""
                        : SelectIndex(form, form.tabTypeId, form.current, "VID,MGT_LEVEL,PERIOD,RPT_CODE",
                                      "vid in(select vid from (" + orphans + "))");
    return ReplaceDetails(form, 3, listed, true);
}

// Finds reports of the previous period whose code is gone from the current one: with A, B, C
// before and A, C, D now, it lists B. The listed rows carry the previous period, while the count
// is filed under the current one.
bool RunType4(const OtherCheckForm& form) {
    std::string currentCodes = SelectIndex(form, form.tabTypeId, form.current, "RPT_CODE", "");
    if (currentCodes.empty())
        currentCodes = kNoCodes;
    std::string missing;
    if (!form.previous.empty())
        missing = SelectIndex(form, form.tabTypeId, form.previous, "VID,Rpt_Code",
                              "Rpt_Code not in (select rpt_code from (" + currentCodes + "))");
    if (!RecordCount(form, missing, 4))
        return false;
    // Without a previous period nothing can be missing: the count is 0 and the old list is only
    // deleted.
    if (form.previous.empty())
        return ReplaceDetails(form, 4, "", false);
    const std::string listed =
        missing.empty() ? ""
                        : SelectIndex(form, form.tabTypeId, form.previous, "VID,MGT_LEVEL,PERIOD,RPT_CODE",
                                      "rpt_code in(select rpt_code from (" + missing + "))");
    return ReplaceDetails(form, 4, listed, true);
}

// The mirror image of type 4: with A, B, C before and A, C, D now, it lists D. Without a previous
// period or its partition, each report with a non-empty code is new.
bool RunType5(const OtherCheckForm& form) {
    std::string previousCodes = "select '' RPT_CODE";
    if (!form.previous.empty())
        previousCodes = SelectIndex(form, form.tabTypeId, form.previous, "RPT_CODE", "");
    if (previousCodes.empty())
        previousCodes = kNoCodes;
    const std::string added = SelectIndex(form, form.tabTypeId, form.current, "RPT_CODE",
                                          "rpt_code not in (select rpt_code from (" + previousCodes + "))");
    if (!RecordCount(form, added, 5))
        return false;
    const std::string listed =
        added.empty() ? ""
                      : SelectIndex(form, form.tabTypeId, form.current, "VID,MGT_LEVEL,PERIOD,RPT_CODE",
                                    "rpt_code in(select rpt_code from (" + added + "))");
    return ReplaceDetails(form, 5, listed, true);
}

// Reads the rows of a member; false when it is missing or no JSON.
bool ReadRows(const std::string& parameter, const char* path, RowList& rows) {
    std::string text;
    return GetJsonPathValue(text, path, parameter, 1) && ParseJsonRows(rows, text);
}

}  // namespace

std::string GetOtherCheckDetailTable() {
    CGSysEnv& env = GetSysEnv();
    // Returned unquoted, as the table look-up takes it; code that joins it into SQL must quote it
    // first.
    return "OtherCheckDetail_" + env.GetSpecCode() + "_" + env.GetCurrentUserID();
}

bool EnsureOtherCheckTables(const std::string& detailTable) {
    CGSysEnv& env = GetSysEnv();
    bool exists = false;
    try {
        exists = env.hasTable(detailTable);
    } catch (...) {
        return false;
    }
    if (!exists && !env.createTable(DetailTableSql(detailTable)))
        return false;
    // The user's table is kept, because a run replaces only the forms and types it was asked for.
    // The temporary one is dropped and made again, so it starts empty.
    env.dropTableIfExists("Tmp_OtherCheckDetail");
    return env.createTable(DetailTableSql("Tmp_OtherCheckDetail"));
}

bool RecordOtherCheckStatistic(const std::string& formId, const std::string& mgtLevel,
                               const std::string& period, long long count, int checkType,
                               std::string& message) {
    CGSysEnv& env = GetSysEnv();
    const std::string type = std::to_string(checkType);
    // Deleting first leaves one row per form, level, period and type after the insert. Readers
    // compare the number of rows with the number of types asked for, so a second row would spoil
    // the state they report.
    if (env.deleteDB("delete from re_checks_statistic where form_id=" + formId +
                     " and mgt_level=" + QuoteSqlText(mgtLevel) + " and period=" + QuoteSqlText(period) +
                     " and check_type=" + type) != 0) {
        message = "记录审核报表数失败";
        return false;
    }
    const int64_t execTime = GetCurrentTimeMs();
    const int64_t modified = GetCurrentTimeMs();
    if (env.insertDB("insert into re_checks_statistic(form_id,mgt_level,period,check_type,d_last_modify,exec_"
                     "state,exec_time,exec_errmsg,rpt_num) values (" +
                     formId + "," + QuoteSqlText(mgtLevel) + "," + QuoteSqlText(period) + "," + type + "," +
                     std::to_string(modified) + ",3," + std::to_string(execTime) + ",''," +
                     std::to_string(count) + ")") != 0) {
        message = "记录审核报表数失败";
        return false;
    }
    return true;
}

std::string OtherCheckExeCheck(const std::string& parameter) {
    RowList formRows, typeRows;
    if (!IsJsonObjectText(parameter) || !ReadRows(parameter, "form_id#", formRows) ||
        !ReadRows(parameter, "check_type#", typeRows))
        return BuildFailureReply(kRunFailed);
    // Every form id is checked before anything is written.
    StringList formIds;
    for (const StringList& row : formRows) {
        long long id = 0;
        if (row.empty() || !ReadIdText(row[0], id))
            return BuildFailureReply(kRunFailed);
        formIds.push_back(std::to_string(id));
    }
    const std::string detail = GetOtherCheckDetailTable();
    if (!EnsureOtherCheckTables(detail))
        return BuildFailureReply(kRunFailed);
    // A form given twice is run twice, and the second pass replaces the results of the first.
    for (const std::string& formId : formIds) {
        OtherCheckForm form;
        form.formId = formId;
        form.detail = QuoteSqlName(detail);
        form.level = GetSysEnv().GetManagementLevelCode();
        RowList type;
        if (!QueryRows("select tab_type_id,tt.tab_type_code from RE_TAB_TYPE tt,RE_FORM tf where "
                       "tf.tab_type_code=tt.tab_type_code and tf.form_id=" +
                           formId,
                       type) ||
            type.empty() || type[0].size() < 2)
            return BuildFailureReply(kRunFailed);
        form.tabTypeId = type[0][0];
        form.tabTypeCode = type[0][1];
        // Without a current period the text stays "this-1", which names no partition.
        bool found = false;
        if (!TryGetCurPeriodOfFormId(formId, form.current) ||
            ResolveRelativePeriod(form.tabTypeId, "this-1", form.previous, "", true) == kPeriodReadFailed ||
            !GetSysEnv().tryGetFirstCell("select form_code from RE_FORM where form_id = " + formId,
                                         form.formCode, found) ||
            !found)
            return BuildFailureReply(kRunFailed);
        for (const StringList& row : typeRows) {
            // A type that is empty or has no leading digits becomes 0 and is skipped without an
            // error, unlike a bad form id, which stops the run before any write.
            const int checkType = row.empty() ? 0 : CheckTypeNumber(row[0]);
            // The selections' partition look-ups take a failed read for "no report": the counts and
            // lists written from them would be wrong.
            const CMainReadWatch watch;
            bool done = true;
            switch (checkType) {
                case 1:
                case 2:
                    done = RunType1Or2(form, checkType);
                    break;
                case 3:
                    done = RunType3(form);
                    break;
                case 4:
                    done = RunType4(form);
                    break;
                case 5:
                    done = RunType5(form);
                    break;
                default:
                    break;  // not a check: skipped
            }
            // Both tests are needed: a check may finish normally on a selection that was empty
            // only because a read failed. Results already written by earlier checks are not undone
            // here.
            if (!done || watch.failed())
                return BuildFailureReply(kRunFailed);
        }
    }
    return BuildSuccessReply("审核成功");
}

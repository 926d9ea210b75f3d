/*
 * Turns a form's design copy into the published form through a chain of steps that hand on a reply
 * text; anything other than the text of BuildSuccessReply() ends the chain. The design is checked,
 * its indicator links are rebuilt and the table type's list of cell types is widened; the types
 * found new there decide which cell tables are created. Stored cells are then converted or
 * deleted, and only afterwards does the design row replace the one in RE_FORM, because that step
 * deletes the RE_FORM2 and RL_FORM_INDICATOR2 rows the earlier ones read. Page files and, on
 * request, the recompiling of dependants come last.
 */
#include "forms/FormPublish.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignCopies.h"
#include "forms/DesignLinks.h"
#include "forms/FormDependants.h"
#include "forms/FormFiles.h"
#include "forms/FormPageFiles.h"
#include "forms/SameKindForms.h"
#include "forms/StoredDataChange.h"
#include "indicators/LogicTypeCheck.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// CopyDesignIntoForm binds the selected row by position, so these twelve columns must keep the
// order and number of the placeholders in kCopyAssignments. A column added to one list only would
// shift the values after it into the wrong columns.
constexpr const char* kCopyColumns =
    "form_code, tab_type_code, form_name, form_num, organ_info, file_info, stru_desc, form_look, "
    "stru_desc_basic, "
    "script_calc, css, script_chk";
constexpr const char* kCopyAssignments =
    "form_code=?, tab_type_code=?, form_name=?, form_num=?, organ_info=?, file_info=?, stru_desc=?, "
    "form_look=?, "
    "stru_desc_basic=?, script_calc=?, css=?, script_chk=?";
constexpr const char* kFormUpdateFailed = "更新表式表失败";
constexpr const char* kStoredDataFailed = "转移存储数据失败";

// The design may be published over its form: the form exists, and the design keeps its codes (the
// default check, its tables and the page files are keyed by them).
std::string CheckDesignKeepsCodes(const std::string& form) {
    CGSysEnv& env = GetSysEnv();
    RowList designs, forms;
    if (!env.tryGetRows("select FORM_CODE,TAB_TYPE_CODE from RE_FORM2 where FORM_ID=" + form, designs))
        return BuildFailureReply(kFormUpdateFailed);
    // A missing design passes here; UpdateTabTypeFieldTypes refuses it later, when its join with
    // RE_FORM2 finds no row.
    if (designs.empty())
        return BuildSuccessReply();
    if (!env.tryGetRows("select FORM_CODE,TAB_TYPE_CODE from RE_FORM where FORM_ID=" + form, forms) ||
        forms.empty())
        return BuildFailureReply(kFormUpdateFailed);
    // Both cells are compared at once as exact text: A1/T1 against A1/T2 is refused, and so is a
    // difference in letter case alone.
    if (forms[0] != designs[0])
        return BuildFailureReply("设计中的表式编码或同类表编码与已发布的表式不一致，不能发布");
    return BuildSuccessReply();
}

// The stored cells of the table type follow the design (new types' tables, changed types, dropped
// indicators, changed row codes).
std::string ChangeStoredData(const std::string& formId, const std::string& tabTypeId,
                             const StringList& newTypes) {
    // A failed read must not pass for "no partition": the stored cells would not follow the design.
    RowList rows;
    if (!GetSysEnv().tryGetRows("select distinct CODE from RE_RPT_DIV where TAB_TYPE_ID=" + tabTypeId, rows))
        return BuildFailureReply(kStoredDataFailed);
    const StringList partitions = FirstTexts(rows);
    // Without a partition there are no cells to follow the design, so no table is created for the
    // new types either.
    if (partitions.empty())
        return BuildSuccessReply();
    for (const std::string& code : partitions) {
        // Tables for the new types come before any copying, since a changed indicator may move to
        // a type that had no table until now. Two partitions and three new types make six calls.
        for (const std::string& type : newTypes) {
            const std::string created = CreateStoreTables(code, type, 1);
            if (created != BuildSuccessReply())
                return created;
        }
    }
    const std::string indexQuery = BuildTabTypeIndexQuery(tabTypeId);
    const std::string success = BuildSuccessReply();
    RowList changes;
    std::string answer = FindChangedColumnTypes(changes, formId);
    // From here on each step runs only while the answer is still the success text, so the first
    // failure reply passes unchanged to the end.
    if (answer == success && !changes.empty()) {
        answer = CheckColumnTypeConversion(tabTypeId, formId, changes);
        // The order matters: convertibility is tested before anything is written, and the old
        // cells are deleted only after a successful copy, or their values would be lost.
        if (answer == success)
            answer = CopyCellsToNewType(indexQuery, partitions, changes);
        if (answer == success)
            answer = DeleteIndicatorCells(tabTypeId, indexQuery, partitions, changes);
    }
    RowList removals;
    if (answer == success)
        answer = FindRemovedIndicators(removals, formId);
    // Indicators dropped from the design have no new type to go to, so their cells are deleted
    // without a copy.
    if (answer == success && !removals.empty())
        answer = DeleteIndicatorCells(tabTypeId, indexQuery, partitions, removals);
    // Cells of renamed rows move to their new codes first; then the cells of rows the design no
    // longer has are deleted.
    if (answer == success)
        answer = UpdateRowCodeCells(tabTypeId, BuildChangedRowCodeQuery(formId), partitions);
    if (answer == success)
        answer = DeleteRowCodeCells(tabTypeId, BuildRemovedRowIndicatorQuery(formId), partitions);
    return answer;
}

// The design row becomes the published row, its links the published links; the design copy goes.
std::string CopyDesignIntoForm(const std::string& formId) {
    const std::string form = QuoteSqlText(formId);
    CGSysEnv& env = GetSysEnv();
    RowList rows;
    if (!env.tryGetRows(std::string("select ") + kCopyColumns + " from RE_FORM2 where FORM_ID=" + form, rows) ||
        rows.empty())
        return BuildFailureReply(kFormUpdateFailed);
    // The form id becomes the thirteenth value and fills the last placeholder, the one in "where
    // FORM_ID=?".
    rows[0].push_back(formId);
    // Setting modify_state to 0 and clearing modify_user also ends the editing lock that
    // ReportRuleRemoveFormToRule tests. LAST_MODIFY is written into the text as a number, so it
    // takes no placeholder.
    if (env.compileMulDB(std::string("update RE_FORM set ") + kCopyAssignments +
                             ", LAST_MODIFY=" + std::to_string(GetCurrentTimeMs()) +
                             ", DESIGN_STATE=1, modify_state=0, modify_user='' where FORM_ID=?",
                         rows) != 0)
        return BuildFailureReply(kFormUpdateFailed);
    // The published links are cleared before the design links are inserted, so none is left over
    // or doubled. The design links must be copied before they are deleted, and the design row goes
    // last.
    if (env.compileDB(StringList{
            "delete from RL_FORM_INDICATOR where form_id=" + form,
            "insert into RL_FORM_INDICATOR(FORM_ID,SID,INDICATOR_ID,INDICATOR_CODE,XY_FLAG,ISET_CODE) select "
            "FORM_ID,SID,"
            "INDICATOR_ID,INDICATOR_CODE,XY_FLAG,ISET_CODE from RL_FORM_INDICATOR2 where form_id=" +
                form,
            "delete from RL_FORM_INDICATOR2 where form_id=" + form,
            "delete from re_form2 where form_id=" + form}) != 0)
        return BuildFailureReply("更新表式引用指标表表失败");
    return BuildSuccessReply();
}

}  // namespace

namespace {

// The types the design's cells are stored as: each indicator's type on the form names its cell table.
bool ReadDesignCellTypes(const std::string& form, StringList& used) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select STRU_DESC from RE_FORM2 where FORM_ID=" + form, rows))
        return false;
    // No design row, or a structure without a "Norm" object, counts as a successful read that adds
    // no type; false is kept for a failed query.
    if (rows.empty())
        return true;
    const Json::Value norm = ReadStructureSection(rows[0][0], "Norm");
    if (!norm.isObject())
        return true;
    // The section is nested as indicator set, then indicator code. A set whose value is not an
    // object is passed over instead of failing the publication.
    for (const std::string& set : norm.getMemberNames()) {
        if (!norm[set].isObject())
            continue;
        for (const std::string& code : norm[set].getMemberNames()) {
            const std::string type = GetNormIndicatorType(norm, set, code);
            // Names that are no data type are left out, as they name no cell table. Repeated types
            // may be added; UpdateTabTypeFieldTypes drops the repeats when it merges.
            if (IsDataTypeName(type))
                used.push_back(type);
        }
    }
    return true;
}

}  // namespace

// Merges two sources, the logic types of all indicators in the linked sets and the types written
// in the design's structure, into the type's stored list. The list only grows: with CCHAR and X
// stored and X and Y used, it becomes CCHAR, X, Y and newTypes receives Y. The design links must
// be up to date, since the sets are read from RL_FORM_INDICATOR2.
std::string UpdateTabTypeFieldTypes(const std::string& formId, StringList& newTypes) {
    const std::string form = QuoteSqlText(formId);
    CGSysEnv& env = GetSysEnv();
    // A failed read must not pass for "no type used": the cell tables of a new type would be missing.
    RowList logicTypes, types;
    if (!env.tryGetRows(
            "select distinct LOGIC_TYPE from IN_INDICATOR where ISET_CODE in (select distinct ISET_CODE from "
            "RL_FORM_INDICATOR2 where FORM_ID=" +
                form + ") and LOGIC_TYPE is not NULL and LOGIC_TYPE<>''",
            logicTypes))
        return BuildFailureReply(kReplyFailed);
    StringList used = FirstTexts(logicTypes);
    if (!ReadDesignCellTypes(form, used))
        return BuildFailureReply(kReplyFailed);
    if (!env.tryGetRows(
            "select T.TAB_TYPE_PROPERTY,T.TAB_TYPE_ID from RE_TAB_TYPE T,RE_FORM2 R where R.FORM_ID=" + form +
                " and T.TAB_TYPE_CODE=R.TAB_TYPE_CODE",
            types) ||
        types.empty())
        return BuildFailureReply("附表式副本表获取表式数据失败");
    std::string fieldTypes;
    RowList present;
    // A property without a "field_type" member leaves the list empty, so every used type then
    // counts as new.
    if (GetJsonPathValue(fieldTypes, "field_type#", types[0][0], 1))
        ParseJsonRows(present, fieldTypes);
    StringList list = FirstTexts(present);
    // Every save writes the report's header cells (code, period, level) as text.
    const bool hasText = std::find(list.begin(), list.end(), "CCHAR") != list.end();
    if (used.empty() && hasText)
        return BuildSuccessReply();
    if (!hasText && std::find(used.begin(), used.end(), "CCHAR") == used.end())
        used.push_back("CCHAR");
    // The search runs over the growing list, so a type that occurs twice in `used` is added and
    // reported once.
    for (const std::string& type : used) {
        if (std::find(list.begin(), list.end(), type) == list.end()) {
            list.push_back(type);
            newTypes.push_back(type);
        }
    }
    StringList quoted;
    for (const std::string& type : list)
        quoted.push_back(QuoteJsonText(type));
    if (env.compileDB("update RE_TAB_TYPE set TAB_TYPE_PROPERTY=?,LAST_MODIFY=? where TAB_TYPE_ID=?",
                      {"{\"field_type\":[" + JoinTexts(quoted, ",") + "]}",
                       std::to_string(GetCurrentTimeMs()), types[0][1]}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply();
}

// Turns the records into an inline SQL table and has CheckLogicTypeChange test it once per old
// type. A record holds, in this order, indicator id, SID, XY flag, old type and new type; the
// first refusal is returned as it stands.
std::string CheckColumnTypeConversion(const std::string& tabTypeId, const std::string& formId,
                                      const RowList& records) {
    // Every record whose old and new types both name cell tables is tested; any other names no cell
    // table and is refused by the copy itself.
    StringList rows;
    for (const StringList& record : records) {
        if (!IsDataTypeName(record[3]) || !IsDataTypeName(record[4]))
            continue;
        StringList values;
        for (const std::string& text : record)
            values.push_back(QuoteSqlText(text));
        rows.push_back("(" + JoinTexts(values, ",") + ")");
    }
    // A VALUES list without rows is not valid SQL, so the function has to leave before building
    // the query.
    if (rows.empty())
        return BuildSuccessReply();
    // column1 to column5 are the default names of the columns of a VALUES list; the aliases give
    // them the names used by the queries built on this text.
    const std::string cells =
        "select column1 as INDICATOR_ID, column2 as SID, column3 as XY_FLAG, column4 as "
        "LOGIC_TYPE, column5 as LOGIC_TYPE2 from (values " +
        JoinTexts(rows, ",") + ")";
    RowList types;
    // Distinct old types keep the work down: three records with old types X, X and Y lead to two
    // checks.
    if (!GetSysEnv().tryGetRows("select distinct LOGIC_TYPE from (" + cells + ")", types))
        return BuildFailureReply(kStoredDataFailed);
    for (const StringList& type : types) {
        std::string checked = CheckLogicTypeChange(tabTypeId, type[0], cells, 2, formId, "", "");
        if (checked != BuildSuccessReply())
            return checked;
    }
    return BuildSuccessReply();
}

// Each step depends on the one before, so the order must stay. The indicator links are rebuilt
// before validation and before the types are collected from them, and `newTypes` is filled before
// ChangeStoredData creates tables from it.
std::string ReportDesignReplaceReportTableByID(const std::string& parameter, bool recompile) {
    std::string formId;
    GetJsonPathValue(formId, "FORM_ID#", parameter, 1);
    if (!IsIdText(formId))
        return BuildFailureReply(kReplyFailed);
    const std::string form = QuoteSqlText(formId);
    const std::string success = BuildSuccessReply();
    std::string answer = CheckDesignKeepsCodes(form);
    if (answer == success)
        answer = RebuildDesignIndicatorLinks(formId);
    if (answer == success)
        answer = ValidateDesignSubmit(formId);
    StringList newTypes;
    if (answer == success)
        answer = UpdateTabTypeFieldTypes(formId, newTypes);
    if (answer != success)
        return answer;

    RowList types;
    // Type id and form code are read now because CopyDesignIntoForm deletes the RE_FORM2 row this
    // join needs. The id must be an integer, as ChangeStoredData puts it into its SQL without
    // quotes.
    if (!GetSysEnv().tryGetRows("select T.TAB_TYPE_ID,R.FORM_CODE from RE_TAB_TYPE T,RE_FORM2 R where R.FORM_ID=" +
                                    form + " and T.TAB_TYPE_CODE=R.TAB_TYPE_CODE",
                                types) ||
        types.empty() || !IsIntegerText(types[0][0]))
        return BuildFailureReply(kReplyFailed);
    const std::string& tabTypeId = types[0][0];
    const std::string& formCode = types[0][1];
    answer = ChangeStoredData(formId, tabTypeId, newTypes);
    // The copy has to wait for the stored data: once it has run, the design is gone and its
    // differences from the published form can no longer be found.
    if (answer == success)
        answer = CopyDesignIntoForm(formId);
    if (answer == success)
        answer = PublishFormPageFiles("{\"form_id\":" + QuoteJsonText(formId) + "}");
    if (answer != success)
        return answer;
    // Dependants left uncompiled would read the form by its old design.
    if (recompile && (!RecompileChecksUsingForm(formCode) || !RecompileSummaryTablesUsingForm(formCode) ||
                      !RecompileCalcFormulasUsingForm(formCode)))
        return BuildFailureReply(kReplyFailed);
    // If no design page path can be found, the reply gets a path built from the form code under
    // the table form folder; the publication itself still counts as done.
    std::string designPage;
    if (!GetDesignPagePath(formCode, designPage))
        designPage =
            CGSysEnv::GetAppPath() + "/" + kTableFormFolder + "/" + DatedFileName("RD_", formCode, ".htm");
    return "{\"state\":\"1\",\"form_id\":" + QuoteJsonText(formId) +
           ",\"url\":" + QuoteJsonText(ToPagePath(designPage)) + "}";
}

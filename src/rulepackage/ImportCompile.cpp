// After a rule import: compile again the checks, summary tables and calculation formulas the package
// wrote and those reading a form whose design the import published. Failures stay in each object's
// compile state; the import itself always succeeds here.

#include "checks/CheckCompile.h"
#include "compute/CalcCompile.h"
#include "env/SysEnv.h"
#include "forms/FormDependants.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"
#include "summary/SummaryCompile.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

// The codes the import wrote into the system, from a staging table.
std::string ImportedCodes(const char* prefix, const std::string& codeColumn, const std::string& sysColumn) {
    return "select " + ImportTargetCodeSql(ImportFlag::ImpFlag, codeColumn, sysColumn) + " from " + StagingTable(prefix) +
           " where " + ImportTargetConditionSql(ImportFlag::ImpFlag, sysColumn, ImportTargetKind::Any);
}

// Whether a stored text stands as one JSON value where a compile parameter embeds it, so that it
// cannot add members of its own to the parameter.
bool IsOneJsonValue(const std::string& text) {
    Json::Value root;
    JsonNodeInfo info;
    if (!ParseJson("{\"v\":" + text + "}", root))
        return false;
    GetJsonNodeInfo(info, root);
    return info.names.size() == 1;
}

void AppendFirstCells(StringList& list, const std::string& sql) {
    for (const StringList& row : GetSysEnv().getRows(sql))
        list.push_back(RowValue(row, 0));
}

}  // namespace

std::string CompileImportedObjects(const RowList& appliedForms) {
    StringList formIds, formCodes, checkCodes, formulaIds, tableIds;
    for (const StringList& row : appliedForms)
        if (RowValue(row, 1) == "1")
            formIds.push_back(RowValue(row, 0));
    if (!formIds.empty()) {
        AppendFirstCells(formCodes, "select FORM_CODE from RE_FORM where FORM_ID in (" + SqlInList(formIds) + ")");
        FindChecksUsingForms(checkCodes, formCodes);
        FindCalcFormulasUsingForms(formulaIds, formCodes);
        FindSummaryTablesUsingForms(tableIds, formCodes);
    }
    AppendFirstCells(checkCodes, "select CHECK_CODE from CK_CHECK where CHECK_CODE in (" +
                                     ImportedCodes(kStagedChecks, "CHECK_CODE", "SYS_CHECK_CODE") + ")");
    AppendFirstCells(formulaIds, "select CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE in (" +
                                     ImportedCodes(kStagedCalcFormulas, "calc_formula_code", "sys_calc_formula_code") + ")");
    AppendFirstCells(tableIds, "select table_id from SUMMARY_TABLE where table_code in (" +
                                   ImportedCodes(kStagedSummaryTables, "table_code", "sys_table_code") + ")");

    CDatabaseHolder& db = GetSysEnv();
    std::string answer;
    if (!checkCodes.empty())
        for (const StringList& row :
             db.getRows("select distinct CHECK_CODE,DATASOURCE from CK_CHECK where CHECK_CODE in (" +
                        SqlInList(checkCodes) + ")")) {
            std::string source = TrimAsciiSpace(row[1]);
            if (source.empty())
                continue;
            std::string flat;
            for (char c : source)
                if (c != '\n')
                    flat += c;
            if (IsOneJsonValue(flat))
                CompileCheck(answer, "{\"check_code\":" + QuoteJsonText(row[0]) + ",\"check_object\":" + flat + "}");
        }
    if (!tableIds.empty())
        for (const StringList& row : db.getRows("select distinct table_id,style from SUMMARY_TABLE where table_id in (" +
                                                SqlInList(tableIds) + ")")) {
            const std::string style = TrimAsciiSpace(row[1]);
            if (!style.empty() && IsOneJsonValue(style))
                CompileSummaryStyle(answer, "{\"table_id\":" + QuoteJsonText(row[0]) + ",\"style\":" + style + "}");
        }
    if (!formulaIds.empty())
        for (const StringList& row : db.getRows("select distinct CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_ID in (" +
                                                SqlInList(formulaIds) + ")"))
            CompileCalcFormula(answer, "{\"calc_formula_id\":" + QuoteJsonText(row[0]) + "}");
    return BuildSuccessReply();
}

// After a rule import: compile again the checks, summary tables and calculation formulas the package
// wrote and those reading a form whose design the import published. A compile that fails, a statement
// the data refused within it included, stays in its object's compile state and the import succeeds; a
// failed read of what to compile, or a fault of the engine on the way, fails the import, as the states
// it would leave are no compile's.

#include <functional>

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
#include "util/FileIo.h"
#include "util/JsonText.h"

namespace {

// The beginning of every error the scripts' file library raises (data/scripts/lib/files.lua).
const char* const kScriptFileFault = "文件读写失败";

// The codes the import wrote into the system, from a staging table.
std::string ImportedCodes(const char* prefix, const std::string& codeColumn, const std::string& sysColumn) {
    return "select " + ImportTargetCodeSql(ImportFlag::ImpFlag, codeColumn, sysColumn) + " from " +
           StagingTable(prefix) + " where " +
           ImportTargetConditionSql(ImportFlag::ImpFlag, sysColumn, ImportTargetKind::Any);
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

bool AppendFirstCells(StringList& list, const std::string& sql) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    for (const StringList& row : rows)
        list.push_back(RowValue(row, 0));
    return true;
}

// AppendFirstCells of `select` followed by " in (<the codes the import wrote from the staging table>)".
// A package without the section has no staging table, and the import wrote nothing from it.
bool AppendImported(StringList& list, const std::string& select, const char* prefix,
                    const std::string& codeColumn, const std::string& sysColumn) {
    bool staged = false;
    if (!FindStagingTable(prefix, staged))
        return false;
    return !staged ||
           AppendFirstCells(list, select + " in (" + ImportedCodes(prefix, codeColumn, sysColumn) + ")");
}

}  // namespace

std::string CompileImportedObjects(const RowList& appliedForms) {
    CDatabaseHolder& db = GetSysEnv();
    // The lookups of the dependants read a failed statement as "nothing": any that fails fails the import.
    const unsigned long long failuresBefore = db.failureCount();
    const CFaultMark fault(db);
    const std::string failed = BuildFailureReply("编译导入的对象失败");
    StringList formIds, formCodes, checkCodes, formulaIds, tableIds;
    for (const StringList& row : appliedForms)
        if (RowValue(row, 1) == "1")
            formIds.push_back(RowValue(row, 0));
    if (!formIds.empty()) {
        if (!AppendFirstCells(formCodes,
                              "select FORM_CODE from RE_FORM where FORM_ID in (" + SqlInList(formIds) + ")"))
            return failed;
        FindChecksUsingForms(checkCodes, formCodes);
        FindCalcFormulasUsingForms(formulaIds, formCodes);
        FindSummaryTablesUsingForms(tableIds, formCodes);
    }
    if (!AppendImported(checkCodes, "select CHECK_CODE from CK_CHECK where CHECK_CODE", kStagedChecks,
                        "CHECK_CODE", "SYS_CHECK_CODE") ||
        !AppendImported(formulaIds, "select CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE",
                        kStagedCalcFormulas, "calc_formula_code", "sys_calc_formula_code") ||
        !AppendImported(tableIds, "select table_id from SUMMARY_TABLE where table_code", kStagedSummaryTables,
                        "table_code", "sys_table_code"))
        return failed;

    std::string answer;
    RowList checks, tables, formulas;
    if ((!checkCodes.empty() &&
         !db.tryGetRows("select distinct CHECK_CODE,DATASOURCE from CK_CHECK where CHECK_CODE in (" +
                            SqlInList(checkCodes) + ")",
                        checks)) ||
        (!tableIds.empty() &&
         !db.tryGetRows("select distinct table_id,style from SUMMARY_TABLE where table_id in (" +
                            SqlInList(tableIds) + ")",
                        tables)) ||
        (!formulaIds.empty() &&
         !db.tryGetRows("select distinct CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_ID in (" +
                            SqlInList(formulaIds) + ")",
                        formulas)) ||
        db.failureCount() != failuresBefore)
        return failed;
    // Each compile records its own failure, one the data caused included, and the import goes on. A
    // compile that answers success past a failed statement read it as "nothing", and a fault of the
    // engine leaves no state of a compile: either fails the import with nothing the compiles wrote kept.
    // So does a file of the compile that could not be read or written, in our code or in its script
    // (whose file library raises with kScriptFileFault): that is the disk's failure, not the object's.
    const auto compiled = [&](const std::function<void()>& compile) {
        const unsigned long long before = db.failureCount();
        compile();
        return !fault.faulted() &&
               ReadJsonPathText(answer, "value#").find(kScriptFileFault) == std::string::npos &&
               (db.failureCount() == before || ReadJsonPathText(answer, "state#") == "0");
    };
    for (const StringList& row : checks) {
        std::string source = TrimAsciiSpace(row[1]);
        if (source.empty())
            continue;
        std::string flat;
        for (char c : source)
            if (c != '\n')
                flat += c;
        if (IsOneJsonValue(flat) && !compiled([&] {
                CompileCheck(answer,
                             "{\"check_code\":" + QuoteJsonText(row[0]) + ",\"check_object\":" + flat + "}");
            }))
            return failed;
    }
    for (const StringList& row : tables) {
        const std::string style = TrimAsciiSpace(row[1]);
        if (!style.empty() && IsOneJsonValue(style) && !compiled([&] {
                CompileSummaryStyle(answer,
                                    "{\"table_id\":" + QuoteJsonText(row[0]) + ",\"style\":" + style + "}");
            }))
            return failed;
    }
    for (const StringList& row : formulas)
        if (!compiled(
                [&] { CompileCalcFormula(answer, "{\"calc_formula_id\":" + QuoteJsonText(row[0]) + "}"); }))
            return failed;
    return fault.faulted() ? failed : BuildSuccessReply();
}

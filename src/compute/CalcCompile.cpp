/*
 * Compiles a calculation formula with two Lua scripts that exchange files in one folder, and
 * stores the resulting program in CALC_FORMULA. The first script extracts the data sources from
 * the formula text. The code between the scripts checks the forms these name, compiles waiting
 * summary tables and writes the map and description files. The second script reads those files and
 * leaves an error text or the program. Input files carry a time stamp, but error and result files
 * have fixed names, so they are removed before the script that writes them runs, and compiles must
 * not overlap.
 */
#include "compute/CalcCompile.h"

#include <algorithm>
#include <filesystem>

#include "checks/CheckCompile.h"
#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/EngineHooks.h"
#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompileFailed = "计算公式编译失败";
// CalcGetDataSource.lua leaves its error text in the first file and CalcMainProc.lua in the
// second. These two names are not handed to the scripts, so they must match the ones used there;
// the result file's name is passed as singleJSfile.
constexpr const char* kSourceErrorFile = "errmsgfile.txt";
constexpr const char* kMainErrorFile = "errorfile.txt";
constexpr const char* kResultFile = "resultefile.txt";

// The first cell of the query, `found` false without a row; false when the query fails.
bool ReadCell(const std::string& sql, std::string& cell, bool& found) {
    return GetSysEnv().tryGetFirstCell(sql, cell, found);
}

// What a failed compile or extraction leaves on the formula.
void RecordCalcCompileFailure(const std::string& formulaId) {
    // Changes the state and the time only: the program of an earlier successful compile stays in
    // its column.
    compileSinDB("update CALC_FORMULA set COMPILE_STATE = -1,COMPILE_TIME= ? where CALC_FORMULA_ID = ?",
                 {std::to_string(GetCurrentTimeMs()), formulaId});
}

// Removes what an earlier compile left under a name the scripts write; false when it is there still.
bool RemoveFile(const std::string& path) {
    std::error_code error;
    // A file that was not there sets no error code, so it counts as removed; only a real failure
    // to delete does not.
    fs::remove(path, error);
    return !error;
}

// The text a script left in one of its files, registered for deletion; empty when there is none. False
// when the file is there but cannot be read whole.
bool ReadScriptFile(const std::string& path, std::string& text) {
    // A missing file is a normal outcome: no error file means no error. That branch does not set
    // `text` here, so callers pass one that is still empty. The file is registered for deletion
    // before the read's outcome is judged, so one that was read only in part goes as well.
    const FileReadFailure failure = ReadWholeFile(path, text);
    if (failure == FileReadFailure::kMissing)
        return true;
    GetSysEnv().ReDeleteTempPathOrFile(path, 0);
    return failure == FileReadFailure::kNone;
}

// The form code and exec type handed to both stages; false when the formula has no form.
bool ReadStageGlobals(const std::string& formulaId, std::string& formCode, std::string& execType) {
    // The id is joined into the statements unquoted, so it must have passed ReadJsonId or
    // ReadIdText, as it has in the public functions below.
    bool found = false;
    if (!ReadCell("select form_code from calc_formula a,re_form b where a.form_id=b.form_id and "
                  "a.calc_formula_id=" +
                      formulaId,
                  formCode, found) ||
        !found)
        return false;
    // A null exec_type is read as "0", which later sends the program to CALC_COMPILE.
    return ReadCell("select ifnull(exec_type,0) from CALC_FORMULA where CALC_FORMULA_ID=" + formulaId,
                    execType, found) &&
           found;
}

// Writes the formula text for the scripts and runs the data-source stage; false when it cannot run.
// The data-source text comes back in `dataSource`, the stage's error text in `errorText`.
bool ExtractCalcDataSources(const std::string& formulaId, const std::string& stamp, const std::string& folder,
                            std::string& dataSource, std::string& errorText, std::string& dsFile) {
    bool found = false;
    std::string text;
    std::string formCode, execType;
    // A null formula text is compiled as an empty one; only a missing formula row fails here.
    if (!ReadCell("select ifnull(CALC_TXT,'') from CALC_FORMULA where CALC_FORMULA_ID = " + formulaId, text,
                  found) ||
        !found || !ReadStageGlobals(formulaId, formCode, execType))
        return false;
    MakeDirectoryPath(folder);
    dsFile = "tmp_compute_ds_" + stamp + ".txt";
    if (WriteUtf8Text(folder + dsFile, text) != 1)
        return false;
    CGSysEnv& env = GetSysEnv();
    // The file is only registered here, not done with: the main stage reads it again under the
    // name returned in `dsFile`.
    env.ReDeleteTempPathOrFile(folder + dsFile, 0);
    // An error text left by an earlier compile would otherwise be read below as this formula's.
    if (!RemoveFile(folder + kSourceErrorFile))
        return false;
    const LuaRunOutcome run = RunLuaFile(folder + "CalcGetDataSource.lua", false,
                                         {{"workpath", folder},
                                          {"dsfile", dsFile},
                                          {"form_code", formCode},
                                          {"singleflag", execType},
                                          {"singleJSfile", kResultFile}},
                                         {{-2, LuaResultKind::Text}});
    // There are two kinds of failure: a run that broke returns false and gets the caller's general
    // message, while a fault in the formula comes back in `errorText` with a true result. Callers
    // have to test both.
    if (run.failed)
        return false;
    // A run without a text result counts as a formula without data sources, not as a failure.
    dataSource = run.texts.empty() ? std::string() : run.texts[0];
    return ReadScriptFile(folder + kSourceErrorFile, errorText);
}

// The maps file (Comparison, Tablemode, NormList) and the dictionaries it names that are missing.
bool WriteCalcCompileMaps(const std::string& stamp, const std::string& folder, const StringList& forms,
                          const StringList& tabTypeIds, std::string& mapFile) {
    CGSysEnv& env = GetSysEnv();
    std::string comparison, tablemode, normList;
    // `forms` and `tabTypeIds` run in parallel, as CheckCalcSourceForms fills them. That function
    // has also shown that each form exists, so `found` is not asked again here.
    for (size_t f = 0; f < forms.size(); ++f) {
        bool found = false;
        std::string structure;
        std::string message;
        if (!ReadCell("select stru_desc from re_form where form_code=" + QuoteSqlText(forms[f]), structure,
                      found) ||
            !AppendFormMapEntries(forms[f], tabTypeIds[f], structure, folder, comparison, tablemode, normList,
                                  message))
            return false;
    }
    mapFile = "tmp_maps_" + stamp + ".txt";
    // The file is Lua text with three table assignments, each holding the entries gathered over
    // all forms. What AppendFormMapEntries adds must therefore be valid between the braces.
    if (WriteUtf8Text(folder + mapFile, "Comparison={" + comparison + "\n}\nTablemode={" + tablemode +
                                            "\n}\nNormList={" + normList + "\n}") != 1)
        return false;
    env.ReDeleteTempPathOrFile(folder + mapFile, 0);
    return true;
}

// The row and column descriptions of the summary sources, TAB-separated, no header.
bool WriteCalcSummaryDescFile(const std::string& stamp, const std::string& folder, const RowList& summaries,
                              std::string& summaryFile) {
    std::string codes;
    for (const StringList& row : summaries)
        if (!row.empty() && !row[0].empty())
            codes += (codes.empty() ? "" : ",") + QuoteSqlText(row[0]);
    summaryFile = "tmp_compute_" + stamp + ".txt";
    CGSysEnv& env = GetSysEnv();
    // Without summary sources the file is empty, whether or not the summary tables are installed.
    if (codes.empty()) {
        if (WriteUtf8Text(folder + summaryFile, "") != 1)
            return false;
    } else if (!ExportRunRows(
                   "select table_code,xy_flag,order_num,show_code,name,measure,layer,comb_code,"
                   "show_switch,data_type,show_format from summary_table_xy_desc where table_code in (" +
                       codes + ")",
                   folder + summaryFile))
        return false;
    env.ReDeleteTempPathOrFile(folder + summaryFile, 0);
    return true;
}

// Each failure is only returned as a reply. Recording it on the formula is left to
// CompileCalcFormula, so a new check can simply return its message.
std::string RunCalcFormulaCompile(const std::string& formulaId) {
    const std::string folder = GetCalcCompileFolder();
    std::string formCode, execType;
    if (!ReadStageGlobals(formulaId, formCode, execType))
        return BuildFailureReply(kReplyFailed);
    bool found = false;
    std::string formulaCode;
    // The program is kept under this code: without it there is nothing to compile.
    if (!ReadCell("select CALC_FORMULA_CODE from CALC_FORMULA where CALC_FORMULA_ID=" + formulaId,
                  formulaCode, found) ||
        !found)
        return BuildFailureReply(kCompileFailed);
    // One stamp names all input files of this compile: 1234 gives tmp_compute_ds_1234.txt,
    // tmp_maps_1234.txt and tmp_compute_1234.txt.
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    std::string dataSource, errorText, dsFile;
    if (!ExtractCalcDataSources(formulaId, stamp, folder, dataSource, errorText, dsFile))
        return BuildFailureReply(kCompileFailed);
    if (!errorText.empty())
        return BuildFailureReply(errorText);
    // Stored before the sources are checked, so a formula refused further down already carries its
    // new source text.
    if (compileSinDB("update CALC_FORMULA set CALC_DATASOURCE = ? where CALC_FORMULA_ID = ?",
                     {dataSource, formulaId}) != 0)
        return BuildFailureReply(kCompileFailed);
    RowList rows, summaries;
    std::string text;
    // A part that the text does not contain leaves its rows empty, and the compile goes on without
    // such sources.
    if (GetJsonPathValue(text, "DataSource#", dataSource, 1))
        ParseJsonRows(rows, text);
    if (GetJsonPathValue(text, "Summary#", dataSource, 1))
        ParseJsonRows(summaries, text);
    StringList forms, tabTypeIds;
    std::string message;
    if (!CheckCalcSourceForms(rows, forms, tabTypeIds, message, kCompileFailed))
        return BuildFailureReply(message);
    std::string ownForm;
    StringList relatives;
    // The second item of a row is a form code and the third its period. "$" marks the formula's
    // own form: ["$", "F1", "this"] sets ownForm to F1, while ["A", "F2", "this-1"] adds F2 to the
    // relatives. Rows whose period does not contain "this" do not depend on the current period and
    // skip the comparison of period kinds.
    for (const StringList& row : rows) {
        if (row.size() < 3)
            continue;
        if (row[0] == "$")
            ownForm = row[1];
        else if (row[2].find("this") != std::string::npos)
            relatives.push_back(row[1]);
    }
    std::string others;
    bool same = false;
    if (!CheckFormsSamePeriodKind(ownForm, others, relatives, same))
        return BuildFailureReply(kCompileFailed);
    if (!same)
        return BuildFailureReply("数据源中：报告期为当前期或当前期-N的数据源" + others +
                                 "的报告期别必须与当前表式" + ownForm + "一致");
    // The forms are known to exist by now, so a count of 0 means that design_state is something
    // other than 1. The formula's own form is among them and is held to the same rule.
    for (const std::string& form : forms) {
        bool found = false;
        std::string count;
        if (!ReadCell(
                "select count(*) from re_form tf where design_state=1 and form_code=" + QuoteSqlText(form),
                count, found) ||
            !found)
            return BuildFailureReply(kCompileFailed);
        if (count != "1")
            return BuildFailureReply(form + "表式处于设计状态");
    }
    // Summary sources waiting for their compile are compiled first, so that the descriptions the
    // formula is checked against are theirs; a failing one shows in that check.
    std::string codes;
    for (const StringList& row : summaries)
        if (!row.empty() && !row[0].empty())
            codes += (codes.empty() ? "" : ",") + QuoteSqlText(row[0]);
    RowList waiting;
    if (!codes.empty() &&
        !GetSysEnv().tryGetRows("select table_id,style from SUMMARY_TABLE where table_code in (" + codes +
                                    ") and COMPILE_STATE=3",
                                waiting))
        return BuildFailureReply(kCompileFailed);
    // A fault beneath one of these compiles (a database's, a file's) is no verdict on its style: it
    // fails this compile too.
    const CFaultMark fault(GetSysEnv());
    // The style goes into the request as it is stored, without quotes, because it is JSON itself:
    // id 7 with style {"a":1} gives {"table_id":"7","style":{"a":1}}. An empty style would break
    // the request's syntax, so such a row is skipped.
    for (const StringList& row : waiting)
        if (row.size() == 2 && !row[1].empty()) {
            std::string ignored;
            CompileDependentSummaryStyle(
                ignored, "{\"table_id\":" + QuoteJsonText(row[0]) + ",\"style\":" + row[1] + "}");
        }
    if (fault.faulted())
        return BuildFailureReply(kCompileFailed);
    std::string mapFile, summaryFile;
    if (!WriteCalcCompileMaps(stamp, folder, forms, tabTypeIds, mapFile) ||
        !WriteCalcSummaryDescFile(stamp, folder, summaries, summaryFile))
        return BuildFailureReply(kCompileFailed);
    // No earlier compile's program may pass for this one's.
    if (!RemoveFile(folder + kMainErrorFile) || !RemoveFile(folder + kResultFile))
        return BuildFailureReply(kCompileFailed);
    // The files are passed by bare name together with workpath. The program comes back only
    // through the result file, so no Lua result is asked for.
    const LuaRunOutcome run = RunLuaFile(folder + "CalcMainProc.lua", false,
                                         {{"workpath", folder},
                                          {"dsfile", dsFile},
                                          {"mapdesfile", mapFile},
                                          {"Summaryfile", summaryFile},
                                          {"form_code", formCode},
                                          {"singleflag", execType},
                                          {"singleJSfile", kResultFile},
                                          {"calc_code", formulaCode}},
                                         {});
    // Unlike in the first stage, a broken run answers with the script's own error text.
    if (run.failed)
        return BuildFailureReply(run.errorText);
    // Read before the result, so that a faulty formula gets the script's message and not the
    // general one for an empty program.
    if (!ReadScriptFile(folder + kMainErrorFile, errorText))
        return BuildFailureReply(kCompileFailed);
    if (!errorText.empty())
        return BuildFailureReply(errorText);
    std::string result;
    // A missing result file leaves `result` empty, so it is refused here like an empty one.
    if (!ReadScriptFile(folder + kResultFile, result) || result.empty())
        return BuildFailureReply(kCompileFailed);
    // Only one of the two columns is written and the other keeps what it held. The name joined
    // into the statement is one of these two constants; the values are bound.
    const std::string column = execType == "1" || execType == "3" ? "CALC_JS" : "CALC_COMPILE";
    // State, time and program change in a single statement, so a formula is never marked compiled
    // without the program that belongs to it.
    if (compileSinDB("update CALC_FORMULA set COMPILE_STATE = 0,COMPILE_TIME= ?," + column +
                         "=? where CALC_FORMULA_ID = ?",
                     {std::to_string(GetCurrentTimeMs()), result, formulaId}) != 0)
        return BuildFailureReply(kCompileFailed);
    return BuildSuccessReply("计算公式编译完成");
}

}  // namespace

// Lists each form once, in order of first appearance, with its table type at the same index: rows
// for F1, F2, F1 give two entries and two lookups. Rows with fewer than three items are passed
// over. Both lists must come in empty, since a code already in `forms` gets no type id. After a
// false return `forms` holds one entry more than `tabTypeIds`, so the pair may be used only after
// true.
bool CheckCalcSourceForms(const RowList& rows, StringList& forms, StringList& tabTypeIds,
                          std::string& message, const char* readFailed) {
    for (const StringList& row : rows) {
        if (row.size() < 3 || std::find(forms.begin(), forms.end(), row[1]) != forms.end())
            continue;
        forms.push_back(row[1]);
        bool found = false;
        std::string id;
        if (!GetSysEnv().tryGetFirstCell(
                "select r1.TAB_TYPE_ID from re_tab_type r1,re_form r2 where r2.FORM_CODE=" +
                    QuoteSqlText(row[1]) + " and r1.TAB_TYPE_CODE=r2.TAB_TYPE_CODE",
                id, found)) {
            message = readFailed;
            return false;
        }
        // Kept apart from a failed read, so that the user learns which form the formula names
        // wrongly.
        if (!found) {
            message = "公式中指定的表式[" + row[1] + "]不存在";
            return false;
        }
        tabTypeIds.push_back(id);
    }
    return true;
}

// The closing slash is relied on: callers append file names directly.
std::string GetCalcCompileFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/lua/compute/";
}

void CompileCalcFormula(std::string& answer, const std::string& parameter) {
    std::string formulaId;
    if (!ReadJsonId(parameter, "calc_formula_id#", formulaId)) {
        answer = BuildBadParameterReply();
        return;
    }
    answer = RunCalcFormulaCompile(formulaId);
    // Success is recorded by the compile itself, failure here from the reply's state. A bad
    // parameter returned earlier because there is no formula to mark.
    if (ReadJsonPathText(answer, "state#") == "0")
        RecordCalcCompileFailure(formulaId);
}

// Leaves COMPILE_TIME as it is, unlike a failed compile; a parameter without a usable id changes
// nothing and is not reported.
void MarkCalcFormulaNotCompiled(const std::string& parameter) {
    std::string formulaId;
    if (ReadJsonId(parameter, "calc_formula_id#", formulaId))
        compileSinDB("update CALC_FORMULA set COMPILE_STATE=-1 where CALC_FORMULA_ID=?", {formulaId});
}

// Runs only the first stage and the check of the forms, and stores neither sources nor program.
// `formCodes` must come in empty and may be partly filled when the result is false.
bool CheckCalcFormulaSources(const std::string& formulaId, StringList& formCodes) {
    long long id = 0;
    if (!ReadIdText(formulaId, id))
        return false;
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    std::string dataSource, errorText, dsFile;
    if (!ExtractCalcDataSources(formulaId, stamp, GetCalcCompileFolder(), dataSource, errorText, dsFile))
        return false;
    // Only a fault in the formula text marks it as failed. A stage that could not run, or a form
    // that is not found, returns false and leaves COMPILE_STATE alone.
    if (!errorText.empty()) {
        RecordCalcCompileFailure(formulaId);
        return false;
    }
    RowList rows;
    std::string text;
    if (GetJsonPathValue(text, "DataSource#", dataSource, 1))
        ParseJsonRows(rows, text);
    // Needed by the shared check but not handed on: callers learn the form codes and whether the
    // check passed, not the message.
    StringList tabTypeIds;
    std::string message;
    return CheckCalcSourceForms(rows, formCodes, tabTypeIds, message, kCompileFailed);
}

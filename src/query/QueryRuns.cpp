#include "query/QueryRuns.h"

#include <filesystem>
#include <optional>

#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "db/DatabaseHolder.h"
#include "db/ScriptReadFence.h"
#include "db/SqlText.h"
#include "env/ProgressThreadDlg.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "query/QueryGuide.h"
#include "query/SavedQueries.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

constexpr const char* kRunDone = "查询执行完毕";
constexpr const char* kRunFailed = "执行查询出现错误";
constexpr const char* kUnderDesign = "表式处于设计状态,不能完成查询";
constexpr const char* kMultiSubmitted = "成功提交查询";
constexpr const char* kMultiFailed = "查询执行失败";
constexpr const char* kMultiCancelled = "查询执行被取消";
constexpr const char* kLikeRefused = "不支持Like关键字查询";
constexpr const char* kBadCondition = "查询条件有问题或有不支持的关键字:";

// The saved query a run works on: owner, number and type, all checked.
struct RunTarget {
    std::string userId;
    std::string formulaNum;
    std::string formulaType;
    std::string taskId;

    std::string Key() const { return BuildSavedQueryKey(userId, formulaNum, formulaType); }
};

// Fills the target from the parameter; false when the user id is no whole number.
bool ReadRunTarget(const std::string& parameter, const std::string& userId, const char* type,
                   RunTarget& target) {
    long long id = 0;
    if (!ReadIdText(userId.empty() ? GetSysEnv().GetCurrentUserID() : userId, id))
        return false;
    target.userId = std::to_string(id);
    target.formulaNum = ReadJsonPathText(parameter, "FORMULA_NUM#");
    target.formulaType = type;
    target.taskId = std::to_string(GetCurrentTimeMs());
    return true;
}

// The saved row's column; false when there is no such row or the read fails.
bool ReadSavedColumn(const RunTarget& target, const char* column, std::string& value) {
    bool found = false;
    return GetMainDatabase().tryGetFirstCell(
               std::string("select ") + column + " from QUERY_FORMULA_LOGIN where " + target.Key(), value,
               found) &&
           found;
}

enum class FormState { Published, UnderDesign, Unknown };

FormState ReadFormState(const std::string& formCode) {
    bool published = false;
    if (!GetMainDatabase().tryHasRow(
            "select 1 from re_form where form_code = " + QuoteSqlText(formCode) + " and DESIGN_STATE = 1",
            published))
        return FormState::Unknown;
    return published ? FormState::Published : FormState::UnderDesign;
}

bool TransferFormData(const RunTarget& target, const std::string& tabTypeId, const std::string& period,
                      const std::string& formCode) {
    return RunDataTransfer(target.taskId, 0, {tabTypeId}, {period}, {formCode}) == BuildSuccessReply();
}

bool UpdateSavedRow(const RunTarget& target, const std::string& assignments, const StringList& values) {
    return GetMainDatabase().compileDB(
               "update QUERY_FORMULA_LOGIN set " + assignments + " where " + target.Key(), values) == 0;
}

// A result file of the run in the search folder (registered for deletion with the guide).
std::string ResultFilePath(const std::string& name) {
    return GetQuerySearchFolder() + name;
}

enum class LoadOutcome { Loaded, ScriptError, Failed };

// A run that ends with results loaded or with the script's own error recorded has succeeded.
bool IsLoaded(LoadOutcome outcome) {
    return outcome == LoadOutcome::Loaded || outcome == LoadOutcome::ScriptError;
}

// Loads the script's result files into the result table. Every run needs the rows file: without it
// the run fails before anything is replaced, so the earlier results stay. The multi-report run imports
// nothing when the information says "count" 0. Rows of the query's number and type are replaced, never
// those of another type.
LoadOutcome LoadQueryResults(const RunTarget& target, bool multiReport, std::string& failure) {
    const std::string infoPath = ResultFilePath("tmp_que_info_" + target.taskId + ".txt");
    std::string info;
    // No information file reads as none; one that cannot be read fails the run.
    const FileReadFailure read = ReadWholeFile(infoPath, info);
    if (read != FileReadFailure::kNone && read != FileReadFailure::kMissing) {
        failure = "读取查询结果失败";
        return LoadOutcome::Failed;
    }
    if (!info.empty() && !IsWellFormedUtf8(info))
        info.clear();
    const std::string state = IsJsonObjectText(info) ? ReadJsonPathText(info, "state#") : std::string();
    if (state == "error") {
        // A fault of the scripts' database is no error of the query: the run fails.
        if (NoteEngineFaultText(info)) {
            failure = "执行查询脚本失败";
            return LoadOutcome::Failed;
        }
        if (!UpdateSavedRow(target, "EXEC_MSG=4,ERR_INFO=?", {info})) {
            failure = "更新查询状态失败";
            return LoadOutcome::Failed;
        }
        return LoadOutcome::ScriptError;
    }
    failure = "写入查询结果失败";
    const std::string rowsPath = ResultFilePath("tmp_que_" + target.taskId + ".txt");
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(rowsPath, fileError))
        return LoadOutcome::Failed;
    CDatabaseHolder& db = GetMainDatabase();
    const std::string table =
        QuoteSqlName(BuildQueryResultTableName(target.userId, GetSysEnv().GetSpecCode()));
    if (!UpdateSavedRow(target, "QUERY_STRU=?", {info}) ||
        db.compileDB("delete from " + table + " where FORMULA_NUM = ? and FORMULA_TYPE = ?",
                     {target.formulaNum, target.formulaType}) != 0)
        return LoadOutcome::Failed;
    const bool noRows = multiReport && TrimAsciiSpace(ReadJsonPathText(info, "count#")) == "0";
    if (!noRows &&
        db.importDelimitedFile(rowsPath, BuildQueryResultTableName(target.userId, GetSysEnv().GetSpecCode()),
                               "\t") != 0)
        return LoadOutcome::Failed;
    if (!UpdateSavedRow(target, "EXEC_MSG=5", {})) {
        failure = "更新查询状态失败";
        return LoadOutcome::Failed;
    }
    failure.clear();
    return LoadOutcome::Loaded;
}

// The sources a saved query's SELECT reads: each of a table type whose forms the role holds. "" when
// each is, else the refusal.
std::string RefuseSourcesWithoutRight(const std::string& saved) {
    RowList rows;
    ParseJsonRows(rows, ReadJsonPathText(saved, "source#"));
    for (const StringList& row : rows)
        if (row.size() > 1)
            if (std::string refusal = RefuseTabTypeWithoutFormRight(row[1]); !refusal.empty())
                return refusal;
    return std::string();
}

// Runs the guide of a SELECT behind the read fence: the statement reads the sources' views and
// nothing else. False with the failure in `refusal` when it named another table.
bool RunFencedQueryGuide(const std::string& saved, const RunTarget& target, std::string& refusal) {
    const CScriptReadFence fence;
    std::string message;
    if (!WriteQueryGuide(saved, target.taskId, target.formulaType, target.formulaNum, fence.key()) ||
        !RunQueryGuide(target.taskId, message))
        return false;
    const std::string table = fence.refusedTable();
    if (!table.empty())
        refusal = BuildFailureReply("查询语句不能读取表“" + table + "”：只能读取查询所选的数据源");
    return table.empty();
}

// The body of the data query; false with the reason in `failure`, or with the reply in `refusal` for a
// form beyond the role.
bool ExecuteDataQuery(RunTarget& target, std::string& failure, std::string& refusal) {
    std::string saved;
    if (!ReadSavedColumn(target, "ORIGIN_FORMULA", saved)) {
        failure = "获取查询公式失败";
        return false;
    }
    if (!EnsureQueryResultTable(target.userId)) {
        SetQueryExecFailed(target.userId, target.formulaNum, target.formulaType);
        failure = "创建查询结果表：QUERY_RESULT_[USR_ID]失败";
        return false;
    }
    const std::string formCode = ReadJsonPathText(saved, "from#form_code#");
    const std::string period = ReadJsonPathText(saved, "from#period#");
    refusal = RefuseFormCodeWithoutRight(formCode);
    if (refusal.empty())
        refusal = RefuseSourcesWithoutRight(saved);
    if (!refusal.empty())
        return false;
    std::string error;
    std::string tabTypeId;
    if (!GetTabTypeIdByFormCode(formCode, tabTypeId, error)) {
        failure = error;
        return false;
    }
    if (!error.empty() || tabTypeId.empty()) {
        failure = "表式没有对应表种";
        return false;
    }
    const FormState form = ReadFormState(formCode);
    if (form != FormState::Published) {
        failure = form == FormState::Unknown ? "获取表式状态失败" : kUnderDesign;
        return false;
    }
    if (!TransferFormData(target, tabTypeId, period, formCode)) {
        failure = "获取查询数据失败";
        return false;
    }
    if (!RunFencedQueryGuide(saved, target, refusal)) {
        failure = "执行查询脚本失败";
        return false;
    }
    return IsLoaded(LoadQueryResults(target, false, failure));
}

// The error record a failed script leaves in ERR_INFO: always a JSON object with "info".
std::string BuildQueryErrorRecord(const std::string& message) {
    const std::string lower = ToLowerAscii(message);
    if (lower.find("'then' expected near 'like'") != std::string::npos)
        return "{\"info\":" + QuoteJsonText(kLikeRefused) + "}";
    return "{\"info\":" + QuoteJsonText(kBadCondition + lower) + "}";
}

}  // namespace

bool EnsureQueryResultTable(const std::string& userId) {
    const std::string name = BuildQueryResultTableName(userId, GetSysEnv().GetSpecCode());
    bool has = false;
    if (!TryHasTableNamed(name, has))
        return false;
    if (has)
        return true;
    // DATA keeps its text: a declared type without CHAR would store "007" as the number 7.
    return GetMainDatabase().createTable(
        "CREATE TABLE " + QuoteSqlName(name) +
        " (FORMULA_NUM VARCHAR(20) not null,ROW_NUM INTEGER not null,RPT_CODE VARCHAR(2000),FORMULA_TYPE "
        "INTEGER,DATA LONG VARCHAR,primary key (FORMULA_NUM, ROW_NUM,FORMULA_TYPE))");
}

std::string QueryExecuteForOne(const std::string& parameter, const std::string& userId) {
    RunTarget target;
    std::string failure;
    std::string refusal;
    if (!ReadRunTarget(parameter, userId, "1", target) || !ExecuteDataQuery(target, failure, refusal))
        return refusal.empty() ? BuildFailureReply(kRunFailed) : refusal;
    return BuildSuccessReply(kRunDone);
}

std::string QueryExecuteForMany(const std::string& parameter, const std::string& userId) {
    RunTarget target;
    std::string saved;
    if (!ReadRunTarget(parameter, userId, "2", target) || !ReadSavedColumn(target, "ORIGIN_FORMULA", saved))
        return BuildFailureReply(kRunFailed);
    if (!EnsureQueryResultTable(target.userId)) {
        SetQueryExecFailed(target.userId, target.formulaNum, target.formulaType);
        return BuildFailureReply(kRunFailed);
    }
    RowList description;
    ParseJsonRows(description, ReadJsonPathText(saved, "des#value#"));
    long long formId = 0;
    if (description.empty() || description[0].size() < 9 || !ReadIdText(description[0][7], formId))
        return BuildFailureReply(kRunFailed);
    const std::string tabTypeId = description[0][5];
    const std::string period = description[0][8];
    if (std::string refusal = RefuseFormWithoutRight(std::to_string(formId)); !refusal.empty())
        return refusal;
    if (std::string refusal = RefuseSourcesWithoutRight(saved); !refusal.empty())
        return refusal;
    // The description's table type is its form's: another type's data is another form's.
    std::string formCode;
    bool found = false;
    if (!GetMainDatabase().tryGetFirstCell("select f.form_code from re_form f, re_tab_type t where "
                                           "f.tab_type_code = t.tab_type_code and f.form_id = " +
                                               std::to_string(formId) + " and t.tab_type_id = " +
                                               QuoteSqlText(tabTypeId),
                                           formCode, found))
        return BuildFailureReply(kRunFailed);
    if (!found)
        return BuildFailureReply("查询描述中的表种不是所选报表的表种");
    const FormState form = ReadFormState(formCode);
    if (form == FormState::UnderDesign)
        return BuildFailureReply(kUnderDesign);
    std::string refusal, failure;
    if (form != FormState::Published || !TransferFormData(target, tabTypeId, period, formCode) ||
        !RunFencedQueryGuide(saved, target, refusal) || !IsLoaded(LoadQueryResults(target, false, failure)))
        return refusal.empty() ? BuildFailureReply(kRunFailed) : refusal;
    return BuildSuccessReply(kRunDone);
}

std::string ExecuteMultiReportQuery(const std::string& parameter, const std::string& userId) {
    RunTarget target;
    std::string saved, compiled;
    if (!ReadRunTarget(parameter, userId, "3", target) || !ReadSavedColumn(target, "ORIGIN_FORMULA", saved) ||
        !ReadSavedColumn(target, "COMPILE_FORMULA", compiled) || !EnsureQueryResultTable(target.userId))
        return BuildFailureReply(kMultiFailed);
    RowList sources;
    ParseJsonRows(sources, ReadJsonPathText(saved, "from#"));
    std::string mainForm;
    StringList relativeForms;
    for (const StringList& row : sources) {
        if (row.size() < 4)
            return BuildFailureReply(kMultiFailed);
        if (ToUpperAscii(row[0]) == "A")
            mainForm = row[1];
        else if (row[3].find("this") != std::string::npos)
            relativeForms.push_back(row[1]);
    }
    // Without a main source there is nothing to list the rows by.
    if (mainForm.empty())
        return BuildFailureReply(kMultiFailed);
    std::string otherForms;
    bool same = false;
    if (!CheckFormsSamePeriodKind(mainForm, otherForms, relativeForms, same))
        return BuildFailureReply(kMultiFailed);
    if (!same)
        return BuildFailureReply("数据源中：报告期为当前期或当前期-N的附数据源" + otherForms +
                                 "的报告期别必须与主数据源" + mainForm + "一致");
    for (const StringList& row : sources)
        if (std::string refusal = RefuseFormCodeWithoutRight(row[1]); !refusal.empty())
            return refusal;
    for (const StringList& row : sources) {
        const std::string& formCode = row[1];
        std::string error;
        std::string tabTypeId;
        if (!GetTabTypeIdByFormCode(formCode, tabTypeId, error) || !error.empty() || tabTypeId.empty())
            return BuildFailureReply(kMultiFailed);
        const FormState form = ReadFormState(formCode);
        if (form != FormState::Published)
            return BuildFailureReply(form == FormState::UnderDesign ? kUnderDesign : kMultiFailed);
        std::string period;
        const std::string resolved = ResolveSpecialityRelativePeriod(tabTypeId, row[3], period, row[0]);
        if (resolved != BuildSuccessReply())
            return BuildFailureReply(formCode + resolved);
        if (!TransferFormData(target, tabTypeId, period, formCode))
            return BuildFailureReply(kMultiFailed);
    }
    if (!WriteQueryGuide(compiled, target.taskId, "3", target.formulaNum))
        return BuildFailureReply(kMultiFailed);
    std::string message;
    const CFaultMark fault(GetSysEnv());
    if (!RunQueryGuide(target.taskId, message)) {
        // The script's own error is the query's; a fault of a database or of a file fails the run.
        if (fault.faulted() ||
            !UpdateSavedRow(target, "EXEC_MSG=4,ERR_INFO=?", {BuildQueryErrorRecord(message)}))
            return BuildFailureReply(kMultiFailed);
        return BuildSuccessReply(kMultiSubmitted);
    }
    // Results the script did not leave fail the run; the earlier ones stay.
    std::string failure;
    if (!IsLoaded(LoadQueryResults(target, true, failure)))
        return BuildFailureReply(kMultiFailed);
    return BuildSuccessReply(kMultiSubmitted);
}

std::string QueryExeMultiReportQuery(const std::string& parameter) {
    return RunReplyJob(
        parameter, "正在执行数据查询...",
        [](const std::string& text, CProgressThreadDlg*) {
            return ExecuteMultiReportQuery(text, std::string());
        },
        "Ok to cancel calculation", kMultiCancelled);
}

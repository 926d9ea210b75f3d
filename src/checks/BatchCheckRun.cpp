#include "checks/BatchCheckRun.h"

#include <optional>

#include "checks/CheckResultTables.h"
#include "checks/CheckRuns.h"
#include "checks/DataTransfer.h"
#include "db/CppSQLite3.h"
#include "db/OwnTransaction.h"
#include "db/Savepoint.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "reportdata/ReportQueries.h"
#include "util/Text.h"

std::string BatchcheckExeFormula(const std::string& parameter, std::vector<CBatchCheckOutcome>& started) {
    std::string value;
    RowList rows;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(value, "CHECK_CODE#", parameter, 1) ||
        !ParseJsonRows(rows, value))
        return BuildBadParameterReply();
    // The list is made of the parsed codes, each a literal: the JSON text itself never reaches SQL.
    StringList codes;
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty())
            codes.push_back(QuoteSqlText(row[0]));
    if (codes.empty())
        return BuildBadParameterReply();
    RowList compiled;
    if (!QueryRows("select CHECK_CODE from CK_CHECK where CHECK_CODE in (" + JoinTexts(codes, ",") +
                       ") and COMPILE_STATE=1",
                   compiled) ||
        compiled.empty())
        return BuildFailureReply("审核公式均未编译成功，请先编译然后执行");
    CGSysEnv& env = GetSysEnv();
    for (const StringList& row : compiled) {
        const std::string& code = row[0];
        bool ran = false;
        const CFaultMark fault(env, FaultScope::DatabaseOnly);
        // Each check is a step, and its work after the selection a step within it: a run that fails is
        // taken back to where its reports were selected (or, past it, to where their old errors were
        // cleared, or to where its data transfer last committed), and the reports it selected are marked
        // failed; one that fails before is taken back whole.
        CSavepoint step(env, "batch_check", true);
        if (!step.IsOpen())
            return BuildFailureReply("更新审核标志失败");
        std::optional<CSavepoint> work;
        const std::string reply = ExeSinCheck(code, ran, [&] {
            // A later mark keeps what the step before it did.
            if (work && !work->Release())
                return false;
            work.emplace(env, "batch_check_work", true);
            return work->IsOpen();
        });
        const bool failed = reply != BuildSuccessReply("成功提交审核任务");
        const std::string message = ReadJsonPathText(reply, "value#");
        started.push_back({code, ran && failed, message});
        // A check fails alone for its own program, data or files; a failing database fails the batch.
        if (failed && fault.faulted())
            return reply;
        if (failed) {
            // The run's own failure marks went back with its work; they are written again.
            if (work)
                work->Rollback();
            else
                step.Rollback();
            if ((ran && !WriteCheckFailureMarks(code, message)) || fault.faulted() ||
                (work && !step.Release()))
                return BuildFailureReply("更新审核标志失败");
        } else if (!work || !work->Release() || !step.Release()) {
            return BuildFailureReply("更新审核标志失败");
        }
        // Whatever the run answered, the reports it left selected did not pass a check.
        if (!IsCheckCodeText(code) ||
            env.updateDB("update " + CheckListTableName(code) + " set CHECK_FLAG=-3 where CHECK_FLAG=2") != 0)
            return BuildFailureReply("更新审核标志失败");
    }
    return BuildSuccessReply("成功");
}

bool EndBatchCheckAsFailed(const std::vector<CBatchCheckOutcome>& started, const std::string& failure) {
    const std::string message = ReadJsonPathText(failure, "value#");
    CGSysEnv& env = GetSysEnv();
    return WriteInOwnTransaction(env, [&] {
        // A check whose list the data refuses keeps what it has; only a fault is tried again.
        const CFaultMark fault(env);
        for (const CBatchCheckOutcome& check : started) {
            if (check.failed)
                WriteCheckFailureMarks(check.code, check.message);
            else
                EndLeftCheckEntries(env, check.code, message);
        }
        return !fault.faulted();
    });
}

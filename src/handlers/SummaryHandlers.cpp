#include "handlers/SummaryHandlers.h"

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryClasses.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryExecution.h"
#include "summary/SummaryPages.h"
#include "summary/SummaryResultTables.h"

// Saves the style, then compiles it in a second transaction; a failure of either leaves the table
// marked as failed, written after the roll-back that took back the compile's own mark. A fault beneath
// the compile (a database's, a file's) is no verdict on the style: the saved style waits for its compile.
std::string collectRptDesign_saveCollectRptStyle(std::string parameter) {
    // A table outside the session's rights is refused before anything is written, its marks included.
    std::string tableId;
    if (ReadJsonId(parameter, "table_id#", tableId))
        if (std::string refusal = RefuseSummaryTableWithoutRight(tableId); !refusal.empty())
            return refusal;
    const CFaultMark fault(GetSysEnv());
    std::string reply = RunTransaction([&] { return CollectRptDesignSaveCollectRptStyle(parameter); });
    if (ReadJsonPathText(reply, "state#") == "1")
        reply = RunTransactionWithCleanup([&] {
            std::string answer;
            CompileSummaryStyle(answer, parameter);
            return answer;
        });
    if (ReadJsonPathText(reply, "state#") == "0" && !fault.faulted() &&
        ReadJsonId(parameter, "table_id#", tableId))
        SetSummaryCompileState(2, {tableId}, std::string());
    return reply;
}

std::string collectRptBrowse_setPages(std::string parameter) {
    return RunTransaction([&] { return SplitSummaryPages(parameter); });
}

// Queues the tables in a first transaction, runs them in a second; the outcome of a run that failed or
// was cancelled went with its roll-back and is written again in a transaction of its own, so that no
// table stays queued or running, whatever failed (the main database included).
std::string collectRptBrowse_exeCollectRpt(std::string parameter) {
    StringList ids;
    if (ReadJsonIdList(parameter, "table_id#", ids))
        for (const std::string& id : ids)
            if (std::string refusal = RefuseSummaryTableWithoutRight(id); !refusal.empty())
                return refusal;
    std::string reply = RunTransaction([&] {
        if (!ReadJsonIdList(parameter, "table_id#", ids) || ids.empty() || !InitSummaryExecIndex(ids, ids))
            return BuildFailureReply("设置汇总执行状态失败");
        return BuildSuccessReply();
    });
    if (ReadJsonPathText(reply, "state#") != "1")
        return reply;
    reply = RunTransactionWithCleanup([&] { return CollectRptBrowseExeCollectRpt(parameter); });
    if (ReadJsonPathText(reply, "state#") != "1")
        EndSummaryRunAsFailed(ids, true, reply);
    return reply;
}

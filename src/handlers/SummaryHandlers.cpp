#include "handlers/SummaryHandlers.h"

#include "handlers/HandlerFamily.h"
#include "shell/JsonPath.h"
#include "summary/SummaryCompile.h"
#include "summary/SummaryCompileState.h"
#include "summary/SummaryPages.h"

// Saves the style, then compiles it in a second transaction; a failure of either leaves the table
// marked as failed, written after the roll-back that took back the compile's own mark.
std::string collectRptDesign_saveCollectRptStyle(std::string parameter) {
    std::string reply = RunTransaction([&] { return CollectRptDesignSaveCollectRptStyle(parameter); });
    if (ReadJsonPathText(reply, "state#") == "1")
        reply = RunTransactionWithCleanup([&] {
            std::string answer;
            CompileSummaryStyle(answer, parameter);
            return answer;
        });
    std::string tableId;
    if (ReadJsonPathText(reply, "state#") == "0" && ReadJsonId(parameter, "table_id#", tableId))
        SetSummaryCompileState(2, {tableId}, std::string());
    return reply;
}

std::string collectRptBrowse_setPages(std::string parameter) {
    return RunTransaction([&] { return SplitSummaryPages(parameter); });
}

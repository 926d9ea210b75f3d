/*
 * Gives the compute functions the command handler shape: the page's parameter text goes in
 * unchanged and the reply text comes back. Four of the lookups call straight through, while the
 * other handlers run their work inside a transaction wrapper. Saving a formula's text and running
 * a computation go further: they read the state in the wrapper's reply and may do follow-up work.
 * That work has to wait until the wrapper has returned, or the roll-back of the failed step would
 * undo it too.
 */
#include "handlers/ComputeHandlers.h"

#include "compute/CalcCompile.h"
#include "compute/CalcDefinitions.h"
#include "compute/CalcPageData.h"
#include "compute/CalcPageScripts.h"
#include "compute/CalcRun.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "summary/SummaryResultTables.h"

std::string compute_findFormula(std::string parameter) {
    return ComputeFindFormula(parameter);
}

std::string compute_createFormula(std::string parameter) {
    return RunTransaction([&] { return ComputeCreateFormula(parameter); });
}

std::string compute_modifyFormula(std::string parameter) {
    return RunTransaction([&] { return ComputeModifyFormula(parameter); });
}

std::string compute_removeFormula(std::string parameter) {
    return RunTransaction([&] { return ComputeRemoveFormula(parameter); });
}

std::string compute_beginFormula(std::string parameter) {
    return RunTransaction([&] { return ComputeBeginFormula(parameter); });
}

std::string compute_finishFormula(std::string parameter) {
    return RunTransaction([&] { return ComputeFinishFormula(parameter); });
}

// Saves the text, then compiles in a second transaction; a failed compile's mark went with its
// roll-back and is written again after it.
std::string compute_saveFormulaText(std::string parameter) {
    std::string reply = RunTransaction([&] { return ComputeSaveFormulaText(parameter); });
    // Any state but "1", a missing one included, ends here with the save's own reply, so only text
    // that was saved gets compiled.
    if (ReadJsonPathText(reply, "state#") != "1")
        return reply;
    // From here the compile's answer replaces the save's: a save with "1" followed by a compile
    // with "0" answers "0", though the text was saved.
    reply = RunTransactionWithCleanup([&] {
        std::string answer;
        CompileCalcFormula(answer, parameter);
        return answer;
    });
    if (ReadJsonPathText(reply, "state#") == "0")
        MarkCalcFormulaNotCompiled(parameter);
    return reply;
}

std::string compute_findFormulaDesc(std::string parameter) {
    return ComputeFindFormulaDesc(parameter);
}

std::string compute_saveFormulaDesc(std::string parameter) {
    return RunTransaction([&] { return ComputeSaveFormulaDesc(parameter); });
}

std::string compute_findFormulaText(std::string parameter) {
    return ComputeFindFormulaText(parameter);
}

std::string compute_findCalcByFormId(std::string parameter) {
    return ComputeFindCalcByFormId(parameter);
}

std::string compute_findComputeJsUrl(std::string parameter) {
    return RunTransactionWithCleanup([&] { return ComputeFindComputeJsUrl(parameter); });
}

// Runs in a transaction despite its name, unlike compute_findFormula.
std::string compute_findExeState(std::string parameter) {
    return RunTransaction([&] { return ComputeFindExeState(parameter); });
}

// A failed run's roll-back may bring back the summary tables its data transfers committed queued or
// running: they end as failed in a transaction of their own.
std::string compute_exeCompute(std::string parameter) {
    // Declared outside the lambda so that the tables noted during the run are still known after
    // its roll-back.
    StringList summaries;
    const std::string reply =
        RunTransactionWithCleanup([&] { return ComputeExeCompute(parameter, summaries); });
    if (ReadJsonPathText(reply, "state#") != "1" && !summaries.empty())
        EndSummaryRunAsFailed(summaries, false, reply);
    return reply;
}

std::string compute_getComputedData(std::string parameter) {
    return RunTransaction([&] { return ComputeGetComputedData(parameter); });
}

std::string compute_execute(std::string parameter) {
    return RunTransaction([&] { return ComputeExecute(parameter); });
}

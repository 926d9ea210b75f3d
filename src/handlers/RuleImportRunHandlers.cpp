/*
 * Starts, watches and removes a rule import; starting and removing run through
 * RunTransactionWithCleanup, the two lookups directly.
 */
#include "handlers/RuleImportRunHandlers.h"

#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "rulepackage/RuleImportRun.h"

std::string ruleImport_beginImport(std::string parameter) {
    return RunTransactionWithCleanup([&] { return RuleImportBeginImport(parameter); });
}

std::string ruleImport_findImportStatus(std::string parameter) {
    return RuleImportFindImportStatus(parameter);
}

std::string ruleImport_removeImport(std::string parameter) {
    // The reply is kept because its state decides, after the transaction has ended, whether the
    // work folder goes too; any state but 1 leaves the folder.
    const std::string reply = RunTransactionWithCleanup([&] { return RuleImportRemoveImport(parameter); });
    // The unzipped package goes only once its task row is gone for good.
    if (ReadJsonPathText(reply, "state#") == "1")
        RemoveRuleImportWorkFolder();
    return reply;
}

std::string ruleImport_viewImportInfo(std::string parameter) {
    return RuleImportViewImportInfo(parameter);
}

/*
 * Handles the export of rule packages and the steps before an import run: upload, content, code
 * checking and settings. Most handlers only forward the request, some of them through a
 * transaction wrapper. Starting an export instead manages its transaction by hand on the
 * connection from GetSysEnv.
 */
#include "handlers/RulePackageHandlers.h"

#include "db/CppSQLite3.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleCodeValidation.h"
#include "rulepackage/RuleExport.h"
#include "rulepackage/RuleImportMatching.h"
#include "rulepackage/RuleImportUpload.h"

std::string ruleExport_beginExp(std::string parameter) {
    // The export commits through a connection of its own. The command's transaction begins deferred and
    // stays empty, so it holds no lock that would block that commit.
    CGSysEnv& env = GetSysEnv();
    // SQLite does not nest transactions, so an open one is reported here instead of letting begin
    // fail.
    if (env.isInTransaction())
        return BuildFailureReply(kReplyTransactionNotBegun);
    try {
        env.connection.ExecuteSql("begin deferred transaction;");
    } catch (const CppSQLite3Exception&) {
        return BuildFailureReply(kReplyTransactionNotBegun);
    }
    std::string reply;
    try {
        reply = RuleExportBeginExp(parameter);
    } catch (...) {
        // Whatever was thrown stops here, and the transaction begun above is rolled back before
        // the handler returns.
        env.rollbackTransaction();
        return BuildFailureReply(kReplyCommandAborted);
    }
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    // Commit is tried only when the state is 1, since || stops at the first true side. A state of
    // 0 goes straight to rollback; a state of 1 gets there only if commitTransaction returns
    // nonzero.
    if (state != "1" || env.commitTransaction() != 0)
        env.rollbackTransaction();
    return reply;
}

std::string ruleExport_removeExport(std::string parameter) {
    return RunTransactionWithCleanup([&] { return RuleExportRemoveExport(parameter); });
}

std::string ruleExport_findExportState(std::string parameter) {
    return RuleExportFindExportState(parameter);
}

std::string ruleExport_findExportFileUrl(std::string parameter) {
    return RuleExportFindExportFileUrl(parameter);
}

std::string ruleExport_viewExportInfo(std::string parameter) {
    return RuleExportViewExportInfo(parameter);
}

std::string ruleImport_uploadFile(std::string parameter) {
    return RunTransaction([&] { return RuleImportUploadFile(parameter); });
}

std::string ruleImport_getImportContent(std::string parameter) {
    return RuleImportGetImportContent(parameter);
}

std::string ruleImport_validateCode(std::string parameter) {
    return RuleImportValidateCode(parameter);
}

std::string ruleImport_importSet(std::string parameter) {
    return RunTransaction([&] { return RuleImportImportSet(parameter); });
}

#include "handlers/CheckHandlers.h"

#include "checks/CheckCompile.h"
#include "checks/CheckCopies.h"
#include "checks/CheckDefinitions.h"
#include "checks/CheckExecution.h"
#include "checks/CheckPublication.h"
#include "checks/CheckRemoval.h"
#include "checks/CheckRuns.h"
#include "checks/CheckSaving.h"
#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

std::string check_findByFormId(std::string parameter) {
    return CheckFindByFormId(parameter);
}

std::string check_createBase(std::string parameter) {
    return RunTransaction([&] { return CheckCreateBase(parameter); });
}

std::string check_remove(std::string parameter) {
    return RunTransaction([&] { return RemoveCheck(parameter); });
}

std::string check_modifyBase(std::string parameter) {
    return RunTransaction([&] { return CheckModifyBase(parameter); });
}

std::string check_finish(std::string parameter) {
    return RunTransaction([&] { return CheckFinish(parameter); });
}

std::string check_findTextByCode(std::string parameter) {
    return CheckFindTextByCode(parameter);
}

std::string check_begin(std::string parameter) {
    return RunTransaction([&] { return CheckBegin(parameter); });
}

std::string check_saveCheckTxt(std::string parameter) {
    return RunTransaction([&] { return CheckSaveCheckTxt(parameter); });
}

std::string check_findKindredChecks(std::string parameter) {
    return RunTransaction([&] { return CheckFindKindredChecks(parameter); });
}

std::string check_copyMultiChecks(std::string parameter) {
    return RunTransaction([&] { return CheckCopyMultiChecks(parameter); });
}

std::string check_copyOneCheck(std::string parameter) {
    return RunTransaction([&] { return CheckCopyOneCheck(parameter); });
}

// Saves, then compiles in a second transaction; a failure of either leaves the check not compiled,
// written after the roll-back that took back any earlier mark. A save that never ran or that the
// database failed leaves the check as it was: the roll-back kept the definition its program was
// compiled from.
std::string check_modifyCheckObject(std::string parameter) {
    const CFaultMark fault(GetSysEnv());
    int inUse = -1;
    std::string reply = RunTransaction([&] { return CheckModifyCheckObject(parameter, inUse); });
    if (ReadJsonPathText(reply, "state#") != "1" && (inUse < 0 || fault.faulted()))
        return reply;
    if (inUse == 0) {
        SetCheckCompileState(parameter, 2);
        return BuildFailureReply("行--没有审核公式！");
    }
    if (ReadJsonPathText(reply, "state#") == "1")
        reply = RunTransactionWithCleanup([&] {
            std::string answer;
            CompileCheck(answer, parameter);
            return answer;
        });
    if (ReadJsonPathText(reply, "state#") != "1" && !fault.faulted())
        SetCheckCompileState(parameter, 2);
    return reply;
}

namespace {

// Runs a check command in a transaction with clean-up. A failed command's marks (its run's, or those
// its failed commit owes) went with the roll-back; they are written in a transaction of their own, so
// that the failure stays recorded and no report its data transfers committed stays selected, whatever
// failed (the main database included).
std::string RunCheckCommand(const std::function<std::string(StringList&)>& implementation) {
    StringList started;
    const std::string reply = RunTransactionWithCleanup([&] { return implementation(started); });
    if (ReadJsonPathText(reply, "state#") != "1" && !started.empty())
        EndCheckRunsAsFailed(started, ReadJsonPathText(reply, "value#"));
    return reply;
}

}  // namespace

std::string check_execute(std::string parameter) {
    return RunCheckCommand([&](StringList& started) { return CheckExecute(parameter, started); });
}

std::string check_exeTblCheck(std::string parameter) {
    return RunCheckCommand([&](StringList& started) { return CheckExeTblCheck(parameter, started); });
}

std::string check_exeMulTblCheck(std::string parameter) {
    return RunCheckCommand([&](StringList& started) { return CheckExeMulTblCheck(parameter, started); });
}

std::string check_findCheckJsUrl(std::string parameter) {
    return PublishCheckJsFiles(parameter);
}

std::string check_queryCheckStatus(std::string parameter) {
    return CheckQueryCheckStatus(parameter);
}

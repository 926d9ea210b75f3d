#include "handlers/MgtLevelHandlers.h"

#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "mgtlevel/BusinessDataWipe.h"
#include "mgtlevel/IndicatorSetRebuild.h"
#include "mgtlevel/MgtLevelEdit.h"
#include "mgtlevel/MgtLevelFile.h"
#include "mgtlevel/MgtLevelInit.h"

namespace {

bool IsSuccessReply(const std::string& reply) {
    std::string state;
    GetJsonPathValue(state, "state#", reply, 1);
    return state == "1";
}

}  // namespace

// Both halves in one transaction, the second only after the first succeeded. The data files go only
// once the wipe is committed, so a refused or failed initialisation leaves every file in place.
std::string mgtlevel_init(std::string parameter) {
    const std::string reply = RunTransactionWithCleanup([&] {
        const std::string first = InitMgtLevel(parameter);
        return IsSuccessReply(first) ? InitIset(parameter) : first;
    });
    if (IsSuccessReply(reply))
        DeleteBusinessDataFiles();
    return reply;
}

std::string mgtlevel_createMgtLevel(std::string parameter) {
    return RunTransaction([&] { return MgtlevelCreateMgtLevel(parameter); });
}

std::string mgtlevel_modifyMgtLevel(std::string parameter) {
    return RunTransaction([&] { return MgtlevelModifyMgtLevel(parameter); });
}

std::string mgtlevel_removeMgtLevelAndChildren(std::string parameter) {
    return RunTransaction([&] { return MgtlevelRemoveMgtLevelAndChildren(parameter); });
}

std::string mgtlevel_importMgtLevel(std::string parameter) {
    return RunTransactionWithCleanup([&] { return MgtlevelImportMgtLevel(parameter, false); });
}

// Only reads, yet runs in a transaction like the other commands of the tree.
std::string mgtlevel_exportMgtLevel(std::string parameter) {
    return RunTransaction([&] { return MgtlevelExportMgtLevel(parameter); });
}

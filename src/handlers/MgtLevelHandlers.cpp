#include "handlers/MgtLevelHandlers.h"

#include "handlers/HandlerFamily.h"
#include "mgtlevel/MgtLevelEdit.h"
#include "mgtlevel/MgtLevelFile.h"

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

#include "util/SystemClean.h"

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "onetable/ImportTempTables.h"
#include "shell/JsonReply.h"
#include "util/Files.h"

void DeleteWorkFolders() {
    std::string app = CGSysEnv::GetAppPath();
    for (const char* folder : {"/temp", "/Import", "/Export/RuleImpTemp"})
        DeleteFolderTree(app + folder);
}

std::string SystemCleanCleanGarbage() {
    CGSysEnv::DeleteTempPathFile();
    DeleteWorkFolders();
    DropAllImportTempTables();
    CDatabaseHolder::vacuumDB();
    return BuildSuccessReply("成功");
}

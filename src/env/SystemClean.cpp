#include "env/SystemClean.h"

#include "db/DatabaseHolder.h"
#include "env/ImportTempTables.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "util/CaseBlindPath.h"
#include "util/Files.h"

void DeleteWorkFolders() {
    std::string app = CGSysEnv::GetAppPath();
    // The pages and the installation spell these folders in differing case.
    for (const char* folder : {"temp", "Import", "Export/RuleImpTemp"}) {
        std::string found;
        if (FindPathBelow(app, folder, found))
            DeleteFolderTree(found);
    }
}

std::string SystemCleanCleanGarbage() {
    CGSysEnv::DeleteTempPathFile();
    DeleteWorkFolders();
    DropAllImportTempTables();
    CDatabaseHolder::vacuumDB();
    return BuildSuccessReply("成功");
}

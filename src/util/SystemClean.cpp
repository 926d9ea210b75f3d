/*
 * Clears temporary files, work folders and import tables in turn, then vacuums the database.
 */
#include "util/SystemClean.h"

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "onetable/ImportTempTables.h"
#include "platform/CaseBlindPath.h"
#include "shell/JsonReply.h"
#include "util/Files.h"

void DeleteWorkFolders() {
    std::string app = CGSysEnv::GetAppPath();
    // The pages and the installation spell these folders in differing case.
    for (const char* folder : {"temp", "Import", "Export/RuleImpTemp"}) {
        std::string found;
        // A folder that is not found is skipped, and the loop goes on.
        if (FindPathBelow(app, folder, found))
            DeleteFolderTree(found);
    }
}

std::string SystemCleanCleanGarbage() {
    CGSysEnv::DeleteTempPathFile();
    DeleteWorkFolders();
    DropAllImportTempTables();
    // Vacuumed after the drops, so that space they free can be reclaimed too.
    CDatabaseHolder::vacuumDB();
    return BuildSuccessReply("成功");
}

#include "env/QueryExport.h"

#include "env/SysEnv.h"
#include "util/FilePlacement.h"

int ExportQueryToTxtFile(const std::string& sql, const std::string& target, const std::string& separator) {
    CGSysEnv& env = GetSysEnv();
    // Each value converted as it is written (text mode, overwriting, no header line), beside the target:
    // no copy in another encoding is left anywhere.
    const std::string writing = MakeSideFileName(target, "writing");
    if (env.exportQueryToFile(sql, writing, separator, false, false, false, false) != 0 ||
        !env.PlaceFileAtCommit(writing, target)) {
        RemoveSideFile(writing);
        return -1;
    }
    return 0;
}

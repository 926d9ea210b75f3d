#include "env/QueryExport.h"

#include "env/SysEnv.h"
#include "util/SideFiles.h"

bool ExportQueryForCommit(const std::string& sql, const std::string& target, const std::string& separator,
                          bool raw, bool binary) {
    CGSysEnv& env = GetSysEnv();
    // Written beside the target (overwriting, no header line): no copy is left anywhere.
    const std::string writing = MakeSideFileName(target, "writing");
    if (env.exportQueryToFile(sql, writing, separator, raw, binary, false, false) != 0 ||
        !env.PlaceFileAtCommit(writing, target)) {
        RemoveSideFile(writing);
        return false;
    }
    return true;
}

int ExportQueryToTxtFile(const std::string& sql, const std::string& target, const std::string& separator) {
    // Each value converted as it is written, in text mode.
    return ExportQueryForCommit(sql, target, separator, false, false) ? 0 : -1;
}

#include "util/QueryTextExport.h"

#include <unistd.h>

#include "env/SysEnv.h"

int ExportQueryToTxtFile(const std::string& sql, const std::string& targetPath,
                         const std::string& separator) {
    const std::string partialPath = targetPath + "Temp";
    if (GetSysEnv().exportQueryToFile(sql, partialPath, separator, false, false, false, false) != 0) {
        unlink(partialPath.c_str());
        return -1;
    }
    // A link refuses an existing target, where a rename would replace it.
    const bool moved = link(partialPath.c_str(), targetPath.c_str()) == 0;
    unlink(partialPath.c_str());
    return moved ? 0 : -1;
}

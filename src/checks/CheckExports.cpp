#include "checks/CheckExports.h"

#include "env/ExcelTableExport.h"
#include "env/QueryExport.h"
#include "env/SysEnv.h"
#include "util/Files.h"

namespace {
constexpr const char* kExportFailed = "导出数据错误";
}

bool ExportCheckRows(const std::string& select, const std::string& baseName, bool workbook, std::string& path,
                     std::string& message) {
    CGSysEnv& env = GetSysEnv();
    const std::string folder = CGSysEnv::GetAppPath() + "/Export";
    if (!MakeDirectoryPath(folder)) {
        message = kExportFailed;
        return false;
    }
    // Our workbook writer makes the newer format, so the name says so.
    path = folder + "/" + baseName + (workbook ? ".xlsx" : ".txt");
    // Either file takes its name with the command's commit (at once outside a transaction): a failed
    // export leaves the earlier file of the name.
    if (workbook) {
        if (!ExportTableToExcel(select, path, message))
            return false;
    } else {
        if (!ExportQueryForCommit(select, path, ",", true, false)) {
            message = kExportFailed;
            return false;
        }
    }
    env.ReDeleteTempPathOrFile(path, 0);
    return true;
}

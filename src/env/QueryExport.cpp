#include "env/QueryExport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "env/SysEnv.h"
#include "util/Files.h"

int ExportQueryToTxtFile(const std::string& sql, const std::string& target, const std::string& separator) {
    CGSysEnv& env = GetSysEnv();
    const std::string raw = target + "Temp";
    const std::string converted = target + "Tmp";
    // Values as stored (UTF-8), text mode, overwriting, no header line.
    if (env.exportQueryToFile(sql, raw, separator, true, false, false, false) != 0)
        return -1;
    std::string content = raw;
    if (ConvertFileFromUtf8(content, converted) != 1)
        return -1;
    env.ReDeleteTempPathOrFile(converted, 0);
    if (content != raw)
        std::remove(raw.c_str());  // the UTF-8 copy is not used after the conversion

    std::error_code error;
    if (std::filesystem::exists(target, error) || error)
        return -1;
    std::filesystem::rename(content, target, error);
    return error ? -1 : 0;
}

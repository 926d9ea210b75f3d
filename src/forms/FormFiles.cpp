/*
 * Builds the names and paths of form design files, letting a name into a folder only after the
 * plain-name test.
 */
#include "forms/FormFiles.h"

#include <cstdio>
#include <ctime>

#include "env/SysEnv.h"
#include "util/CaseBlindPath.h"
#include "util/Time.h"

bool IsPlainFileName(const std::string& name) {
    // The length 3 is given because the text would otherwise end at its zero byte and that byte
    // would go untested.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool GetWebFilePath(const std::string& folder, const std::string& fileName, std::string& path) {
    std::string found;
    if (!IsPlainFileName(fileName) || !FindPathBelow(CGSysEnv::GetAppPath(), folder, found))
        return false;
    path = found + "/" + fileName;
    return true;
}

std::string ToPagePath(const std::string& path) {
    std::string page = path;
    for (char& c : page)
        if (c == '\\')
            c = '/';
    return page;
}

std::string DatedFileName(const std::string& prefix, const std::string& code, const std::string& extension) {
    return prefix + code + "_" + FormatMsCompact(GetCurrentTimeMs()).substr(0, 8) + extension;
}

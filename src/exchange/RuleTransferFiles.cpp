#include "exchange/RuleTransferFiles.h"

#include <unistd.h>

#include <cstdio>

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/Files.h"
#include "util/InfoZip.h"
#include "util/Text.h"

std::string GetRuleTransferFolder() {
    return CGSysEnv::GetAppPath() + "/RuleTransfer/";
}

bool IsSafePathName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

std::string ReadParameterText(const std::string& parameter, const std::string& key) {
    return ReadJsonPathText(parameter, key + "#");
}

Json::Value ReadJsonFileValue(const std::string& path) {
    std::string text;
    Json::Value value;
    if (!ReadFileIntoString(path, text) || text.empty() || !ParseJson(text, value))
        return Json::Value();
    return value;
}

bool WriteNarrowFileInPlace(const std::string& path, const std::string& wide) {
    const std::string partial = path + ".part";
    if (!WriteNarrowTextFile(partial, wide)) {
        unlink(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        unlink(partial.c_str());
        return false;
    }
    return true;
}

bool WriteJsonFileValue(const std::string& path, const Json::Value& value) {
    std::string text;
    WriteJsonStyled(value, text);
    return WriteNarrowFileInPlace(path, text);
}

bool ZipFilesInPlace(const std::string& archivePath, const StringList& filePaths) {
    const std::string partial = archivePath + ".part";
    unlink(partial.c_str());
    if (!ZipFiles(partial, filePaths) || std::rename(partial.c_str(), archivePath.c_str()) != 0) {
        unlink(partial.c_str());
        return false;
    }
    return true;
}

Json::Value FindMemberNoCase(const Json::Value& object, const std::string& name) {
    Json::Value found;
    if (!GetJsonMemberNoCase(found, object, name))
        return Json::Value();
    return found;
}

#include "exchange/RuleTransferFiles.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/FileIo.h"
#include "util/Files.h"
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

bool ReadNarrowFileIfAny(const std::string& path, std::string& text) {
    text.clear();
    std::string bytes;
    const FileReadFailure failure = ReadWholeFile(path, bytes);
    if (failure == FileReadFailure::kMissing)
        return true;
    // No text holds a zero byte: a file with one cannot be read as text, rather than read up to it.
    if (failure != FileReadFailure::kNone || HoldsZeroByte(bytes))
        return false;
    text = ConvertNarrowToWide(bytes);
    return true;
}

bool ReadJsonFileValue(const std::string& path, Json::Value& value) {
    value = Json::Value();
    std::string text;
    if (!ReadNarrowFileIfAny(path, text))
        return false;
    if (!text.empty() && !ParseJson(text, value))
        value = Json::Value();
    return true;
}

bool WriteJsonFileValue(const std::string& path, const Json::Value& value) {
    std::string text;
    WriteJsonStyled(value, text);
    return WriteNarrowTextFile(path, text) == 1;
}

Json::Value FindMemberNoCase(const Json::Value& object, const std::string& name) {
    Json::Value found;
    if (!GetJsonMemberNoCase(found, object, name))
        return Json::Value();
    return found;
}

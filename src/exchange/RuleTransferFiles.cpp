/*
 * File, path and JSON helpers that keep a missing file apart from an unreadable one: the first
 * reads as empty and succeeds, the second fails. Callers that read an index, change it and write
 * it back depend on this, or a read error would make them overwrite good data.
 */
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
    // The unsigned type matters: as signed chars, the bytes of Chinese names would be negative and
    // fail the control character test. A name like "a..b" is refused too.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

std::string ReadParameterText(const std::string& parameter, const std::string& key) {
    return ReadJsonPathText(parameter, key + "#");
}

namespace {

// The file's bytes read whole; none when it is missing. False when it is there but cannot be read.
bool ReadFileBytesIfAny(const std::string& path, std::string& bytes) {
    const FileReadFailure failure = ReadWholeFile(path, bytes);
    if (failure == FileReadFailure::kMissing)
        bytes.clear();
    return failure == FileReadFailure::kNone || failure == FileReadFailure::kMissing;
}

}  // namespace

bool ReadNarrowFileIfAny(const std::string& path, std::string& text) {
    text.clear();
    std::string bytes;
    // No text holds a zero byte: a file with one cannot be read as text, rather than read up to it.
    if (!ReadFileBytesIfAny(path, bytes) || HoldsZeroByte(bytes))
        return false;
    text = ConvertNarrowToWide(bytes);
    return true;
}

bool ReadNarrowTextBeforeZero(const std::string& path, std::string& text, bool& more) {
    text.clear();
    more = false;
    std::string bytes;
    if (!ReadFileBytesIfAny(path, bytes))
        return false;
    // The bytes "ab", 0, 0 give "ab" with more false; "ab", 0, "c" gives "ab" with more true.
    // Without a zero the whole text is taken.
    const size_t zero = bytes.find('\0');
    more = zero != std::string::npos && bytes.find_first_not_of('\0', zero) != std::string::npos;
    text = ConvertNarrowToWide(bytes.substr(0, zero));
    return true;
}

bool ReadJsonFileValue(const std::string& path, Json::Value& value) {
    value = Json::Value();
    std::string text;
    if (!ReadNarrowFileIfAny(path, text))
        return false;
    // Broken JSON counts as success with null, so callers must check the type before using the
    // value.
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
    // A member that is itself null cannot be told from a missing one.
    if (!GetJsonMemberNoCase(found, object, name))
        return Json::Value();
    return found;
}

#include "db/RuleFileReader.h"

#include <filesystem>
#include <system_error>

#include "json/JsonReply.h"
#include "util/Files.h"
#include "util/Text.h"

std::string ReadFileToString(const std::string& path, std::string& content) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return BuildFailureReply("文件不存在");
    std::string bytes;
    // No text holds a zero byte: a file with one (a file of zeros is what a cut download leaves) cannot
    // be read as text, rather than read up to it.
    if (!ReadFileBytes(path, bytes) || HoldsZeroByte(bytes))
        return BuildFailureReply("读取文件" + path + "失败");
    content = ConvertNarrowToWide(bytes);
    return BuildSuccessReply();
}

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
    if (!ReadFileBytes(path, bytes))
        return BuildFailureReply("读取文件" + path + "失败");
    // Read as a C text: a zero byte ends it (a package's file padded with zeros still reads).
    content = ConvertNarrowToWide(bytes.c_str());
    return BuildSuccessReply();
}

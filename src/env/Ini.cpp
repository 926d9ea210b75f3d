#include "env/Ini.h"

#include <cctype>
#include <filesystem>
#include <sstream>

#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/ProgramPath.h"
#include "util/Text.h"

namespace {

const char* const kApplicationName = "tabron";
const size_t kMaxValueChars = 255;

// Cuts a UTF-8 text to its first n characters.
std::string CutToChars(const std::string& text, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// The file's text as UTF-8: files saved in the system code page are converted.
bool ReadIniText(const std::string& path, std::string& text) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return false;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    text = Utf8ToWide(bytes);
    return true;
}

}  // namespace

CIni::CIni(std::string iniPath, std::string iniSection)
    : path(std::move(iniPath)), section(std::move(iniSection)) {
    std::filesystem::path program(GetProgramFilePath());
    if (path.empty()) {
        path = (program.parent_path() / program.stem()).string() + ".ini";
    } else if (std::filesystem::path(path).is_relative()) {
        path = (program.parent_path() / path).string();
    }
    if (section.empty())
        section = kApplicationName;
}

std::string CIni::GetString(const std::string& key) {
    lastValue = ReadValue(key, "");
    return lastValue;
}

bool CIni::GetBool(const std::string& key) {
    lastValue = ReadValue(key, "0");
    return ReadLeadingInteger(lastValue) != 0;
}

std::string CIni::ReadValue(const std::string& key, const std::string& defaultValue) {
    std::string text;
    if (!ReadIniText(path, text))
        return defaultValue;
    std::istringstream lines(text);
    std::string line;
    bool sectionSeen = false;
    bool inSection = false;
    const std::string wantedKey = TrimAsciiSpace(key);
    while (std::getline(lines, line)) {
        std::string trimmed = TrimAsciiSpace(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            std::string name =
                TrimAsciiSpace(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (inSection)
                break;  // only the first section of the name is read
            inSection = !sectionSeen && EqualsNoCaseAscii(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        if (!EqualsNoCaseAscii(TrimAsciiSpace(trimmed.substr(0, equals)), wantedKey))
            continue;
        std::string value = TrimAsciiSpace(trimmed.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return CutToChars(value, kMaxValueChars);
    }
    return defaultValue;
}

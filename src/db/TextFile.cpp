#include "db/TextFile.h"

#include <cstring>
#include <memory>

#include "util/Files.h"
#include "util/Text.h"

namespace {

bool WriteBytes(const std::string& path, const std::string& mode, const std::string& bytes) {
    // The C library on this platform has no text mode of its own; a mode without "b" adds it here.
    bool textMode = mode.find('b') == std::string::npos;
    std::string data = textMode ? ToTextMode(bytes) : bytes;
    FilePtr file(std::fopen(path.c_str(), textMode ? (mode + "b").c_str() : mode.c_str()));
    if (!file)
        return false;
    size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file.get());
    bool flushed = std::fflush(file.get()) == 0;
    return written == data.size() && flushed;
}

}  // namespace

bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    char buffer[4096];
    bool readAny = false;
    while (std::fgets(buffer, sizeof(buffer), file)) {
        readAny = true;
        // fgets stops at a line feed; a zero byte inside the line would end it early, as in C.
        size_t length = std::strlen(buffer);
        line.append(buffer, length);
        if (length > 0 && buffer[length - 1] == '\n') {
            line.pop_back();
            return true;
        }
        if (length + 1 < sizeof(buffer))
            break;  // a zero byte or the end of the file
    }
    return readAny;
}

std::optional<std::string> ReadLine(std::FILE* file) {
    std::string line;
    if (!ReadLine(file, line))
        return std::nullopt;
    return line;
}

bool ReadTextFile(const std::string& path, std::string& text) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return false;

    bool utf16 =
        bytes.size() >= 2 &&
        ((static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) ||
         (static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF));
    if (utf16) {
        text.clear();
    } else if (IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()))) {
        text = bytes;
    } else {
        text = ConvertNarrowToWide(bytes.c_str());  // up to the first zero byte
    }
    return true;
}

bool WriteTextFileUtf8(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, WideToUtf8(text));
}

bool WriteTextFileAnsi(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, ConvertWideToNarrow(text));
}

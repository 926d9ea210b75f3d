#include "db/TextFile.h"

#include "util/FileIo.h"
#include "util/Files.h"
#include "util/Text.h"

namespace {

bool WriteBytes(const std::string& path, const std::string& mode, const std::string& bytes) {
    // The C library on this platform has no text mode of its own; a mode without "b" adds it here.
    const bool textMode = mode.find('b') == std::string::npos;
    CFileWriter file;
    return file.Open(path, mode.find('a') != std::string::npos ? FileWriteMode::kAppend
                                                               : FileWriteMode::kReplace) &&
           file.Write(textMode ? ToTextMode(bytes) : bytes) && file.Close();
}

}  // namespace

bool TakeLine(std::string_view& text, std::string_view& line) {
    if (text.empty())
        return false;
    const size_t feed = text.find('\n');
    line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    return true;
}

std::string DecodeFileText(const std::string& bytes) {
    const bool utf16 =
        bytes.size() >= 2 &&
        ((static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) ||
         (static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF));
    if (utf16)
        return std::string();
    if (IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())))
        return bytes;
    return ConvertNarrowToWide(bytes.c_str());  // up to the first zero byte
}

bool WriteTextFileUtf8(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, WideToUtf8(text));
}

bool WriteTextFileAnsi(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, ConvertWideToNarrow(text));
}

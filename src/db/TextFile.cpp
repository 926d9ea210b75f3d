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

std::string DecodeFileText(std::string_view bytes) {
    // A byte-order mark tells UTF-16, which is decoded rather than dropped.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return DecodeUtf16Text(bytes.substr(2), bytes[0] == '\xFE');
    // Otherwise a zero byte ends the text, as in C.
    const std::string bytesBeforeZero(bytes.substr(0, bytes.find('\0')));
    // Encoded surrogates are taken as the characters they encode, not as a sign of the code page.
    std::string text;
    if (IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytesBeforeZero.data()),
                    static_cast<int>(bytesBeforeZero.size())) &&
        DecodeUtf8Text(bytesBeforeZero, text))
        return text;
    return ConvertNarrowToWide(bytesBeforeZero);
}

bool WriteTextFileUtf8(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, WideToUtf8(text));
}

bool WriteTextFileAnsi(const std::string& path, const std::string& mode, const std::string& text) {
    return WriteBytes(path, mode, ConvertWideToNarrow(text));
}

// The text-file functions used with the holder.

#include "db/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "util/Text.h"

namespace {

std::vector<std::string> TakeAllLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string_view line;
    while (TakeLine(text, line))
        lines.emplace_back(line);
    return lines;
}

TEST(TextFile, TakeLine) {
    const std::string longLine(100000, 'x');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {std::string(250, 'a'), {std::string(250, 'a')}},  // no line feed at the end
        {"a\r\nb\n\nc", {"a\r", "b", "", "c"}},            // a carriage return is kept
        {longLine + "\n" + longLine, {longLine, longLine}},
        // A zero byte is a byte like any other: the text was read whole, with its length.
        {std::string("ab\0cd\nz", 7), {std::string("ab\0cd", 5), "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeAllLines(c.bytes), c.lines) << c.bytes.size();
}

TEST(TextFile, DecodeFileTextReadsUtf8TheCodePageOrMarkedUtf16) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\xE4\xB8\xAD", "中"},
        {"\xB2\xE2", "测"},  // GBK
        {"", ""},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a UTF-8 byte-order mark stays
        // A zero byte ends the text, before its encoding is told (what follows is no UTF-8).
        {"ab\0cd"s, "ab"},
        {"\xE4\xB8\xAD\0\xFF"s, "中"},
        {"\xB2\xE2\0\xE4\xB8\xAD"s, "测"},
        {std::string(64, '\0'), ""},
        // Encoded surrogates: a pair is the character it encodes, a lone one "?", and the text stays
        // UTF-8; an overlong form still tells the code page.
        {"{\"a\":\"\xE4\xB8\xAD\xE6\x96\x87\xED\xA0\xBD\xED\xB8\x80\"}", "{\"a\":\"中文\xF0\x9F\x98\x80\"}"},
        {"\xE4\xB8\xAD\xED\xA0\xBDx", "中?x"},
        {"\xED\xB8\x80\xED\xA0\xBD", "??"},
        {"\xE4\xB8\xAD\xC0\xAF", ConvertNarrowToWide("\xE4\xB8\xAD\xC0\xAF")},
        // A UTF-16 byte-order mark tells the order; a zero unit ends the text, an odd last byte and a
        // surrogate without its partner are no characters.
        {"\xFF\xFE"s "a\0-\0"s "\x2D\x4E"s, "a-中"},
        {"\xFE\xFF\0a\x4E\x2D"s, "a中"},
        {"\xFF\xFE"s "a\0\0\0b\0"s, "a"},
        {"\xFF\xFE"s "a\0b"s, "a"},
        {"\xFF\xFE"s "\x3D\xD8\x00\xDE"s "\x00\xD8"s "a\0"s, "\xF0\x9F\x98\x80?a"},
        {"\xFF\xFE"s, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFileText(c.bytes), c.text) << c.bytes.size();
}

TEST(TextFile, WriteModes) {
    CTempDir dir;
    std::string path = dir.File("w.txt");
    EXPECT_TRUE(WriteTextFileUtf8(path, "w", "中\n"));
    EXPECT_EQ(ReadWholeFile(path), "\xE4\xB8\xAD\r\n");  // text mode: CR LF
    EXPECT_TRUE(WriteTextFileUtf8(path, "ab", "x\n"));
    EXPECT_EQ(ReadWholeFile(path), "\xE4\xB8\xAD\r\nx\n");
    EXPECT_TRUE(WriteTextFileAnsi(path, "wb", "测"));
    EXPECT_EQ(ReadWholeFile(path), "\xB2\xE2");
    EXPECT_TRUE(WriteTextFileAnsi(path, "wb", ""));
    EXPECT_EQ(ReadWholeFile(path), "");
    EXPECT_FALSE(WriteTextFileUtf8(dir.File("no/such/folder/x.txt"), "w", "x"));
}

}  // namespace

// The text-file functions used with the holder.

#include "db/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileBytes.h"
#include "support/TempDir.h"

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

TEST(TextFile, DecodeFileTextReadsUtf8OrTheCodePage) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"\xE4\xB8\xAD", "中"},
        {"\xB2\xE2", "测"},  // GBK
        {"", ""},
        {"ab\0cd", "ab"},                    // read in the code page up to the first zero byte
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // a byte-order mark stays
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         ""},  // UTF-16 is not decoded
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFileText(c.bytes), c.text);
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

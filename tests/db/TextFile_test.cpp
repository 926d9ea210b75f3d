// The text-file functions used with the holder.

#include "db/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> ReadAllLines(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::string> lines;
    while (std::optional<std::string> line = ReadLine(file))
        lines.push_back(*line);
    std::fclose(file);
    return lines;
}

// A line of `length` bytes with a zero byte at `at`.
std::string WithZeroAt(size_t length, size_t at) {
    std::string line(length, 'n');
    line[at] = '\0';
    return line;
}

TEST(TextFile, ReadLine) {
    CTempDir dir;
    std::string longLine(10000, 'x');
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
        {std::string(4095, 'y') + "\nz\n", {std::string(4095, 'y'), "z"}},
        // A zero byte ends the line's text, and the line still ends only at its line feed, long or short.
        {std::string("ab\0cd\nz", 7), {"ab", "z"}},
        {WithZeroAt(4095, 10) + "\nz\n", {std::string(10, 'n'), "z"}},
        {WithZeroAt(4096, 10) + "\nz\n", {std::string(10, 'n'), "z"}},
        {WithZeroAt(10000, 10) + "\nz\n", {std::string(10, 'n'), "z"}},
        {WithZeroAt(10000, 4100) + "\nz", {std::string(4100, 'n'), "z"}},
        {WithZeroAt(10000, 0), {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadAllLines(dir.Write("lines.txt", c.bytes)), c.lines) << c.bytes.size();
}

TEST(TextFile, ReadTextFileDecodesUtf8OrTheCodePage) {
    CTempDir dir;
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
    for (const Case& c : cases) {
        std::string text = "unchanged";
        EXPECT_TRUE(ReadTextFile(dir.Write("t.txt", c.bytes), text));
        EXPECT_EQ(text, c.text);
    }
    std::string text = "unchanged";
    EXPECT_FALSE(ReadTextFile(dir.File("missing.txt"), text));
    EXPECT_EQ(text, "unchanged");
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

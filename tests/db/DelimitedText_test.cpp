// Delimited text files: export and import round trips checked by an outside reader, the importers'
// failure codes (all lines or none), the indicator import and the reader into JSON rows.

#include "db/DelimitedText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/DatabaseHolder.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/StrictJson.h"
#include "support/TestReads.h"
#include "util/Text.h"

namespace {

class DelimitedTextTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(Env().insertDB("create table SRC(CODE TEXT, NAME TEXT, NOTE TEXT);"
                                 "create table DST(CODE TEXT, NAME TEXT, NOTE TEXT);"
                                 "create table PAIR(A TEXT unique, B TEXT);"),
                  0);
        ASSERT_EQ(
            Env().compileMulDB("insert into SRC values(?, ?, ?)",
                               {{"01", "中文名称", "末尾"}, {"02", "", "x y"}, {"03", "a'b\"c\\d", ""}}),
            0);
        ASSERT_EQ(Env().insertDB("insert into SRC values('04', NULL, NULL)"), 0);
    }

    // The rows of a table as "a|b|c" lines, NULL shown as "~".
    std::string Rows(const std::string& table) {
        std::string text;
        for (const StringList& row :
             ReadMainRows("select * from (select " +
                          std::string(table == "PAIR" ? "ifnull(A,'~'), ifnull(B,'~')"
                                                      : "ifnull(CODE,'~'), ifnull(NAME,'~'), "
                                                        "ifnull(NOTE,'~')") +
                          " from " + table + ")")) {
            for (size_t i = 0; i < row.size(); ++i)
                text += row[i] + (i + 1 < row.size() ? "|" : "\n");
        }
        return text;
    }

    // The rows python3's csv module reads from a tab-separated file in the given encoding, as
    // "a|b|c" lines, and whether every line ended in CR LF.
    std::string ReadWithPythonCsv(const std::string& path, const std::string& encoding) {
        const std::string script =
            dir.Write("read.py",
                      "import csv,sys\n"
                      "raw=open(sys.argv[1],'rb').read()\n"
                      "print('crlf' if raw.count(b'\\n')==raw.count(b'\\r\\n') else 'lf')\n"
                      "for r in csv.reader(open(sys.argv[1],encoding=sys.argv[2],"
                      "newline=''),delimiter='\\t',quoting=csv.QUOTE_NONE):\n"
                      "    print('|'.join(r))\n");
        std::string output;
        FILE* pipe = popen(("python3 " + script + " " + path + " " + encoding).c_str(), "r");
        if (!pipe)
            return "<no reader>";
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            output += static_cast<char>(c);
        pclose(pipe);
        return output;
    }

    CTempDir dir;
};

TEST_F(DelimitedTextTest, ExportedFilesReadBackThroughBothImportersAndAnOutsideReader) {
    const std::string expected = "01|中文名称|末尾\n02||x y\n03|a'b\"c\\d|\n04||\n";
    struct Case {
        bool raw;
        const char* encoding;  // what the outside reader decodes
    };
    for (const Case& c : {Case{false, "gbk"}, Case{true, "utf-8"}}) {
        SCOPED_TRACE(c.encoding);
        const std::string path = dir.File(std::string("export-") + c.encoding + ".txt");
        ASSERT_EQ(Env().exportQueryToFile("select * from SRC order by CODE", path, "\t", c.raw, false, false,
                                          false),
                  0);
        EXPECT_EQ(ReadWithPythonCsv(path, c.encoding), "crlf\n" + expected);

        ASSERT_EQ(Env().deleteDB("delete from DST"), 0);
        EXPECT_EQ(Env().importDelimitedFile(path, "DST", "\t"), 0);
        EXPECT_EQ(Rows("DST"), expected);  // a NULL comes back as the empty text
        if (!c.raw) {
            ASSERT_EQ(Env().deleteDB("delete from DST"), 0);
            EXPECT_EQ(Env().importTextFile(path, "DST", "\t", 0), 0);
            EXPECT_EQ(Rows("DST"), expected);
        }
    }
    // The system code page on disk, not UTF-8.
    const std::string bytes = ReadWholeFile(dir.File("export-gbk.txt"));
    EXPECT_NE(bytes.find(ConvertWideToNarrow("中文名称")), std::string::npos);
    EXPECT_EQ(bytes.find("中文名称"), std::string::npos);
}

TEST_F(DelimitedTextTest, ExportLayoutModesAndFailures) {
    ASSERT_EQ(Env().insertDB(
                  "create table AB(A, B); insert into AB values(1, NULL); insert into AB values(2, 'x')"),
              0);
    const std::string sql = "select A, B from AB order by A";
    const std::string path = dir.File("ab.txt");
    struct Case {
        bool binary;
        bool append;
        bool header;
        const char* separator;
        const char* bytes;  // the whole file afterwards
    };
    const Case cases[] = {
        {false, false, true, "\t", "A\tB\r\n1\t\r\n2\tx\r\n"},
        {true, false, true, "\t", "A\tB\n1\t\n2\tx\n"},
        {true, true, false, "\t", "A\tB\n1\t\n2\tx\n1\t\n2\tx\n"},
        {false, false, false, "    ", "1    \r\n2    x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Env().exportQueryToFile(sql, path, c.separator, true, c.binary, c.append, c.header), 0);
        EXPECT_EQ(ReadWholeFile(path), c.bytes);
    }
    // Nothing written when the query is refused, the file cannot be opened or the holder is closed.
    EXPECT_NE(Env().exportQueryToFile("select * from MISSING", path, "\t", true, true, false, true), 0);
    EXPECT_EQ(ReadWholeFile(path), "1    \r\n2    x\r\n");
    EXPECT_EQ(Env().exportQueryToFile(sql, dir.File("no/such/folder/x.txt"), "\t", true, true, false, true),
              14);
    EXPECT_EQ(Env().exportQueryToFile("select * from AB where 0", path, "\t", true, true, false, true), 0);
    EXPECT_EQ(ReadWholeFile(path), "");  // no rows: an empty file, no header
    CDatabaseHolder closed;
    EXPECT_EQ(closed.exportQueryToFile(sql, path, "\t", true, true, false, true), 1000);
    // A query that fails after its first rows leaves the file as it was, overwriting or appending.
    const std::string failing =
        "select A, case when A = 2 then abs(-9223372036854775807 - 1) end from AB order by A";
    for (bool append : {false, true}) {
        ASSERT_EQ(Env().exportQueryToFile(sql, path, "\t", true, true, false, false), 0);
        EXPECT_NE(Env().exportQueryToFile(failing, path, "\t", true, true, append, false), 0);
        EXPECT_EQ(ReadWholeFile(path), "1\t\n2\tx\n") << "append " << append;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".exporting"));
}

TEST_F(DelimitedTextTest, ImportsTakeEveryLineOrNone) {
    struct Case {
        const char* what;
        std::string bytes;  // the file; empty: no file
        const char* separator;
        const char* table;
        int textCode;       // importTextFile
        int delimitedCode;  // importDelimitedFile
        const char* rows;   // what PAIR holds after a successful import
        bool counted;       // a failed statement, not a refused file (the holder's failureCount)
    };
    const Case cases[] = {
        {"LF, last line without a line feed", "a\tb\nc\td", "\t", "PAIR", 0, 0, "a|b\nc|d\n", false},
        {"CR LF twin", "a\tb\r\nc\td\r\n", "\t", "PAIR", 0, 0, "a|b\nc|d\n", false},
        {"blank CR LF line", "a\tb\r\n\r\nc\td\r\n", "\t", "PAIR", 0, 0, "a|b\nc|d\n", false},
        {"empty last field", "a\t\nc\td\n", "\t", "PAIR", 0, 0, "a|\nc|d\n", false},
        {"four blanks", "a    b\nc   d    e\n", "    ", "PAIR", 0, 0, "a|b\nc   d|e\n", false},
        {"empty LF line", "a\tb\n\nc\td\n", "\t", "PAIR", 927, 0, "a|b\nc|d\n", false},
        {"a field too few", "a\tb\nc\n", "\t", "PAIR", 927, 1, "", false},
        {"a field too many", "a\tb\nc\td\te\n", "\t", "PAIR", 927, 1, "", false},
        {"an insert that fails", "a\tb\nc\td\na\te\n", "\t", "PAIR", 926, 1, "", true},
        {"empty separator", "a\tb\n", "", "PAIR", 927, 1, "", false},
        {"no file", "", "\t", "PAIR", 927, kImportFileUnread, "", false},
        {"no table", "a\tb\n", "\t", "MISSING", 927, 1, "", true},
        {"a hostile table name", "a\tb\n", "\t", "PAIR\"; drop table SRC; --", 927, 1, "", true},
        // A zero byte anywhere refuses the file as a malformed line does: no line is cut short at it,
        // skipped for it or stored with it. A file of zeros is what a cut download leaves.
        {"a file of zeros", std::string(4096, '\0'), "\t", "PAIR", 927, 1, "", false},
        {"a line of zeros among others", "a\tb\n" + std::string(8, '\0') + "\nc\td\n", "\t", "PAIR", 927, 1,
         "", false},
        {"a zero byte inside a field", std::string("a\tb\0c\ne\tf\n", 10), "\t", "PAIR", 927, 1, "", false},
        {"a line that begins with a zero byte", std::string("a\tb\n\0c\td\n", 9), "\t", "PAIR", 927, 1, "",
         false},
        {"a zero byte after the last line feed", std::string("a\tb\n\0", 5), "\t", "PAIR", 927, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.bytes.empty() ? dir.File("missing.txt") : dir.Write("in.txt", c.bytes);
        for (int importer = 0; importer < 2; ++importer) {
            ASSERT_EQ(Env().deleteDB("delete from PAIR"), 0);
            const long long failures = Env().failureCount();
            const int code = importer == 0 ? Env().importTextFile(path, c.table, c.separator, 0)
                                           : Env().importDelimitedFile(path, c.table, c.separator);
            const int expected = importer == 0 ? c.textCode : c.delimitedCode;
            EXPECT_EQ(code, expected) << "importer " << importer;
            EXPECT_EQ(Env().failureCount() - failures, c.counted ? 1 : 0) << "importer " << importer;
            EXPECT_EQ(Rows("PAIR"), expected == 0 ? c.rows : "") << "importer " << importer;
            EXPECT_FALSE(Env().isInTransaction());
        }
    }
    EXPECT_TRUE(Env().hasTable("SRC"));
}

// Each field is stored as the line holds it: no quoting, every encoding read field by field, lines of
// any length.
TEST_F(DelimitedTextTest, ImportsStoreEachFieldAsTheLineHoldsIt) {
    const std::string longField(5000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;  // only the importer that reads UTF-8 reads it right
        std::string rows;
    };
    const Case cases[] = {
        {"UTF-8, other characters in other fields", "甲\tb\nc\t乙\ne\tf\n", true, "甲|b\nc|乙\ne|f\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "a\t甲\n", true, "a|甲\n"},
        {"code page, other characters in other fields", ConvertWideToNarrow("甲\tb\nc\t乙\ne\tf\n"), false,
         "甲|b\nc|乙\ne|f\n"},
        {"quotes are text", "\"a\tb\"\n'c'\t\"\"\n", false, "\"a|b\"\n'c'|\"\"\n"},
        {"empty fields and CR LF", "\tb\r\nc\t\r\n", false, "|b\nc|\n"},
        {"a line longer than the read buffer", longField + "\ty\nz\t" + longField + "\n", false,
         longField + "|y\nz|" + longField + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("in.txt", c.bytes);
        ASSERT_EQ(Env().deleteDB("delete from PAIR"), 0);
        EXPECT_EQ(Env().importDelimitedFile(path, "PAIR", "\t"), 0);
        EXPECT_EQ(Rows("PAIR"), c.rows);
        if (c.utf8)
            continue;
        ASSERT_EQ(Env().deleteDB("delete from PAIR"), 0);
        EXPECT_EQ(Env().importTextFile(path, "PAIR", "\t", 0), 0);
        EXPECT_EQ(Rows("PAIR"), c.rows);
    }
}

TEST_F(DelimitedTextTest, ImportsJoinTheCallersTransactionAndCloseTheirFile) {
    const std::string good = dir.Write("good.txt", "a\tb\nc\td\n");
    const std::string bad = dir.Write("bad.txt", "e\tf\na\tg\n");
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openFiles();

    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_EQ(Env().importDelimitedFile(good, "PAIR", "\t"), 0);
    EXPECT_EQ(Env().importTextFile(bad, "PAIR", "\t", 0), 926);  // a duplicate of a: this file only is undone
    EXPECT_EQ(Rows("PAIR"), "a|b\nc|d\n");
    Env().rollbackTransaction();
    EXPECT_EQ(Rows("PAIR"), "");  // the caller's rollback takes the good file back too
    EXPECT_EQ(openFiles(), before);

    // Line-number mode: the line's number goes first, and "found" leaves it out.
    ASSERT_EQ(Env().insertDB("create table NUMBERED(N INTEGER, A, B, C)"), 0);
    EXPECT_EQ(Env().importTextFile(dir.Write("n.txt", "a\tb\tc\n\r\nd\te\tf"), "NUMBERED", "\t", 1), 0);
    EXPECT_EQ(ReadMainRows("select group_concat(N || A, ' ') from NUMBERED")[0][0], "1a 2d");
    EXPECT_EQ(Env().importTextFile(dir.Write("n.txt", "a\tb\tc\td\n"), "NUMBERED", "\t", 1), 927);
}

class IndicatorImportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(
            Env().insertDB("create table if not exists IN_INDICATOR(ISET_CODE VARCHAR(20) not null, "
                           "INDICATOR_ID INTEGER not null, SEQ_NUM INTEGER not null, CODE VARCHAR(25) not "
                           "null, LAYER INTEGER not null check (LAYER >= 0), INDICATOR_NAME VARCHAR(100) not "
                           "null, OTHERS VARCHAR(3000), INDICATOR_GUID VARCHAR(40), LOGIC_TYPE VARCHAR(10), "
                           "primary key (ISET_CODE, INDICATOR_ID))"),
            0);
    }

    std::string Indicators() {
        std::string text;
        for (const StringList& row : ReadMainRows(
                 "select ISET_CODE, LAYER, CODE, INDICATOR_NAME, INDICATOR_GUID, SEQ_NUM, INDICATOR_ID from "
                 "IN_INDICATOR order by ISET_CODE, SEQ_NUM"))
            for (size_t i = 0; i < row.size(); ++i)
                text += row[i] + (i + 1 < row.size() ? "|" : "\n");
        return text;
    }

    CTempDir dir;
};

TEST_F(IndicatorImportTest, NumbersTheLinesItTakes) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* prefix;
        int code;
        const char* rows;
    };
    const Case cases[] = {
        {"UTF-8 file", "0101\t总产值\tG1\n0102\t增加值\tG2", "", 0,
         "S'1|1|0101|总产值|G1|1|1\nS'1|1|0102|增加值|G2|2|2\n"},
        {"system code page, with a prefix",
         ConvertWideToNarrow("0101\t甲\tG1\r\n\r\n0201\t乙\tG2\r\n0102\t丙\t\r\n"), "01", 0,
         "S'1|1|0101|甲|G1|1|1\nS'1|1|0102|丙||2|2\n"},
        {"a line of two fields", "0101\ta\tG1\n0102\tb\n", "", 1, ""},
        {"a line of four fields", "0101\ta\tG1\tx\n", "", 1, ""},
        {"an indicator already there", "0101\ta\tG1\n0102\tb\tG2\n", "", 1, "S'1|1|0000|old||2|2\n"},
        {"a file of zeros", std::string(4096, '\0'), "", 1, ""},
        {"a zero byte inside a name", std::string("0101\ta\0b\tG1\n0102\tc\tG2\n", 22), "", 1, ""},
        {"a line that begins with a zero byte", std::string("0101\ta\tG1\n\0\n0102\tc\tG2\n", 22), "", 1,
         ""},
        {"a zero byte in a line the prefix passes over", std::string("0101\ta\tG1\n02\0\n", 14), "01", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR"), 0);
        if (std::string(c.what) == "an indicator already there")
            ASSERT_EQ(
                Env().insertDB("insert into IN_INDICATOR(ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                               "INDICATOR_NAME) values('S''1', 2, 2, '0000', 1, 'old')"),
                0);
        EXPECT_EQ(ImportIndicatorFile(dir.Write("ind.txt", c.bytes), "S'1", "\t", c.prefix), c.code);
        EXPECT_EQ(Indicators(), c.rows);
    }
    EXPECT_EQ(ImportIndicatorFile(dir.Write("ind.txt", "0101\ta\tG1\n"), "S1", "", ""), 1);
    EXPECT_EQ(ImportIndicatorFile(dir.File("missing.txt"), "S1", "\t", ""), kImportFileUnread);
    ASSERT_TRUE(Env().dropTable("drop table IN_INDICATOR"));
    EXPECT_EQ(ImportIndicatorFile(dir.Write("ind.txt", "0101\ta\tG1\n"), "S1", "\t", ""), 1);
}

TEST(ReadDelimitedFileTest, RowsAsJsonAndTheMessages) {
    CTempDir dir;
    const std::string path = dir.Write(
        "rows.txt",
        ConvertWideToNarrow("a,b,3\r\nq\"uo,back\\slash,\r\n\r\nB1,中文,4\r\nB2,y,x\r\nC1,z,5\r\n"));
    struct Case {
        const char* what;
        const char* prefix;
        bool block;
        const char* rows;
        const char* message;
    };
    const Case cases[] = {
        {"every line", "", false,
         R"(["a","b",3],["q\"uo","back\\slash",""],["B1","中文",4],["B2","y","x"],["C1","z",5])",
         "unchanged"},
        {"the block of B lines", "B", true, R"(["B1","中文",4],["B2","y","x"])", "unchanged"},
        {"a prefix without the block flag", "B", false,
         R"(["a","b",3],["q\"uo","back\\slash",""],["B1","中文",4],["B2","y","x"],["C1","z",5])",
         "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message = "unchanged";
        const std::string rows = ReadDelimitedFile(path, ",", 3, c.prefix, {2}, c.block, message);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(message, c.message);
        EXPECT_NE(ReadWithStrictJson("[" + rows + "]"), "<invalid>");
    }

    std::string message;
    EXPECT_EQ(ReadDelimitedFile(path, ",", 2, "", {}, false, message), "");
    EXPECT_EQ(message, "文件" + path + "的行1：应该为2列，但实际为3列");
    const std::string shortLine = dir.Write("short.txt", "a,b\nc\n");
    EXPECT_EQ(ReadDelimitedFile(shortLine, ",", 2, "", {}, false, message), R"(["a","b"])");
    EXPECT_EQ(message, "文件" + shortLine + "的行2：应该为2列，但实际为1列");
    // A zero byte anywhere: a file that cannot be loaded, no row of it answered and none cut at it.
    for (const std::string& bytes : {std::string(4096, '\0'), std::string("a,b\0c\nd,e\n", 10),
                                     std::string("a,b\n\0d,e\n", 9)}) {
        const std::string zeros = dir.Write("zeros.txt", bytes);
        FileReadFailure failure = FileReadFailure::kNone;
        EXPECT_EQ(ReadDelimitedFile(zeros, ",", 2, "", {}, false, message, &failure), "");
        EXPECT_EQ(message, "打开文件" + zeros + "失败，请确认该文件是否存在");
        EXPECT_EQ(failure, FileReadFailure::kUnreadable);
    }
    EXPECT_EQ(ReadDelimitedFile(path, "", 3, "", {}, false, message), "");
    EXPECT_EQ(message, "指定文件分隔符不能为空");
    EXPECT_EQ(ReadDelimitedFile(dir.File("missing.txt"), ",", 3, "", {}, false, message), "");
    EXPECT_EQ(message, "打开文件" + dir.File("missing.txt") + "失败，请确认该文件是否存在");
}

}  // namespace

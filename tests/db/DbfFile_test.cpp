#include "db/DbfFile.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <iterator>

#include "support/FoxproTable.h"
#include "support/ScriptedHostUi.h"
#include "util/FileTestFolder.h"

namespace {

class DbfFileTest : public FileTestFolder {
  protected:
    // The table as the outside reader sees it: one line of field descriptions (name:type:width:decimals)
    // and one line per record, values joined by '|'; text decoded from the system code page.
    std::string ReadWithDbfread(const std::string& path) {
        WriteRaw(Path("read.py"),
                 "import sys, dbfread\n"
                 "t = dbfread.DBF(sys.argv[1], encoding='cp936', char_decode_errors='strict')\n"
                 "out = [' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count)"
                 " for f in t.fields)]\n"
                 "out += ['|'.join(str(v) for v in r.values()) for r in t]\n"
                 "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n");
        std::string output;
        // The system's own interpreter, where the distribution's reader package is installed.
        EXPECT_EQ(RunShell("/usr/bin/python3 '" + Path("read.py") + "' '" + path + "'", &output), 0)
            << output;
        return output;
    }
    static std::string Gbk(const std::string& wide) { return ConvertWideToNarrow(wide); }

    CScriptedHostUi host;
};

TEST_F(DbfFileTest, CreatedTableHasTheDbaseThreeLayout) {
    std::string path = Path("t.dbf");
    auto dbf = CreateDbfFile(path);
    ASSERT_TRUE(dbf);
    std::vector<int> decimals = {0, 0};
    ASSERT_EQ(AddDbfField(*dbf, "NAME_LONGER_THAN_TEN", "31", decimals, "10"), 0);
    ASSERT_EQ(AddDbfField(*dbf, "QTY", "31", decimals, "8"), 0);
    ASSERT_EQ(WriteDbfHeader(*dbf), 0);
    ASSERT_EQ(WriteDbfFieldDescriptors(*dbf), 0);
    ASSERT_EQ(CloseDbfFile(*dbf), 0);
    dbf.reset();

    std::string bytes = ReadRaw(path);
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_EQ(bytes[0], 0x03);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(bytes[1], local.tm_year);
    EXPECT_EQ(bytes[2], local.tm_mon + 1);
    EXPECT_EQ(bytes[3], local.tm_mday);
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x61\x00\x13\x00", 4));  // header 97, record 19
    EXPECT_EQ(bytes.substr(32, 11), std::string("NAME_LONGE\0", 11));
    EXPECT_EQ(bytes[43], 'C');
    EXPECT_EQ(bytes[48], 10);
    EXPECT_EQ(bytes[64 + 11], 'N');
    EXPECT_EQ(bytes[64 + 16], 8);
    EXPECT_EQ(bytes[96], 0x0D);
}

TEST_F(DbfFileTest, AddingFieldsCapsWidthsAndRefusesWhatItCannotDescribe) {
    auto dbf = CreateDbfFile(Path("t.dbf"));
    ASSERT_TRUE(dbf);
    std::vector<int> decimals = {0, 2, 0, 0};
    ASSERT_EQ(AddDbfField(*dbf, "A", "3239", decimals, "300"), 0);
    ASSERT_EQ(AddDbfFieldNumbered(*dbf, "3239", decimals, "30"), 0);
    EXPECT_EQ(dbf->fields[0].width, 254);
    EXPECT_EQ(dbf->fields[1].width, 20);
    EXPECT_STREQ(dbf->fields[1].name, "B1");
    EXPECT_EQ(dbf->fields[1].decimals, 2);
    ASSERT_EQ(AddDbfField(*dbf, "C", "3239", decimals, "5"), 0);
    EXPECT_EQ(AddDbfField(*dbf, "D", "3239", decimals, "5"), -1);  // no such type code
    EXPECT_EQ(AddDbfField(*dbf, "E", "3239", decimals, "5"), -1);  // no code for the fifth field
    EXPECT_EQ(dbf->fields.size(), 3u);
    EXPECT_EQ(dbf->headerLength, 33 + 3 * 32);
    EXPECT_EQ(dbf->recordLength, 1 + 254 + 20 + 5);
}

TEST_F(DbfFileTest, RecordsAreCutAlignedAndFormattedAsTheOutsideReaderExpects) {
    std::string path = Path("t.dbf");
    auto dbf = CreateDbfFile(path);
    ASSERT_TRUE(dbf);
    std::vector<int> decimals = {0, 2, 0};
    ASSERT_EQ(AddDbfField(*dbf, Gbk("名称"), "321", decimals, "5"), 0);
    ASSERT_EQ(AddDbfField(*dbf, "PRICE", "321", decimals, "8"), 0);
    ASSERT_EQ(AddDbfField(*dbf, "QTY", "321", decimals, "4"), 0);
    dbf->recordCount = 2;
    ASSERT_EQ(WriteDbfHeader(*dbf), 0);
    ASSERT_EQ(WriteDbfFieldDescriptors(*dbf), 0);
    DbfValues values = AllocDbfValues(*dbf);

    // A character value is cut to its width without splitting a Chinese character.
    values[0].value = Gbk("中文字");
    values[1].value = "3.14159";
    values[2].value = "12";
    ASSERT_EQ(AppendDbfRecord(values, *dbf), 0);
    // A number wider than its field is refused rather than written as another number.
    values[0].value = "ABCDEFG";
    values[1].value = "";
    values[2].value = "12345";
    EXPECT_EQ(AppendDbfRecord(values, *dbf), -1);
    values[2].value = "7";
    ASSERT_EQ(AppendDbfRecord(values, *dbf), 0);
    // No record beyond those the header announced.
    EXPECT_EQ(AppendDbfRecord(values, *dbf), -1);
    ASSERT_EQ(CloseDbfFile(*dbf), 0);
    dbf.reset();

    std::string bytes = ReadRaw(path);
    ASSERT_EQ(bytes.size(), 129u + 2 * 18);
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(bytes.substr(129, 18), " " + Gbk("中文") + " " + "    3.14" + "  12");
    EXPECT_EQ(ReadWithDbfread(path), "名称:C:5:0 PRICE:N:8:2 QTY:N:4:0\n中文|3.14|12\nABCDE|None|7\n");
}

TEST_F(DbfFileTest, ATableTakesItsNameOnlyWhole) {
    const std::string path = Path("t.dbf");
    WriteRaw(path, "old");
    auto start = [&](FileWriteMode mode) {
        auto dbf = CreateDbfFile(path, mode);
        EXPECT_TRUE(dbf);
        std::vector<int> decimals = {0};
        EXPECT_EQ(AddDbfField(*dbf, "QTY", "1", decimals, "3"), 0);
        dbf->recordCount = 2;
        EXPECT_EQ(WriteDbfHeader(*dbf), 0);
        EXPECT_EQ(WriteDbfFieldDescriptors(*dbf), 0);
        DbfValues values = AllocDbfValues(*dbf);
        values[0].value = "1";
        EXPECT_EQ(AppendDbfRecord(values, *dbf), 0);
        return dbf;
    };
    // Short of the records its header announced, or dropped unclosed: the old file stays, nothing beside.
    auto dbf = start(FileWriteMode::kReplace);
    EXPECT_EQ(CloseDbfFile(*dbf), -1);
    dbf = start(FileWriteMode::kReplace);
    dbf.reset();
    EXPECT_EQ(ReadRaw(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()),
              1);
    // Finished beside its name, it is left whole for the caller to place.
    dbf = start(FileWriteMode::kBeside);
    DbfValues values = AllocDbfValues(*dbf);
    values[0].value = "22";
    ASSERT_EQ(AppendDbfRecord(values, *dbf), 0);
    ASSERT_EQ(CloseDbfFile(*dbf), 0);
    const std::string beside = dbf->writer.WritingPath();
    dbf.reset();
    EXPECT_EQ(ReadRaw(path), "old");
    EXPECT_EQ(ReadWithDbfread(beside), "QTY:N:3:0\n1\n22\n");
}

TEST_F(DbfFileTest, ReadsAndConvertsATableWrittenByAnotherProgram) {
    // A dBase III table of four records, the third deleted; with an 'I' field and an end-of-file byte.
    WriteRaw(Path("make.py"),
             "import struct, sys\n"
             "fields = [(b'NAME', b'C', 6, 0), (b'QTY', b'N', 5, 0), (b'ID', b'I', 4, 0)]\n"
             "recs = [b' ' + 'AB'.encode('cp936') + b'  \\x00\\x00' + b'   12' + struct.pack('<i', -5),\n"
             "        b' ' + '  中国'.encode('cp936') + b' 3.50' + struct.pack('<i', 7),\n"
             "        b'*' + b'GONE  ' + b'    1' + struct.pack('<i', 1),\n"
             "        b' ' + b'      ' + b'     ' + struct.pack('<i', 0)]\n"
             "hl = 32 + 32 * len(fields) + 1\n"
             "out = struct.pack('<BBBBIHH20x', 3, 126, 10, 10, len(recs), hl, 16)\n"
             "for n, t, w, d in fields:\n"
             "    out += n.ljust(11, b'\\x00') + t + b'\\x00' * 4 + bytes([w, d]) + b'\\x00' * 14\n"
             "out += b'\\r' + b''.join(recs) + b'\\x1a'\n"
             "open(sys.argv[1], 'wb').write(out)\n");
    std::string path = Path("other.dbf");
    ASSERT_EQ(RunShell("python3 '" + Path("make.py") + "' '" + path + "'"), 0);

    auto dbf = OpenDbfFile(path);
    ASSERT_TRUE(dbf);
    EXPECT_EQ(dbf->recordCount, 4);
    EXPECT_EQ(dbf->month, 10);
    EXPECT_EQ(dbf->day, 10);
    ASSERT_EQ(dbf->fields.size(), 3u);
    EXPECT_STREQ(dbf->fields[1].name, "QTY");
    EXPECT_EQ(dbf->fields[2].type, 'I');
    DbfValues values;
    ASSERT_EQ(ReadDbfRecord(0, *dbf, values), 32);
    EXPECT_EQ(values[0].value, "AB");
    EXPECT_EQ(values[1].value, "12");
    EXPECT_EQ(values[2].value, "-5");
    EXPECT_EQ(ReadDbfRecord(2, *dbf, values), 42);
    EXPECT_EQ(ReadDbfRecord(9, *dbf, values), -1);
    dbf.reset();

    std::string text = Path("out.txt");
    WriteRaw(text, "old\r\n");
    ASSERT_EQ(ConvertDbfToText(path, text, "\t", true, false), 1);
    EXPECT_EQ(ReadRaw(text),
              "old\r\nNAME\tQTY\tID\r\nAB\t12\t-5\r\n" + Gbk("  中国") + "\t3.50\t7\r\n\t\t0\r\n");
    ASSERT_EQ(ConvertDbfToText(path, text, ",", false, true), 1);
    EXPECT_EQ(ReadRaw(text), "AB,12,-5\r\n" + Gbk("  中国") + ",3.50,7\r\n,,0\r\n");
    EXPECT_TRUE(host.messages.empty());
}

// A FoxPro table with binary fields (date and time, currency, double, 4-byte memos) is read whole, its
// binary values decoded as the outside reader decodes them: none refuses the table, and no binary byte
// reaches its text. A memo kept in the memo file (of the types M, G and P; its 4 bytes name its block
// there, 2625 holding a line feed) has no value in the table. A zero byte ends a value, as in C; the
// outside reader keeps it.
TEST_F(DbfFileTest, BinaryFieldsOfAFoxproTableAreDecoded) {
    const std::string read = WriteFoxproTable(
        Path("fox.dbf"),
        R"({"fields":[["CODE","C",6,0],["STAMP","T",8,0],["PRICE","Y",8,4],["RATE","B",8,2],)"
        R"(["NOTE","M",4,0],["PIC","G",4,0],["ICON","P",4,0],["QTY","N",5,0]],)"
        R"("rows":[["A1","2025-01-02 03:04:05","12.345",2.5,2625,7,65,"12"],)"
        R"(["中","1999-12-31 23:59:59","-0.0005",-0.125,0,0,0,"7"],)"
        R"(["Z\u0000Q",null,"0",1e-07,10,1,2,"3"]]})");
    const std::string names = "CODE\tSTAMP\tPRICE\tRATE\tNOTE\tPIC\tICON\tQTY\n";
    const std::string first = "A1\t2025-01-02 03:04:05\t12.3450\t2.5\t\t\t\t12\n" + Gbk("中") +
                              "\t1999-12-31 23:59:59\t-0.0005\t-0.125\t\t\t\t7\n";
    EXPECT_EQ(read, names + first + std::string("Z\0Q", 3) + "\t\t0.0000\t1e-07\t\t\t\t3\n");
    std::string text;
    ASSERT_TRUE(ReadDbfAsText(Path("fox.dbf"), "\t", true, text));
    EXPECT_EQ(text, names + first + "Z\t\t0.0000\t1e-07\t\t\t\t3\n");
    EXPECT_TRUE(host.messages.empty());
}

// A dBase III table with memos (version 0x83) keeps each memo's block number in the table as 10 digits:
// the memo lies in the memo file, and the table holds no value of it, as the outside reader sees.
TEST_F(DbfFileTest, TenDigitMemoFieldsOfADbaseTableReadAsEmpty) {
    const std::string read = WriteFoxproTable(
        Path("memo.dbf"), R"({"version":131,"fields":[["CODE","C",6,0],["NOTE","M",10,0],["QTY","N",5,0]],)"
                          R"("rows":[["A1",12,"3"],["B2",null,"4"],["C3",1234567890,"5"]]})");
    const std::string expected = "CODE\tNOTE\tQTY\nA1\t\t3\nB2\t\t4\nC3\t\t5\n";
    EXPECT_EQ(read, expected);
    std::string text;
    ASSERT_TRUE(ReadDbfAsText(Path("memo.dbf"), "\t", true, text));
    EXPECT_EQ(text, expected);
}

TEST_F(DbfFileTest, UnreadableTablesAndTextFilesAreReportedInMessageBoxes) {
    WriteRaw(Path("short.dbf"), std::string(10, '\x03'));
    // A descriptor claims more bytes than a record holds.
    std::string bad("\x03\x7e\x01\x01\x00\x00\x00\x00\x41\x00\x05\x00", 12);
    bad += std::string(20, '\0') + "A" + std::string(10, '\0') + "C" + std::string(4, '\0') + "\x09" +
           std::string(15, '\0') + "\r";
    WriteRaw(Path("bad.dbf"), bad);
    struct Case {
        std::string dbf, text, message;
    } cases[] = {
        {"", Path("o.txt"), "DBF文件不存在!"},
        {Path("none.dbf"), Path("o.txt"), "打开DBF文件失败,请关闭已打开的DBF文件"},
        {Path("short.dbf"), Path("o.txt"), "读取DBF文件头失败!"},
        {Path("bad.dbf"), Path("o.txt"), "读取DBF文件头中的字段说明信息失败!"},
        {Path("t.dbf"), Path("no/such/o.txt"), "创建或打开TXT文件失败!"},
    };
    {
        auto dbf = CreateDbfFile(Path("t.dbf"));
        ASSERT_TRUE(dbf);
        ASSERT_EQ(WriteDbfHeader(*dbf), 0);
        ASSERT_EQ(WriteDbfFieldDescriptors(*dbf), 0);
        ASSERT_EQ(CloseDbfFile(*dbf), 0);
    }
    for (const Case& c : cases) {
        host.messages.clear();
        EXPECT_EQ(ConvertDbfToText(c.dbf, c.text, "\t", true, true), 0) << c.message;
        ASSERT_EQ(host.messages.size(), 1u) << c.message;
        EXPECT_EQ(host.messages[0].text, c.message);
    }
    host.messages.clear();
    EXPECT_FALSE(CreateDbfFile(Path("no/such/t.dbf")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "创建打开DBF文件失败!");
    host.messages.clear();
    EXPECT_EQ(ConvertTextToDbf(Path("none.txt"), Path("x.dbf"), "3", "\t", {"5"}, "0"), 0);
    EXPECT_EQ(ConvertCsvToDbf(Path("none.txt"), Path("x.dbf"), "3", {"5"}, "0"), 0);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, "打开TXT文件失败!");
}

TEST_F(DbfFileTest, TextWithNamedFieldsBecomesATable) {
    std::string text = Path("in.txt");
    // Windows line ends; a last line without a line feed is not converted.
    WriteRaw(text, Gbk("#单位名称\tCODE_1\tAMOUNT\r\n甲公司\tA1\t3.14159\r\n乙\t\t\r\nshort\r\nlost\t1\t2"));
    ASSERT_EQ(ConvertTextToDbf(text, Path("t.dbf"), "332", "\t", {"12", "4", "10"}, "002"), 1);
    EXPECT_EQ(ReadWithDbfread(Path("t.dbf")),
              "单位名称:C:12:0 CODE_1:C:4:0 AMOUNT:N:10:2\n甲公司|A1|3.14\n乙||None\nshort||None\n");
    EXPECT_TRUE(host.messages.empty());

    // A number that does not fit its field stops the conversion: no table, or the earlier one as it was.
    WriteRaw(text, "A\tB\nx\t1234567.5\n");
    EXPECT_EQ(ConvertTextToDbf(text, Path("w.dbf"), "32", "\t", {"3", "9"}, "02"), 0);
    EXPECT_FALSE(Exists(Path("w.dbf")));
    EXPECT_EQ(ConvertTextToDbf(text, Path("w.dbf"), "32", "\t", {"3", "10"}, "02"), 1);
    const std::string whole = ReadRaw(Path("w.dbf"));
    EXPECT_EQ(ConvertTextToDbf(text, Path("w.dbf"), "32", "\t", {"3", "9"}, "02"), 0);
    EXPECT_EQ(ReadRaw(Path("w.dbf")), whole);

    // Only names: a table without records.
    WriteRaw(text, "A,B\n");
    ASSERT_EQ(ConvertTextToDbf(text, Path("e.dbf"), "31", ",", {"3", "3"}, "00"), 1);
    EXPECT_EQ(ReadWithDbfread(Path("e.dbf")), "A:C:3:0 B:N:3:0\n");
}

TEST_F(DbfFileTest, BadNameLinesAndArgumentsWriteNoTable) {
    struct Case {
        std::string text, typeCodes, message;
    } cases[] = {
        {"1A\tB\nx\ty\n", "33", "字段名的首字符不能为数字和控制字符，请检查字段名！"},
        {"A\t\tB\nx\ty\n", "333", "字段名的首字符不能为数字和控制字符，请检查字段名！"},
        {"A-B\tC\nx\ty\n", "33", "字段名不支持除字母和汉字数字以外的其他字符，请检查字段名！"},
        {"A\tB", "33", ""},          // the name line ends without a line feed
        {"A\tB\tC\nx\n", "33", ""},  // fewer type codes than fields
        {"A\tB\nx\n", "3X", ""},     // not a type code
    };
    for (const Case& c : cases) {
        host.messages.clear();
        WriteRaw(Path("in.txt"), c.text);
        EXPECT_EQ(ConvertTextToDbf(Path("in.txt"), Path("t.dbf"), c.typeCodes, "\t", {"5", "5", "5"}, "000"),
                  0)
            << c.text;
        EXPECT_FALSE(Exists(Path("t.dbf"))) << c.text;
        if (c.message.empty()) {
            EXPECT_TRUE(host.messages.empty()) << c.text;
        } else {
            ASSERT_EQ(host.messages.size(), 1u) << c.text;
            EXPECT_EQ(host.messages[0].text, c.message);
        }
    }
    // More fields than a table holds.
    std::string names = "A0";
    for (int i = 1; i < 256; ++i)
        names += "\tA" + std::to_string(i);
    WriteRaw(Path("in.txt"), names + "\n");
    EXPECT_EQ(ConvertTextToDbf(Path("in.txt"), Path("t.dbf"), std::string(256, '3'), "\t",
                               StringList(256, "1"), std::string(256, '0')),
              0);
    EXPECT_FALSE(Exists(Path("t.dbf")));
    // Missing arguments are refused before the text file is opened.
    EXPECT_EQ(ConvertTextToDbf(Path("in.txt"), Path("t.dbf"), "", "\t", {"5"}, "0"), 0);
    EXPECT_EQ(ConvertTextToDbf(Path("in.txt"), Path("t.dbf"), "3", "", {"5"}, "0"), 0);
    EXPECT_EQ(ConvertCsvToDbf(Path("in.txt"), Path("t.dbf"), "3", {""}, "0"), 0);
    EXPECT_FALSE(Exists(Path("t.dbf")));
}

// A text holding a zero byte is refused as one that cannot be read, by both converters: no value is cut
// at it, and no table is written.
TEST_F(DbfFileTest, TextHoldingAZeroByteWritesNoTable) {
    const std::string zero(1, '\0');
    for (const std::string& text : {"A\tB\nx" + zero + "y\t1\n", "A\tB\nx\t1\n" + zero + "z\t2\n",
                                    zero + "A\tB\nx\t1\n", "A\tB\nx\t1\n" + zero}) {
        SCOPED_TRACE(text.size());
        WriteRaw(Path("in.txt"), text);
        host.messages.clear();
        EXPECT_EQ(ConvertTextToDbf(Path("in.txt"), Path("t.dbf"), "31", "\t", {"5", "5"}, "00"), 0);
        EXPECT_EQ(ConvertCsvToDbf(Path("in.txt"), Path("t.dbf"), "31", {"5", "5"}, "00"), 0);
        EXPECT_EQ(ConvertTextBytesToDbf(text, Path("t.dbf"), "31", "\t", {"5", "5"}, "00"), 0);
        EXPECT_FALSE(Exists(Path("t.dbf")));
        ASSERT_EQ(host.messages.size(), 3u);
        for (const auto& message : host.messages)
            EXPECT_EQ(message.text, "打开TXT文件失败!");
    }
}

TEST_F(DbfFileTest, CommaSeparatedTextBecomesATableOfNumberedFields) {
    std::string text = Path("in.csv");
    WriteRaw(text, Gbk("a,\"b,c\",1\n\"中\"\"文\",,22\nonly\nlost,x,3"));
    ASSERT_EQ(ConvertCsvToDbf(text, Path("t.dbf"), "331", {"4", "6", "3"}, "000"), 1);
    EXPECT_EQ(ReadWithDbfread(Path("t.dbf")), "B0:C:4:0 B1:C:6:0 B2:N:3:0\na|b,c|1\n中文||22\nonly||None\n");
}

TEST_F(DbfFileTest, SplitCsvFieldsKeepsQuotesAndEmptyFields) {
    struct Case {
        std::string line;
        StringList fields;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,", {"a", ""}},
        {",\"x,y\",\"\"", {"", "\"x,y\"", "\"\""}},
        {"\"open,still", {"\"open,still"}},
    };
    for (const Case& c : cases) {
        StringList fields = {"kept"};
        SplitCsvFields(c.line, fields);
        StringList expected = {"kept"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(fields, expected) << c.line;
    }
}

}  // namespace

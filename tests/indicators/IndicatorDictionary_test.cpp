// The two dictionary writers at the side-file thresholds: the Lua sources compile, load under lua5.1
// with our LoadBigDic to the database's rows (names with quotes, backslashes and TABs intact), and keep
// their own line ends.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "indicators/IndicatorDictionary.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/Shell.h"
#include "support/TestReads.h"

namespace {

// Two of these columns have no field of their own in IN_INDICATOR: NOTE and then Measure. Their
// values sit in OTHERS in this order, so the measure is the second quoted value there.
constexpr const char* kDescWithMeasure =
    R"([{"typeName":"N","width":"6","orders":"-1","fields":"INDICATOR_ID","name":"id","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"1","fields":"CODE","name":"code","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"2","fields":"NOTE","name":"note","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"3","fields":"Measure","name":"unit","dot":"0"}])";

// Each test fills one set through MakeSet, runs a writer, and compares what lua5.1 loads
// (LoadWithLua) with what the database holds (ExpectedRows). Both sides join cells and rows with
// the same two control bytes, so names holding TABs and line feeds still compare exactly.
class IndicatorDictionaryTest : public EnvFixture {
  protected:
    // A set S"1 of n indicators; every third has an OTHERS without the measure.
    void MakeSet(int count) {
        ASSERT_EQ(
            Env().compileDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values (?,?,?)",
                            {kCode, "集", kDescWithMeasure}),
            0);
        // The recursive query below yields i=1 before it tests its limit, so a count of 0 would
        // still insert one row.
        if (count == 0)
            return;
        // The cast matters: SQLite sorts any text above any integer, so a count bound as text
        // would never stop the recursion. Row i=2 gets code C2, id 102, layer 3 and the extras
        // "n,1" and "千克2"; row 3 gets only "only". The comma inside "n,1" catches a reader that
        // splits OTHERS on bare commas.
        ASSERT_EQ(
            Env().compileDB(
                "with recursive n(i) as (select 1 union all select i+1 from n where i<cast(? as integer)) "
                "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
                "OTHERS, INDICATOR_GUID, LOGIC_TYPE) select ?, i+100, i, 'C'||i, 1+i%3, "
                "'名\"称\\'||char(9)||i||char(10)||'行', "
                "case when i%3=0 then '\"only\"' else '\"n,1\",\"千克'||i||'\"' end, 'G'||i, 'N10' from n",
                {std::to_string(count), kCode}),
            0)
            << Env().lastError();
    }

    // The rows of the set as lua5.1 reads the dictionary: fields joined by \x1f, rows ended by \x1e.
    std::string LoadWithLua(const std::string& folder, const std::string& luaFile) {
        CTempDir work;
        // DIC and path are globals set before the two dofile calls, because the dictionary source
        // assigns into DIC. Lua's \31 and \30 are decimal escapes, the bytes 0x1f and 0x1e that
        // ExpectedRows uses. A nil cell is written as the text "nil", so it shows up as a
        // difference.
        work.Write("driver.lua",
                   "DIC = {} path = arg[1] dofile(arg[2]) dofile(arg[3])\n"
                   "local entry = DIC[arg[5]]\n"
                   "assert(entry.name == arg[5] and #entry.fields == 8)\n"
                   "local out = assert(io.open(arg[4], 'wb'))\n"
                   "for _, row in ipairs(entry.norm) do\n"
                   "  local cells = {} for i = 1, 8 do cells[i] = tostring(row[i]) end\n"
                   "  out:write(table.concat(cells, '\\31'), '\\30')\n"
                   "end out:close()\n");
        std::string output;
        // The code goes in single quotes so that the shell hands its double quote on to Lua
        // unchanged.
        EXPECT_EQ(
            RunShell("lua5.1 " + work.File("driver.lua") + " '" + folder + "' '" + TABRON_APPDATA_DIR +
                         "/WEBAPP/lua/LoadBigDic.lua' '" + luaFile + "' " + work.File("rows") + " 'S\"1'",
                     &output),
            0)
            << output;
        return ReadWholeFile(work.File("rows"));
    }

    // Built from the database alone, with OTHERS replaced by the one value the writer puts in its
    // place: the measure, or the first extra value.
    std::string ExpectedRows(bool withMeasure) {
        std::string text;
        // There is no filter on the set, so the table must hold only the rows of the set under
        // test.
        for (const StringList& row :
             ReadMainRows("select CODE, SEQ_NUM, INDICATOR_ID, LAYER, INDICATOR_NAME, "
                          "OTHERS, INDICATOR_GUID, LOGIC_TYPE "
                          "from IN_INDICATOR order by SEQ_NUM")) {
            StringList cells = row;
            std::string measure;
            // The search is for quote, comma, quote, which skips the comma inside the first value.
            // In the 15 bytes of "n,1","千克2" it is found at 4, so the measure starts at 7 and runs
            // 15-4-4 = 7 bytes, without the closing quote. A row with one value keeps an empty
            // measure.
            if (withMeasure && cells[5].find(',') != std::string::npos)
                measure =
                    cells[5].substr(cells[5].find("\",\"") + 3, cells[5].size() - cells[5].find("\",\"") - 4);
            else if (!withMeasure)
                measure = cells[5].find(',') != std::string::npos ? "n,1" : "only";
            cells[5] = measure;
            for (size_t i = 0; i < cells.size(); ++i)
                text += (i ? "\x1f" : "") + cells[i];
            text += "\x1e";
        }
        return text;
    }

    // The double quote makes each writer escape the code where it becomes a Lua string.
    const std::string kCode = "S\"1";
};

TEST_F(IndicatorDictionaryTest, BothWritersLoadToTheDatabaseRowsAtTheThresholds) {
    struct Case {
        int count;
        bool setDicSide;      // WriteIndicatorSetDic uses the side file
        bool singleSideRows;  // WriteIndicatorDictionary writes rows to its side file
    };
    // The limits differ by one row: 5000 rows already go to the side file of
    // WriteIndicatorDictionary, while WriteIndicatorSetDic still keeps them in its source.
    for (const Case& c : {Case{0, false, false}, Case{5000, false, true}, Case{5001, true, true}}) {
        SCOPED_TRACE(c.count);
        // Every round reuses the same set code, and ExpectedRows reads the whole table, so the
        // rows of the round before must go first.
        ASSERT_EQ(Env().deleteDB("delete from IN_INDICATOR; delete from IN_INDICATOR_SET"), 0);
        MakeSet(c.count);
        CTempDir out;
        const std::string folder = out.Path() + "/";
        ASSERT_EQ(WriteIndicatorSetDic(kCode, "dic_tmp", folder), 1);
        ASSERT_EQ(WriteIndicatorDictionary(kCode, folder + "single.lua", 0), 1);

        for (const char* file : {"dic_tmp.lua", "single.lua"})
            EXPECT_EQ(RunShell("luac5.1 -p -o /dev/null " + folder + file), 0) << file;
        EXPECT_EQ(LoadWithLua(folder, folder + "dic_tmp.lua"), ExpectedRows(true));
        EXPECT_EQ(LoadWithLua(folder, folder + "single.lua"), ExpectedRows(false));

        EXPECT_EQ(std::filesystem::exists(folder + "dic_tmp.luatxt"), c.setDicSide);
        // This side file is expected even when it holds no rows: file_size throws if it is absent.
        EXPECT_EQ(std::filesystem::file_size(folder + "single.luatxt") > 0, c.singleSideRows);

        // Line ends and encoding, read by python: CR LF for the compilers' files, LF for the other.
        const std::string check =
            "import sys\n"
            "d = sys.argv[1]\n"
            "def read(n):\n"
            "    b = open(d + n, 'rb').read(); b.decode('utf-8'); return b\n"
            "s = read('dic_tmp.lua')\n"
            "assert s.startswith(b' DIC[') and b'\\n' not in s.replace(b'\\r\\n', b''), s[:80]\n"
            "t = read('single.lua')\n"
            "assert t.startswith('--文件格式'.encode()) and b'\\r' not in t\n"
            "if len(sys.argv) > 2:\n"
            "    side = read('dic_tmp.luatxt'); lines = side.split(b'\\r\\n')\n"
            "    assert lines[-1] == b'' and len(lines) == 5002 and all(l.count(b'\\t') == 7 for l in "
            "lines[:-1])\n"
            "u = read('single.luatxt')\n"
            "assert b'\\r' not in u and all(l.count(b'\\t') == 7 for l in u.split(b'\\n')[:-1])\n";
        // The 5002 pieces are 5001 rows and the empty end after the last CR LF. Seven TABs a line
        // means eight fields, so a raw TAB or line feed from a name would break the count.
        out.Write("check.py", check);
        EXPECT_EQ(RunShell("python3 " + out.File("check.py") + " " + folder + (c.setDicSide ? " side" : "")),
                  0);
    }
}

TEST_F(IndicatorDictionaryTest, SmallSetsWriteTheirRowsIntoTheSource) {
    MakeSet(2);
    CTempDir out;
    const std::string folder = out.Path() + "/";
    ASSERT_EQ(WriteIndicatorSetDic(kCode, "d", folder), 1);
    const std::string source = ReadWholeFile(folder + "d.lua");
    EXPECT_EQ(source.substr(0, 14), " DIC[\"S\\\"1\"]={");
    // Row i=1: code C1, sequence 1, id 1+100 = 101, layer 1+1%3 = 2.
    EXPECT_NE(source.find("{\"C1\",1,101,2,"), std::string::npos) << source;
    EXPECT_EQ(source.substr(source.size() - 6), "\r\n}\r\n}");

    // A set whose description does not read, and a missing set, write nothing.
    ASSERT_EQ(Env().updateDB("update IN_INDICATOR_SET set STRU_DESC='['"), 0);
    EXPECT_EQ(WriteIndicatorSetDic(kCode, "e", folder), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "e.lua"));
    EXPECT_TRUE(IsFileMissing(folder, "e.lua"));
    EXPECT_FALSE(IsFileMissing(folder, "d.lua"));

    // The single-table writer fails only when a file cannot be made.
    EXPECT_EQ(WriteIndicatorDictionary(kCode, out.Path() + "/none/x.lua", -1), 0);
}

// Every write of both writers' files failing in turn, once and as a full disk: a writer that answers 1
// wrote what a run without the fault writes; one that answers 0 leaves each file absent or whole, and
// nothing half-written beside them.
TEST_F(IndicatorDictionaryTest, UnderWriteFaultsEachFileIsWholeOrAbsent) {
    // One row past the higher limit, so both writers fill their side files.
    MakeSet(5001);
    using Writer = std::function<int(const std::string& folder)>;
    const std::pair<Writer, StringList> writers[] = {
        {[&](const std::string& folder) { return WriteIndicatorSetDic(kCode, "dic", folder); },
         {"dic.lua", "dic.luatxt"}},
        {[&](const std::string& folder) { return WriteIndicatorDictionary(kCode, folder + "one.lua", 0); },
         {"one.lua", "one.luatxt"}},
    };
    for (const auto& [write, names] : writers) {
        SCOPED_TRACE(names[0]);
        CTempDir out;
        const std::string folder = out.Path() + "/";
        long long writes = 0;
        {
            // Fault number 0 lets every write succeed and only counts them, which gives the range
            // of k below.
            CIoFault counting(IoFaultKind::WriteError, 0);
            ASSERT_EQ(write(folder), 1);
            writes = CountIoCalls().writes;
        }
        StringList whole;
        for (const std::string& name : names)
            whole.push_back(ReadWholeFile(folder + name));
        // A side file this large takes several writes, so faults also strike in the middle of it.
        ASSERT_GT(whole[1].size(), 128u * 1024);
        for (IoFaultKind kind : {IoFaultKind::WriteError, IoFaultKind::FullDisk})
            for (long long k = 1; k <= writes; ++k) {
                SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at write " + std::to_string(k));
                std::filesystem::remove_all(out.Path());
                std::filesystem::create_directories(out.Path());
                int written = 0;
                {
                    // The fault ends with this block, before the files are read back; whether it
                    // fired is asked while it is still armed.
                    CIoFault fault(kind, k);
                    written = write(folder);
                    EXPECT_TRUE(HasIoFaultFired());
                }
                for (size_t i = 0; i < names.size(); ++i)
                    if (written == 1 || std::filesystem::exists(folder + names[i]))
                        EXPECT_EQ(ReadWholeFile(folder + names[i]), whole[i]) << names[i];
                size_t files = 0;
                for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out.Path()))
                    ++files;
                // Counts every entry in the folder, so a partial file left under another name is
                // noticed too.
                EXPECT_LE(files, names.size());
                // The measures' work table never outlives the writer.
                EXPECT_EQ(
                    ReadTable(Env(), "select count(*) from sqlite_temp_master where name='TMP_GENE_INDFILE'")
                        .GetCellText(0),
                    "0");
            }
    }
}

}  // namespace

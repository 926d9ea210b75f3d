// The shipped check and transfer scripts, run as the program runs them (RunLuaFile) in a fresh
// program folder: the compile script on its input files, the transfer on its guide and the main
// database's cells,
// the check step on its guide and check list; the page script of a check under node.

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "indicators/LuaRun.h"
#include "json/JsonPath.h"
#include "periods/StorePartitions.h"
#include "support/AppFolder.h"
#include "support/FileBytes.h"
#include "util/Text.h"

namespace {

// ---- small tools ----

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(status, SQLITE_OK) << text << "\n" << sql;
}

// The rows of a query, values joined by "|", rows by "\n"; "?" when the query fails.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "?";
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "?";
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i > 0)
                out += "|";
            const unsigned char* value = sqlite3_column_text(statement, i);
            out += value ? reinterpret_cast<const char*>(value) : "NULL";
        }
        out += "\n";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Runs a command; its standard output, and its exit status in `status`.
std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string SortedLines(const std::string& text) {
    StringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// ---- the fixture: one form F1 of table type 3 with a row set, a column set and two sub-tables ----

struct Cell {
    long long vid;
    int sid;
    long long x;
    long long y;
    std::string value;
    bool text;
};

struct Report {
    long long vid;
    std::string code;
    std::string period;
};

const char* kCurrent = "201001";
const char* kPrevious = "200912";

std::string Dictionary(const std::string& set, const std::vector<std::pair<std::string, int>>& rows) {
    std::string text = " DIC[\"" + set +
                       "\"]={\nfields={\"code\",\"seq_num\",\"indicator_id\",\"layer\",\"indicator_name\","
                       "\"measure\",\"indicator_guid\",\"logic_type\"},\nname=\"" +
                       set + "\",\nnorm={\n";
    int seq = 1;
    for (const auto& [code, id] : rows)
        text += "{\"" + code + "\"," + std::to_string(seq++) + "," + std::to_string(id) +
                ",1,\"n\",\"\",\"\",\"\"},\r\n";
    return text + "}\n}";
}

class CheckScripts : public ::testing::Test {
  protected:
    CAppFolder app;
    std::string compileFolder = app.Path() + "/WEBAPP/lua/checkcompile/";
    std::string checkFolder = app.Path() + "/check/";
    std::string transferFolder = app.Path() + "/transfer/";
    std::string mainDb = app.Path() + "/DB/tabron.db";
    std::string luaDb = app.Path() + "/DB/data3_S.db";

    // Writes the data-source map and the dictionaries: sub-table "1" rows ROWS (01 02 03 = 101 102
    // 103) by columns COLS (1 2 3 = 11 12 13); sub-table "10" rows ROWS2 (in set order 03 01 09 = 203
    // 201 209) by COLS; sub-table "2" columns COLS, rows by number.
    void WriteMap() {
        app.Write("WEBAPP/lua/checkcompile/dic_tmp_ROWS_5.lua",
                  Dictionary("ROWS", {{"01", 101}, {"02", 102}, {"03", 103}}));
        // COLS as a large set: its rows in a side file
        app.Write("WEBAPP/lua/checkcompile/dic_tmp_COLS_5.lua",
                  Dictionary("COLS", {}) +
                      "\nDIC[\"COLS\"].norm=LoadBigDic(path..\"dic_tmp_COLS_5.luatxt\",\"COLS\")");
        app.Write("WEBAPP/lua/checkcompile/dic_tmp_COLS_5.luatxt",
                  "1\t1\t11\t1\tc1\t\t\t\r\n2\t2\t12\t1\tc2\t\t\t\r\n3\t3\t13\t1\tc3\t\t\t\r\n");
        app.Write("WEBAPP/lua/checkcompile/dic_tmp_ROWS2_5.lua",
                  Dictionary("ROWS2", {{"03", 203}, {"01", 201}, {"09", 209}}));
        app.Write("WEBAPP/lua/checkcompile/mapdesfile.lua",
                  "Comparison={\n[\"F1\"]={3}\n}\nTablemode={\n[\"F1\"]={\n{\"1\", 0, \"COLS\", \"ROWS\"},\n"
                  "{\"10\", 0, \"COLS\", \"ROWS2\"},\n{\"2\", 0, \"COLS\", \"nil\"}\n}\n}\nNormList={\n"
                  "[\"COLS\"]=\"dic_tmp_COLS_5.lua\",\n[\"ROWS\"]=\"dic_tmp_ROWS_5.lua\",\n[\"COLS\"]=\"dic_"
                  "tmp_COLS_5.lua\",\n"
                  "[\"ROWS2\"]=\"dic_tmp_ROWS2_5.lua\",\n[\"COLS\"]=\"dic_tmp_COLS_5.lua\"\n}");
    }

    // Runs the compile script on a check text; the outcome, and the result object in `result`.
    LuaRunOutcome Compile(const std::string& checkText, Json::Value& result) {
        WriteMap();
        app.Write("WEBAPP/lua/checkcompile/dsfile.lua", checkText);
        LuaRunOutcome outcome = RunLuaFile(compileFolder + "replacecheck.lua", false,
                                           {{"workpath", compileFolder},
                                            {"mapdesfile", "mapdesfile.lua"},
                                            {"dsfile", "dsfile.lua"},
                                            {"resultfile", "Result.lua"},
                                            {"check_object", "F1"},
                                            {"check_code", "CK1"}},
                                           {});
        result = Json::Value();
        const std::string text = ReadWholeFile(compileFolder + "Result.lua");
        if (!text.empty())
            EXPECT_TRUE(ParseJson(text, result)) << text;
        return outcome;
    }

    // One formula compiled alone: its Errorlist message, or "" when it compiled.
    std::string CompileOne(const std::string& head, const std::string& expression,
                           const std::string& errdata = "") {
        Json::Value result;
        LuaRunOutcome outcome = Compile("@A=F1(this)\n@B=F1(this-1)\n" + head + " " + expression +
                                            "\n\"9:m\",\"" + errdata + "\",\"\",\"\"",
                                        result);
        EXPECT_FALSE(outcome.failed) << outcome.errorText;
        const Json::Value& list = result["Errorlist"];
        if (list.size() == 0)
            return "";
        EXPECT_EQ(list[0][0].asString(), "9");
        EXPECT_EQ(result["Check_lua"].asString(), "") << "no program when a formula fails";
        return list[0][1].asString();
    }

    // The check text of the shared fixture: row, column, previous-period, text and count formulas, one
    // formula not in use and one excepted (both would fail everywhere).
    std::string FixtureCheckText() const {
        return "@A=F1(this)\r\n@B=F1(this-1)\r\n"
               "!R [1:#,3] = [1:#,1] + [1:#,2]\r\n\"1:行合计不等\",\"\",\"false\",\"\"\r\n"
               "!C [1:03,#] = sum([1:01..02,#])\r\n\"2:列合计不等\",\"\",\"\",\"\"\r\n"
               "?R A[1:#,1] >= B[1:#,1]\r\n\"3:比上期小\",\"\",\"\",\"\"\r\n"
               "!C len([2:0,#]) <= 3\r\n\"4:名称过长 \"引号\" ]] </script>\",\"[2:0,#] & "
               "\"!\"\",\"\",\"\"\r\n"
               "--!R 1 = 2\r\n--\"5:不用\",\"\",\"\",\"\"\r\n"
               "!R 1 = 2\r\n\"6:例外\",\"\",\"TRUE\",\"\"\r\n"
               "!R if(isnull([1:#,1]), 0, [1:#,1]) >= 0 and round([1:#,2] / 3, 2) < 1000 and "
               "abs(-[1:#,3]) >= 0 and max([1:#,1..3]) >= min([1:#,*]) and not ([1:#,1] & \"x\" = \"]]\")\r\n"
               "\"7:无错\",\"\",\"\",\"\"\r\n"
               "?R count([1:#,*]) = 3\r\n\"8:缺数\",\"\",\"\",\"\"\r\n";
    }

    // Compiles the fixture check and writes its two Lua programs as the check step expects them.
    Json::Value CompileFixture(const std::string& task) {
        Json::Value result;
        LuaRunOutcome outcome = Compile(FixtureCheckText(), result);
        EXPECT_FALSE(outcome.failed) << outcome.errorText;
        EXPECT_EQ(result["Errorlist"].size(), 0u) << result.toStyledString();
        app.Write("check/tmp_" + task + "_ck_fm.lua", JsonUnescapeWide(result["Check_lua"].asString()));
        app.Write("check/tmp_" + task + "_ck_fmfc.lua", JsonUnescapeWide(result["Check_lua_fn"].asString()));
        return result;
    }

    // The grid of a consistent report: rows 101 102 103 by columns 11 12 13, row 103 and column 13 sums.
    static void AddGrid(std::vector<Cell>& cells, long long vid) {
        const int grid[3][3] = {{1, 2, 3}, {4, 5, 9}, {5, 7, 12}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cells.push_back({vid, 1, 101 + r, 11 + c, std::to_string(grid[r][c]), false});
    }

    // Three current reports with planted faults, two previous ones.
    void FixtureData(std::vector<Report>& reports, std::vector<Cell>& cells) {
        reports = {{1, "U1", kCurrent},
                   {2, "U2", kCurrent},
                   {3, "U3", kCurrent},
                   {7, "U1", kPrevious},
                   {8, "U2", kPrevious}};
        for (long long vid : {1, 2, 3})
            AddGrid(cells, vid);
        for (Cell& cell : cells) {
            if (cell.vid == 1 && cell.x == 102 && cell.y == 13)
                cell.value = "8";  // row 102 and column 13 no longer add up
        }
        std::erase_if(cells,
                      [](const Cell& c) { return c.vid == 3 && c.x == 101 && c.y == 12; });  // a missing cell
        cells.push_back({1, 2, 0, 11, "ab", true});
        cells.push_back({1, 2, 0, 12, "x\ty", true});
        cells.push_back({2, 2, 0, 11, "abcd", true});
        cells.push_back({3, 2, 0, 12, "a\nbcd", true});
        cells.push_back({7, 1, 101, 11, "100", false});
        cells.push_back({7, 1, 102, 11, "4", false});
        cells.push_back({8, 1, 101, 11, "1", false});
    }

    // The report index and the cell tables in the main database: the current period in two partitions
    // (901 and, for VID 3 on, 903), the previous one in 902.
    void MakeMainDatabase(const std::vector<Report>& reports) {
        Exec(mainDb,
             "insert into RE_RPT_DIV(TAB_TYPE_ID,PERIOD,CODE) values(3,'201001',901),(3,'200912',902),"
             "(3,'201001',903)");
        for (const char* code : {"901", "902", "903"})
            Exec(mainDb, FormatReportIndexCreateSql(code) +
                             FormatCellTableCreateSql(code, "NINT", "INTEGER") +
                             FormatCellTableCreateSql(code, "CCHAR", "VARCHAR(50)"));
        for (const Report& r : reports)
            Exec(mainDb, "insert into RI_" + Partition(r) + " values(" + std::to_string(r.vid) + ",3,'" +
                             r.code + "','" + r.period + "','1101',1000,900)");
    }

    static std::string Partition(const Report& r) {
        return r.period != kCurrent ? "902" : r.vid >= 3 ? "903" : "901";
    }

    // Stores the cells of the period's reports given in the main database in place of theirs, as a save
    // changing them at `modified` does.
    void StoreCells(const std::string& period, const std::vector<Report>& reports,
                    const std::vector<Cell>& cells, int modified = 1000) {
        for (const Report& r : reports) {
            if (r.period != period)
                continue;
            const std::string code = Partition(r), vid = std::to_string(r.vid);
            std::string sql = "delete from DA_" + code + "_NINT where VID=" + vid + ";delete from DA_" +
                              code + "_CCHAR where VID=" + vid + ";update RI_" + code +
                              " set LAST_MODIFY=" + std::to_string(modified) + " where VID=" + vid + ";";
            for (const Cell& c : cells) {
                if (c.vid != r.vid)
                    continue;
                std::string value = c.value;
                if (c.text) {
                    value = "'";
                    for (char ch : c.value)
                        value += ch == '\'' ? std::string("''") : std::string(1, ch);
                    value += "'";
                }
                sql += "insert into DA_" + code + (c.text ? "_CCHAR" : "_NINT") + " values(" + vid + "," +
                       std::to_string(c.sid) + "," + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                       value + ");";
            }
            Exec(mainDb, sql);
        }
    }

    static std::string UpdateEntry(const std::string& period, double uptime, bool hasdelete,
                                   double lastdelete, bool clear) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "\n{tabID=3,report=%s,tabstyle=\"F1\",uptime=%f,hasdelete=\"%s\",lastdeletetime=%f,"
                      "clearAllData=\"%s\"}",
                      period.c_str(), uptime, hasdelete ? "true" : "false", lastdelete,
                      clear ? "true" : "false");
        return text;
    }

    // The data entry of a period: the reports of its partitions changed after `after` ("" every one).
    static std::string DataEntry(const std::string& period, const std::string& after) {
        return "\n{tabID=3,report=" + period + ",tabstyle=\"F1\",files={[1]=0,[2]=1},parts=" +
               (period == kCurrent ? "{\"901\",\"903\"}" : "{\"902\"}") +
               ",numbers={\"NINT\"},texts={\"CCHAR\"}" + (after.empty() ? "" : ",after=" + after) + "}";
    }

    // Writes the guide and main.lua of a transfer and runs it: the flag and the message.
    std::pair<bool, std::string> Transfer(const std::string& task, const StringList& periods,
                                          const StringList& updates, const std::string& after = "") {
        std::string data, update;
        for (const std::string& p : periods)
            data += (data.empty() ? "" : ",") + DataEntry(p, after);
        for (const std::string& u : updates)
            update += (update.empty() ? "" : ",") + u;
        app.Write("transfer/trans_guide.lua",
                  "guide={\nworkpath=main_workpath,\nchecklist=\"chk_list\",\ntaskID=" + task +
                      ",\nDBname=\"DB/data3_S.db\",\nbasedata=\"DB/tabron.db\",\nupdateIndicator=\"false\",\n"
                      "updateReformTime=\"false\",\nformulaUpdate=\"true\",\ndata={" +
                      data + "\n},\nupdatedata={" + update + "\n}\n}");
        app.Write("transfer/main.lua", "main_indexfilename = \"trans_guide.lua\"\nmain_workpath = \"" +
                                           transferFolder + "\"\n" +
                                           ReadWholeFile(transferFolder + "test1_main.lua"));
        LuaRunOutcome outcome = RunLuaFile(transferFolder + "main.lua", false, {},
                                           {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
        EXPECT_FALSE(outcome.failed) << outcome.errorText;
        if (outcome.failed)
            return {false, outcome.errorText};
        return {outcome.truths[0], outcome.texts[0]};
    }

    // The fixture's reports in the main database and, for the periods given, in the Lua data database.
    void LoadFixture(const std::string& task, const StringList& periods, std::vector<Report>& reports,
                     std::vector<Cell>& cells) {
        FixtureData(reports, cells);
        MakeMainDatabase(reports);
        StringList updates;
        for (const std::string& period : periods) {
            StoreCells(period, reports, cells);
            updates.push_back(UpdateEntry(period, 1000, false, 0, false));
        }
        auto [ok, message] = Transfer(task, periods, updates);
        ASSERT_TRUE(ok) << message;
    }

    // Writes the check guide, the check list and main.lua of a check step and runs it: flag, message and
    // error text.
    LuaRunOutcome CheckStep(const std::string& task, const std::string& list, const std::string& alia) {
        app.Write("transfer/tmp_" + task + "_chk_list.txt", list);
        app.Write("check/tmp_" + task + "_check_guard.lua",
                  "guide={\ntaskID=main_taskID,\nworkpath=main_workpath,\nchecklist=\"chk_list\",\n"
                  "DBname=\"DB/data3_S.db\",\nbasedata=\"DB/tabron.db\",\nuserfunc=main_userFormulafc,\n"
                  "formula=main_userFormula,\nMeta={},\nErrFile=\"check_error.txt\",\nalia={" +
                      alia + "\n},\nstru={code='CK1',runtime='formula-1'}\n}");
        app.Write("check/main.lua", "main_indexfilename = \"tmp_" + task +
                                        "_check_guard.lua\"\nmain_workpath = \"" + checkFolder +
                                        "\"\nmain_userFormula = \"tmp_" + task +
                                        "_ck_fm.lua\"\nmain_userFormulafc = \"tmp_" + task +
                                        "_ck_fmfc.lua\"\nmain_taskID = \"" + task + "\"\n\n" +
                                        ReadWholeFile(checkFolder + "test_main.lua"));
        return RunLuaFile(checkFolder + "main.lua", false, {},
                          {{-3, LuaResultKind::Truth}, {-2, LuaResultKind::Text}, {-1, LuaResultKind::Text}});
    }

    // A compile result's check over the current period's cells of `reports` (alias A alone): its Lua
    // programs written for `task`, the cells stored and copied, the check step run over `list`. The
    // error file it wrote; the page script's input for the same cells in `input`.
    std::string CheckCells(const std::string& task, const Json::Value& result, const std::vector<Report>& reports,
                           const std::vector<Cell>& cells, const std::string& list, Json::Value& input) {
        app.Write("check/tmp_" + task + "_ck_fm.lua", JsonUnescapeWide(result["Check_lua"].asString()));
        app.Write("check/tmp_" + task + "_ck_fmfc.lua", JsonUnescapeWide(result["Check_lua_fn"].asString()));
        MakeMainDatabase(reports);
        StoreCells(kCurrent, reports, cells);
        EXPECT_TRUE(Transfer(task, {kCurrent}, {UpdateEntry(kCurrent, 1000, false, 0, false)}).first);
        LuaRunOutcome step = CheckStep(task, list, "\n{\"A\",\"dat_3_201001\",\"db\",true}");
        EXPECT_FALSE(step.failed) << step.errorText;
        EXPECT_TRUE(!step.failed && step.truths[0]) << (step.failed ? step.errorText : step.texts[0]);
        input = Json::Value(Json::arrayValue);
        for (const Report& r : reports) {
            Json::Value report(Json::objectValue);
            report["id"] = std::to_string(r.vid);
            report["cells"]["A"] = Json::Value(Json::arrayValue);
            for (const Cell& c : cells) {
                if (c.vid != r.vid)
                    continue;
                Json::Value cell(Json::arrayValue);
                cell.append(c.sid);
                cell.append(static_cast<Json::Int64>(c.x));
                cell.append(static_cast<Json::Int64>(c.y));
                cell.append(c.text ? Json::Value(c.value) : Json::Value(std::stod(c.value)));
                report["cells"]["A"].append(cell);
            }
            input.append(report);
        }
        return ReadWholeFile(checkFolder + "tmp_" + task + "_check_error.txt");
    }

    // Runs the page script of a compile result under node over reports
    // [{"id":..,"cells":{alias:[[sid,x,y,value],..]}},..]: one error line per error as the check step
    // writes them, then one line of the messages met, sorted, joined by "|". With `cells`, each error
    // line ends with the first cell its run read and the first cell the script answers that run reads.
    std::string RunPageScript(const Json::Value& result, const Json::Value& input, int& status,
                              bool cells = false) {
        app.Write("cells.json", WriteJsonCompact(input));
        app.Write("check.js", JsonUnescapeWide(result["Check_js"].asString()));
        app.Write("run.js", R"(
const fs = require("fs");
require(process.argv[2]);
const check = globalThis.TabronChecks["CK1"];
const reports = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const withCells = process.argv[4] === "cells";
let out = "", messages = new Set();
for (const report of reports) {
  const cells = {};
  for (const alias in report.cells)
    for (const [s, x, y, v] of report.cells[alias]) cells[[alias, s, x, y].join(":")] = v;
  const get = (a, s, x, y) => cells[[a, s, x, y].join(":")];
  // The ids an axis of a sub-table holds, as the page gives them.
  const ids = (a, s, axis) => [...new Set(Object.keys(cells).map((k) => k.split(":"))
    .filter(([ka, ks]) => ka === a && ks === String(s)).map((p) => Number(axis === "x" ? p[2] : p[3])))].sort((p, q) => p - q);
  for (const e of check.run(get, ids)) {
    const line = [report.id, e.flg, e.num, e.code, e.iset, e.type, e.data];
    if (withCells) line.push(e.cells[0].join(":"), check.reads(get, ids, e.num, e.code)[0].join(":"));
    out += line.join("\t") + "\n", messages.add(e.msg);
  }
}
process.stdout.write(out + [...messages].sort().join("|") + "\n");
)");
        return RunCommand("node '" + app.File("run.js") + "' '" + app.File("check.js") + "' '" +
                              app.File("cells.json") + "'" + (cells ? " cells" : ""),
                          status);
    }

    const std::string kAlia = "\n{\"A\",\"dat_3_201001\",\"db\",true},\n{\"B\",\"dat_3_200912\",\"db\",true}";
    const std::string kList = "1\tU1\r\n2\tU2\r\n3\tU3\r\n4\tU4\r\n";
};

// What the fixture's formulas must find, and nothing else.
const char* kPlantedErrors =
    "1\t1\t1\t102\tROWS\t0\t8,9\n"
    "1\t1\t3\t101\tROWS\t1\t1,100\n"
    "1\t2\t2\t13\tCOLS\t0\t12,11\n"
    "2\t2\t4\t11\tCOLS\t0\tabcd!\n"
    "3\t1\t1\t101\tROWS\t0\t3,1\n"
    "3\t1\t8\t101\tROWS\t1\t2,3\n"
    "3\t2\t2\t12\tCOLS\t0\t7,5\n"
    "3\t2\t4\t12\tCOLS\t0\ta bcd!\n";

TEST_F(CheckScripts, FormulasThatCannotCompileAreListedAndNeverRun) {
    struct Case {
        const char* head;
        std::string expression;
        const char* message;  // a part of the Errorlist message
    };
    const std::vector<Case> cases = {
        {"!R", "[1:01,1] = \"abc", "双引号"},
        {"!R", "[1:01,1] = 'abc'", "无法识别的字符“'”"},
        {"!R", "[1:01,1]] = 1", "“]”"},
        {"!R", "]] .. os.execute(\"touch pwned\") .. [[", "“]”"},
        {"!R", "os.execute(\"touch pwned\")", "无法识别的名称“os”"},
        {"!R", "execute(\"touch pwned\")", "未知的函数“execute”"},
        {"!R", std::string(100000, '(') + "1" + std::string(100000, ')'), "公式过长"},
        {"!R", std::string(5000, '(') + "1" + std::string(5000, ')'), "嵌套超过"},
        {"!R", std::string(5000, '-') + "1", "嵌套超过"},
        {"!R", Repeat("not ", 2000) + "1", "嵌套超过"},
        {"!R", Repeat("abs(", 2000) + "1" + std::string(2000, ')'), "嵌套超过"},
        {"!R", std::string(30000, '1'), "公式过长"},
        {"!R", "[1:01,1] = 1 = 1", "不能连写"},
        {"!R", "[1:09,1] = 1", "没有代码“09”"},
        {"!R", "[3:01,1] = 1", "没有子表3"},
        {"!R", "C[1:01,1] = 1", "数据源中没有“C”"},
        {"!C", "[1:#,1] = 1", "列公式的列位置"},
        {"!C", "[2:0,#] = [2:#,1]", "列公式的列位置"},
        {"!R", "[1:#,1] = [2:#,1]", "不能同时用在有指标集和没有指标集的行上"},
        {"!R", "[2:#,1] = [1:#,1]", "不能同时用在有指标集和没有指标集的行上"},
        {"!R", "[1:01..03,1] = 1", "只能用在sum"},
        {"!R", "abs([1:*,1]) = 1", "只能用在sum"},
        {"!R", "sum([1:03..01,1]) = 1", "起止颠倒"},
        {"!R", "round(1,2,3) = 1", "参数过多"},
        {"!R", "", "公式为空"},
        {"!R", "[1:01,1] +", "公式不完整"},
        {"!R", "x = 1", "无法识别的名称“x”"},
    };
    for (const Case& c : cases) {
        const std::string message = CompileOne(c.head, c.expression);
        EXPECT_NE(message, "") << c.expression.substr(0, 60);
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.expression.substr(0, 60) << " -> " << message;
    }
    EXPECT_NE(CompileOne("!R", "[1:01,1] = 1", "os.execute(1)").find("错误数据"), std::string::npos);
    EXPECT_NE(CompileOne("!R", "[1:01,1] = 1", "[1:#,1]").find("“#”"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(app.File("pwned")));
    EXPECT_FALSE(std::filesystem::exists(compileFolder + "pwned"));

    // Texts holding quotes and brackets are texts.
    EXPECT_EQ(CompileOne("!R", "[2:0,1] <> \"]]\\ os.execute('x') --\""), "");
}

TEST_F(CheckScripts, CompileWritesEveryKeyAndChecksTheDataSources) {
    Json::Value result = CompileFixture("1");
    EXPECT_EQ(result["check_stru"].asString(), "stru={code='CK1',runtime='formula-1'}");
    EXPECT_TRUE(result["Meta"].isArray());
    EXPECT_EQ(WriteJsonCompact(result["datasource"]["value"]),
              R"([["A","F1","3","this","db","true"],["B","F1","3","this-1","db","true"]])");
    for (const char* key : {"Check_lua", "Check_lua_fn", "Check_js", "Check_js_fn"})
        EXPECT_NE(result[key].asString(), "") << key;

    // The stored texts are the programs JSON-escaped once: they hold no raw line break or quote.
    EXPECT_EQ(result["Check_lua_fn"].asString().find('\n'), std::string::npos);
    EXPECT_NE(JsonUnescapeWide(result["Check_lua_fn"].asString()).find('\n'), std::string::npos);

    // A check text without the main data source is no check; an earlier result is not left behind.
    Json::Value none;
    LuaRunOutcome outcome = Compile("@B=F1(this)\n!R 1 = 1\n\"1:m\",\"\",\"\",\"\"", none);
    EXPECT_TRUE(outcome.failed);
    EXPECT_NE(outcome.errorText.find("主数据源A"), std::string::npos) << outcome.errorText;
    EXPECT_FALSE(std::filesystem::exists(compileFolder + "Result.lua"));

    // A data source whose form is not in the map is left out; formulas may not read it.
    Json::Value unpublished;
    Compile(
        "@A=F1(this)\n@B=F9(this)\n!R 1 = 1\n\"1:m\",\"\",\"\",\"\"\n!R B[1:01,1] = "
        "1\n\"2:m\",\"\",\"\",\"\"",
        unpublished);
    EXPECT_EQ(WriteJsonCompact(unpublished["datasource"]["value"]),
              R"([["A","F1","3","this","db","false"]])");
    ASSERT_EQ(unpublished["Errorlist"].size(), 1u);
    EXPECT_EQ(unpublished["Errorlist"][0][0].asString(), "2");
}

TEST_F(CheckScripts, GeneratedProgramsPassTheLuaAndJavaScriptCompilers) {
    Json::Value result = CompileFixture("1");
    app.Write("check.js", JsonUnescapeWide(result["Check_js"].asString()));
    app.Write("fn.js", "var f = " + JsonUnescapeWide(result["Check_js_fn"].asString()) + ";\n");
    int status = 0;
    for (const char* file : {"check/tmp_1_ck_fm.lua", "check/tmp_1_ck_fmfc.lua"}) {
        std::string out = RunCommand("luac5.1 -p -o /dev/null '" + app.File(file) + "'", status);
        EXPECT_EQ(status, 0) << file << ": " << out;
    }
    for (const char* file : {"check.js", "fn.js"}) {
        std::string out = RunCommand("node --check '" + app.File(file) + "'", status);
        EXPECT_EQ(status, 0) << file << ": " << out;
    }
}

TEST_F(CheckScripts, ChecksFindExactlyThePlantedErrorsAndTheJavaScriptAgrees) {
    std::vector<Report> reports;
    std::vector<Cell> cells;
    ASSERT_NO_FATAL_FAILURE(LoadFixture("77", {kCurrent, kPrevious}, reports, cells));

    Json::Value result = CompileFixture("77");
    LuaRunOutcome step = CheckStep("77", kList, kAlia);
    ASSERT_FALSE(step.failed) << step.errorText;
    EXPECT_TRUE(step.truths[0]);
    EXPECT_EQ(step.texts, (StringList{"", ""}));
    const std::string errors = ReadWholeFile(checkFolder + "tmp_77_check_error.txt");
    EXPECT_EQ(SortedLines(errors), kPlantedErrors);

    // A list out of order is checked in its own order, with the same findings.
    LuaRunOutcome reversed = CheckStep("77", "4\tU4\r\n3\tU3\r\n2\tU2\r\n1\tU1\r\n", kAlia);
    ASSERT_FALSE(reversed.failed) << reversed.errorText;
    EXPECT_TRUE(reversed.truths[0]) << reversed.texts[0];
    const std::string backwards = ReadWholeFile(checkFolder + "tmp_77_check_error.txt");
    EXPECT_EQ(SortedLines(backwards), kPlantedErrors);
    EXPECT_EQ(backwards.substr(0, 2), "3\t");

    // The page script over the same cells: the same errors, with their messages.
    Json::Value input(Json::arrayValue);
    for (const char* id : {"1", "2", "3"}) {
        const long long vid = std::stoll(id);
        const Report& own = reports[vid - 1];
        Json::Value report(Json::objectValue);
        report["id"] = id;
        for (const Cell& c : cells) {
            std::string alias;
            if (c.vid == vid)
                alias = "A";
            for (const Report& r : reports)
                if (r.vid == c.vid && r.period == kPrevious && r.code == own.code)
                    alias = "B";
            if (alias.empty())
                continue;
            Json::Value cell(Json::arrayValue);
            cell.append(c.sid);
            cell.append(static_cast<Json::Int64>(c.x));
            cell.append(static_cast<Json::Int64>(c.y));
            if (c.text)
                cell.append(c.value);
            else
                cell.append(std::stod(c.value));
            report["cells"][alias].append(cell);
        }
        input.append(report);
    }
    int status = 0;
    std::string out = RunPageScript(result, input, status);
    ASSERT_EQ(status, 0) << out;
    const size_t last = out.rfind('\n', out.size() - 2);
    EXPECT_EQ(SortedLines(out.substr(0, last + 1)), kPlantedErrors);
    EXPECT_EQ(out.substr(last + 1), "列合计不等|名称过长 \"引号\" ]] </script>|比上期小|缺数|行合计不等\n");
}

TEST_F(CheckScripts, LuaAndJavaScriptRuntimesAgreeOnValues) {
    // One failing formula whose error data is a list of values that test the runtime's rules.
    const std::string values =
        "0.1+0.2, 1/3, 100/7, 2e20, 1e15, 999999999999999, 123456789012345678, 0.000012345, -0, 1/0, -1/0, "
        "0/0, "
        "round(2.5), round(-2.5), round(1.005,2), round(1234.5,-2), \"a\" < \"b\", \"中\" > \"z\", "
        "1 = 1.0000005, 1 < 1.0000005, 1 < 1.000002, len(\"中文ab\"), \"5\" + 1, \" 7 \" * 2, \"0x10\" + 0, "
        "\"1e2\" + 0, 5 & \"\", count(\"\", 1, \"x\"), max([1:*,1], -3), min([1:02..03,*]), sum([2:0,1..3]), "
        "[2:0,1] + 1, isnull([2:0,2]), isnull([1:01,1]), if([1:01,1], \"y\", \"n\"), not 0, 2 > \"10\"";
    const std::string expected =
        "0.3,0.33333333333333,14.285714285714,2e+20,1e+15,999999999999999,1.2345678901235e+17,1.2345e-05,0,"
        "inf,"
        "-inf,nan,3,-3,1,1200,true,true,true,false,true,4,6,14,0,100,5,2,7,0,0,1,true,false,y,true,true";
    Json::Value result;
    LuaRunOutcome outcome =
        Compile("@A=F1(this)\n!C [1:01,1] = -1\n\"1:m\",\"" + values +
                    "\",\"\",\"\"\n!R [1:#,1] = -1\n\"2:n\",\"[10:#,1], sum([10:01..09,1])\",\"\",\"\"",
                result);
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    ASSERT_EQ(result["Errorlist"].size(), 0u) << result.toStyledString();
    std::vector<Report> reports = {{1, "U1", kCurrent}};
    std::vector<Cell> cells = {{1, 1, 101, 11, "7", false},
                               {1, 2, 0, 11, "ab", true},
                               {1, 10, 201, 11, "5", false},
                               {1, 10, 209, 11, "2", false},
                               {1, 10, 203, 11, "40", false}};
    Json::Value input;
    const std::string lines = "1\t2\t1\t0\t\t0\t" + expected +
                              "\n"
                              // "#" on another set: the same code there, missing where that set lacks it
                              "1\t1\t2\t101\tROWS\t0\t5,7\n"
                              "1\t1\t2\t102\tROWS\t0\t,7\n"
                              "1\t1\t2\t103\tROWS\t0\t40,7\n";
    EXPECT_EQ(CheckCells("9", result, reports, cells, "1\tU1\n", input), lines);

    int status = 0;
    EXPECT_EQ(RunPageScript(result, input, status), lines + "m|n\n");
    EXPECT_EQ(status, 0);
}

// Sub-table 2 has no row set, as a floating sub-table: a row formula's "#" there runs once per row the
// report holds, each error naming its row and no set; the page script agrees, and each error brings the
// cells its own formula read, the first of them the formula's own cell.
TEST_F(CheckScripts, RowFormulasOnRowsWithoutASetCheckEachRowTheReportHolds) {
    Json::Value result;
    LuaRunOutcome outcome = Compile(
        "@A=F1(this)\n"
        "!R [1:#,1] >= 0\n\"1:数量为负\",\"\",\"\",\"\"\n"
        "!R [1:#,3] = [1:#,1] + [1:#,2]\n\"2:合计不等\",\"\",\"\",\"\"\n"
        "?R [2:#,1] >= 0 and len([2:#,2] & \"\") <= 2\n\"3:浮动行有误\",\"[2:#,1], sum([2:#,*])\",\"\",\"\"\n",
        result);
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    ASSERT_EQ(result["Errorlist"].size(), 0u) << result.toStyledString();
    // Rows 1, 2, 5 and 7 of sub-table 2 (row 5 without a first column, row 7 with a long text), row
    // 101 of sub-table 1 whose total is wrong; U2 holds no floating row at all.
    std::vector<Report> reports = {{1, "U1", kCurrent}, {2, "U2", kCurrent}};
    std::vector<Cell> cells = {{1, 1, 101, 11, "5", false}, {1, 1, 101, 12, "1", false},
                               {1, 1, 101, 13, "9", false}, {1, 2, 1, 11, "3", false},
                               {1, 2, 2, 11, "-4", false},  {1, 2, 5, 12, "7", false},
                               {1, 2, 7, 11, "6", false},   {1, 2, 7, 12, "123", false},
                               {2, 1, 102, 12, "0", false}};
    Json::Value input;
    EXPECT_EQ(SortedLines(CheckCells("6", result, reports, cells, "1\tU1\n2\tU2\n", input)),
              "1\t1\t2\t101\tROWS\t0\t9,6\n"
              "1\t1\t3\t2\t\t1\t-4,-4\n"
              "1\t1\t3\t7\t\t1\t6,129\n");

    int status = 0;
    const std::string out = RunPageScript(result, input, status, true);
    ASSERT_EQ(status, 0) << out;
    // Formula 2's error is at its own cell, the total, though formula 1 read the row's first cell.
    EXPECT_EQ(SortedLines(out.substr(0, out.rfind('\n', out.size() - 2) + 1)),
              "1\t1\t2\t101\tROWS\t0\t9,6\tA:1:101:13\tA:1:101:13\n"
              "1\t1\t3\t2\t\t1\t-4,-4\tA:2:2:11\tA:2:2:11\n"
              "1\t1\t3\t7\t\t1\t6,129\tA:2:7:11\tA:2:7:11\n");
}

TEST_F(CheckScripts, NumberOnlyCodeAgreesWithTheGeneralCode) {
    // The check step runs reports whose cells are all numbers or missing through shorter code: over
    // random such cells, every formula must come out as the general code has it.
    const char* formulas[] = {
        "!R [1:#,1] = [1:#,2]",
        "!R [1:#,1] <> 0",
        "!R [1:#,1] < [1:#,2] + [1:#,3]",
        "!R [1:#,1] * 2 >= -[1:#,2]",
        "!R [1:#,1] - 0 <= 0 * -1",
        "!R -[1:#,1] > [1:#,2] / [1:#,3]",
        "!R sum([1:#,*]) = [1:#,1] + [1:#,2] + [1:#,3]",
        "!R [1:#,1] = 0 or [1:#,2] <> 0 and not [1:#,3] > 1",
        "!R if([1:#,1], [1:#,2], 3) >= [1:#,3]",
        "!R isnull([1:#,1]) or [1:#,2] = 1/0",
        "!R abs([1:#,1]) + round([1:#,2], 1) > max([1:#,1..3]) - min([1:#,*])",
        "!R [1:#,1] & \"\" = \"0\"",
        "!R [1:#,1] >= -0 and 0 = -0 and 1 = 1.0000005 and 2 > 1",
        "!C [1:01,#] + [1:02,#] = [1:03,#]",
        "!C [2:0,#] <= [1:03,#]",
        "!C count([1:*,#]) = 3 and [10:01,#] = [10:03,#]",
        "!R [10:#,1] >= [1:#,1]",
        "!R len([1:#,1]) = 1 and sum([1:#,1], 2, [1:01..02,1]) > 0",
    };
    std::string text = "@A=F1(this)\n";
    int number = 1;
    for (const char* formula : formulas)
        text += std::string(formula) + "\n\"" + std::to_string(number++) + ":m\",\"\",\"\",\"\"\n";
    Json::Value result;
    LuaRunOutcome outcome = Compile(text, result);
    ASSERT_FALSE(outcome.failed) << outcome.errorText;
    ASSERT_EQ(result["Errorlist"].size(), 0u) << result.toStyledString();
    app.Write("check/tmp_n_ck_fm.lua", JsonUnescapeWide(result["Check_lua"].asString()));
    app.Write("check/tmp_n_ck_fmfc.lua", JsonUnescapeWide(result["Check_lua_fn"].asString()));
    app.Write("check/differ.lua", R"(
local F = dofile(folder .. "formula.lua")
local function program(name, ...)
  local chunk = assert(loadfile(folder .. name))
  setfenv(chunk, {})
  return chunk(...)
end
local check = program("tmp_n_ck_fm.lua")
local D = {}
local general, _, slots, numbers = program("tmp_n_ck_fmfc.lua", F.runtime, D)
local values = {0, -0, 1, -1, 0.5, 2, 3, 7, 12, 1e-7, -1e-7, 1e-6, 1.0000005, 1e300, -1e300, 1/0, -1/0}
math.randomseed(11)
for trial = 1, 400 do
  for n = 1, #slots do
    local rows = {}
    for _, x in ipairs({0, 101, 102, 103, 201, 203, 209}) do
      rows[x] = {}
      for _, y in ipairs({11, 12, 13}) do
        if math.random() < 0.8 then rows[x][y] = values[math.random(#values)] end
      end
    end
    D[n] = rows
  end
  for i, formula in ipairs(check.formulas) do
    for k = 1, formula.ids and #formula.ids or 1 do
      if general[i](k) ~= numbers[i](k) then
        return false, "formula " .. formula.num .. " run " .. k .. " trial " .. trial
      end
    end
  end
end
return true, ""
)");
    LuaRunOutcome differ = RunLuaFile(checkFolder + "differ.lua", false, {{"folder", checkFolder}},
                                      {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
    ASSERT_FALSE(differ.failed) << differ.errorText;
    EXPECT_TRUE(differ.truths[0]) << differ.texts[0];
}

TEST_F(CheckScripts, CheckStepFailuresLeaveNoErrorFile) {
    std::vector<Report> reports;
    std::vector<Cell> cells;
    ASSERT_NO_FATAL_FAILURE(LoadFixture("5", {kCurrent}, reports, cells));
    CompileFixture("5");

    // A program compiled for another runtime is refused, not run.
    const std::string program = ReadWholeFile(checkFolder + "tmp_5_ck_fm.lua");
    std::string old = program;
    old.replace(old.find("formula-1"), 9, "formula-0");
    app.Write("check/tmp_5_ck_fm.lua", old);
    LuaRunOutcome stale = CheckStep("5", kList, kAlia);
    ASSERT_FALSE(stale.failed) << stale.errorText;
    EXPECT_FALSE(stale.truths[0]);
    EXPECT_EQ(stale.texts[0], "审核公式需要重新编译");
    EXPECT_FALSE(std::filesystem::exists(checkFolder + "tmp_5_check_error.txt"));

    // A program that reaches for a global finds none.
    app.Write("check/tmp_5_ck_fm.lua", program);
    app.Write("check/tmp_5_ck_fmfc.lua", "os.execute('touch pwned')\nreturn {}, {}");
    LuaRunOutcome sandboxed = CheckStep("5", kList, kAlia);
    ASSERT_FALSE(sandboxed.failed) << sandboxed.errorText;
    EXPECT_FALSE(sandboxed.truths[0]);
    EXPECT_NE(sandboxed.texts[0].find("读取审核程序失败"), std::string::npos) << sandboxed.texts[0];
    EXPECT_FALSE(std::filesystem::exists(checkFolder + "tmp_5_check_error.txt"));

    // A guide naming a table that cannot be one is refused; a missing table reads as no cells.
    CompileFixture("5");
    LuaRunOutcome injected = CheckStep("5", kList, "\n{\"A\",\"dat_3_201001 d; drop table x\",\"db\",true}");
    EXPECT_FALSE(injected.truths[0]);
    LuaRunOutcome missing = CheckStep("5", kList, "\n{\"A\",\"dat_3_209901\",\"db\",true}");
    EXPECT_TRUE(missing.truths[0]) << missing.texts[1];
    EXPECT_EQ(ReadWholeFile(checkFolder + "tmp_5_check_error.txt"), "");
}

TEST_F(CheckScripts, TransferAppliesTheGuide) {
    std::vector<Report> reports;
    std::vector<Cell> cells;
    FixtureData(reports, cells);
    MakeMainDatabase(reports);
    const auto dump = [&] {
        return Query(luaDb,
                     "select VID,SID,XID,YID,VAL,typeof(VAL) from dat_3_201001 order by VID,SID,XID,YID") +
               "--\n" + Query(luaDb, "select * from rpt_3_201001 order by VID") + "--\n" +
               Query(luaDb, "select * from AD_DATA_SYNC order by PERIOD");
    };
    const auto count = [&](const std::string& where) {
        return Query(luaDb, "select count(*) from dat_3_201001 where " + where);
    };

    StoreCells(kCurrent, reports, cells);
    ASSERT_TRUE(Transfer("1", {kCurrent}, {UpdateEntry(kCurrent, 1500, false, 40, false)}).first);
    EXPECT_EQ(count("1"), "36\n");  // 3 reports: 2 header rows each, 26 numbers, 4 texts
    EXPECT_EQ(Query(luaDb, "select * from rpt_3_201001 order by VID"),
              "1|U1|1101|1000\n2|U2|1101|1000\n3|U3|1101|1000\n");
    EXPECT_EQ(Query(luaDb, "select * from AD_DATA_SYNC"), "3|201001|1500|40\n");
    EXPECT_EQ(Query(luaDb, "select VAL,typeof(VAL) from dat_3_201001 where VID=3 and SID=2"),
              "a\nbcd|text\n");
    EXPECT_EQ(
        Query(luaDb, "select VAL,typeof(VAL) from dat_3_201001 where VID=1 and SID=1 and XID=102 and YID=13"),
        "8|integer\n");

    // A report changed after the time given is replaced whole; the others stay. No times: none written.
    std::vector<Cell> changed = {{1, 1, 101, 11, "42", false}};
    StoreCells(kCurrent, {reports[0]}, changed, 1100);
    ASSERT_TRUE(Transfer("2", {kCurrent}, {UpdateEntry(kCurrent, 0, false, 0, false)}, "1000.0").first);
    EXPECT_EQ(count("VID=1"), "3\n");
    EXPECT_EQ(count("VID in (2,3)"), "23\n");
    EXPECT_EQ(Query(luaDb, "select * from AD_DATA_SYNC"), "3|201001|1500|40\n");

    // hasdelete removes the listed reports from both tables.
    app.Write("transfer/tmp_3_3_201001_Delind.txt", "2\r\n");
    ASSERT_TRUE(Transfer("3", {kCurrent}, {UpdateEntry(kCurrent, 2000, true, 0, false)}, "1100.0").first);
    EXPECT_EQ(count("VID=2"), "0\n");
    EXPECT_EQ(Query(luaDb, "select VID from rpt_3_201001 order by VID"), "1\n3\n");
    EXPECT_EQ(Query(luaDb, "select * from AD_DATA_SYNC"), "3|201001|2000|40\n");

    // A failing transfer changes nothing: the second entry's partition has no tables.
    const std::string before = dump();
    StoreCells(kCurrent, reports, {}, 1200);
    Exec(mainDb, "drop table DA_902_NINT");
    auto [ok, message] = Transfer(
        "4", {kCurrent, kPrevious},
        {UpdateEntry(kCurrent, 3000, false, 0, true), UpdateEntry(kPrevious, 3000, false, 0, false)});
    EXPECT_FALSE(ok);
    EXPECT_NE(message.find("DA_902_NINT"), std::string::npos) << message;
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(Query(luaDb, "select count(*) from sqlite_master where name like 'dat_3_200912'"), "0\n");

    // clearAllData empties the copy before the changed reports fill it; LAST_DELETE_TIME follows it even at
    // 0.
    StoreCells(kCurrent, {reports[2]}, cells, 1300);
    ASSERT_TRUE(Transfer("5", {kCurrent}, {UpdateEntry(kCurrent, 3000, false, 0, true)}, "1200.0").first);
    EXPECT_EQ(Query(luaDb, "select distinct VID from dat_3_201001"), "3\n");
    EXPECT_EQ(Query(luaDb, "select VID from rpt_3_201001"), "3\n");
    EXPECT_EQ(Query(luaDb, "select * from AD_DATA_SYNC"), "3|201001|3000|0\n");

    // Names and times in the guide that are none are refused, not pasted into SQL.
    for (const std::string& bad : {std::string("1); drop table rpt_3_201001; --"), std::string("1 or 1=1")}) {
        for (const std::string& guide : {"{\"" + bad + "\"}", "{\"901\"},after=\"" + bad + "\"",
                                         "{\"901\"},window={limit=\"" + bad + "\",offset=0}"}) {
            std::string data = DataEntry(kCurrent, "");
            data.replace(data.find("{\"901\",\"903\"}"), 13, guide);
            app.Write("transfer/trans_guide.lua",
                      "guide={taskID=6,DBname=\"DB/data3_S.db\",basedata=\"DB/tabron.db\","
                      "data={" +
                          data + "},updatedata={}}");
            LuaRunOutcome outcome = RunLuaFile(transferFolder + "main.lua", false, {},
                                               {{-2, LuaResultKind::Truth}, {-1, LuaResultKind::Text}});
            ASSERT_FALSE(outcome.failed) << outcome.errorText;
            EXPECT_FALSE(outcome.truths[0]) << guide;
            EXPECT_NE(outcome.texts[0].find("不合规则"), std::string::npos) << outcome.texts[0];
        }
    }
    EXPECT_EQ(Query(luaDb, "select VID from rpt_3_201001"), "3\n");
}

}  // namespace

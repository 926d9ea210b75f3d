// Compiling a check: the check text and the data-source map it hands the compile script, byte for byte;
// the stored programs and page script; formulas that must never run; a failed compile keeps nothing new.

#include "checks/CheckCompile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "checks/CheckFixture.h"
#include "db/CppSQLite3.h"
#include "forms/FormDependants.h"
#include "util/Files.h"

namespace {

// Each test first stores and compiles the check K1 through DefineCheck, then changes something and
// compiles again by one of several entries: SaveFormulas, RecompileChecksUsingForm, CompileCheck
// or CompileCheckByLua. The outcome is judged from the JSON answer, the files in the compile and
// script folders, and the CK_CHECK row read through Rows. Database and folders carry state from
// one call to the next, so the starting compile must succeed before a later result means anything.
class CheckCompileTest : public CheckFixture {
  protected:
    // The read is checked with EXPECT because ASSERT cannot stand in a function that returns a
    // value; a failed read is reported with the file's name and the caller's comparison still
    // runs.
    std::string File(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(GetCheckCompileFolder() + name, bytes)) << name;
        return bytes;
    }
    std::string Compile(const std::string& expression) {
        return SaveFormulas("K1", R"([["A","F1","this","1"]])", {{{"1", "1", expression, "0"}}});
    }
};

TEST_F(CheckCompileTest, WritesTheCheckTextAndTheMapTheScriptReads) {
    // A and B name the same form, so the map lists F1 twice. Sets are not merged either: the
    // sub-tables use C1 and R1, C1 alone, and R1 alone, four entries per source and eight in
    // NormList.
    ASSERT_EQ(DefineCheck("K1", R"([["A","F1","this","1"],["B","F1","this-1","1"],["C","F1","201001","2"]])",
                          {{{"1", "1", "A[1:#,1]>=B[1:#,1]", "0"}}, {{"2", "0", "A[10:1,#]<=100", "1"}}}),
              R"({"state":"1","value":"验证成功"})");
    // The whole file is compared, so CR LF between lines and its absence after the last one both
    // count.
    EXPECT_EQ(File("dsfile.lua"),
              "@A=F1(this)\r\n@B=F1(this-1)\r\n@C=F1(201001)\r\n"
              "!R A[1:#,1]>=B[1:#,1]\r\n\"1:公式1\",\"\",\"\",\"\"\r\n"
              "?C A[10:1,#]<=100\r\n\"2:公式2\",\"\",\"\",\"\"");
    // Sub-tables in byte order of their keys; a missing set is the text "nil"; the row of type 2 is out.
    EXPECT_EQ(File("mapdesfile.lua"),
              "Comparison={\r\n[\"F1\"]={1},\r\n[\"F1\"]={1}\r\n}\r\n"
              "Tablemode={\r\n[\"F1\"]={\r\n{\"1\", 1, \"C1\", \"R1\"},\r\n"
              "{\"10\", 2, \"C1\", \"nil\"},\r\n{\"2\", 3, \"nil\", \"R1\"}\r\n},\r\n"
              "[\"F1\"]={\r\n{\"1\", 1, \"C1\", \"R1\"},\r\n{\"10\", 2, \"C1\", \"nil\"},\r\n"
              "{\"2\", 3, \"nil\", \"R1\"}\r\n}\r\n}\r\n"
              "NormList={\r\n[\"C1\"]=\"dic_tmp_C1_200.lua\",\r\n[\"R1\"]=\"dic_tmp_R1_100.lua\","
              "\r\n[\"C1\"]=\"dic_tmp_C1_200.lua\",\r\n[\"R1\"]=\"dic_tmp_R1_100.lua\",\r\n"
              "[\"C1\"]=\"dic_tmp_C1_200.lua\",\r\n[\"R1\"]=\"dic_tmp_R1_100.lua\",\r\n"
              "[\"C1\"]=\"dic_tmp_C1_200.lua\",\r\n[\"R1\"]=\"dic_tmp_R1_100.lua\"\r\n}");
    // The page script under its compile time, the only one of the check.
    const std::string time = Rows("select COMPILE_TIME from CK_CHECK where CHECK_CODE='K1'");
    std::string script;
    // The name is built from the stored compile time, so this read also proves that row and file
    // agree.
    ASSERT_TRUE(ReadFileBytes(GetCheckScriptFolder() + "CHK_K1_" + time + ".js", script));
    EXPECT_NE(script.find("TabronChecks"), std::string::npos);
    EXPECT_EQ(Rows("select COMPILE_STATE, CHECK_ACT_FLG from CK_CHECK where CHECK_CODE='K1'"), "1|1");
}

TEST_F(CheckCompileTest, PublishingTheFormCompilesItsChecksAndKeepsOnlyTheNewScript) {
    ASSERT_EQ(DefineCheck("K1", R"([["A","F1","this","1"]])", {{{"1", "1", "A[1:#,1]>=0", "0"}}}),
              R"({"state":"1","value":"验证成功"})");
    const std::string first = Rows("select COMPILE_TIME from CK_CHECK where CHECK_CODE='K1'");
    // A script of another check whose code begins with this one stays.
    ASSERT_EQ(WriteUtf8FileRaw(GetCheckScriptFolder() + "CHK_K1_X_5.js", "x"), 1);
    ASSERT_EQ(Env().updateDB("update CK_CHECK set COMPILE_TIME=COMPILE_TIME-1000 where CHECK_CODE='K1'"), 0);
    // Stamp 1 matches neither the first compile time nor the one now in the row, so the old script
    // can be found only by its name. It also frees the first name: a script found there later must
    // be new.
    std::filesystem::rename(GetCheckScriptFolder() + "CHK_K1_" + first + ".js",
                            GetCheckScriptFolder() + "CHK_K1_1.js");
    RecompileChecksUsingForm("F1");
    const std::string second = Rows("select COMPILE_TIME from CK_CHECK where CHECK_CODE='K1'");
    EXPECT_NE(second, "1");
    EXPECT_EQ(Rows("select COMPILE_STATE from CK_CHECK where CHECK_CODE='K1'"), "1");
    StringList files;
    for (const auto& entry : std::filesystem::directory_iterator(GetCheckScriptFolder()))
        if (entry.path().filename().string().rfind("CHK_", 0) == 0)
            files.push_back(entry.path().filename().string());
    // Directory order is unspecified. After sorting, the digits of the compile time come before
    // the X of the other check's script.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (StringList{"CHK_K1_" + second + ".js", "CHK_K1_X_5.js"}));
}

TEST_F(CheckCompileTest, FormulasThatReachBeyondCellsNeverCompile) {
    ASSERT_EQ(DefineCheck("K1", R"([["A","F1","this","1"]])", {{{"1", "1", "A[1:#,1]>=0", "0"}}}),
              R"({"state":"1","value":"验证成功"})");
    const std::string program = Rows("select CHECK_LUA from CK_CHECK where CHECK_CODE='K1'");
    // In these literals \\\" yields a backslash and a quote, the form a quote has inside a JSON
    // string. The last expression is 200001 characters of nested parentheses, which tests depth
    // rather than content.
    for (const std::string& expression :
         {std::string("A[1:#,1]=\\\"x\\\"]]..os.execute('touch hacked')--"),
          std::string("os.execute(\\\"id\\\")"), std::string("]] os.exit() [["),
          std::string(100000, '(') + "1" + std::string(100000, ')')}) {
        const std::string reply = Compile(expression);
        // Only the start is compared, since the reason after it differs by expression; the failure
        // message is cut to 200 characters because a reply may be very long.
        EXPECT_EQ(reply.rfind(R"({"state":"0","value":"审核公式编译失败：第1条公式，)", 0), 0u)
            << reply.substr(0, 200);
        // The earlier program stays; the check is marked as not compiled.
        EXPECT_EQ(Rows("select CHECK_LUA from CK_CHECK where CHECK_CODE='K1'"), program);
        EXPECT_EQ(Rows("select COMPILE_STATE from CK_CHECK where CHECK_CODE='K1'"), "2");
    }
    // The first expression's touch command would create this file if it ran in the application's
    // folder.
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/hacked"));
}

TEST_F(CheckCompileTest, RefusalsBeforeAnyFileIsWritten) {
    ASSERT_EQ(DefineCheck("K1", R"([["A","F1","this","1"]])", {{{"1", "1", "A[1:#,1]>=0", "0"}}}),
              R"({"state":"1","value":"验证成功"})");
    std::string answer;
    // The field list names the columns of each value row. This one has no period, the next no
    // source, and the third call no check code, so each meets a different refusal.
    CompileCheck(
        answer,
        R"({"check_code":"K1","check_object":{"datasource":{"field":["no","source"],"value":[["A","F1"]]}}})");
    EXPECT_EQ(answer, R"({"state":"0","value":"对数据源中的报告期别是否一致作校验失败"})");
    CompileCheck(
        answer,
        R"({"check_code":"K1","check_object":{"datasource":{"field":["no","period"],"value":[["A","this"]]}}})");
    EXPECT_EQ(answer, R"({"state":"0","value":"获取数据源失败"})");
    CompileCheck(answer, R"({"check_object":{}})");
    EXPECT_EQ(answer, R"({"state":"0","value":"获取审核公式编码失败"})");
    // A set named by the form that has no row.
    ASSERT_EQ(Env().updateDB("delete from IN_INDICATOR_SET where ISET_CODE='C1'"), 0);
    CompileCheck(
        answer,
        R"({"check_code":"K1","check_object":{"datasource":{"field":["no","source","period","type"],"value":[["A","F1","this","1"]]}}})");
    EXPECT_EQ(answer, R"({"state":"0","value":"指标集C1不存在！"})");
    EXPECT_EQ(Rows("select COMPILE_STATE from CK_CHECK where CHECK_CODE='K1'"), "2");
}

// A count of the formulas that cannot be read is no "nothing to compile": the compile fails and the
// program stays as it was.
TEST_F(CheckCompileTest, AFailedCountOfTheFormulasFailsTheCompile) {
    ASSERT_EQ(DefineCheck("K1", R"([["A","F1","this","1"]])", {{{"1", "1", "A[1:#,1]>=0", "0"}}}),
              R"({"state":"1","value":"验证成功"})");
    // The state is part of the snapshot: unlike a refused formula, which sets it to 2, this
    // failure must leave it at 1.
    const std::string before = Rows("select COMPILE_STATE, COMPILE_TIME, CHECK_LUA from CK_CHECK");
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
        ArmStatementFault(Env().connection.GetFilePath(), 1, kind);
        const std::string answer = CompileCheckByLua(R"({"CHECK_CODE":"K1"})");
        // Disarmed before Rows runs, so that the test's own query cannot meet the fault.
        DisarmStatementFault();
        EXPECT_EQ(answer, R"({"state":"0","value":"获取公式列表失败！"})");
        EXPECT_EQ(Rows("select COMPILE_STATE, COMPILE_TIME, CHECK_LUA from CK_CHECK"), before);
    }
}

}  // namespace

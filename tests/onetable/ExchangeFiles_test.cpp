// Files the single-table exchange hands to other installations, read back with outside readers.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "util/JsonText.h"

namespace {

std::string RunCommand(const std::string& command, const std::string& parameter) {
    std::string reply;
    DispatchCommand(command, parameter, reply);
    return reply;
}

class ExchangeFilesTest : public EnvFixture {};

TEST_F(ExchangeFilesTest, SplitInfoIsGbkJsonThatPythonReads) {
    ASSERT_EQ(Env().insertDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, LAST_MODIFY) "
                             "values (3, 'Y\"1\\', '年报\"', 5)"),
              0);
    ASSERT_EQ(Env().insertDB("create table RI_1 (VID, TAB_TYPE_ID, PERIOD)"), 0);
    ASSERT_EQ(Env().insertDB("insert into RI_1 values (1, 3, '2024')"), 0);
    for (int code = 1; code <= 25; ++code)
        ASSERT_EQ(Env().insertDB("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (3, '" +
                                 std::to_string(2000 + code) + "', 1, 1)"),
                  0);
    ASSERT_EQ(RunCommand("tableDivide_export", "[]"), R"({"state":"1","value":""})");
    const std::string path = app.Path() + "/SplitInfo.txt";
    std::string output;
    ASSERT_EQ(RunShell("iconv -f GBK -t UTF-8 '" + path +
                           "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                           "print(len(d[\"value\"]), d[\"value\"][0][1], d[\"value\"][0][2], d[\"value\"][0][6])'",
                       &output),
              0);
    // Every row, not the first twenty; quotes and backslashes escaped once.
    EXPECT_EQ(output, "25 Y\"1\\ 年报\" 1\n");
}

}  // namespace

namespace {

TEST(ExchangeTemplateFileTest, TravelsToAnotherProgramFolderInGbk) {
    CTempDir carrier;
    const std::string carried = carrier.Path() + "/导出.txt";
    const std::string content = R"({"target":{"form_code":"F1"},"note":"年报 \"q\" \\ 'x'"})";
    {
        CFreshEnv first;
        ASSERT_EQ(first.startupFailure, "");
        GetSysEnv().SetSpecCode("TJ");
        ASSERT_EQ(RunCommand("oneTabImport_modifyTemplate",
                             R"({"model_code":"M1","model_name":"导入模板","model_content":)" +
                                 QuoteJsonText(content) + "}"),
                  R"({"state":"1","value":"成功"})");
        ASSERT_EQ(RunCommand("oneTabExport_expModel", R"({"model_id":"1"})"),
                  R"({"state":"1", "value":")" + first.app.Path() + R"(/temp/M1.txt"})");
        std::string output;
        ASSERT_EQ(RunShell("iconv -f GBK -t UTF-8 '" + first.app.Path() +
                               "/temp/M1.txt' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                               "print(d[\"value\"][0][0], d[\"M1\"][\"note\"])'",
                           &output),
                  0);
        EXPECT_EQ(output, "导入模板 年报 \"q\" \\ 'x'\n");
        std::filesystem::copy_file(first.app.Path() + "/temp/M1.txt", carried);
    }
    CFreshEnv second;
    ASSERT_EQ(second.startupFailure, "");
    GetSysEnv().SetSpecCode("GX");
    GetSysEnv().SetCurrentUserID("3");
    ASSERT_EQ(RunCommand("oneTabExport_impModel", R"({"file_name":)" + QuoteJsonText(carried) + "}"),
              R"({"state":"1","value":"成功"})");
    RowList rows = GetSysEnv().getRows(
        "select MODEL_CODE, MODEL_NAME, MODEL_TYPE, BUSI_TYPE, SPE_CODE, USR_ID, CREATE_TIME > 0, MODEL_CONTENT "
        "from EX_MODEL");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (StringList{"M1", "导入模板", "1", "1", "GX", "3", "1",
                                   R"({"note":"年报 \"q\" \\ 'x'","target":{"form_code":"F1"}})"}));
    // Imported again: the same row is rewritten.
    ASSERT_EQ(RunCommand("oneTabExport_impModel", R"({"file_name":)" + QuoteJsonText(carried) + "}"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(GetSysEnv().getRows("select count(*) from EX_MODEL")[0][0], "1");
}

}  // namespace

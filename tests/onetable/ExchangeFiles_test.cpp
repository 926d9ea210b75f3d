// Files the single-table exchange hands to other installations, read back with outside readers.

#include <gtest/gtest.h>

#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"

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

// The cell reply of the history-data pages is a script object (integer keys unquoted), read by the page
// as script: node reads it here, nesting, neighbours and escaped texts.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "query/HistoryData.h"
#include "support/EnvFixture.h"
#include "support/Shell.h"

namespace {

using HistoryDataTest = EnvFixture;

TEST_F(HistoryDataTest, CellReplyReadsAsAScriptObject) {
    // Rows out of order: the reply sorts them; neighbours differing in YID share their braces, a new
    // SID closes two levels, codes differing only in case are two members.
    const std::string rows =
        "select 'R1' as RPT_CODE, 101 as VID, 1 as SID, 20 as XID, 8 as YID, '200' as VAL"
        " union all select 'R1', 101, 1, 20, 7, 'a\"b\\c'"
        " union all select 'R1', 101, 1, 21, 7, 'x'"
        " union all select 'R1', 101, 2, 20, 7, 'y'"
        " union all select 'r1', 102, 1, 20, 7, '9'"
        " union all select 'R1', 103, 1, 20, 7, char(10)";
    const std::string reply = FormatHistoryDatasJson(rows);
    const std::string script = app.Path() + "/reply.js";
    std::ofstream(script, std::ios::binary)
        << "var o = (" << reply << ");\nprocess.stdout.write(JSON.stringify(o));\n";
    EXPECT_EQ(
        RunShellOutput("node '" + script + "' 2>&1"),
        "{\"state\":\"1\",\"value\":{\"R1\":{\"101\":{\"1\":{\"20\":{\"7\":\"a\\\"b\\\\c\",\"8\":\"200\"},"
        "\"21\":{\"7\":\"x\"}},\"2\":{\"20\":{\"7\":\"y\"}}},\"103\":{\"1\":{\"20\":{\"7\":\"\\n\"}}}},"
        "\"r1\":{\"102\":{\"1\":{\"20\":{\"7\":\"9\"}}}}}}");
    // A selection that cannot run is a failure, never an empty answer.
    EXPECT_EQ(FormatHistoryDatasJson("select 1 from nowhere"), "{\"state\":\"0\",\"value\":\"失败\"}");
}

}  // namespace

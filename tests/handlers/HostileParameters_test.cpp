// Every bound command, given parameters no page should send, answers without crashing, leaves no
// transaction open, and when it refuses leaves the main database as it was. The commands come from the
// command table itself, so every command bound later joins the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "shell/PageBridge.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"

namespace {

// The text with every "~" a zero byte.
std::string WithZeroBytes(std::string text) {
    std::replace(text.begin(), text.end(), '~', '\0');
    return text;
}

std::string Nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// One parameter per hostile case; the heavy ones (megabytes, 100,000 levels) run once per command.
const std::vector<std::string>& HostileParameters() {
    static const std::vector<std::string> parameters = [] {
        const std::string digits(60000, '7');
        const std::string longName(1 << 20, 'n');
        const std::string longValue(1 << 16, 'v');
        const std::string deep = Nested(100000);
        std::vector<std::string> list = {
            "",
            "not json",
            "{",
            "[]",
            "{}",
            "null",
            // A string or an array where an object belongs: a key path walk would read them as any member.
            R"("str")",
            R"([{"ROLE_ID":"1","USR_ID":["1"],"spe_code":"A"}])",
            R"({"condition":"str","fields":"x","value":"str","newJson":"str","oldJson":[1],"USR_ID":"str","RIGHT":{}})",
            // Quotes and SQL.
            R"({"login_Name":"a'b\"c","login_Pwd":"' or '1'='1","value":["1' or '1'='1"]})",
            R"({"condition":[["x; drop table US_USER; --","=","1"]],"fields":["*"],"onceRows":"-1"})",
            R"({"ROLE_ID":"1 or 1=1","USR_ID":["1') or ('1'='1"],"RIGHT_CLS_ID":"1;delete from US_ROLE","spe_code":"X' or '1'='1"})",
            // Ids that are no whole numbers.
            R"({"ROLE_ID":"abc","role_id":"","USR_ID":[1.5],"usr_id":"abc","RIGHT_CLS_ID":1.5,"parent_id":"x","RIGHT":"junk","MUROLE_CONTENT":"junk","value":[["1","2"]],"spe_code":"A"})",
            // Invalid UTF-8 and zero bytes, escaped and raw.
            "{\"login_Name\":\"\xFF\xFE\xC0\x80\",\"spe_code\":\"\xE4\xB8\",\"ROLE_ID\":\"\xFF\"}",
            R"({"login_Name":"a\u0000b","SPE_CODE":"A\u0000B","SPE_NAME":"x\u0000y","ROLE_ID":"1\u0000","mgt_level_code":"11\u0000","condition":[["login_name","=","a\u0000b"]]})",
            WithZeroBytes(R"({"spe_code":"A~B","ROLE_ID":"1~","login_Name":"~"})"),
            // Numbers too large for any type.
            R"({"usr_id":99999999999999999999999,"role_id":-1,"ORDER_NUM":"x","LAYER":[[[]]],"number":1e400})",
            "{\"ROLE_ID\":\"" + digits + "\",\"USR_ID\":[\"" + digits + "\"],\"order_num\":\"" + digits +
                "\",\"layer\":\"" + digits + "\",\"row_count\":\"" + digits + "\",\"forward_count\":\"" +
                digits + "\",\"onceRows\":\"" + digits + "\",\"topRow\":\"" + digits + "\",\"percent\":\"" +
                digits + "\",\"condition\":[[\"usr_id\",\"=\",\"" + digits +
                "\"],[\"mgt_level_code\",\"in\",\"(" + digits + ")\"]]}",
            // Names of a megabyte: a member's, and a column's in each part of a list parameter.
            "{\"" + longName + "\":\"1\"}",
            "{\"condition\":[[\"" + longName + "\",\"=\",\"1\"]]}",
            "{\"fields\":[\"" + longName + "\"],\"SortItem\":[[\"" + longName.substr(0, 1 << 18) + "\"]]}",
            "{\"condition\":[[\"login_name\",\"" + longName + "\",\"1\"]]}",
            // Long values under the names the commands read.
            "{\"value\":\"" + longValue + "\",\"SPE_CODE\":\"" + longValue + "\",\"SPE_NAME\":\"" +
                longValue + "\",\"login_Name\":\"" + longValue + "\",\"url\":\"" + longValue +
                "\",\"filepath\":\"" + longValue + "\",\"mgt_level_code\":\"" + longValue +
                "\",\"mgt_level_name\":\"" + longValue + "\",\"RIGHT\":\"" + longValue +
                "\",\"Key\":{\"login_name\":\"" + longValue + "\"}}",
            // Lists of 100,000 levels, as the parameter and inside it.
            deep,
            "{\"condition\":" + deep + ",\"USR_ID\":" + deep + ",\"value\":" + deep + "}",
        };
        return list;
    }();
    return parameters;
}

// A cheap fingerprint of the main database: every row of every table (FNV-1a over the cells).
uint64_t Fingerprint() {
    CGSysEnv& env = GetSysEnv();
    uint64_t hash = 1469598103934665603ULL;
    auto add = [&hash](const std::string& text) {
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ULL;
        hash = (hash ^ 0xFF) * 1099511628211ULL;  // the end of a cell
    };
    const RowList tables =
        CDatabaseHolder::getTableRows("select name from sqlite_master where type='table' order by name");
    for (const StringList& table : tables) {
        add(table[0]);
        CppSQLite3Query rows = env.connection.OpenQuery("select * from " + QuoteSqlName(table[0]));
        for (; !rows.IsEof(); rows.StepNext())
            for (int c = 0; c < rows.GetFieldCount(); ++c)
                add(rows.GetFieldType(c) == 5 ? std::string("\x01null", 5) : rows.GetFieldText(c));
    }
    return hash;
}

// What the connection has written so far (rows changed, rolled back or not, and the schema's version):
// while it stays the same, the database cannot have changed and needs no new fingerprint.
std::string WriteMarks() {
    CppSQLite3Table marks =
        GetSysEnv().getTable("select total_changes(), (select schema_version from pragma_schema_version)");
    return marks.GetCellText(0) + "/" + marks.GetCellText(1);
}

bool IsSuccess(const std::string& reply) {
    std::string state;
    return GetJsonPathValue(state, "state#", reply, 1) && state == "1";
}

class HostileParametersTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
        Env().SetLoginName("system");
    }
};

// Runs every bound command with every parameter: each answers, leaves no transaction open, and when it
// refuses leaves the main database as it was. Answers the number of inputs sent.
size_t ExpectEveryCommandAnswersAndRefusalsChangeNothing(const std::vector<std::string>& parameters) {
    CGSysEnv& env = GetSysEnv();
    size_t sent = 0;
    uint64_t before = Fingerprint();
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler)
            continue;
        for (const std::string& parameter : parameters) {
            const std::string shown = parameter.substr(0, 60);
            const std::string marks = WriteMarks();
            std::string reply = "untouched";
            DispatchCommand(entry.name, parameter, reply);
            ++sent;
            EXPECT_NE(reply, "untouched") << entry.name;
            // Whatever the command did, no transaction is left open for the next one.
            EXPECT_EQ(env.beginTransaction(), 0) << entry.name << " " << shown;
            env.rollbackTransaction();
            if (WriteMarks() == marks)
                continue;
            if (IsSuccess(reply)) {
                before = Fingerprint();
                continue;
            }
            const uint64_t after = Fingerprint();
            EXPECT_EQ(after, before) << entry.name << " refused (" << reply.substr(0, 80)
                                     << ") yet changed the database; parameter " << shown;
            before = after;
        }
    }
    EXPECT_EQ(env.getTable("pragma integrity_check").GetCellText(0), "ok");
    EXPECT_EQ(env.getTable("select count(*) from US_USER where USR_ID = 0").GetCellText(0), "1");
    return sent;
}

TEST_F(HostileParametersTest, EveryBoundCommandAnswersAndARefusalChangesNothing) {
    const size_t sent = ExpectEveryCommandAnswersAndRefusalsChangeNothing(HostileParameters());
    std::printf("hostile parameters: %zu inputs\n", sent);
}

// ---- Tables whose rows do not fit their columns, and roots that are no object ----

// A table of the given rows under the names commands read tables from: the root itself, "content",
// "value" and "table", as an object and as JSON inside a string.
std::vector<std::string> IllFittingTableParameters() {
    const std::string field =
        R"("field":["CODE","INDICATOR_NAME","INDICATOR_ID","OTHERS","USR_ID","ROLE_ID"])";
    std::vector<std::string> parameters;
    for (const char* rows : {R"([["1"]])", "[[]]", "[]", R"(["str"])", "[1]", "[null]", "[{}]",
                             R"([[["1"]]])", R"("str")", "7", R"([["1","a","1","","0","1"],["2"]])"}) {
        const std::string table = "{" + field + ",\"value\":" + rows + "}";
        std::string quoted;
        for (char c : table)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        parameters.push_back(table);
        for (const char* name : {"content", "value", "table"}) {
            parameters.push_back(R"({"iset_code":"S1","form_id":"1",")" + std::string(name) + "\":" + table +
                                 "}");
            parameters.push_back(R"({"iset_code":"S1","form_id":"1",")" + std::string(name) + "\":\"" +
                                 quoted + "\"}");
        }
    }
    return parameters;
}

TEST_F(HostileParametersTest, TablesWithRowsThatDoNotFitAreRefused) {
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values "
                             "('S1', '集一', '[]')"),
              0);
    // The command that crashed on a short row answers as for any bad parameter.
    std::string reply;
    DispatchCommand(
        "indicator_saveIndicator",
        R"({"iset_code":"S1","content":{"field":["CODE","INDICATOR_NAME","INDICATOR_ID"],"value":[["1"]]}})",
        reply);
    EXPECT_EQ(reply, BuildBadParameterReply());
    const size_t sent = ExpectEveryCommandAnswersAndRefusalsChangeNothing(IllFittingTableParameters());
    std::printf("ill-fitting tables: %zu inputs\n", sent);
}

// A root that is no object has no members: a command may not read one out of it and write. Only a
// command that writes for the empty object "{}" too (it reads no member) may write for such a root.
TEST_F(HostileParametersTest, RootsThatAreNoObjectChangeNothing) {
    const std::vector<std::string> roots = {R"("str")",
                                            R"("")",
                                            "1",
                                            "-1",
                                            "1.5",
                                            "true",
                                            "null",
                                            "[]",
                                            "[1]",
                                            R"(["1","2"])",
                                            R"([{"form_id":"1","stru":"x"}])"};
    uint64_t before = Fingerprint();
    size_t sent = 0;
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler)
            continue;
        std::string marks = WriteMarks();
        std::string reply;
        DispatchCommand(entry.name, "{}", reply);
        const bool writesForNoMember = WriteMarks() != marks && IsSuccess(reply);
        if (WriteMarks() != marks)
            before = Fingerprint();
        for (const std::string& root : roots) {
            marks = WriteMarks();
            DispatchCommand(entry.name, root, reply);
            ++sent;
            if (WriteMarks() == marks)
                continue;
            const uint64_t after = Fingerprint();
            if (!writesForNoMember)
                EXPECT_EQ(after, before) << entry.name << " " << root << ": " << reply.substr(0, 80);
            before = after;
        }
    }
    std::printf("roots that are no object: %zu inputs\n", sent);
}

// The same values through the page bridge, whose operation log reads every parameter first.
TEST_F(HostileParametersTest, TheBridgeAndItsLogTakeThemToo) {
    Env().prefs.isLogging = true;
    for (const std::string& parameter : HostileParameters())
        OnStatusTextChange({"roleRight", "saveRoleRightCls", parameter});
    EXPECT_EQ(Env().logDb.getTable("select count(*) from CL_OPERATIONLIST").GetCellText(0),
              std::to_string(HostileParameters().size()));
}

}  // namespace

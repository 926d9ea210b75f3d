// Every bound command, given parameters no page should send, answers without crashing, leaves no
// transaction open, and when it refuses leaves the main database as it was. The commands come from the
// command table itself, so every command bound later joins the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "support/TestReads.h"
#include "util/Text.h"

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
    static const std::
        vector<std::string>
            parameters =
                [] {
                    const std::string digits(60000, '7');
                    const std::string longName(1 << 20, 'n');
                    const std::string longValue(1 << 16, 'v');
                    const std::string deep = Nested(100000);
                    std::
                        vector<std::string>
                            list =
                                {
                                    "",
                                    "not json",
                                    "{",
                                    "[]",
                                    "{}",
                                    "null",
                                    // A string or an array where an object belongs: a key path walk would
                                    // read them as any member.
                                    R"("str")",
                                    R"([{"ROLE_ID":"1","USR_ID":["1"],"spe_code":"A"}])",
                                    R"({"condition":"str","fields":"x","value":"str","newJson":"str","oldJson":[1],"USR_ID":"str","RIGHT":{}})",
                                    // Quotes and SQL.
                                    R"({"login_Name":"a'b\"c","login_Pwd":"' or '1'='1","value":["1' or '1'='1"]})",
                                    R"({"condition":[["x; drop table US_USER; --","=","1"]],"fields":["*"],"onceRows":"-1"})",
                                    R"({"ROLE_ID":"1 or 1=1","USR_ID":["1') or ('1'='1"],"RIGHT_CLS_ID":"1;delete from US_ROLE","spe_code":"X' or '1'='1"})",
                                    // The rule import's sections with quotes, SQL and paths where codes and
                                    // tables belong.
                                    R"({"indicator":{"isys":"x' or '1'='1","iset_codes":{"field":["a"],"value":[["'); drop table RE_RULE; --","",""]]}},"rule":{"rule":{"field":["rule_code"],"value":[["x\"'",1,2,3]]},"re_forms":"junk","option":"1; delete from RE_FORM"},"summary":{"class":[[]],"table":"'"},"check":{"C' or 1=1":{"sys_check_code":"'\"","option":"2","renewed":"1","check_formula":{"field":[],"value":[["1"]]}}},"calc":{"field":["calc_formula_code"],"value":[["a'","b","c","1"]]},"model":{"s_export":{"value":[["../../x"]]},"s_import":"x"},"query":{"dataquery":{"value":[["'"]]},"sqlquery":null}})",
                                    R"({"table_code":["P1' or '1'='1"],"table_id":"1 or 1=1","page_num":"1,-2,x","option":"1","txt":"../../DB/tabron.db","col_type":[[1],[2]]})",
                                    // Ids that are no whole numbers.
                                    R"({"ROLE_ID":"abc","role_id":"","USR_ID":[1.5],"usr_id":"abc","RIGHT_CLS_ID":1.5,"parent_id":"x","RIGHT":"junk","MUROLE_CONTENT":"junk","value":[["1","2"]],"spe_code":"A"})",
                                    // The exchange commands' keys: ids, paths, option texts and conditions.
                                    R"({"task_id":"1 or 1=1","file":"../../x.zip","tabs":{"field":[["a"]],"value":[["1","201001","1' or '1'='1",""]]},"order":"0 or 1=1","type":"1/../x","import_mode":"1'","inputquery":{"is_include":"1","indGuid":"'","operType":"; drop table US_USER; --","operVal":"1 or 1=1"}})",
                                    R"({"task_id":"1","file":"/dev/zero","file_type":"5","tabs":"str","order":-1,"type":"3","import_mode":"2","inputquery":"str"})",
                                    R"({"task_id":"../x","file":"/dev/zero.txt","max_count":"1 or 1=1","model_id":"1) or (1=1","file_name":"/dev/zero","setting":{"rule":"x'"},"isAuto":"1'","model_code":"../x","model_content":"{}","model_name":"n","file_path":"../../DB/tabron.db"})",
                                    R"({"task_id":-1,"file":"/proc/self/fd/0","max_count":99999999999999999999,"model_id":[1],"file_name":"/proc/self/mem","setting":"str","isAuto":"1","field":[["x') --"]]})",
                                    // Invalid UTF-8 and zero bytes, escaped and raw.
                                    "{\"login_Name\":\"\xFF\xFE\xC0\x80\",\"spe_code\":\"\xE4\xB8\",\"ROLE_"
                                    "ID\":\"\xFF\"}",
                                    R"({"login_Name":"a\u0000b","SPE_CODE":"A\u0000B","SPE_NAME":"x\u0000y","ROLE_ID":"1\u0000","mgt_level_code":"11\u0000","condition":[["login_name","=","a\u0000b"]]})",
                                    WithZeroBytes(R"({"spe_code":"A~B","ROLE_ID":"1~","login_Name":"~"})"),
                                    // Numbers too large for any type.
                                    R"({"usr_id":99999999999999999999999,"role_id":-1,"ORDER_NUM":"x","LAYER":[[[]]],"number":1e400})",
                                    R"({"FORMULA_NUM":"../x'\"","formula_type":"1 or 1=1","export_type":"1","isper":"1","percent":"1);--"})",
                                    "{\"ROLE_ID\":\"" + digits + "\",\"USR_ID\":[\"" + digits +
                                        "\"],\"order_num\":\"" + digits + "\",\"layer\":\"" + digits +
                                        "\",\"row_count\":\"" + digits + "\",\"forward_count\":\"" + digits +
                                        "\",\"onceRows\":\"" + digits + "\",\"topRow\":\"" + digits +
                                        "\",\"percent\":\"" + digits +
                                        "\",\"condition\":[[\"usr_id\",\"=\",\"" + digits +
                                        "\"],[\"mgt_level_code\",\"in\",\"(" + digits + ")\"]]}",
                                    // Names of a megabyte: a member's, and a column's in each part of a list
                                    // parameter.
                                    "{\"" + longName + "\":\"1\"}",
                                    "{\"condition\":[[\"" + longName + "\",\"=\",\"1\"]]}",
                                    "{\"fields\":[\"" + longName + "\"],\"SortItem\":[[\"" +
                                        longName.substr(0, 1 << 18) + "\"]]}",
                                    "{\"condition\":[[\"login_name\",\"" + longName + "\",\"1\"]]}",
                                    // Long values under the names the commands read.
                                    "{\"value\":\"" + longValue + "\",\"SPE_CODE\":\"" + longValue +
                                        "\",\"SPE_NAME\":\"" + longValue + "\",\"login_Name\":\"" +
                                        longValue + "\",\"url\":\"" + longValue + "\",\"filepath\":\"" +
                                        longValue + "\",\"mgt_level_code\":\"" + longValue +
                                        "\",\"mgt_level_name\":\"" + longValue + "\",\"RIGHT\":\"" +
                                        longValue + "\",\"Key\":{\"login_name\":\"" + longValue + "\"}}",
                                    // Rule package choices, files and codes.
                                    R"({"readme":"a\"b'c","indicator":{"in_sys":["x' or '1'='1"],"iset_code":[1.5],"rl":[["a"]]},"rule":{"rule":["1 or 1=1"],"form":["x"],"rl":[[1]],"option":"'"},"check":{"check_code":[["K'","1 or 1"]],"formula":"x"},"calc":{"calc":["1;drop table RE_FORM"]},"summary":{"class":[1e400],"table":[],"rl":[]},"model":{"s_export":{"model_id":["x"]}},"query":{"query":[["1 or 1=1","Q","3"]]},"code":"a' or '1'='1","type":"3","file":"../../DB/tabron.db"})",
                                    R"({"indicator":{"isys":{"field":["c","n"],"value":[["a'","b\""]]}},"rule":{"re_forms":"x"},"check":{"F'":{"checks":{"K\"":{"check_formula":"[[1]]"}}}},"calc":{"F":{"calc_formulas":7}},"code":"","type":"1","file":"/dev/zero"})",
                                    // Names that would become paths, an address that is no host, column names
                                    // that are no names.
                                    R"({"url":"127.0.0.1:1","params":{"file_name":"../x","login_name":"a'b"},"file_name":"../x","update_time":"9","task_id":"1 or 1=1","taskId":"../x","server_name":"../x","server_url":"a,b","model_code":"a/b","relation":{"../a":"../b"},"field":["x) ; drop table US_USER; --"],"isA":"1","data":{"../a":"b"}})",
                                    R"({"url":"../x","params":"../x","file_name":"/","update_time":["x"],"task_id":"-1","server_name":"a,b","server_url":"../x","model_code":"..","relation":"x","field":"[[1]]","isA":["1"]})",
                                    // Lists of 100,000 levels, as the parameter and inside it.
                                    deep,
                                    "{\"condition\":" + deep + ",\"USR_ID\":" + deep + ",\"value\":" + deep +
                                        "}",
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
    const RowList tables = ReadMainRows("select name from sqlite_master where type='table' order by name");
    for (const StringList& table : tables) {
        if (table[0] == "CL_FILE_PLACEMENT")
            continue;  // the ids of placed files, no data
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
        ReadTable(GetSysEnv(), "select total_changes(), (select schema_version from pragma_schema_version)");
    return marks.GetCellText(0) + "/" + marks.GetCellText(1);
}

bool IsSuccessfulReply(const std::string& reply) {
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
            if (IsSuccessfulReply(reply)) {
                before = Fingerprint();
                continue;
            }
            const uint64_t after = Fingerprint();
            EXPECT_EQ(after, before) << entry.name << " refused (" << reply.substr(0, 80)
                                     << ") yet changed the database; parameter " << shown;
            before = after;
        }
    }
    EXPECT_EQ(ReadTable(env, "pragma integrity_check").GetCellText(0), "ok");
    EXPECT_EQ(ReadTable(env, "select count(*) from US_USER where USR_ID = 0").GetCellText(0), "1");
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
    // The session's user made the set, so that the command reaches the table it is given.
    ASSERT_EQ(Env().insertDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC, CREATOR) values "
                             "('S1', '集一', '[]', " + QuoteSqlText(Env().GetCurrentUserID()) + ")"),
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
        const bool writesForNoMember = WriteMarks() != marks && IsSuccessfulReply(reply);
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
    EXPECT_EQ(ReadTable(Env().logDb, "select count(*) from CL_OPERATIONLIST").GetCellText(0),
              std::to_string(HostileParameters().size()));
}

// ---- Ids that are no whole numbers, and replies that are no UTF-8 (faults of the data model) ----

// What a page may send where an id or a position belongs, none of them a whole number within 64 bits.
const std::vector<std::string>& NonIntegerIds() {
    static const std::vector<std::string> ids = {"x7q",
                                                 "3 or 1=1",
                                                 "1.5",
                                                 "0x1F",
                                                 "\xEF\xBC\x92" /* a full-width 2 */,
                                                 "1" + std::string(320, '0'),
                                                 "99999999999999999999"};
    return ids;
}

// Parameters that reach the writes of the form, rule and indicator commands when their ids are sound.
const std::vector<std::string>& IdTemplates() {
    static const std::vector<std::string> templates = {
        R"({"RPT_PERIOD":"YB","TAB_TYPE_CODE":"TH","FORM_CODE":"FH","FORM_NAME":"h","rule_id":"1","begin_date":"201001","end_date":"201012","ref_form_id":"0","prev_form_id":"-1"})",
        R"({"source_rule_id":"1","source_form_id":"1","target_rule_id":"2","prev_form_id":"-1"})",
        R"({"iset_code":"K","INDICATOR_ID":"7","code":"H1","INDICATOR_NAME":"h","seq_num":"1","LAYER":"1"})",
        R"({"OLD_ISET_CODE":"K","OLD_INDICATOR_ID":"1","ISET_CODE":"K","INDICATOR_ID":"1","CODE":"C1","INDICATOR_NAME":"h","seq_num":"1","layer":"1"})",
        R"({"form_id":"1","Tab_type_id":"1","rule_id":"1","parent_id":"1","period":"201001","rpt_code":"U1","vid":"1","sid":"1","xid":"1","yid":"1","stru":"{\"field\":[],\"value\":[]}"})",
    };
    return templates;
}

bool IsIdMember(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (name.size() > 2 && name.compare(name.size() - 2, 2, "id") == 0) || name == "seq_num" ||
           name == "layer";
}

// Each template with one id member at a time replaced by a non-integer id (the ids taken in turn), and
// its codes made new.
std::vector<std::string> NonIntegerIdParameters() {
    std::vector<std::string> parameters;
    size_t turn = 0;
    for (const std::string& text : IdTemplates()) {
        Json::Value root;
        ParseJson(text, root);
        for (const std::string& name : root.getMemberNames()) {
            if (!IsIdMember(name))
                continue;
            for (int i = 0; i < 2; ++i) {
                Json::Value changed = root;
                changed[name] = NonIntegerIds()[turn++ % NonIntegerIds().size()];
                // New codes for each: a form or indicator made by one variant must not stop the next.
                for (const char* code : {"FORM_CODE", "TAB_TYPE_CODE", "code"})
                    if (changed.isMember(code))
                        changed[code] = changed[code].asString() + std::to_string(turn);
                parameters.push_back(WriteJsonCompact(changed));
            }
        }
    }
    return parameters;
}

// A cell of the main database holding one of the non-integer ids: as the text itself, or as the real
// that a digit text too long for 64 bits becomes.
std::string FindStoredNonIntegerId() {
    CGSysEnv& env = GetSysEnv();
    const RowList tables = ReadMainRows("select name from sqlite_master where type='table' order by name");
    for (const StringList& table : tables) {
        CppSQLite3Query rows = env.connection.OpenQuery("select * from " + QuoteSqlName(table[0]));
        for (; !rows.IsEof(); rows.StepNext())
            for (int c = 0; c < rows.GetFieldCount(); ++c) {
                const std::string cell = rows.GetFieldText(c);
                const bool huge = rows.GetFieldType(c) == 2 && (cell.find("e+") != std::string::npos ||
                                                                cell.find("Inf") != std::string::npos);
                if (huge ||
                    std::find(NonIntegerIds().begin(), NonIntegerIds().end(), cell) != NonIntegerIds().end())
                    return table[0] + "." + rows.GetFieldName(c) + " = " + cell;
            }
    }
    return {};
}

class NonIntegerIdTest : public HostileParametersTest {
  protected:
    void SetUp() override {
        HostileParametersTest::SetUp();
        Env().SetSpecCode("TJ");
        Env().SetUserRoleId("1");
        // A form under rule 1 and a set with one indicator: what the templates name.
        std::string reply;
        DispatchCommand(
            "reportRule_createReportForm",
            R"({"RPT_PERIOD":"YB","TAB_TYPE_CODE":"T1","FORM_CODE":"F1","FORM_NAME":"f","rule_id":"1","begin_date":"201001","end_date":"201012","ref_form_id":"0","prev_form_id":"-1"})",
            reply);
        ASSERT_TRUE(IsSuccessfulReply(reply)) << reply;
        ASSERT_EQ(
            Env().updateDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('K', "
                           "'k', ''); insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, "
                           "LAYER, INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) values ('K', 1, "
                           "1, 'C1', 1, 'c', '', 'G1', '')"),
            0);
    }
};

// A command that answers "state" "1" to a non-integer id and keeps it in a row fails; so does a reply
// that is not UTF-8.
TEST_F(NonIntegerIdTest, NoCommandStoresAnIdThatIsNoWholeNumber) {
    const std::vector<std::string> parameters = NonIntegerIdParameters();
    ASSERT_EQ(FindStoredNonIntegerId(), "");
    // Commands that read no id and keep member values as what they are: every member of the period
    // setting is a period kind and its value that kind's current period.
    const std::vector<std::string> readNoId = {"reportPeriod_savePeriodSetting"};
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler || std::find(readNoId.begin(), readNoId.end(), entry.name) != readNoId.end())
            continue;
        for (const std::string& parameter : parameters) {
            const std::string marks = WriteMarks();
            std::string reply;
            DispatchOutsideCommand(entry.name, parameter, reply);
            EXPECT_TRUE(IsWellFormedUtf8(reply)) << entry.name << " " << parameter;
            Env().rollbackTransaction();
            if (WriteMarks() == marks || !IsSuccessfulReply(reply))
                continue;
            const std::string stored = FindStoredNonIntegerId();
            EXPECT_EQ(stored, "") << entry.name << " answered " << reply.substr(0, 80) << " to " << parameter;
            if (!stored.empty())
                return;  // the rows now hold it: later commands would be blamed for it
        }
    }
}

// Through the bridge's entry, every bound command's reply is UTF-8, whatever the parameter; one that is
// not UTF-8 is refused before the command runs and changes nothing.
TEST_F(HostileParametersTest, EveryReplyIsUtf8AndATextThatIsNotIsRefused) {
    std::vector<std::string> parameters = HostileParameters();
    parameters.insert(parameters.end(),
                      {
                          "{\"ISET_CODE\":\"K\xFF\xFE\",\"spe_code\":\"A\",\"value\":\"\xE4\xB8\"}",
                          "{\"code\":\"\xED\xA0\x80\",\"form_id\":\"1\"}",  // an encoded surrogate
                          "{\"name\":\"\xC0\xAF\"}",                        // an overlong "/"
                          "\xF4\x90\x80\x80",                               // above U+10FFFF
                      });
    for (const CommandEntry& entry : GetCommandTable()) {
        if (!entry.handler)
            continue;
        for (const std::string& parameter : parameters) {
            std::string reply;
            ASSERT_EQ(DispatchOutsideCommand(entry.name, parameter, reply), 1) << entry.name;
            EXPECT_TRUE(IsWellFormedUtf8(reply)) << entry.name << " " << parameter.substr(0, 60);
            if (!IsWellFormedUtf8(parameter))
                EXPECT_EQ(reply, R"({"state":"0","value":"传入参数不正确"})") << entry.name;
            Env().rollbackTransaction();
        }
    }
}

}  // namespace

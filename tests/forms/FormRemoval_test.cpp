// Taking forms out of rules: a link only, a form, or a form with its whole table type; the refusals
// leave everything as it was. And the change of a table type's period kind.

#include "forms/FormRemoval.h"

#include <gtest/gtest.h>

#include "forms/PeriodKindChange.h"
#include "handlers/CommandTable.h"
#include "periods/StorePartitions.h"
#include "support/Shell.h"
#include "users/UsersFixture.h"

namespace {

// Drives the removal of a form from a rule through the command dispatcher and the change of a
// table type's period kind by direct call, then reads the tables back as text. SetUp fills two
// table types whose forms, links, checks, formulas and role rights hang together; the tests add
// storage partitions and reports where a case needs them. For a refusal, Dump is taken before and
// after the command and both texts must be equal. A removal has three outcomes, chosen by what is
// left: another rule still holds the form, another form still holds the type, or neither, and then
// the type goes too.
class FormRemovalTest : public UsersFixture {
  protected:
    void SetUp() override {
        UsersFixture::SetUp();
        // Table type T1 (monthly) with forms F1 and F2; F1 under rules 1 and 2, F2 under rule 1. F1 has
        // its default check and one more, with formulas and result tables, and a calculation formula.
        Exec(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD, TAB_TYPE_PROPERTY) "
            "values "
            "(1, 'T1', 'YB', '201003', '{\"field_type\":[\"CCHAR\",\"NINT\"]}'), "
            "(2, 'T2', 'YB', '201003', '{\"field_type\":[\"CCHAR\"]}')");
        Exec(
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, BEGIN_DATE, END_DATE, MODIFY_STATE) "
            "values "
            "(1, 'F1', 'T1', '201001', '201012', 0), (2, 'F2', 'T1', '201101', '201112', 0), "
            "(3, 'F3', 'T2', '201001', '201012', 0)");
        Exec(
            "insert into RE_RULE (RULE_ID, RULE_CODE, LAYER, ORDER_NUM) values (1, 'A', 1, 1), (2, 'B', 1, "
            "2)");
        Exec(
            "insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (1, 1, 1), (1, 2, 2), (2, 1, 3), "
            "(3, 1, 4)");
        // F3 and its type T2 are there to survive: they show that removing T1's forms stays within
        // T1.
        Exec("insert into RL_FM_SPE (FORM_ID, SPE_CODE) values (1, 'TJ'), (2, 'TJ'), (3, 'TJ')");
        Exec("insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID) values (1, 1, 10), (2, 1, 10)");
        Exec("insert into RE_FORM2 (FORM_ID, FORM_CODE) values (1, 'F1')");
        Exec(
            "insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT, BEGIN_DATE, END_DATE) values "
            "('F1', 'F1', '201001', '201012'), ('C1', 'F1', '201003', '201005')");
        Exec(
            "insert into CK_FORMULA (FORMULA_ID, CHECK_CODE, FORMULA_NUM) values (1, 'F1', '1'), (2, 'C1', "
            "'1')");
        Exec(
            "insert into CALC_FORMULA (CALC_FORMULA_ID, FORM_ID, START_TIME, END_TIME) values (1, 1, "
            "'201002', "
            "'201006')");
        // One pair of result tables per check, named after the check code. They are tables and not
        // rows, so their removal shows in sqlite_master.
        for (const char* check : {"F1", "C1"}) {
            Exec(std::string("create table CK_VID_") + check + " (ID INTEGER)");
            Exec(std::string("create table CK_VID_") + check + "_CONTENT (VID INTEGER)");
        }
        // T1 stands once in each of the two code columns, so a clean-up that looked at one column
        // would leave a row behind.
        Exec(
            "insert into RE_PRI_UNI_DEF (FORM_CODE, MAIN_FORM_CODE, RELATION_IND) values ('T2', 'T1', ''), "
            "('T1', 'T9', '')");
        // A short form of the content, with one field and one row per form. Removing F2 rewrites
        // it with the full field list.
        Exec(
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[[\"1\"],[\"2\"],[\"3\"]]}')");
    }

    // ASSERT_EQ leaves Exec alone, not the test that called it, so after a failed statement the
    // test runs on and may report follow-up failures.
    void Exec(const std::string& sql) {
        ASSERT_EQ(Env().updateDB(sql), 0) << sql << ": " << Env().lastError();
    }

    // A closed (or given state) period of T1 with its partition; answers the partition code.
    std::string AddPeriod(const std::string& period, int state = 3) {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(CreateStorePartition("1", period), R"({"state":"1","value":"报告期设置成功"})");
        Exec("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '" + period + "', " +
             std::to_string(state) + ")");
        // The highest CODE is taken for the partition just made, so this holds as long as a new
        // partition gets a higher code than the earlier ones.
        return Rows("select max(CODE) from RE_RPT_DIV");
    }
    // The partition must exist already, since its code is part of the table name. Report code and
    // VID come from the same argument: VID 2 gives R2.
    void AddReport(const std::string& code, const std::string& vid, const std::string& period) {
        Exec("insert into RI_" + code +
             " (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, CREAT_TIME) values (" + vid + ", 1, 'R" + vid +
             "', '" + period + "', ' ', 0)");
    }

    // Goes in by command name, so the entry in the command table is tested along with the handler.
    // The reply comes back through the reference argument.
    std::string Remove(const std::string& parameter) {
        std::string reply;
        EXPECT_NE(DispatchCommand("reportRule_removeFormToRule", parameter, reply), 0);
        return reply;
    }

    // Every row these commands touch and every table name, to compare before and after a refusal.
    static std::string Dump() {
        // Sorting by the first two columns keeps the text independent of the order in which rows
        // are stored. Rows inside the RI_, DA_ and CK_VID_ tables are not part of it, just the
        // names of those tables.
        std::string dump;
        for (const char* table : {"RE_FORM", "RE_FORM2", "RE_TAB_TYPE", "RL_FORM_RULE", "RL_FM_SPE",
                                  "RL_FORM_INDICATOR", "CK_CHECK", "CK_FORMULA", "CALC_FORMULA",
                                  "RE_PRI_UNI_DEF", "RE_RPT_DIV", "RE_PERIODS_STATE", "RL_ROLE_RIGHT_CLS"})
            dump += std::string(table) + ": " +
                    Rows(std::string("select * from ") + table + " order by 1, 2") + "\n";
        return dump + Rows("select name from sqlite_master order by name");
    }
};

// F1 is under rules 1 and 2. Taking it out of rule 2 leaves the link 1|1, and so its checks and
// indicators must stay.
TEST_F(FormRemovalTest, AFormHeldByAnotherRuleLosesOneLinkOnly) {
    EXPECT_EQ(Remove(R"({"RULE_ID":"2","FORM_ID":"1"})"), R"({"state":"1","value":"删除表式成功"})");
    EXPECT_EQ(Rows("select FORM_ID, RULE_ID from RL_FORM_RULE where FORM_ID=1"), "1|1");
    EXPECT_EQ(Rows("select count(*) from CK_CHECK"), "2");
    EXPECT_EQ(Rows("select count(*) from RL_FORM_INDICATOR where FORM_ID=1"), "1");
}

TEST_F(FormRemovalTest, RefusalsChangeNothing) {
    // Gives the dump a partition and a period row, so that a refusal touching storage would show
    // as well.
    AddPeriod("201001");
    const std::string before = Dump();
    // In order: no form at all, a form id that is not a number, and a well-formed id that no form
    // has.
    struct Case {
        const char* parameter;
        const char* reply;
    } cases[] = {
        {R"({"RULE_ID":"1"})", R"({"state":"0","value":"传入参数不符要求"})"},
        {R"({"RULE_ID":"1","FORM_ID":"1 or 1=1"})", R"({"state":"0","value":"传入参数不符要求"})"},
        {R"({"RULE_ID":"1","FORM_ID":"99"})", R"({"state":"0","value":"获取表种编号失败!"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Remove(c.parameter), c.reply) << c.parameter;
        EXPECT_EQ(Dump(), before) << c.parameter;
    }

    // Another user redesigns the form; the current user's own lock does not block.
    Exec("update RE_FORM set MODIFY_STATE=1, MODIFY_USER=9 where FORM_ID=1");
    EXPECT_EQ(Remove(R"({"RULE_ID":"2","FORM_ID":"1"})"),
              R"({"state":"0","value":"其他用户正在修改此表式,不能删除！"})");
    Exec("update RE_FORM set MODIFY_USER=0 where FORM_ID=1");
    // Succeeds as a mere unlinking, because rule 1 still holds F1.
    EXPECT_EQ(Remove(R"({"RULE_ID":"2","FORM_ID":"1"})"), R"({"state":"1","value":"删除表式成功"})");
}

// Walks one type down to nothing: F2 goes while F1 remains, then F1 is refused for an open period,
// refused for stored reports, and at last removed with its type. Each step builds on the state the
// one before it left.
TEST_F(FormRemovalTest, TheLastFormOfATypeWaitsForClosedEmptyPeriods) {
    // F2 goes first: its type keeps its periods and reports, and the role keeps F1.
    const std::string code = AddPeriod("201002", 1);
    // An open period with a report would block the removal of the type's last form. Here it must
    // not, as F1 still needs both.
    AddReport(code, "1", "201002");
    EXPECT_EQ(Remove(R"({"RULE_ID":"1","FORM_ID":"2"})"), R"({"state":"1","value":"删除表式成功"})");
    EXPECT_EQ(Rows("select FORM_ID from RE_FORM order by FORM_ID"), "1; 3");
    EXPECT_EQ(Rows("select count(*) from RL_FORM_INDICATOR where FORM_ID=2"), "0");
    // The role's form rights keep the type's current form F1 and lose F2.
    EXPECT_EQ(
        Rows("select RIGHT_CONTENT from RL_ROLE_RIGHT_CLS where ROLE_ID=1 and RIGHT_CLS_ID=2"),
        R"({"field":["form_id","add_right","modify_right","delete_right","affirm_right","acceptance_right",)"
        R"("rel_form"],"value":[["3"],["1","20","1","1","12","12",["1"]]]})");

    // Leaves rule 1 as F1's single link, so the next call removes the form itself and, F2 being
    // gone, the type.
    Exec("delete from RL_FORM_RULE where FORM_ID=1 and RULE_ID=2");
    std::string before = Dump();
    EXPECT_EQ(Remove(R"({"RULE_ID":"1","FORM_ID":"1"})"),
              R"({"state":"0","value":"当前表式的报告期201002未关闭，请先关闭该报告期"})");
    EXPECT_EQ(Dump(), before);

    Exec("update RE_PERIODS_STATE set STATE=3");
    // This period is created after 201002 but is earlier, so the refusal below also shows that
    // periods are listed by time, not by creation.
    const std::string other = AddPeriod("201001");
    AddReport(other, "2", "201001");
    before = Dump();
    EXPECT_EQ(Remove(R"({"RULE_ID":"1","FORM_ID":"1"})"),
              R"({"state":"0","value":"当前表式的报告期201001,201002下有数据未清除，请先清除数据！"})");
    EXPECT_EQ(Dump(), before);

    // Emptying the tables is enough; the partitions themselves are dropped by the removal.
    Exec("delete from RI_" + code);
    Exec("delete from RI_" + other);
    EXPECT_EQ(Remove(R"({"RULE_ID":"1","FORM_ID":"1"})"), R"({"state":"1","value":"删除表式成功"})");
    EXPECT_EQ(Rows("select FORM_ID from RE_FORM"), "3");
    EXPECT_EQ(Rows("select TAB_TYPE_CODE from RE_TAB_TYPE"), "T2");
    EXPECT_EQ(Rows("select count(*) from RE_PERIODS_STATE"), "0");
    EXPECT_EQ(Rows("select count(*) from RE_RPT_DIV"), "0");
    EXPECT_EQ(Rows("select count(*) from RE_PRI_UNI_DEF"), "0");
    EXPECT_EQ(Rows("select count(*) from CK_CHECK"), "0");
    EXPECT_EQ(Rows("select count(*) from CK_FORMULA"), "0");
    EXPECT_EQ(Rows("select count(*) from CALC_FORMULA"), "0");
    EXPECT_EQ(Rows("select count(*) from RE_FORM2"), "0");
    EXPECT_EQ(Rows("select count(*) from RL_FM_SPE where FORM_ID=1"), "0");
    // In glob the underscore stands for itself, unlike in like, and [0-9] limits the match to
    // partition tables, whose names go on with a number.
    EXPECT_EQ(
        Rows("select count(*) from sqlite_master where name glob 'CK_VID_*' or name glob 'RI_[0-9]*' or "
             "name glob 'CA_RI_[0-9]*' or name glob 'DA_[0-9]*' or name glob 'ST_[0-9]*' or name glob "
             "'CA_DA_[0-9]*' or name glob 'DE_DA_[0-9]*'"),
        "0");
    // As the sqlite3 shell reads the file.
    EXPECT_EQ(RunShellOutput("sqlite3 '" + app.Path() +
                             "/DB/tabron.db' 'pragma integrity_check; select count(*) "
                             "from sqlite_master where name glob \"RI_[0-9]*\" or name glob \"DA_[0-9]*\"'"),
              "ok\n0\n");
}

// The trigger refuses the deletion of C1 in the middle of the work. Whatever was deleted or
// dropped by then, the result tables included, must be back, which Dump shows by rows and table
// names.
TEST_F(FormRemovalTest, AFailingCheckRemovalRollsEverythingBack) {
    Exec(
        "create trigger refuse_check before delete on CK_CHECK when old.CHECK_CODE = 'C1' "
        "begin select raise(abort, 'refused'); end");
    // Without this the command would just unlink F1 and not reach the checks.
    Exec("delete from RL_FORM_RULE where FORM_ID=1 and RULE_ID=2");
    const std::string before = Dump();
    EXPECT_EQ(Remove(R"({"RULE_ID":"1","FORM_ID":"1"})"), R"({"state":"0","value":"删除审核关系失败"})");
    EXPECT_EQ(Dump(), before);
}

// One target kind with the bounds expected after the change. Each text is two cells as Rows prints
// them, joined by a bar.
struct KindChange {
    const char* kind;
    const char* form1;  // F1's bounds after the change, "begin-end"
    const char* form2;
    const char* check;  // C1's
    const char* formula;
};

TEST_F(FormRemovalTest, ChangingThePeriodKindRewritesEveryBoundAndDropsTheStorage) {
    // All cases start from months. For JB, month 12 falls in the fourth group of three, and C1's
    // months 3 to 5 give 1 to 2. For BNB the groups have six months, so the formula's 2 to 6 gives
    // 1 to 1. For RB a begin becomes the month's first day and an end its last: 201005 ends as
    // 20100531.
    const KindChange cases[] = {
        {"JB", "201001|201004", "201101|201104", "201001|201002", "201001|201002"},
        {"NB", "2010|2010", "2011|2011", "2010|2010", "2010|2010"},
        {"BNB", "201001|201002", "201101|201102", "201001|201001", "201001|201001"},
        {"RB", "20100101|20101231", "20110101|20111231", "20100301|20100531", "20100201|20100630"},
    };
    for (const KindChange& c : cases) {
        // Back to months before each case.
        Exec("update RE_FORM set BEGIN_DATE='201001', END_DATE='201012' where FORM_ID=1");
        Exec("update RE_FORM set BEGIN_DATE='201101', END_DATE='201112' where FORM_ID=2");
        Exec("update CK_CHECK set BEGIN_DATE='201003', END_DATE='201005' where CHECK_CODE='C1'");
        Exec("update CALC_FORMULA set START_TIME='201002', END_TIME='201006'");
        // The kind must go back as well, or the month bounds just restored would be read under the
        // previous case's kind.
        Exec("update RE_TAB_TYPE set RPT_PERIOD='YB', CUR_PERIOD='201003' where TAB_TYPE_ID=1");
        // A closed period, so the change is not refused and has storage to drop.
        AddPeriod("201003");
        EXPECT_EQ(ChangeTabTypePeriodKind("T1", c.kind, ""), R"({"state":"1"})") << c.kind;
        EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from RE_FORM where FORM_ID=1"), c.form1) << c.kind;
        EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from RE_FORM where FORM_ID=2"), c.form2) << c.kind;
        // The default check is not reset between cases and still has to match its form: after NB
        // it holds 2010|2010, yet BNB expects 201001|201002.
        EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from CK_CHECK where CHECK_CODE='F1'"), c.form1) << c.kind;
        EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from CK_CHECK where CHECK_CODE='C1'"), c.check) << c.kind;
        EXPECT_EQ(Rows("select START_TIME, END_TIME from CALC_FORMULA"), c.formula) << c.kind;
        EXPECT_EQ(Rows("select CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID=1"), "") << c.kind;
        EXPECT_EQ(Rows("select count(*) from RE_PERIODS_STATE where TAB_TYPE_ID=1"), "0") << c.kind;
        EXPECT_EQ(Rows("select count(*) from RE_RPT_DIV where TAB_TYPE_ID=1"), "0") << c.kind;
        EXPECT_EQ(Rows("select count(*) from sqlite_master where name glob 'RI_*' or name glob 'DA_*'"), "0");
    }
}

// The third argument names form 1 as the one to keep. Its default check keeps its bounds with it,
// while C1 and the other form F2 are converted. The kind is given in lower case on purpose.
TEST_F(FormRemovalTest, AKeptFormKeepsItsBoundsAndAnOpenPeriodRefusesTheChange) {
    EXPECT_EQ(ChangeTabTypePeriodKind("T1", "jb", "1"), R"({"state":"1"})");
    EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from RE_FORM where FORM_ID=1"), "201001|201012");
    EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from CK_CHECK where CHECK_CODE='F1'"), "201001|201012");
    EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from CK_CHECK where CHECK_CODE='C1'"), "201001|201002");
    EXPECT_EQ(Rows("select BEGIN_DATE, END_DATE from RE_FORM where FORM_ID=2"), "201101|201104");

    // State 2 counts as not closed, like state 1 in the removal test; 3 is the closed one.
    AddPeriod("201001", 2);
    EXPECT_EQ(ChangeTabTypePeriodKind("T1", "NB", ""),
              R"({"state":"0","value":"当前表式的报告期201001未关闭，请先关闭该报告期"})");
    // The quote must be taken as part of the code, so the look-up finds no type instead of failing
    // on broken SQL.
    EXPECT_EQ(ChangeTabTypePeriodKind("NO'TYPE", "NB", ""), R"({"state":"0","value":"获取表种id失败"})");
}

}  // namespace

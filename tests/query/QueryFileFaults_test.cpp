// The query runs under file faults on the scripts' database: every read, write and sync of it failing
// in turn, on the first run and after a changed cell, for the multi-report query and the SQL query.
// A run ends failed (the saved query not marked done; an error the script met recorded as its error)
// with the earlier result rows kept, or with the fault-free rows; the next run gives those rows too.

#include <gtest/gtest.h>

#include <string>

#include "handlers/QueryHandlers.h"
#include "support/EnvFixture.h"
#include "support/ScriptFileFaults.h"

namespace {

class QueryFileFaultsTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        CGSysEnv& env = Env();
        env.SetCurrentUserID("7");
        env.SetSpecCode("TJ");
        env.SetUserRoleId("1");
        env.SetManagementLevelCode("11");
        for (
            const char* sql : {
                "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD, "
                "TAB_TYPE_PROPERTY) values "
                "(1,'T1','甲表','YB','201001','{\"field_type\":[\"CCHAR\",\"NINT\"]}')",
                "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, "
                "DESIGN_STATE, STRU_DESC, STRU_DESC_BASIC) values (11,'F1','T1','甲表一','201001','209912',1,"
                "'{\"Norm\":{}}','{\"Sub\":{\"1\":[1,\"\"]}}')",
                "insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID) values (11,1,1)",
                "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201001',1)",
                "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,1)",
                "create table RI_1 (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not "
                "null,"
                "PERIOD VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME "
                "FLOAT "
                "not null,primary key (VID))",
                "create table DA_1_CCHAR (VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not "
                "null,YID INTEGER not null,VAL VARCHAR(50),primary key (VID, SID, XID, YID))",
                "create table DA_1_NINT (VID NUMERIC(20) not null,SID SMALLINT not null,XID INTEGER not "
                "null,YID INTEGER not null,VAL INTEGER,primary key (VID, SID, XID, YID))",
                "insert into RI_1 values (1,1,'A01','201001','11',1000,1), (2,1,'A02','201001','11',1000,1), "
                "(3,1,'A03','201001','11',1000,1)",
                "insert into DA_1_CCHAR values (1,0,0,1,'A01'), (2,0,0,1,'A02'), (3,0,0,1,'A03')",
                "insert into DA_1_NINT values (1,1,1,1,5), (2,1,1,1,15), (3,1,1,1,25)",
            })
            ASSERT_EQ(env.updateDB(sql), 0) << sql << env.lastError();
        ASSERT_EQ(
            query_saveMultiReportQuery(
                R"({"FORMULA_NUM":"M1","Formula_desc":"多表","top":100,"from":[["A","F1","","201001","","--","--"]],)"
                R"("select":[[{"expression":"A[1:1,1] * 2","name":"倍"}]],"where":"A[1:1,1] > 10"})"),
            R"({"state":"1","value":"保存查询成功!"})");
        ASSERT_EQ(
            query_saveSqlQuery(
                R"({"FORMULA_NUM":"Q1","Formula_desc":"SQL","des":{"value":[["","","","","","1","","11","201001"]]},)"
                R"("source":[["A","1","201001"]],"top":"10","sql":"select c.VAL, n.VAL * 3 from A c join A n )"
                R"(on n.VID = c.VID where c.SID = 0 and c.XID = 0 and c.YID = 1 and n.SID = 1 and n.XID = 1 )"
                R"(and n.YID = 1 and n.VAL > 10 order by c.VAL"})"),
            R"({"state":"1","value":"保存查询成功!"})");
    }
};

struct CQueryFaultCase {
    const char* name;
    const char* number;
    const char* type;
    std::string (*command)(std::string);
    const char* done;
    const char* faultFreeRows;  // on the first run
    bool earlierRun;
};

void PrintTo(const CQueryFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class QueryFileFaultTest : public QueryFileFaultsTest, public testing::WithParamInterface<CQueryFaultCase> {};

TEST_P(QueryFileFaultTest, AScriptsDatabaseFaultFailsTheQueryOrChangesNothing) {
    const CQueryFaultCase& c = GetParam();
    const std::string number = c.number, type = c.type;
    const std::string parameter = R"({"FORMULA_NUM":")" + number + "\"}";
    if (c.earlierRun) {
        ASSERT_EQ(c.command(parameter), c.done);
        ASSERT_EQ(Env().updateDB("update DA_1_NINT set VAL=VAL+10 where VID=3"), 0);
        ASSERT_EQ(Env().updateDB("update RI_1 set LAST_MODIFY=LAST_MODIFY+1000 where VID=3"), 0);
    }
    const std::string saved =
        " from QUERY_FORMULA_LOGIN where FORMULA_NUM='" + number + "' and FORMULA_TYPE=" + type;
    CEngineRun engine;
    engine.run = [&] { return c.command(parameter); };
    engine.marks = [&] { return Rows("select EXEC_MSG" + saved); };
    engine.data = [&] {
        return Rows("select ROW_NUM, RPT_CODE, DATA from QUERY_RESULT_7_TJ where FORMULA_NUM='" + number +
                    "' order by ROW_NUM");
    };
    // Failed: the saved query as it was, or marked 4 with the error the script met.
    engine.judge = [&](const CEngineOutcome& faulted, const CEngineOutcome& before,
                       const CEngineOutcome& faultFree) {
        if (faulted.marks == "4" && Rows("select ERR_INFO <> ''" + saved) != "1")
            return std::string("marked failed without its error");
        return JudgeEngineOutcome(faulted, before, faultFree, {before.marks, "4"});
    };
    CEngineOutcome faultFree;
    for (const std::string& finding : SweepScriptFileFaults(engine, faultFree))
        ADD_FAILURE() << finding;
    EXPECT_EQ(faultFree.reply, c.done);
    EXPECT_EQ(faultFree.marks, "5");
    if (!c.earlierRun)
        EXPECT_EQ(faultFree.data, c.faultFreeRows);
}

constexpr const char* kMultiDone = R"({"state":"1","value":"成功提交查询"})";
constexpr const char* kSqlDone = R"({"state":"1","value":"查询执行完毕"})";

INSTANTIATE_TEST_SUITE_P(Runs, QueryFileFaultTest,
                         testing::Values(CQueryFaultCase{"MultiReportFirstRun", "M1", "3",
                                                         query_exeMultiReportQuery, kMultiDone,
                                                         "1|A02|30\n2|A03|50", false},
                                         CQueryFaultCase{"MultiReportAfterAChangedCell", "M1", "3",
                                                         query_exeMultiReportQuery, kMultiDone, "", true},
                                         CQueryFaultCase{"SqlFirstRun", "Q1", "2", query_executeForMany,
                                                         kSqlDone, "1|A02|45\n2|A03|75", false},
                                         CQueryFaultCase{"SqlAfterAChangedCell", "Q1", "2",
                                                         query_executeForMany, kSqlDone, "", true}),
                         [](const testing::TestParamInfo<CQueryFaultCase>& info) { return info.param.name; });

}  // namespace

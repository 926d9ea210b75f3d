/*
 * Loads reports with small numbers for 201003 and 201002, then lets a test queue and run summary
 * tables over them. SetUp stores the reports and table S1, AddTable adds more styles before a run,
 * and Execute fills the queue and runs it, handing back the reply JSON. Tests then query the
 * SUMMARY_ tables for states and row data.
 */
#pragma once
// A summary table S1 over the check fixture's form and level tree, with reports of two periods, and its
// run through the stand-in scripts as the command runs it: the results a user browses, prints and
// exports.

#include <gtest/gtest.h>

#include "checks/CheckFixture.h"
#include "json/JsonPath.h"
#include "summary/SummaryExecution.h"
#include "summary/SummaryResultTables.h"

// Two sources (this period, the last one), filtered rows and count().
inline const char* const kSummaryRunStyle =
    R"J({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this","","本期"],["B","F1","this-1","","上期"]]}},)J"
    R"J("rows":[{"comb":"R01","row":"1:01"},{"comb":"R02","row":"1:02"},{"comb":"R01F","row":"1:01","filter":"A[1:01,1] > 5"},)J"
    R"J({"comb":"R02F","row":"1:02","filter":"A[1:02,2] >= 4 and not A[1:01,1] = 7"}],)J"
    R"J("cols":[{"comb":"C1","expr":"A[1:#,1]"},{"comb":"C2","expr":"A[1:#,1]+A[1:#,2]*2"},)J"
    R"J({"comb":"C3","expr":"B[1:#,1]"},{"comb":"N","expr":"count()"}]})J";

class SummaryRunFixture : public CheckFixture {
  protected:
    void SetUp() override {
        CheckFixture::SetUp();
        // Each cell is SID, XID, YID, value. R1 sits on both filter limits: its 5 fails "> 5" for
        // R01F, its 4 passes ">= 4" for R02F.
        AddReport("1", 1, "R1", "201003", "11", 1000,
                  {{{1, 1, 1, 5}}, {{1, 1, 2, 3}}, {{1, 2, 1, 1}}, {{1, 2, 2, 4}}});
        // The 7 in cell 1,1,1 keeps R2 out of R02F although its 9 passes the first half.
        AddReport("2", 2, "R2", "201003", "1101", 1001,
                  {{{1, 1, 1, 7}}, {{1, 1, 2, 3}}, {{1, 2, 1, 5}}, {{1, 2, 2, 9}}});
        // Cell 1,1,2 is left out and counts as 0 in the sums.
        AddReport("2", 3, "R3", "201003", "110101", 1002,
                  {{{1, 1, 1, 8}}, {{1, 2, 1, 2000}}, {{1, 2, 2, 1500}}});
        // R4 has no 201002 report, so it adds nothing to C3: for R01 over all units that is
        // 1+2+9+4 = 16.
        AddReport("1", 4, "R4", "201003", "110101", 1003, {{{1, 1, 1, 11}}, {{1, 1, 2, 1}}, {{1, 2, 2, 4}}});
        AddReport("1", 5, "R5", "201003", "1201", 1004, {{{1, 1, 1, 2}}, {{1, 2, 1, 6}}});
        AddReport("3", 11, "R1", "201002", "11", 10, {{{1, 1, 1, 1}}});
        AddReport("3", 12, "R2", "201002", "1101", 10, {{{1, 1, 1, 2}}, {{1, 2, 1, 3}}});
        AddReport("3", 13, "R3", "201002", "110101", 10, {{{1, 1, 1, 9}}});
        AddReport("3", 15, "R5", "201002", "1201", 10, {{{1, 1, 1, 4}}});
        ASSERT_EQ(Env().updateDB("update US_ROLE set ROLE_TYPE=1 where ROLE_ID=1"), 0);
        ASSERT_EQ(Env().updateDB("insert into RE_SPECIALITY_PERIODS values ('TJ','YB','201003')"), 0);
        AddTable(1, "S1", kSummaryRunStyle);
    }

    // COMPILE_STATE 3 is what MarkSummaryTablesUncompiled also sets, so tables start uncompiled.
    void AddTable(int id, const std::string& code, const std::string& style) {
        ASSERT_EQ(Env().compileDB("insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, "
                                  "COMPILE_STATE) values (?,?,?,?,3)",
                                  {std::to_string(id), code, code, style}),
                  0);
    }

    // Takes ids as JSON array text, such as ["1","2"], pasted unchanged into the request.
    std::string Execute(const std::string& ids) {
        CGSysEnv& env = Env();
        EXPECT_EQ(env.beginTransaction(), 0);
        StringList list;
        EXPECT_TRUE(ReadJsonIdList("{\"table_id\":" + ids + "}", "table_id#", list));
        EXPECT_TRUE(InitSummaryExecIndex(list, list));
        const std::string reply = ExecuteSummaryTables("{\"table_id\":" + ids + "}");
        // State 1 can still cover a group that failed alone; committing keeps its -3 mark.
        if (reply.find("\"state\":\"1\"") != std::string::npos)
            env.commitTransaction();
        else
            env.rollbackTransaction();
        return reply;
    }
};

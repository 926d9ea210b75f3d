#pragma once
// A check-run fixture: table type 1 (monthly, current period 201003) with the form F1 of three
// sub-tables ("1": rows R1 by columns C1, "10": columns C1 only, "2": rows R1 only), its current period
// stored in two partitions and its previous period 201002 in a third, reports under a three-layer
// level tree, and a compiled check K1 built by the program's own commands.

#include <gtest/gtest.h>

#include <string>

#include "checks/CheckCompile.h"
#include "checks/CheckDefinitions.h"
#include "checks/CheckSaving.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"
#include "support/ReportStore.h"

// The rows of a query on a holder; a read that fails fails the test.
inline RowList ReadRows(CDatabaseHolder& db, const std::string& sql) {
    RowList rows;
    EXPECT_TRUE(db.tryGetRows(sql, rows)) << sql << ": " << db.lastError();
    return rows;
}

class CheckFixture : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
        CGSysEnv& env = Env();
        env.SetSpecCode("TJ");
        env.SetUserRoleId("1");
        env.SetCurrentUserID("0");
        env.SetManagementLevelCode(" ");
        for (const char* sql : {
                 "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) "
                 "values "
                 "('YB',1,1,'201002',1,'二月'), ('YB',2,2,'201003',1,'三月'), "
                 "('R1',1,1,'01',1,'甲'), ('R1',2,2,'02',1,'乙'), ('C1',1,1,'1',1,'本期'), "
                 "('C1',2,2,'2',1,'上期')",
                 "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) values "
                 "('R1','行',100,'[{\"fields\":\"code\",\"name\":\"编码\"}]'), "
                 "('C1','列',200,'[{\"fields\":\"code\",\"name\":\"编码\"}]')",
                 "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, "
                 "CUR_PERIOD, "
                 "STOP_FLAG, TAB_TYPE_PROPERTY) values (1,'T1','月报','YB','201003',1,"
                 "'{\"field_type\":[\"CCHAR\",\"NINT\",\"NFLOAT\"]}')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, "
                 "STRU_DESC) values "
                 "(1,'F1','T1','一号表',1,'{\"sub\":{\"1\":[1,\"C1\",\"R1\"],\"10\":[2,\"C1\",\"\"],\"2\":[3,"
                 "\"\",\"R1\"]}}')",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1), "
                 "(1,'201002',3)",
                 "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values "
                 "(1,'201003',1,0), (1,'201003',2,1), (1,'201002',3,1)",
             })
            ASSERT_EQ(env.updateDB(sql), 0) << sql << env.lastError();
        for (const char* code : {"1", "2", "3"})
            ASSERT_TRUE(CreatePartitionTables(code));
    }

    // A report with its number cells (sub-table, row, column, value), changed at `modified`.
    void AddReport(const std::string& code, int vid, const std::string& rptCode, const std::string& period,
                   const std::string& level, double modified, const std::vector<std::array<int, 4>>& cells) {
        ASSERT_TRUE(AddStoredReport(code, 1, vid, rptCode, period, level));
        CGSysEnv& env = Env();
        ASSERT_EQ(env.compileDB("update RI_" + code + " set LAST_MODIFY=? where VID=?",
                                {std::to_string(modified), std::to_string(vid)}),
                  0);
        for (const auto& cell : cells)
            ASSERT_EQ(env.updateDB("insert into DA_" + code + "_NINT values (" + std::to_string(vid) + "," +
                                   std::to_string(cell[0]) + "," + std::to_string(cell[1]) + "," +
                                   std::to_string(cell[2]) + "," + std::to_string(cell[3]) + ")"),
                      0);
    }

    // Creates the check and saves its data sources and formulas (rows of number, R/C flag "1"/"0",
    // expression, type "0" error / "1" warning), compiling it. Answers the compile's reply.
    std::string DefineCheck(const std::string& code, const std::string& sources,
                            const std::vector<std::array<std::string, 4>>& formulas) {
        EXPECT_EQ(CheckCreateBase(R"({"FORM_CODE":"F1","CHECK_CODE":")" + code + R"(","CHECK_NAME":")" +
                                  code + R"(","BEGIN_DATE":"201001","END_DATE":"201012"})"),
                  R"({"state":"1","value":"成功"})");
        return SaveFormulas(code, sources, formulas);
    }

    std::string SaveFormulas(const std::string& code, const std::string& sources,
                             const std::vector<std::array<std::string, 4>>& formulas) {
        std::string rows;
        for (const auto& f : formulas)
            rows += std::string(rows.empty() ? "" : ",") + "[\"" + f[0] + "\",\"" + f[1] + "\",\"" + f[2] +
                    "\",\"公式" + f[0] + "\",\"\",\"\",\"1\",\"" + f[3] + "\",\"\"]";
        const std::string parameter =
            R"({"CHECK_CODE":")" + code +
            R"(","check_object":{"datasource":{"field":["no","source","period","type"],"value":)" + sources +
            R"(},"list":{"field":["FORMULA_NUM","IF_ROW_CHECK","FORMULA_EXPRESSIONS","FORMULA_ERRMSG","FORMULA_ERRDATA","FORMULA_EXCEPTION","IF_USED","FORMULA_TYPE","SHAREDCODE"],"value":[)" +
            rows + "]}}}";
        int inUse = 0;
        EXPECT_EQ(CheckModifyCheckObject(parameter, inUse), R"({"state":"1","value":"成功"})");
        std::string answer;
        CompileCheck(answer, parameter);
        return answer;
    }
};

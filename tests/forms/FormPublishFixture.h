#pragma once
// Form F1 of table type T1, published, with a design to publish over it: sub-table 1 is two-dimensional
// (column set A, row set B), and the design changes A1 to NFLOAT, drops A2 and B2 and renames B1 to B1N.
// Two periods' storage partitions hold a report each. The session's user is 0.

#include <gtest/gtest.h>

#include <string>

#include "support/EnvFixture.h"

// Sub-table 1 is two-dimensional: column set A, row set B. The element 4 of a Norm entry is the type.
inline const char* kPublished =
    R"({"sub":{"1":["2","A","B"]},"Norm":{"A":{"A1":[0,11,0,0,"NINT"],"A2":[0,12,0,0,"NINT"],)"
    R"("A3":[0,13,0,0,"CCHAR"]},"B":{"B1":[0,21,0,0,"CCHAR"],"B2":[0,22,0,0,"CCHAR"]}}})";
// The design: A1 becomes NFLOAT, A2 and B2 go, B1 is renamed B1N.
inline const char* kDesign =
    R"({"sub":{"1":["2","A","B"]},"Norm":{"A":{"A1":[0,11,0,0,"NFLOAT"],"A3":[0,13,0,0,"CCHAR"]},)"
    R"("B":{"B1N":[0,21,0,0,"CCHAR"]}}})";

class FormPublishFixture : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("0");
        Run("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('A','列','[]'), "
            "('B','行','[]')");
        Run("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
            "LOGIC_TYPE) values "
            "('A',11,1,'A1',1,'甲','NFLOAT'), ('A',12,2,'A2',1,'乙','NINT'), ('A',13,3,'A3',1,'丙','CCHAR'), "
            "('B',21,1,'B1',1,'一','CCHAR'), ('B',22,2,'B2',1,'二','CCHAR')");
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, "
            "TAB_TYPE_PROPERTY) values "
            "(1,'T1','一号表','YB','{\"field_type\":[\"CCHAR\",\"NINT\"]}')");
        ASSERT_EQ(
            Env().compileDB(
                "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, FORM_LOOK, STRU_DESC, "
                "DESIGN_STATE, MODIFY_STATE, MODIFY_USER) values (1,'F1','T1','一号表','<p>旧</p>',?,1,1,0)",
                {kPublished}),
            0);
        ASSERT_EQ(
            Env().compileDB(
                "insert into RE_FORM2 (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, FORM_NUM, FORM_LOOK, "
                "STRU_DESC) values (1,'F1','T1','一号表新','表1',?,?)",
                {"<p>新\n\"页\"</p>", kDesign}),
            0);
        Run("insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) "
            "values "
            "(1,1,11,'A1',1,'A'), (1,1,12,'A2',1,'A'), (1,1,13,'A3',1,'A'), (1,1,21,'B1',2,'B'), "
            "(1,1,22,'B2',2,'B')");
        // Two partitions of two periods, one report each.
        for (const char* code : {"1", "2"}) {
            const std::string c = code;
            Run("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '20100" + c + "', " +
                c + ", 1)");
            Run("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '20100" + c + "', 1)");
            Run("create table RI_" + c +
                " (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not null,"
                "PERIOD VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME "
                "FLOAT not null,"
                "primary key (VID))");
            for (const char* type : {"CCHAR", "NINT"})
                Run("create table DA_" + c + "_" + type +
                    " (VID NUMERIC(20) not null, SID INTEGER, XID INTEGER, YID "
                    "INTEGER, VAL " +
                    (std::string(type) == "NINT" ? "INTEGER" : "VARCHAR(50)") +
                    ", primary key (VID, SID, XID, YID))");
            Run("insert into RI_" + c + " values (" + c + ", 1, 'U" + c + "', '20100" + c + "', ' ', 0, 0)");
        }
        Run("insert into DA_1_NINT values (1,1,21,11,5), (1,1,21,12,7), (1,1,22,11,6)");
        Run("insert into DA_1_CCHAR values (1,1,21,13,'x'), (1,1,21,0,'B1'), (1,1,22,0,'B2')");
        Run("insert into DA_2_NINT values (2,1,21,11,8), (2,1,21,12,9)");
        Run("insert into DA_2_CCHAR values (2,1,21,0,'B1'), (2,1,22,0,'B2')");
    }
    void Run(const std::string& sql) {
        ASSERT_EQ(Env().insertDB(sql), 0) << sql << ": " << Env().lastError();
    }
};

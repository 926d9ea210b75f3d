// Removing a check takes its formulas, its row and its two result tables, and nothing of other checks.

#include "checks/CheckRemoval.h"

#include <gtest/gtest.h>

#include "checks/CheckDefinitions.h"
#include "users/UsersFixture.h"

namespace {

class CheckRemovalTest : public UsersFixture {};

TEST_F(CheckRemovalTest, RemovesTheCheckWithItsFormulasAndTables) {
    for (const char* sql :
         {"insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('C''1', 'F1'), ('C2', 'F1')",
          "insert into CK_FORMULA (FORMULA_ID, CHECK_CODE) values (1, 'C''1'), (2, 'C2')",
          "create table `CK_VID_C'1` (ID INTEGER)", "create table `CK_VID_C'1_CONTENT` (VID INTEGER)",
          "create table CK_VID_C2 (ID INTEGER)"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    EXPECT_EQ(RemoveCheck(R"({"check_code":"C'1"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select CHECK_CODE from CK_CHECK"), "C2");
    EXPECT_EQ(Rows("select CHECK_CODE from CK_FORMULA"), "C2");
    EXPECT_EQ(Rows("select name from sqlite_master where name glob 'CK_VID_*'"), "CK_VID_C2");
    // A check without its tables goes as well.
    EXPECT_EQ(RemoveCheck(R"({"CHECK_CODE":"C2"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(RemoveCheck(R"({"CHECK_CODE":""})"), R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(RemoveCheck("{}"), R"({"state":"0","value":"传入参数不符要求"})");
}

TEST_F(CheckRemovalTest, ACodeWithoutACheckDropsOnlyTheTablesNoCheckOwns) {
    for (const char* sql :
         {"insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT) values ('CKT', 'F1')",
          "insert into CK_FORMULA (FORMULA_ID, CHECK_CODE) values (1, 'CKT')",
          "create table CK_VID_CKT (ID INTEGER)", "create table CK_VID_CKT_CONTENT (VID INTEGER)",
          "insert into CK_VID_CKT_CONTENT values (7)", "create table CK_VID_OLD (ID INTEGER)",
          "create table CK_VID_OLD_CONTENT (VID INTEGER)"})
        ASSERT_EQ(Env().updateDB(sql), 0) << sql;
    // Table names ignore case: "ckt" names the tables of "CKT", and "CKT_CONTENT" its errors table.
    // A code that leaves nothing to remove is refused by name.
    for (const char* code : {"ckt", "Ckt", "CKT_CONTENT", "ckt_content", "CK"})
        EXPECT_EQ(RemoveCheck(std::string(R"({"CHECK_CODE":")") + code + "\"}"),
                  std::string(R"({"state":"0","value":"没有编码为“)") + code + R"(”的审核关系"})")
            << code;
    EXPECT_EQ(RemoveCheck(R"({"CHECK_CODE":"OLD"})"), R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select CHECK_CODE from CK_CHECK"), "CKT");
    EXPECT_EQ(Rows("select CHECK_CODE from CK_FORMULA"), "CKT");
    EXPECT_EQ(Rows("select name from sqlite_master where name glob 'CK_VID_*' order by name"),
              "CK_VID_CKT; CK_VID_CKT_CONTENT");
    EXPECT_EQ(Rows("select VID from CK_VID_CKT_CONTENT"), "7");
    // The tables left by "OLD" are gone, so the code can be given again.
    EXPECT_EQ(
        CheckCreateBase(
            R"({"FORM_CODE":"F1","CHECK_CODE":"OLD","CHECK_NAME":"又","BEGIN_DATE":"201001","END_DATE":"201012"})"),
        R"({"state":"1","value":"成功"})");
    EXPECT_EQ(Rows("select count(*) from sqlite_master where name in ('CK_VID_OLD', 'CK_VID_OLD_CONTENT')"),
              "2");
}

}  // namespace

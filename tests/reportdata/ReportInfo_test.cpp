// The navigation of the report-editing page: rules with their ancestors, links, forms, table types and
// the open periods of the forms the current role may fill in.

#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"

namespace {

// Stores a small set of rules, forms, table types and periods and checks what the
// reportEdit_findReportInfo command answers for role 3 in speciality 01. SetUp grants the role all
// three forms; a test may narrow that with Grant before it asks. Reply sends the command anew at
// each call and parses the text, and Rows writes one table of it back as compact text to compare.
class ReportInfoTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetUserRoleId("3");
        Env().SetSpecCode("01");
        Run("insert into RE_RULE (RULE_ID, RULE_NAME, LAYER, ORDER_NUM) values (1,'国家',1,1), "
            "(2,'分类',2,2), "
            "(3,'细类',3,3), (4,'其他',1,4)");
        Run("insert into RL_RULE_SPE (SPE_CODE, RULE_ID) values ('01',1), ('01',2), ('01',3), ('02',4)");
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD) values "
            "(10,'T1','一','YB'), (9,'T2','二','YB'), (3,'T3','三','YB')");
        Run("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, END_DATE, DESIGN_STATE, "
            "FORM_NUM) "
            "values (11,'F1','T1','表一','209912',1,'1'), (12,'F2','T2','表二','209912',1,'2'), "
            "(13,'F3','T3','表三','209912',1,'3')");
        // Rules 1 and 2 have no form of their own, so they can reach the reply only as ancestors
        // of rule 3. Form 12 hangs on rule 4 alone, which belongs to speciality 02.
        Run("insert into RL_FORM_RULE (FORM_ID, RULE_ID, ORDER_NUM) values (11,3,1), (11,4,1), (12,4,2), "
            "(13,3,2)");
        // States 1 and 2 are expected in the reply, state 3 is not: type 10 keeps 201001 and
        // 201002, while type 3 keeps no period and its form 13 drops out.
        Run("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (10,'201001',1), "
            "(10,'201002',2), "
            "(10,'201003',3), (9,'201001',1), (3,'201001',3)");
        Grant("[\"11\"],[\"12\"],[\"13\"]");
    }
    void Run(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << sql << Env().lastError(); }
    // Replaces the role's whole form right. The argument is the inside of the JSON array, so an
    // empty text grants no form.
    void Grant(const std::string& rows) {
        Run("delete from RL_ROLE_RIGHT_CLS");
        Run("insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (3, 2, "
            "'{\"field\":[\"form_id\"],\"value\":[" +
            rows + "]}')");
    }
    static std::string RawReply() {
        std::string reply;
        DispatchCommand("reportEdit_findReportInfo", "{}", reply);
        return reply;
    }
    static Json::Value Reply() {
        const std::string reply = RawReply();
        Json::Value value;
        Json::CharReaderBuilder builder;
        builder["strictRoot"] = true;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        EXPECT_TRUE(reader->parse(reply.data(), reply.data() + reply.size(), &value, &errors)) << reply;
        return value;
    }
    static std::string Rows(const Json::Value& table) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        return Json::writeString(writer, table["value"]);
    }
};

TEST_F(ReportInfoTest, RulesWithAncestorsLinksFormsTypesAndOpenPeriods) {
    const Json::Value reply = Reply();
    EXPECT_EQ(reply["state"].asString(), "1");
    EXPECT_FALSE(reply["rule"].isMember("state"));
    EXPECT_EQ(Rows(reply["rule"]), R"([["1","国家","1","1"],["2","分类","2","2"],["3","细类","3","3"]])");
    EXPECT_EQ(Rows(reply["rl_form_rule"]), R"([["3","11"],["4","11"],["4","12"]])");
    EXPECT_EQ(Rows(reply["tabList"]),
              R"([["11","F1","表一","209912","T1","1","1"],["12","F2","表二","209912","T2","1","2"]])");
    EXPECT_EQ(reply["tabType"]["state"].asString(), "1");
    // T3 is still counted here, though its only form is missing from tabList.
    EXPECT_EQ(reply["tabType"]["value"].size(), 3u);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    // Json::Value sorts members by key, so this comparison cannot show the order the command
    // wrote; the search in the raw reply does.
    EXPECT_EQ(Json::writeString(writer, reply["period"]),
              R"({"10":[["201001","1"],["201002","2"]],"9":[["201001","1"]]})");
    // Type ids in text order: 10 before 9.
    EXPECT_NE(RawReply().find(R"("period":{"10":[)"), std::string::npos);
}

TEST_F(ReportInfoTest, Refusals) {
    Grant("");
    EXPECT_EQ(Reply()["value"].asString(), "您没有可以操作的表式！");
    Grant("[\"13\"]");
    EXPECT_EQ(Reply()["value"].asString(), "没有任何表式信息");
    // Form 12 has an open period but no rule of speciality 01, so alone it is refused, though it
    // is listed beside form 11.
    Grant("[\"12\"]");
    EXPECT_EQ(Reply()["value"].asString(), "没有任何表式信息");
}

}  // namespace

// The import script's guide: keys read without regard to case, the relation rebuilt by column, values
// a JSON reader can take back even when names hold quotes.

#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "json/JsonPath.h"
#include "onetable/ImportGuide.h"
#include "support/EnvFixture.h"

namespace {

// F1 belongs to table type T7, whose id is 7. F2 names a type without a row in RE_TAB_TYPE, which
// makes it a form that exists but cannot be resolved.
class ImportGuideTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(Env().insertDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE) values (7, 'T7')"), 0);
        ASSERT_EQ(Env().insertDB("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE) values (1, 'F1', 'T7'), "
                                 "(2, 'F2', 'NONE')"),
                  0);
    }
    // The parameter as the page sends it, with keys in mixed case such as TASK_ID and mgt_Level.
    // The default form name holds a quote already escaped for JSON; the caller's relation is
    // inserted as it stands and may be any JSON text.
    static std::string Parameter(const std::string& formCode, const std::string& relation,
                                 const std::string& formName = "表\\\"一") {
        return "{\"TASK_ID\":\"9\",\"setting\":{\"deal_way\":\"0\",\"has_title\":\"1\",\"codeCol\":\"\","
               "\"iset_code\":\"\",\"option\":{\"rule\":0},\"separator\":\"TAB\",\"code\":\"\",\"relation\":" +
               relation + ",\"search_condition\":\"\",\"target\":{\"period\":\"202401\",\"form_code\":\"" +
               formCode + "\",\"mgt_Level\":\"11\",\"form_name\":\"" + formName + "\"}}}";
    }
};

TEST_F(ImportGuideTest, GuideParsesWithRebuiltRelationAndDefaults) {
    // Column b gives its entries as one-element arrays and has a seventh one, column a gives plain
    // strings. Both shapes have to lead to the same result.
    const std::string relation =
        "{\"b\":[[\"1\"],[\"2\"],[\"A\"],[\"CCHAR\"],[\"3\"],[\"X\"],[\"extra\"]],"
        "\"a\":[\"4\",\"5\",\"B\",\"NINT\",\"6\",\"Y\"]}";
    const std::string text = BuildImportGuide(Parameter("F1", relation), "/w/import/9/", "tmp_9_check.txt",
                                              "tmp_9_list.txt", "/w/import/9/in.txt");
    Json::Value guide;
    ASSERT_TRUE(ParseJson(text, guide)) << text;
    EXPECT_EQ(guide["task_id"].asString(), "9");
    EXPECT_EQ(guide["outPath"].asString(), "/w/import/9/");
    EXPECT_EQ(guide["codeFileName"].asString(), "");
    const Json::Value& setting = guide["setting"];
    // An empty codeCol or code becomes the number 0, and the incoming key "code" leaves as "Code".
    EXPECT_EQ(setting["codeCol"].asInt(), 0);
    EXPECT_EQ(setting["Code"].asInt(), 0);
    EXPECT_EQ(setting["option"]["rule"].asInt(), 0);
    EXPECT_EQ(setting["target"]["tab_type_id"].asString(), "7");
    EXPECT_EQ(setting["target"]["form_id"].asInt(), 1);
    EXPECT_EQ(setting["target"]["form_name"].asString(), "表\"一");
    // Entries 1, 2 and 5 become numbers, and a sixth is put in according to the fourth: FLOAT for
    // NINT, TEXT for CCHAR. The former sixth, X or Y, moves to seventh place and "extra" is
    // dropped.
    EXPECT_EQ(WriteJsonCompact(setting["relation"]),
              "{\"a\":[4,5,\"B\",\"NINT\",6,\"FLOAT\",\"Y\"],\"b\":[1,2,\"A\",\"CCHAR\",3,\"TEXT\",\"X\"]}");
}

TEST_F(ImportGuideTest, MissingKeysShortRelationsAndFormsWithoutTypeGiveNoGuide) {
    const std::string good = "{\"a\":[\"4\",\"5\",\"B\",\"NINT\",\"6\",\"Y\"]}";
    // In order: five entries where six are needed, a form whose type is unknown, an unknown form,
    // an empty form name, no setting at all, and text that is not JSON.
    for (const std::string& parameter :
         {Parameter("F1", "{\"a\":[\"4\",\"5\",\"B\",\"NINT\",\"6\"]}"), Parameter("F2", good),
          Parameter("F9", good), Parameter("F1", good, ""), std::string("{\"task_id\":\"9\"}"),
          std::string("not json")}) {
        SCOPED_TRACE(parameter);
        EXPECT_EQ(BuildImportGuide(parameter, "/w/", "c", "l", "/w/in.txt"), "");
    }
}

}  // namespace

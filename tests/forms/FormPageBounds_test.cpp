// A form's page is bounded where it is stored: one too large or nested too deep is refused in words,
// and the form's earlier page stays; ordinary pages, legacy ones without end tags included, pass.

#include "forms/FormPageBounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "util/JsonText.h"

namespace {

std::string RepeatPagePiece(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string NestedPage(const std::string& open, const std::string& close, int depth) {
    return RepeatPagePiece(open, depth) + "x" + RepeatPagePiece(close, depth);
}

using FormPageStoreTest = EnvFixture;

}  // namespace

TEST(FormPageBounds, DeepOrLargePagesAreRefusedOrdinaryOnesPass) {
    const std::string tooDeep = "表样页面的元素嵌套过深（超过300层），不能保存";
    struct Case {
        const char* what;
        std::string page;
        std::string refusal;
    } cases[] = {
        {"300 divs", NestedPage("<div>", "</div>", 300), ""},
        {"301 divs", NestedPage("<div>", "</div>", 301), tooDeep},
        {"100,000 unclosed spans", RepeatPagePiece("<span>", 100000), tooDeep},
        {"mixed case and attributes", NestedPage("<DIV class=a>", "</Div>", 301), tooDeep},
        // Cells, rows and paragraphs a legacy page leaves open, and empty elements, nest nothing.
        {"a legacy table",
         "<table>" + RepeatPagePiece("<tr>" + RepeatPagePiece("<td>1<br><img src=a.png>", 40), 2000) +
             "</table>",
         ""},
        {"open paragraphs", RepeatPagePiece("<p>段", 5000), ""},
        {"closed elements", RepeatPagePiece("<b>粗</b><i/>", 50000), ""},
        // What is not markup is not counted.
        {"comment", "<!--" + RepeatPagePiece("<div>", 1000) + "-->", ""},
        {"script text", "<script>" + RepeatPagePiece("if (a <div) b();", 1000) + "</script>", ""},
        {"text with brackets", RepeatPagePiece("a < b > c ", 1000), ""},
        {"large", std::string(kMaxFormPageBytes + 1, 'a'), "表样页面过大（超过4MB），不能保存"},
        {"at the size bound", std::string(kMaxFormPageBytes, 'a'), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefuseFormPageText(c.page), c.refusal) << c.what;
}

// The designer's save and an imported page are refused before anything is stored.
TEST_F(FormPageStoreTest, TheDesignerRefusesADeepPageAndKeepsTheEarlierOne) {
    std::string reply;
    DispatchCommand("reportdesign_insertReportTableByID",
                    R"({"FORM_CODE":"D1","TAB_TYPE_CODE":"T1","FORM_NAME":"表","ORGAN_INFO":"局"})", reply);
    ASSERT_EQ(reply, R"({"state":"1","form_id":"-1"})");
    auto save = [](const std::string& look) {
        std::string answer;
        DispatchCommand("reportdesign_modifyReportTableByID",
                        R"({"form_id":"-1","form_code":"D1","TAB_TYPE_CODE":"T1","FORM_NAME":"表",)"
                        R"("ORGAN_INFO":"局","FORM_LOOK":)" +
                            QuoteJsonText(look) + "}",
                        answer);
        return answer;
    };
    ASSERT_EQ(save("<p>原来的</p>").rfind(R"({"state":"1","url")", 0), 0u);
    EXPECT_EQ(save(NestedPage("<div>", "</div>", 100000)),
              R"({"state":"0","value":"表样页面的元素嵌套过深（超过300层），不能保存"})");
    EXPECT_EQ(Rows("select FORM_LOOK from RE_FORM2 where FORM_ID=-1"), "<p>原来的</p>");

    const std::string imported = app.Write("temp/upload/t1/deep.htm", NestedPage("<span>", "</span>", 5000));
    DispatchCommand("reportdesign_inputRDhtmlfile",
                    R"({"filename":"D1","url":)" + QuoteJsonText(imported) + "}", reply);
    EXPECT_EQ(reply, R"({"state":"0","value":"表样页面的元素嵌套过深（超过300层），不能保存"})");
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/WEBAPP/temp/tableform/RD_D1.htm"));
}

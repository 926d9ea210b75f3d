// The page files of a form as "dataEdit_getPageURL" writes them, read back with python3: the header and
// the page with its JSON escapes undone, UTF-8 without a byte-order mark, CR LF line ends; the structure
// as stored after its prefix. And the structure description the data-entry pages ask for.

#include <gtest/gtest.h>

#include <string>

#include "handlers/ReportDesignHandlers.h"
#include "support/EnvFixture.h"
#include "support/PageFileCheck.h"
#include "support/Shell.h"

namespace {

class FormPageFilesTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(
            Env().compileDB(
                "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_LOOK, STRU_DESC) values "
                "(1, 'T01', 'T1', ?, ?), (2, 'T02', 'T1', '', 'not json'), (3, '../T03', 'T1', 'x', '')",
                {"<p>\\\"甲\\\"\\r\\n乙</p>\nab", "{\"sub\":{\"1\":[\"1\",\"A\",\"\"]}}"}),
            0);
        folder = app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
    }
    std::string folder;
};

TEST_F(FormPageFilesTest, PageUrlWritesBothFilesEveryTime) {
    const std::string expected = "{\"state\":\"1\",\"value\":\"" + folder +
                                 "T01_form.htm\",\"desjs_url\":\"" + folder + "T01_des.js\"}";
    EXPECT_EQ(dataEdit_getPageURL(R"({"form_code":"T01"})"), expected);
    EXPECT_EQ(dataEdit_getPageURL(R"({"form_code":"T01"})"), expected);
    EXPECT_EQ(CheckPageFiles(
                  "assert page==head+'<p>\\\"甲\\\"\\r\\r\\n乙</p>\\r\\nab'.encode('utf-8'), page\n"
                  "assert des==b'tableDES = {\\\"sub\\\":{\\\"1\\\":[\\\"1\\\",\\\"A\\\",\\\"\\\"]}}', des\n",
                  folder + "T01_form.htm", folder + "T01_des.js"),
              "ok\n");

    // An empty page writes nothing; a code that is no file name writes nothing either and says so.
    EXPECT_EQ(dataEdit_getPageURL(R"({"form_code":"T02"})"), R"({"state":"1","value":""})");
    EXPECT_EQ(RunShellOutput("ls '" + folder + "' | grep -c T02"), "0\n");
    EXPECT_EQ(dataEdit_getPageURL(R"({"form_code":"../T03"})"),
              R"({"state":"0","value":"生成文件../T03_form.htm失败"})");
    EXPECT_EQ(RunShellOutput("find '" + app.Path() + "' -name '*T03*' | wc -l"), "0\n");
    EXPECT_EQ(dataEdit_getPageURL(R"({"form_code":""})"), R"({"state":"0","value":"传入参数不正确"})");
}

TEST_F(FormPageFilesTest, StructureDescriptionAsJson) {
    EXPECT_EQ(
        dataEdit_getTabDes(R"({"FORM_ID":"1"})"),
        "{\"state\":\"1\",\"tabDes\":{\n   \"sub\" : {\n      \"1\" : [ \"1\", \"A\", \"\" ]\n   }\n}}");
    EXPECT_EQ(dataEdit_getTabDes(R"({"FORM_ID":"2"})"), R"({"state":"1","tabDes":{}})");
    EXPECT_EQ(dataEdit_getTabDes(R"({"FORM_ID":"9"})"), R"({"state":"1","tabDes":{}})");
    EXPECT_EQ(dataEdit_getTabDes(R"({"FORM_ID":""})"), R"({"state":"0","value":"传入参数不正确"})");
}

}  // namespace

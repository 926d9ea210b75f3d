// The designer's files whose texts travel in a parameter or a reply, under file faults: every read and
// write failing in turn (once, as a full disk, a read cut short), each command fails with the database
// and the files as they were, or succeeds as a run without the fault does. A structure file that is
// there but cannot be read is a failure, never an empty structure.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include <json/json.h>

#include "env/SystemClean.h"
#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

class DesignFilesTest : public EnvFixture {
  protected:
    static std::string Run(const std::string& command, const std::string& parameter) {
        std::string reply;
        DispatchCommand(command, parameter, reply);
        return reply;
    }

    // The findings of the file sweep of one command, joined; the fault-free reply in `reply`.
    static std::string Sweep(const std::string& command, const std::string& parameter, std::string& reply) {
        std::string found;
        for (const CSweepFinding& finding : SweepIoFaults([&] { return Run(command, parameter); }, reply))
            found += finding.what + "\n";
        return found;
    }

    // A text of 26,000 repetitions of a two-character piece: 156 KB in UTF-8.
    static std::string LongText(const std::string& piece) {
        std::string text;
        for (int i = 0; i < 26000; ++i)
            text += piece;
        return text;
    }
};

TEST_F(DesignFilesTest, TheSaveAndTheStructureFilesAreWholeOrAsBefore) {
    ASSERT_EQ(Run("reportdesign_insertReportTableByID",
                  R"({"FORM_CODE":"D1","TAB_TYPE_CODE":"T1","FORM_NAME":"草稿","ORGAN_INFO":"局"})"),
              R"({"state":"1","form_id":"-1"})");
    const std::string folder = app.Path() + "/WEBAPP/temp/tableform/";

    // The save: its row and its design page file, both or neither.
    std::string reply;
    EXPECT_EQ(
        Sweep("reportdesign_modifyReportTableByID",
              R"({"form_id":"-1","form_code":"D1","TAB_TYPE_CODE":"T1","FORM_NAME":"新","ORGAN_INFO":"局",)"
              R"("FORM_LOOK":"<p>)" +
                  LongText("页面") + R"(</p>"})",
              reply),
        "");
    EXPECT_EQ(reply.rfind(R"({"state":"1","url")", 0), 0u) << reply;

    // The structure export of a long text.
    EXPECT_EQ(
        Sweep("reportdesign_outputRDstrufile",
              R"({"form_code":"D1","stru_desc":"{\\\"Sa\\\":\\\")" + LongText("结构") + R"(\\\"}"})", reply),
        "");
    EXPECT_EQ(reply.rfind(R"({"state":"1", "value":"成功", "url")", 0), 0u) << reply;

    // Its import, read whole or failing; a missing file is the empty text.
    const std::string structure = app.Write("in/stru.js", "tableDES = {\"Sa\":\"" + LongText("结构") + "\"}");
    EXPECT_EQ(Sweep("reportdesign_inputRDstrufile", R"({"url":")" + structure + R"("})", reply), "");
    EXPECT_EQ(reply, R"({"state":"1", "value":"{\"Sa\":\")" + LongText("结构") + R"(\"}"})");
    EXPECT_EQ(Run("reportdesign_inputRDstrufile", R"({"url":")" + app.Path() + R"(/in/none.js"})"),
              R"({"state":"1", "value":""})");
    // A folder or a device where the file should be is no empty structure.
    for (const std::string& path : {app.Path() + "/in", std::string("/dev/zero")})
        EXPECT_EQ(Run("reportdesign_inputRDstrufile", R"({"url":")" + path + R"("})"),
                  R"({"state":"0","value":"失败"})")
            << path;
    // A file is read as text: up to its first zero byte, UTF-16 with its byte-order mark decoded, and
    // an encoded surrogate pair in UTF-8 as the character it encodes.
    const std::pair<std::string, std::string> texts[] = {
        {std::string(1 << 20, '\0'), ""},
        {ConvertWideToNarrow("tableDES = {\"甲\":1}") + std::string(4096, '\0'), R"({\"甲\":1})"},
        {std::string("\xFF\xFEt\0a\0b\0l\0e\0D\0E\0S\0 \0=\0 \0{\0\"\0\x32\x75\"\0:\0\x31\0}\0", 38),
         R"({\"甲\":1})"},
        {"tableDES = {\"a\":\"中文\xED\xA0\xBD\xED\xB8\x80\"}", R"({\"a\":\"中文😀\"})"}};
    for (const auto& [bytes, value] : texts)
        EXPECT_EQ(Run("reportdesign_inputRDstrufile", R"({"url":")" + app.Write("in/text.js", bytes) + R"("})"),
                  R"({"state":"1", "value":")" + value + R"("})")
            << bytes.size();
    // A page holding a zero byte is copied: a UTF-8 one byte for byte, another read in the code page up
    // to its zero.
    const std::pair<std::string, std::string> pages[] = {
        {std::string("<p>页\0b</p>", 12), std::string("<p>页\0b</p>", 12)},
        {std::string("<p>a\0b</p>", 10), "<p>a"},
        {ConvertWideToNarrow("<p>测") + '\0' + "b", "<p>测"}};
    for (const auto& [bytes, copy] : pages) {
        EXPECT_EQ(Run("reportdesign_inputRDhtmlfile",
                      R"({"filename":"zero","url":")" + app.Write("in/zero.htm", bytes) + R"("})")
                      .rfind(R"({"state":"1", "url":")", 0),
                  0u);
        EXPECT_EQ(ReadWholeFile(folder + "RD_zero.htm"), copy);
    }
}

// A structure as the designer sends it (a quote inside a text as \u0022) comes back from its file as the
// same JSON value, whatever its texts hold: a trailing backslash, quotes, a TAB, a line end, blanks
// around them, a character the system code page lacks.
TEST_F(DesignFilesTest, AStructureFileReadsBackAsWritten) {
    const std::string sent =
        R"({"cells":[["C:\\","say \u0022hi\u0022","a\tb","x\ny","  前后  ","😀","","\\\u0022"]],"Sa":"tableDES"})";
    const std::string reply =
        Run("reportdesign_outputRDstrufile", "{\"form_code\":\"D1\",\"stru_desc\":" + QuoteJsonText(sent) + "}");
    ASSERT_EQ(reply.rfind(R"({"state":"1")", 0), 0u) << reply;
    Json::Value offered;
    ASSERT_TRUE(ParseJson(reply, offered));
    const std::string written = offered["url"].asString();
    ASSERT_EQ(written.rfind(app.Path() + "/WEBAPP/temp/tableform/D1_", 0), 0u) << reply;
    const std::string read = Run("reportdesign_inputRDstrufile", "{\"url\":" + QuoteJsonText(written) + "}");
    Json::Value replyValue, back, expected;
    ASSERT_TRUE(ParseJson(read, replyValue)) << read;
    ASSERT_TRUE(ParseJson(replyValue["value"].asString(), back)) << read;
    ASSERT_TRUE(ParseJson(sent, expected));
    EXPECT_EQ(back, expected) << read;
    // The file is offered to the user: it stays through a clean-up (系统整理) while offered, and goes at
    // the end of the program.
    EXPECT_EQ(SystemCleanCleanGarbage(), R"({"state":"1","value":"成功"})");
    EXPECT_TRUE(std::filesystem::exists(written));
    CGSysEnv::ForgetOfferedFiles();
    GetSysEnv().DeleteTempPathOrFile();
    EXPECT_FALSE(std::filesystem::exists(written));
}

// A structure file as an editor saves it reads as the structure it holds: a byte-order mark, CR LF, the
// published script's variable before it, the system code page.
TEST_F(DesignFilesTest, AStructureFileAnEditorSavedReadsAsItsStructure) {
    const std::string structure = R"({"cells":[["甲","乙 丙"]],"Sa":"tableDES"})";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF" + structure + "\r\n"},
        {"a script with a byte-order mark", "\xEF\xBB\xBF" "tableDES = " + structure + ";\r\n"},
        {"the system code page", ConvertWideToNarrow("tableDES = " + structure + ";\n")},
    };
    Json::Value expected;
    ASSERT_TRUE(ParseJson(structure, expected));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = app.Write("upload/D1.js", c.bytes);
        Json::Value reply, read;
        ASSERT_TRUE(ParseJson(Run("reportdesign_inputRDstrufile", "{\"url\":" + QuoteJsonText(path) + "}"), reply));
        // As the designer takes it: blanks and a closing semicolon around the value do not count.
        std::string value = TrimAsciiSpace(reply["value"].asString());
        if (value.ends_with(';'))
            value.pop_back();
        ASSERT_TRUE(ParseJson(value, read)) << reply["value"].asString();
        EXPECT_EQ(read, expected);
    }
}

}  // namespace

// What a page may ask of a command: before a login only the login page's commands run, and a command's
// file parameters name only the uploads, the download area or what the host's dialog answered.

#include "handlers/CommandGate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "env/CommandFiles.h"
#include "support/CollectionServer.h"
#include "support/EnvFixture.h"
#include "support/TempDir.h"
#include "util/JsonText.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGateSecret = "SECRET-LINE-7731";
constexpr const char* kChosenReason = "只能使用您在本程序的对话框中选择或上传的文件";
constexpr const char* kProducedReason = "它既不是您选择或上传的文件，也不是本程序为您生成的文件";
constexpr const char* kDeleteReason = "本程序只删除它为您生成的文件";
constexpr const char* kDatabaseReason = "这是本程序的数据库，不能当作导入或导出的文件";
constexpr const char* kParentReason = "文件的路径中不能有“..”";

// The commands that also take what the program produced for its user.
bool IsProducedCommand(const std::string& command) {
    for (const char* produced : {"mainPage_download", "reportData_uploadDataZip", "reportData_recordReportDataZip",
                                 "ruleTransfer_exeTransfer", "ruleTransfer_getRuleContent"})
        if (command == produced)
            return true;
    return false;
}

// What the page named and why it may not: the reason after the path, as the refusal gives it.
std::string GateRefusal(const std::string& path, const std::string& reason) {
    return R"({"state":"0","value":")" + std::string(reason == kDeleteReason ? "不能删除“" : "不能使用“") + path +
           "”：" + reason + R"("})";
}

std::string ReadGateFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every file below the folder with its size: what a command left changed there.
std::map<std::string, uintmax_t> ListGateFiles(const std::string& folder) {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code error;
        files[entry.path().string()] = entry.is_regular_file(error) ? entry.file_size(error) : 0;
    }
    return files;
}

class CommandGateTest : public EnvFixture {
  protected:
    static std::string RunFromPage(const std::string& command, const std::string& parameter) {
        std::string reply;
        EXPECT_EQ(DispatchPageCommand(command, parameter, reply), 1) << command;
        return reply;
    }
    static std::string RunFromShell(const std::string& command, const std::string& parameter) {
        std::string reply;
        EXPECT_EQ(DispatchRunCommand(command, parameter, reply), 1) << command;
        return reply;
    }
    // The parameter of the command with the path where its file goes.
    static std::string ParameterFor(const std::string& command, const std::string& path,
                                    const std::string& server = "127.0.0.1:9") {
        const std::string quoted = QuoteJsonText(path);
        static const std::map<std::string, std::string> keys = {
            {"mainPage_download", "file"},
            {"oneTabExport_delModelFile", "file_path"},
            {"reportdesign_inputRDstrufile", "url"},
            {"reportdesign_inputRDhtmlfile", "url"},
            {"ruleTransfer_exeTransfer", "file_name"},
            {"reportData_recordReportDataZip", "file_name"},
            {"ruleTransfer_getRuleContent", "file_name"},
            {"ruleTransfer_getDataZipContent", "file_name"},
            {"user_importUsers", "filepath"},
            {"mgtlevel_importMgtLevel", "url"},
            {"indicatorImport_loadFile", "file"},
            {"oneTabImport_uploadFile", "file"},
            {"oneTabExport_impModel", "file_name"},
            {"ruleImport_uploadFile", "file"},
            {"dataImport_loadFile", "file"},
            {"dataImport_uploadFile", "file"},
            {"dataEdit_uploadAdjustMgtLevel", "file"},
        };
        if (command == "reportData_uploadDataZip")
            return R"({"url":")" + server + R"(","do":"upload","method":"up","params":{"file_name":)" +
                   quoted + R"(,"login_name":"a","login_pwd":"p","rand":"r"}})";
        return "{\"" + keys.at(command) + "\":" + quoted +
               R"(,"filename":"F1","form_id":"1","file_type":"1","task_id":"1"})";
    }

    static constexpr const char* kFileCommands[] = {
        "mainPage_download",
        "reportdesign_inputRDstrufile",
        "reportdesign_inputRDhtmlfile",
        "reportData_uploadDataZip",
        "reportData_recordReportDataZip",
        "ruleTransfer_exeTransfer",
        "ruleTransfer_getRuleContent",
        "ruleTransfer_getDataZipContent",
        "user_importUsers",
        "mgtlevel_importMgtLevel",
        "indicatorImport_loadFile",
        "oneTabImport_uploadFile",
        "oneTabExport_impModel",
        "ruleImport_uploadFile",
        "dataImport_loadFile",
        "dataImport_uploadFile",
        "dataEdit_uploadAdjustMgtLevel",
        "oneTabExport_delModelFile",
    };

    CTempDir outside;
};

}  // namespace

// A private file outside the program folder, the program's own databases, a path climbing out of the
// uploads and a link in the uploads that leads out: each command refuses each before it reads or writes
// anything, through --run as through a page, naming the path and saying why.
TEST_F(CommandGateTest, FileCommandsRefuseWhatTheUserDidNotChoose) {
    ASSERT_EQ(RunFromPage("login_login_local", R"({"login_Name":"system","login_Pwd":"system"})"),
              R"({"state":"1"})");
    const std::string secret = outside.Write("private/secret.txt", std::string(kGateSecret) + "\n");
    const std::string link = app.Path() + "/temp/upload/t1/link.txt";
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(secret, link);
    CCollectionServer server;
    // Each path with the reason a command gives for it; empty: the reason of the command's kind.
    const std::pair<std::string, std::string> paths[] = {
        {secret, ""},
        {app.Path() + "/DB/tabron.db", kDatabaseReason},
        {app.Path() + "/temp/upload/../../DB/tabron.db", kParentReason},
        {app.Path() + "/temp/download/../upload/../../DB/log.db", kParentReason},
        {link, ""},
        {"/etc/passwd", ""},
        {"temp/upload/relative.txt", ""},  // taken from where the program was started, not its folder
    };
    const auto before = ListGateFiles(app.Path());
    const auto outsideBefore = ListGateFiles(outside.Path());
    for (const char* command : kFileCommands) {
        const std::string kindReason = std::string(command) == "oneTabExport_delModelFile" ? kDeleteReason
                                       : IsProducedCommand(command)                      ? kProducedReason
                                                                                          : kChosenReason;
        for (const auto& [path, reason] : paths) {
            // A copy's source is looked for below the program folder: there it is missing, not refused.
            if (std::string(command) == "mainPage_download" && path[0] != '/')
                continue;
            const std::string parameter = ParameterFor(command, path, server.Address());
            for (const std::string& reply :
                 {RunFromShell(command, parameter), RunFromPage(command, parameter)}) {
                EXPECT_EQ(reply, GateRefusal(path, reason.empty() ? kindReason : reason)) << command << " " << path;
                EXPECT_EQ(reply.find(kGateSecret), std::string::npos);
            }
        }
    }
    EXPECT_EQ(RunFromPage("mainPage_download", R"({"file":"temp/upload/relative.txt"})"),
              R"({"state":"0","value":"下载失败：文件“relative.txt”已不存在"})");
    EXPECT_TRUE(host.fileDialogs.empty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ListGateFiles(app.Path()), before);
    EXPECT_EQ(ListGateFiles(outside.Path()), outsideBefore);
}

// A file an export task names bare, or a page below the program folder, is found there whatever folder
// the program was started from; a file the user chose in a dialog is read, never deleted.
TEST_F(CommandGateTest, ProducedFilesAreFoundInTheProgramFolder) {
    const std::string exported = app.Write("Export/综合统计_202612_5.zip", "PK");
    const std::string written = app.Write("WEBAPP/temp/tableform/F1_stru.js", "tableDES = {}");
    const std::string saved = outside.File("saved.zip");
    for (const std::string& named : {std::string("综合统计_202612_5.zip"), std::string("export/综合统计_202612_5.zip"),
                                     exported}) {
        host.fileAnswers = {saved};
        EXPECT_EQ(RunFromShell("mainPage_download", R"({"file":)" + QuoteJsonText(named) + "}"),
                  R"({"state":"1","value":"成功","path":)" + QuoteJsonText(saved) + "}")
            << named;
        ASSERT_FALSE(host.fileDialogs.empty());
        EXPECT_EQ(host.fileDialogs.back().fileName, "综合统计_202612_5.zip");
        EXPECT_EQ(ReadGateFile(saved), "PK");
        fs::remove(saved);
    }
    const std::string structure = outside.File("F1_stru.js");
    host.fileAnswers = {structure};
    EXPECT_EQ(RunFromShell("mainPage_download", R"({"file":"WEBAPP/temp/tableform/F1_stru.js"})"),
              R"({"state":"1","value":"成功","path":)" + QuoteJsonText(structure) + "}");
    EXPECT_EQ(ReadGateFile(structure), "tableDES = {}");

    FileDialogRequest request;
    const std::string chosen = outside.Write("mine/template.txt", "{}");
    host.fileAnswers = {chosen};
    std::string answered;
    ASSERT_TRUE(AskFileDialog(request, answered));
    EXPECT_EQ(RefuseCommandFiles("oneTabExport_impModel", ParameterFor("oneTabExport_impModel", chosen)), "");
    EXPECT_EQ(RunFromShell("oneTabExport_delModelFile", ParameterFor("oneTabExport_delModelFile", chosen)),
              GateRefusal(chosen, kDeleteReason));
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_EQ(RefuseCommandFiles("oneTabExport_delModelFile", ParameterFor("oneTabExport_delModelFile", written)),
              "");
}

// The uploads and the download area still reach their commands; a produced file in Export/ may be
// copied out; a path the host's dialog answered may be named afterwards, and only that one.
TEST_F(CommandGateTest, UploadsDownloadsAndDialogAnswersPass) {
    const std::string uploaded = app.Write("temp/upload/t2/stru.js", R"(tableDES = {"Sa":"1"})");
    EXPECT_EQ(
        RunFromShell("reportdesign_inputRDstrufile", ParameterFor("reportdesign_inputRDstrufile", uploaded)),
        R"({"state":"1", "value":"{\"Sa\":\"1\"}"})");
    for (const char* command : kFileCommands) {
        EXPECT_EQ(RefuseCommandFiles(command, ParameterFor(command, uploaded)), "") << command;
        EXPECT_EQ(RefuseCommandFiles(command, ParameterFor(command, app.Path() + "/temp/download/d1/x.zip")),
                  "")
            << command;
        // An empty path is left for the command to answer.
        EXPECT_EQ(RefuseCommandFiles(command, ParameterFor(command, "")), "") << command;
    }
    // A parameter that is no UTF-8 is refused as such, its bytes never echoed.
    EXPECT_EQ(RunFromShell("user_importUsers", "{\"filepath\":\"/etc/\xFF\"}"),
              R"({"state":"0","value":"传入参数不正确"})");
    // Command names as the dispatcher takes them.
    EXPECT_NE(
        RefuseCommandFiles(" USER_IMPORTUSERS\xC2\xA0", ParameterFor("user_importUsers", "/etc/passwd")), "");

    const std::string exported = app.Write("Export/USER_a.txt", "1,a\n");
    const std::string chosen = outside.File("copy.txt");
    host.fileAnswers = {chosen};
    EXPECT_EQ(RunFromShell("mainPage_download", R"({"file":"http://h/p?f=)" + exported + R"("})"),
              R"({"state":"1","value":"成功","path":)" + QuoteJsonText(chosen) + "}");
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_NE(RefuseCommandFiles("reportdesign_inputRDstrufile",
                                 ParameterFor("reportdesign_inputRDstrufile", exported)),
              "");

    const std::string target = outside.File("result.zip");
    EXPECT_NE(
        RefuseCommandFiles("ruleTransfer_exeTransfer", ParameterFor("ruleTransfer_exeTransfer", target)), "");
    host.fileAnswers = {target};
    const std::string named = RunFromShell("ruleTransfer_nameSaveFile", R"({"file_type":"zip"})");
    EXPECT_NE(named.find(target), std::string::npos) << named;
    EXPECT_EQ(
        RefuseCommandFiles("ruleTransfer_exeTransfer", ParameterFor("ruleTransfer_exeTransfer", target)), "");
    EXPECT_NE(RefuseCommandFiles("ruleTransfer_exeTransfer",
                                 ParameterFor("ruleTransfer_exeTransfer", outside.File("other.zip"))),
              "");
}

// Before a login a page runs only the login page's commands; the others answer that a login is needed
// and do nothing. A logout closes the gate again.
TEST_F(CommandGateTest, OnlyTheLoginPageRunsBeforeALogin) {
    const std::string needed = R"({"state":"0","value":"请先登录"})";
    const std::pair<const char*, const char*> refused[] = {
        {"user_detail", R"({"usr_id":"0"})"},
        {"user_list", "{}"},
        {"user_create", R"({"login_name":"x"})"},
        {"mainPage_findUserName", "{}"},
        {"mainPage_download", R"({"file":"/etc/passwd"})"},
        {"login_login", "{}"},
        {"mgtlevel_completeExport", "{}"},  // the keep-alive's handler under another name
        {" MGTLEVEL_INIT ", "{}"},
    };
    auto refuseAll = [&] {
        for (const auto& [command, parameter] : refused)
            EXPECT_EQ(RunFromPage(command, parameter), needed) << command;
    };
    const std::string users = Rows("select count(*) from US_USER");
    refuseAll();
    EXPECT_EQ(Rows("select count(*) from US_USER"), users);
    std::string reply = "untouched";
    EXPECT_EQ(DispatchPageCommand("no_such", "{}", reply), 0);
    EXPECT_EQ(reply, "untouched");

    // The login page's own command runs, and answers for itself; so do the two that only answer.
    EXPECT_EQ(RunFromPage("Test_test", "{}"), "");
    EXPECT_EQ(RunFromPage("mainPage_trackSession", "{}"), R"({"state":"1","value":"成功"})");
    EXPECT_NE(RunFromPage("login_login_local", R"({"login_Name":"system","login_Pwd":"wrong"})"), needed);
    refuseAll();
    EXPECT_EQ(RunFromPage("login_login_local", R"({"login_Name":"system","login_Pwd":"system"})"),
              R"({"state":"1"})");
    const std::string detail = RunFromPage("user_detail", R"({"USR_ID":"0"})");
    EXPECT_NE(detail.find(R"("login_name":"system")"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("pwd"), std::string::npos) << detail;

    EXPECT_EQ(RunFromPage("login_logout", "{}"), R"({"state":"1"})");
    refuseAll();
}

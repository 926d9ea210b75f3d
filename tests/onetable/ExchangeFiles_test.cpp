// Files the single-table exchange hands to other installations, read back with outside readers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "support/UnzipLimits.h"
#include "util/JsonText.h"

namespace {

// Runs a command by its name, the way the page reaches it, instead of calling the handler. The
// result of DispatchCommand is not looked at, so a command that was not carried out shows only
// through a reply that differs from the expected one.
std::string RunCommand(const std::string& command, const std::string& parameter) {
    std::string reply;
    DispatchCommand(command, parameter, reply);
    return reply;
}

class ExchangeFilesTest : public EnvFixture {};

TEST_F(ExchangeFilesTest, SplitInfoIsGbkJsonThatPythonReads) {
    ASSERT_EQ(Env().insertDB("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, LAST_MODIFY) "
                             "values (3, 'Y\"1\\', '年报\"', 5)"),
              0);
    ASSERT_EQ(Env().insertDB("create table RI_1 (VID, TAB_TYPE_ID, PERIOD)"), 0);
    ASSERT_EQ(Env().insertDB("insert into RI_1 values (1, 3, '2024')"), 0);
    // Twenty-five divisions, 2001 to 2025, are more than one page of twenty, so an export that
    // reused a paged query would come out short.
    for (int code = 1; code <= 25; ++code)
        ASSERT_EQ(Env().insertDB("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (3, '" +
                                 std::to_string(2000 + code) + "', 1, 1)"),
                  0);
    ASSERT_EQ(RunCommand("tableDivide_export", "[]"), R"({"state":"1","value":""})");
    const std::string path = app.Path() + "/SplitInfo.txt";
    std::string output;
    // The exit status of a pipe is that of its last command, here Python. It fails when the text
    // is no JSON or a column is missing, and bytes that are not GBK make iconv stop, which cuts
    // the JSON short.
    ASSERT_EQ(RunShell("iconv -f GBK -t UTF-8 '" + path +
                           "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                           "print(len(d[\"value\"]), d[\"value\"][0][1], d[\"value\"][0][2], d[\"value\"][0][6])'",
                       &output),
              0);
    // Every row, not the first twenty; quotes and backslashes escaped once.
    EXPECT_EQ(output, "25 Y\"1\\ 年报\" 1\n");
}

}  // namespace

namespace {

TEST(ExchangeTemplateFileTest, TravelsToAnotherProgramFolderInGbk) {
    // The carrier folder is declared outside the block because the exported file has to outlive
    // the first installation. The two installations must not overlap, as both are reached through
    // GetSysEnv().
    CTempDir carrier;
    const std::string carried = carrier.Path() + "/导出.txt";
    const std::string content = R"({"target":{"form_code":"F1"},"note":"年报 \"q\" \\ 'x'"})";
    {
        CFreshEnv first;
        ASSERT_EQ(first.startupFailure, "");
        GetSysEnv().SetSpecCode("TJ");
        // The content is itself JSON and travels as a string inside the parameter, so the quotes
        // in its note are escaped twice on the way in and have to be unescaped twice before the
        // file is written.
        ASSERT_EQ(RunCommand("oneTabImport_modifyTemplate",
                             R"({"model_code":"M1","model_name":"导入模板","model_content":)" +
                                 QuoteJsonText(content) + "}"),
                  R"({"state":"1","value":"成功"})");
        // In a fresh database the template just saved has id 1. The reply is compared as text, so
        // the blank after its comma counts.
        ASSERT_EQ(RunCommand("oneTabExport_expModel", R"({"model_id":"1"})"),
                  R"({"state":"1", "value":")" + first.app.Path() + R"(/temp/M1.txt"})");
        std::string output;
        // The file holds the template's row under "value", with the name first, and the content
        // under a key that is the template's own code, M1. The content is there as an object, not
        // as a quoted string, or the lookup of "note" would fail.
        ASSERT_EQ(RunShell("iconv -f GBK -t UTF-8 '" + first.app.Path() +
                               "/temp/M1.txt' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                               "print(d[\"value\"][0][0], d[\"M1\"][\"note\"])'",
                           &output),
                  0);
        EXPECT_EQ(output, "导入模板 年报 \"q\" \\ 'x'\n");
        std::filesystem::copy_file(first.app.Path() + "/temp/M1.txt", carried);
    }
    CFreshEnv second;
    ASSERT_EQ(second.startupFailure, "");
    GetSysEnv().SetSpecCode("GX");
    GetSysEnv().SetCurrentUserID("3");
    ASSERT_EQ(RunCommand("oneTabExport_impModel", R"({"file_name":)" + QuoteJsonText(carried) + "}"),
              R"({"state":"1","value":"成功"})");
    // GX and user 3 come from the importing session, not from the file, which was written under
    // TJ. CREATE_TIME > 0 checks that a time was set without depending on the clock.
    RowList rows = ReadRows(GetSysEnv(),
                            "select MODEL_CODE, MODEL_NAME, MODEL_TYPE, BUSI_TYPE, SPE_CODE, USR_ID, "
                            "CREATE_TIME > 0, MODEL_CONTENT "
                            "from EX_MODEL");
    ASSERT_EQ(rows.size(), 1u);
    // The content is stored as rewritten JSON with its keys sorted: "note" now stands before
    // "target", although the template was saved the other way round. Comparing with the original
    // text would fail.
    EXPECT_EQ(rows[0], (StringList{"M1", "导入模板", "1", "1", "GX", "3", "1",
                                   R"({"note":"年报 \"q\" \\ 'x'","target":{"form_code":"F1"}})"}));
    // Imported again: the same row is rewritten.
    ASSERT_EQ(RunCommand("oneTabExport_impModel", R"({"file_name":)" + QuoteJsonText(carried) + "}"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(ReadRows(GetSysEnv(), "select count(*) from EX_MODEL")[0][0], "1");
}

}  // namespace

namespace {

// Uploads and previews of zips and tables, and the download copy, with files made by outside writers.
class ImportUploadTest : public EnvFixture {
  protected:
    // The uploads lie in a folder of their own below the program folder, so that a member climbing
    // out with "../" and leftovers of a copy can both be noticed.
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("TJ");
        Env().SetCurrentUserID("0");
        std::filesystem::create_directories(Folder());
    }
    std::string Folder() { return app.Path() + "/in"; }
    // A zip of the given members, written by python's zipfile.
    std::string MakeZip(const std::string& name, const std::string& members) {
        // The members are Python source, a list of (name, content) tuples without its brackets; an
        // empty text gives a zip without members. They end up inside a single-quoted shell
        // argument, so they must not contain a single quote.
        const std::string path = Folder() + "/" + name;
        // zip(members) is a zip's bytes, for a zip inside the zip.
        EXPECT_EQ(RunShell("python3 -c 'import io,zipfile,sys\ndef zip(ms):\n  b=io.BytesIO()\n"
                           "  z=zipfile.ZipFile(b,\"w\")\n  for n,c in ms:\n    z.writestr(zipfile.ZipInfo(n),c)\n"
                           "  z.close()\n  return b.getvalue()\nopen(sys.argv[1],\"wb\").write(zip([" +
                           members + "]))' '" + path + "'"),
                  0);
        return path;
    }
    static std::string Upload(const std::string& path) {
        return RunCommand("oneTabImport_uploadFile", R"({"file":)" + QuoteJsonText(path) + R"(,"file_type":"1"})");
    }
    // Counts all rows of the queue. Tests compare it before and after an upload to see whether a
    // task was made.
    long long TaskCount() { return std::stoll(ReadRows(Env(), "select count(*) from EX_TASK_QUEUE")[0][0]); }
};

TEST_F(ImportUploadTest, ZipsHoldOneTextOrTableAndNothingElse) {
    const std::string refused = R"({"state":"0","value":"解析文件发生错误,可能是选择文件不对!"})";
    struct Case {
        std::string name, members;
        bool accepted;
    };
    // The rule the cases spell out: exactly one text or table, at the top of the zip or of one zip
    // inside it. So nested.zip passes, while deeper.zip fails for a second level of nesting,
    // two.zip and nested2.zip for a second member, and folder.zip for a member in a subfolder.
    for (const Case& c : std::vector<Case>{
             {"one.zip", "(\"d.txt\",\"a\\tb\\n\")", true},
             {"two.zip", "(\"d.txt\",\"a\\n\"),(\"e.txt\",\"b\\n\")", false},
             {"climb.zip", "(\"../d.txt\",\"a\\n\")", false},
             {"inner.zip", "(\"x.zip\",\"PK\")", false},
             {"nested.zip", "(\"in.zip\",zip([(\"d.txt\",\"c\\td\\n\")]))", true},
             {"nested2.zip", "(\"in.zip\",zip([(\"d.txt\",\"a\\n\"),(\"e.txt\",\"b\\n\")]))", false},
             {"deeper.zip", "(\"in.zip\",zip([(\"in2.zip\",zip([(\"d.txt\",\"a\\n\")]))]))", false},
             {"folder.zip", "(\"sub/d.txt\",\"a\\n\")", false},
             {"empty.zip", "", false},
         }) {
        SCOPED_TRACE(c.name);
        const long long before = TaskCount();
        const std::string reply = Upload(MakeZip(c.name, c.members));
        // Only the beginning of the success reply is compared, because more text follows it; a
        // refusal is compared whole.
        EXPECT_EQ(reply.starts_with(R"({"state":"1","value":"任务创建成功")"), c.accepted) << reply;
        if (!c.accepted)
            EXPECT_EQ(reply, refused);
        EXPECT_EQ(TaskCount(), before + (c.accepted ? 1 : 0));
    }
    // The member "../d.txt" of climb.zip, unpacked under that name from a folder directly below
    // the program folder, would land here.
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/d.txt"));
    // The accepted zips preview their member, converted from GBK; the zip inside the zip too.
    EXPECT_EQ(RunCommand("oneTabImport_findfileData", R"({"task_id":"1","max_count":"3"})"),
              R"({"state":"1","value":["a\tb"]})");
    // The second task is nested.zip, the fifth upload: the refused zips in between have used up no
    // task id.
    EXPECT_EQ(RunCommand("oneTabImport_findfileData", R"({"task_id":"2","max_count":"3"})"),
              R"({"state":"1","value":["c\td"]})");
}

// A member unpacking beyond the cap, directly or in the zip inside the zip, is no upload.
TEST_F(ImportUploadTest, ZipsUnpackingBeyondTheCapAreRefused) {
    // The member is 2 MiB, twice the cap of 1 << 20 set further down, and its declared size is
    // true.
    ASSERT_TRUE(AddPaddedMembers(Folder() + "/big.zip", {{"d.txt", "a\t", 2 << 20}}));
    // The same zip inside another.
    ASSERT_EQ(RunShell("cd '" + Folder() + "' && python3 -c 'import zipfile\n"
                       "zipfile.ZipFile(\"inner.zip\",\"w\").write(\"big.zip\")'"),
              0);
    // A member that declares 1 KB and holds 64 MB, inside another zip too.
    ASSERT_TRUE(AddPaddedMembers(Folder() + "/lying.zip", {{"d.txt", "a\t", 64 << 20}}));
    // After this the zip claims 1024 bytes for a member of 64 MiB. A check of the declared size
    // alone would let it pass, so the bytes have to be counted while they are unpacked.
    ASSERT_TRUE(MakeMemberLie(Folder() + "/lying.zip", "d.txt", 1024));
    ASSERT_EQ(RunShell("cd '" + Folder() + "' && python3 -c 'import zipfile\n"
                       "zipfile.ZipFile(\"lyinginner.zip\",\"w\").write(\"lying.zip\")'"),
              0);
    const std::string tooLarge = std::string(R"({"state":"0","value":")") + kArchiveTooLargeText + "\"}";
    {
        // The limit of 16 MiB is a quarter of what the member holds, so it cannot be unpacked
        // whole. The reply must still name the size as the reason and not a general failure.
        CFileSizeLimit bound(16 << 20);
        for (const char* zip : {"lying.zip", "lyinginner.zip"})
            EXPECT_EQ(Upload(Folder() + "/" + zip), tooLarge) << zip;
    }
    {
        // The lower cap lasts only for this block, so that the ordinary upload further down runs
        // under the normal one.
        CUnzipCap cap(1 << 20);
        for (const char* zip : {"big.zip", "inner.zip"})
            EXPECT_EQ(Upload(Folder() + "/" + zip), tooLarge) << zip;
    }
    EXPECT_EQ(TaskCount(), 0);
    // An upload replaced since by the lying zip: the preview, which unpacks it again, stops at the bound
    // and says the archive is too large.
    const std::string uploaded = MakeZip("one.zip", "(\"d.txt\",\"a\\tb\\n\")");
    ASSERT_EQ(Upload(uploaded).rfind(R"({"state":"1","value":"任务创建成功")", 0), 0u);
    // The task stores nothing that would notice the exchange, as the path stays the same; without
    // overwrite_existing the copy would fail on the existing file.
    std::filesystem::copy_file(Folder() + "/lying.zip", uploaded, std::filesystem::copy_options::overwrite_existing);
    {
        CFileSizeLimit bound(16 << 20);
        EXPECT_EQ(RunCommand("oneTabImport_findfileData", R"({"task_id":"1","max_count":"3"})"), tooLarge);
    }
}

TEST_F(ImportUploadTest, PipesAndBrokenTablesAreRefused) {
    const std::string fifo = Folder() + "/p.txt";
    // Opening a pipe for reading waits until somebody writes to it, so an upload that opened it
    // before checking the kind of file would hang here instead of answering.
    ASSERT_EQ(RunShell("mkfifo '" + fifo + "'"), 0);
    EXPECT_EQ(Upload(fifo), R"({"state":"0","value":"解析文件发生错误,可能是选择文件不对!"})");
    EXPECT_EQ(TaskCount(), 0);
    // A table whose header is cut short: the task is taken, its preview fails and says so.
    {
        std::FILE* file = std::fopen((Folder() + "/t.dbf").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The length is given explicitly because the last of the six bytes is zero. A dBASE header
        // takes 32 bytes, so the file ends inside it.
        std::fwrite("\x03\x7c\x01\x01\x05\x00", 1, 6, file);
        std::fclose(file);
    }
    ASSERT_EQ(Upload(Folder() + "/t.dbf").substr(0, 12), R"({"state":"1")");
    EXPECT_EQ(RunCommand("oneTabImport_findfileData", R"({"task_id":"1","max_count":"3"})"),
              R"({"state":"0","value":"生成TXT失败"})");
    // The failed preview keeps the task, with both of its states at 1.
    EXPECT_EQ(ReadRows(Env(), "select STATE, EXE_STATE from EX_TASK_QUEUE")[0], (StringList{"1", "1"}));
}

TEST_F(ImportUploadTest, DownloadCopiesWhereTheUserChooses) {
    const std::string source = Folder() + "/a.txt";
    {
        std::FILE* file = std::fopen(source.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("x\n", file);
        std::fclose(file);
    }
    const std::string bare = Folder() + "/说明";
    {
        std::FILE* file = std::fopen(bare.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("y\n", file);
        std::fclose(file);
    }
    // One answer is used for each dialog, in this order: a name without extension, a cancelled
    // dialog, the source itself, and the target for the file without extension. An added download
    // needs its answer at the right place.
    host.fileAnswers = {Folder() + "/copy", "", source, Folder() + "/sub-copy"};
    // The reply names where the file went, so that the page can say it.
    auto savedAt = [](const std::string& path) {
        return R"({"state":"1","value":"成功","path":)" + QuoteJsonText(path) + "}";
    };
    // The file may also come as a page address, in which case the path is the value after "f=".
    // The chosen name "copy" has no extension and takes over .txt from the source.
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":"http://h/p?f=)" + source + R"("})"),
              savedAt(Folder() + "/copy.txt"));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/copy.txt"));
    // This stops the test if no dialog was shown, since the next lines read the first one.
    ASSERT_FALSE(host.fileDialogs.empty());
    EXPECT_EQ(host.fileDialogs[0].fileName, "a.txt");
    EXPECT_EQ(host.fileDialogs[0].filter, "文本文件 (*.txt)|*.txt||");
    // Cancelling is not a failure: the reply is success, but without a path, so the page has no
    // place to name.
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":)" + QuoteJsonText(source) + "}"),
              R"({"state":"1","value":"成功"})");  // cancelled
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":)" + QuoteJsonText(source) + "}"),
              savedAt(source));  // onto itself
    // A name without an extension keeps its own name, not the name twice.
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":)" + QuoteJsonText(bare) + "}"),
              savedAt(Folder() + "/sub-copy"));
    EXPECT_EQ(host.fileDialogs.back().fileName, "说明");
    EXPECT_EQ(host.fileDialogs.back().filter, "所有文件 (*.*)|*.*||");
    EXPECT_EQ(ReadWholeFile(Folder() + "/sub-copy"), "y\n");
    // A query's workbook is offered as one.
    std::filesystem::copy_file(source, Folder() + "/QUERY_1.xlsx");
    // The empty answer cancels this download, as only the offered filter matters. The file is a
    // copied text, so the filter follows the extension and not the content.
    host.fileAnswers = {""};
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":)" + QuoteJsonText(Folder() + "/QUERY_1.xlsx") + "}"),
              R"({"state":"1","value":"成功"})");
    EXPECT_EQ(host.fileDialogs.back().filter, "Excel 工作簿 (*.xlsx)|*.xlsx||");
    // A device is no ordinary file, and reading this one would never reach an end.
    EXPECT_EQ(RunCommand("mainPage_download", R"({"file":"/dev/zero"})"), R"({"state":"0","value":"下载失败"})");
}

// A copy that meets a failed read or write (once, or a disk that stays full) answers failure and leaves
// what stood at the chosen name; one that succeeds holds the whole file.
TEST_F(ImportUploadTest, DownloadThatMeetsAFileFaultLeavesTheChosenFileAsItWas) {
    const std::string source = Folder() + "/a.txt", target = Folder() + "/copy.txt";
    std::string bytes;
    // At 150000 bytes or more the file takes several reads to copy, which the check of
    // counts.reads confirms, so faults can also strike in the middle.
    for (int line = 0; bytes.size() < 150000; ++line)
        bytes += "line " + std::to_string(line) + "\n";
    auto write = [](const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    };
    write(source, bytes);
    auto download = [&](IoFaultKind kind, long long failAt) {
        // Each run starts again from the same old target; otherwise an earlier success would hide
        // a later run that damaged it.
        write(target, "old\n");
        host.fileAnswers = {target};
        std::string reply;
        {
            // The fault ends with this block, before the target is read back, so the check itself
            // cannot run into it.
            CIoFault fault(kind, failAt);
            reply = RunCommand("mainPage_download", R"({"file":)" + QuoteJsonText(source) + "}");
        }
        const std::string left = ReadWholeFile(target);
        // Either answer is allowed for a given fault, as a short read can be made up for by
        // reading on. What counts is that the answer and the file agree: success with all bytes,
        // failure with "old".
        if (reply.starts_with(R"({"state":"1")"))
            EXPECT_EQ(left, bytes) << failAt;
        else
            EXPECT_EQ(left, "old\n") << reply << " at " << failAt;
        // Only a.txt and copy.txt may remain; a temporary file left behind by a failed copy would
        // be a third entry.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()),
                  2);
    };
    // Calls are numbered from 1 in the loop below, so 0 hits none of them. This run only serves to
    // count the calls that the loop then fails one by one.
    download(IoFaultKind::ReadError, 0);
    const CIoCallCounts counts = CountIoCalls();
    EXPECT_GT(counts.reads, 2);
    for (IoFaultKind kind :
         {IoFaultKind::ReadError, IoFaultKind::ShortRead, IoFaultKind::WriteError, IoFaultKind::FullDisk})
        for (long long k = 1; k <= counts.Of(kind); ++k) {
            SCOPED_TRACE(static_cast<int>(kind));
            download(kind, k);
        }
}

}  // namespace

/*
 * Exercises the file helpers on real files in a fresh temporary folder: making, listing and
 * deleting folder trees, splitting paths, reading and writing text in UTF-8 or the Chinese code
 * page, base64 encoding, saving a download body and joining lists. Inputs are mostly written and
 * results read back with the fixture's raw helpers, so a fault in a tested writer is not hidden by
 * a matching fault in a tested reader. The steps inside a test build on one another: files and
 * folders left by earlier lines are the starting state of later ones, so their order matters.
 */
#include "util/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/HostileFiles.h"
#include "support/ScriptedHostUi.h"
#include "util/FileTestFolder.h"
#include "util/ProgramPath.h"

namespace fs = std::filesystem;

using FilesTest = FileTestFolder;

// ---- folders ----

TEST_F(FilesTest, MakeDirectoryPathCreatesEveryMissingLevel) {
    // Both separators count and a doubled one makes no empty level, so this mixed spelling yields
    // just a/b/c under root.
    EXPECT_TRUE(MakeDirectoryPath(root + "\\a\\\\b//c"));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));

    // An existing folder with a trailing backslash: true, nothing made.
    EXPECT_TRUE(MakeDirectoryPath(Path("a\\")));
    // The one entry is b from the call above; a trailing backslash taken as part of a name, or as
    // another level, would have added something.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("a")), fs::directory_iterator()), 1);

    // A file where a level should be: nothing can be made below it.
    WriteRaw(Path("file"), "x");
    EXPECT_FALSE(MakeDirectoryPath(Path("file/sub/")));
    EXPECT_FALSE(Exists(Path("file/sub")));
}

TEST_F(FilesTest, MakeSubFoldersCreatesFoldersButNotTheFileName) {
    // What follows the last separator is taken as a file name: a and b become folders, c.txt is
    // left for the caller to write.
    EXPECT_EQ(MakeSubFolders(Path("B"), "a\\b\\c.txt"), 1);
    EXPECT_TRUE(fs::is_directory(Path("B/a/b")));
    EXPECT_FALSE(Exists(Path("B/a/b/c.txt")));

    // Leading and doubled separators are skipped; '/' counts as a separator too.
    EXPECT_EQ(MakeSubFolders(Path("B") + "\\", "\\temp\\\\42/x\\"), 1);
    // The input ends in a separator, so x is a folder here; as a bare last part it would have been
    // skipped as a file name.
    EXPECT_TRUE(fs::is_directory(Path("B/temp/42/x")));

    // Without a separator only the base is made sure of.
    EXPECT_EQ(MakeSubFolders(Path("C"), "name"), 1);
    EXPECT_TRUE(fs::is_directory(Path("C")));
    EXPECT_FALSE(Exists(Path("C/name")));

    WriteRaw(Path("B/blocker"), "x");
    // A plain file holds the name of the first level, so d cannot be made and the result is 0.
    EXPECT_EQ(MakeSubFolders(Path("B"), "blocker\\d\\"), 0);
}

// Builds a tree t with files at three depths and, next to it, a folder named outside that only a
// link inside t reaches. If a helper followed the link, keep would turn up in a listing or vanish
// in a deletion. The upper-case b.TXT serves to show that masks ignore case.
class FolderTreeTest : public FileTestFolder {
  protected:
    void SetUp() override {
        FileTestFolder::SetUp();
        fs::create_directories(Path("t/x/y"));
        fs::create_directories(Path("outside"));
        WriteRaw(Path("t/x/y/z"), "z");
        WriteRaw(Path("t/x/a.txt"), "a");
        WriteRaw(Path("t/b.TXT"), "b");
        WriteRaw(Path("t/c.dat"), "c");
        WriteRaw(Path("outside/keep"), "k");
        // A link to a folder outside the tree: listed and deleted as a file, never followed.
        fs::create_directory_symlink(Path("outside"), Path("t/x/link"));
    }
};

TEST_F(FolderTreeTest, ListFolderTreeListsSubFoldersBeforeTheirParents) {
    StringList files, folders;
    ListFolderTree(Path("t") + "\\", files, folders);
    // Compared in order: t/x/y comes before t/x, so a caller can remove the folders one after
    // another, each already emptied of its sub-folders. The top folder t itself is not listed.
    EXPECT_EQ(folders, (StringList{Path("t/x/y"), Path("t/x")}));
    EXPECT_EQ(files, (StringList{Path("t/b.TXT"), Path("t/c.dat"), Path("t/x/a.txt"), Path("t/x/link"),
                                 Path("t/x/y/z")}));
}

TEST_F(FolderTreeTest, ListFilesRecursiveAppliesTheMaskAtTheTopOnly) {
    // The entry put in beforehand shows that results are appended and the list is not cleared
    // first.
    StringList files{"kept"};
    ListFilesRecursive(Path("t/*.txt"), files, false);
    EXPECT_EQ(files, (StringList{"kept", Path("t/b.TXT")}));

    files.clear();
    ListFilesRecursive(Path("t/*.*"), files, true);
    // Names without a dot, link and z, are listed too, so "*.*" does not demand a dot here.
    EXPECT_EQ(files, (StringList{Path("t/b.TXT"), Path("t/c.dat"), Path("t/x/a.txt"), Path("t/x/link"),
                                 Path("t/x/y/z")}));

    files.clear();
    // Recursion is on, yet nothing from below x appears, whereas "*.*" above brought in the whole
    // sub-tree.
    ListFilesRecursive(Path("t/?.dat"), files, true);
    EXPECT_EQ(files, (StringList{Path("t/c.dat")}));
}

TEST_F(FolderTreeTest, FolderDeletionRefusesPathsNoCallerMeans) {
    WriteRaw(Path("keep.txt"), "k");
    fs::create_directories(Path("real/sub"));
    WriteRaw(Path("real/sub/x.txt"), "x");
    fs::create_directory_symlink(Path("real"), Path("link"));
    const std::string cwd = fs::current_path().string();
    fs::current_path(root);  // a relative path would name this folder
    // With root as the current folder, "." and "real" name folders that exist, so a result of 0
    // comes from the refusal and not from a missing path. The last entry is absolute but a link,
    // which must not lead to the deletion of what it points to.
    for (const std::string& refused : {std::string(), std::string("."), std::string("real"), Path("link")}) {
        DeleteFolderTree(refused);
        EXPECT_EQ(DeleteFolderRecursive(refused), 0) << refused;
    }
    // The current folder belongs to the whole process, so it is put back before later tests run.
    // The checks above are EXPECT and not ASSERT, which keeps this line reached when one fails.
    fs::current_path(cwd);
    EXPECT_TRUE(Exists(Path("keep.txt")));
    EXPECT_TRUE(Exists(Path("real/sub/x.txt")));
    EXPECT_TRUE(Exists(Path("link")));
}

TEST_F(FolderTreeTest, DeleteFolderTreeEmptiesAndDeleteFolderRecursiveRemoves) {
    DeleteFolderTree(Path("t"));
    EXPECT_TRUE(fs::is_directory(Path("t")));
    EXPECT_TRUE(fs::is_empty(Path("t")));
    // The link inside t is gone with the rest, but the file behind it must survive.
    EXPECT_EQ(ReadRaw(Path("outside/keep")), "k");

    // The call above emptied t, so a nested folder and the link are made again for the second
    // function to remove.
    fs::create_directories(Path("t/x/y"));
    fs::create_directory_symlink(Path("outside"), Path("t/x/link"));
    EXPECT_EQ(DeleteFolderRecursive(Path("t") + "\\"), 1);
    EXPECT_FALSE(Exists(Path("t")));
    EXPECT_EQ(ReadRaw(Path("outside/keep")), "k");

    // On a folder that no longer exists one function reports 0, and the other neither fails nor
    // creates it.
    EXPECT_EQ(DeleteFolderRecursive(Path("t")), 0);
    DeleteFolderTree(Path("t"));
    EXPECT_FALSE(Exists(Path("t")));
}

// In each case folder plus name gives the path back, because the folder keeps its final slash. A
// backslash does not split: "a\b.txt" is one name with an empty folder.
TEST(Paths, FileNameAndFolderSplitAtTheLastSlash) {
    struct Case {
        std::string path, folder, name;
    } cases[] = {
        {"C:/a/b.txt", "C:/a/", "b.txt"},
        {"b.txt", "", "b.txt"},
        {"/a/b/", "/a/b/", ""},
        {"a\\b.txt", "", "a\\b.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPathFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(GetPathFileName(c.path), c.name) << c.path;
    }
    // Backslashes become slashes and the final one is dropped, except for the root, where nothing
    // would remain.
    EXPECT_EQ(ToSlashFolder("a\\b\\"), "a/b");
    EXPECT_EQ(ToSlashFolder("/"), "/");
}

TEST(Paths, ExeFolderIsTheProgramFolderWithoutSeparator) {
    std::string folder = GetExeFolder();
    EXPECT_EQ(folder, fs::path(GetProgramFilePath()).parent_path().string());
    EXPECT_NE(folder.back(), '/');
}

TEST_F(FilesTest, FileTimeTextIsLocalDateTimeOrEmpty) {
    WriteRaw(Path("f"), "x");
    // Only the shape is matched, since the value depends on the clock and the time zone.
    EXPECT_TRUE(std::regex_match(GetFileModifyTimeText(Path("f")),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(GetFileModifyTimeText(Path("missing")), "");
}

// ---- whole files ----

TEST_F(FilesTest, WritersEncodeAsNamed) {
    EXPECT_EQ(WriteUtf8Text(Path("text"), "中\r\nb\n"), 1);
    // Each line feed gains a carriage return, even one that already has it: "\r\n" becomes
    // "\r\r\n" and "\n" becomes "\r\n". The raw writer below leaves both alone.
    EXPECT_EQ(ReadRaw(Path("text")), "中\r\r\nb\r\n");
    EXPECT_EQ(WriteUtf8FileRaw(Path("raw"), "中\r\nb\n"), 1);
    EXPECT_EQ(ReadRaw(Path("raw")), "中\r\nb\n");
    EXPECT_EQ(WriteNarrowTextFile(Path("narrow"), "中文\n"), 1);
    // These are the GBK bytes of the two characters, two each, and the line feed stays single.
    EXPECT_EQ(ReadRaw(Path("narrow")), "\xD6\xD0\xCE\xC4\n");

    std::string missing = Path("no/such/file");
    EXPECT_EQ(WriteUtf8Text(missing, "x"), 0);
    EXPECT_EQ(WriteUtf8FileRaw(missing, "x"), 0);
    EXPECT_EQ(WriteNarrowTextFile(missing, "x"), 0);
    EXPECT_FALSE(Exists(Path("no")));
}

TEST_F(FilesTest, WriteStringToFileReportsAFileItCannotCreate) {
    CScriptedHostUi host;
    EXPECT_TRUE(WriteStringToFile(Path("ok"), "中"));
    EXPECT_EQ(ReadRaw(Path("ok")), "\xD6\xD0");
    EXPECT_TRUE(host.messages.empty());

    EXPECT_FALSE(WriteStringToFile(Path("no/f.txt"), "x"));
    // ASSERT and not EXPECT, because the next lines index the first message.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "生成文件" + Path("no/f.txt") + "失败");
    EXPECT_EQ(host.messages[0].type, MB_OK);
}

TEST_F(FilesTest, PrintStringToFileStopsAtTheFirstZeroByte) {
    EXPECT_EQ(PrintStringToFile(nullptr, "x"), 0);
    std::FILE* file = std::fopen(Path("p").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PrintStringToFile(file, "ab\0cd"), 1);
    // Closing flushes the buffered bytes; read earlier, the file could still look empty.
    std::fclose(file);
    EXPECT_EQ(ReadRaw(Path("p")), "ab");
}

TEST_F(FilesTest, ReadersReadTheSystemCodePage) {
    WriteRaw(Path("gbk"), "\xD6\xD0\xCE\xC4\r\n");
    EXPECT_EQ(ReadAnsiTextFile(Path("gbk")), "中文\r\n");
    std::string wide = "stale";
    EXPECT_TRUE(ReadFileIntoString(Path("gbk"), wide));
    EXPECT_EQ(wide, "中文\r\n");

    EXPECT_EQ(ReadAnsiTextFile(Path("missing")), "");
    EXPECT_FALSE(ReadFileIntoString(Path("missing"), wide));
    EXPECT_EQ(wide, "");
    EXPECT_FALSE(ReadFileIntoString(root, wide));  // a folder is not readable as a file
    // Nor is a file holding a zero byte readable as text: it is never read up to the zero.
    WriteRaw(Path("zero"), std::string("\xD6\xD0\0\xCE\xC4", 5));
    // The failed read before left the string empty, so it is filled again to show that this
    // failure clears it too.
    wide = "stale";
    EXPECT_FALSE(ReadFileIntoString(Path("zero"), wide));
    EXPECT_EQ(wide, "");
    EXPECT_EQ(ReadAnsiTextFile(Path("zero")), "");

    WriteRaw(Path("utf8"), "中");
    WriteRaw(Path("ascii"), "abc");
    // The encoding is told by the bytes read, once.
    struct {
        const char* name;
        FileReadFailure failure;
        bool utf8;
        const char* text;
    } const cases[] = {{"utf8", FileReadFailure::kNone, true, "中"},
                       {"gbk", FileReadFailure::kNone, false, "中文\r\n"},
                       {"ascii", FileReadFailure::kNone, false, "abc"},
                       {"missing", FileReadFailure::kMissing, false, ""}};
    for (const auto& c : cases) {
        std::string text = "stale";
        // Starts as the opposite of the expected answer, so a flag that is never set fails the
        // check.
        bool utf8 = !c.utf8;
        EXPECT_EQ(ReadTextFileDecoded(Path(c.name), text, &utf8), c.failure) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        if (c.failure == FileReadFailure::kNone)
            EXPECT_EQ(utf8, c.utf8) << c.name;
    }
}

TEST_F(FilesTest, ConvertFileFromUtf8RewritesOnlyUtf8) {
    WriteRaw(Path("ascii"), "abc\n");
    std::string path = Path("ascii");
    EXPECT_EQ(ConvertFileFromUtf8(path, Path("out")), 1);
    // The path is both input and output: it stays when the file needs no conversion, and names the
    // new file once one is written, as with bom below.
    EXPECT_EQ(path, Path("ascii"));
    EXPECT_FALSE(Exists(Path("out")));

    WriteRaw(Path("bom"), "\xEF\xBB\xBF中文\n");
    path = Path("bom");
    EXPECT_EQ(ConvertFileFromUtf8(path, Path("out")), 1);
    EXPECT_EQ(path, Path("out"));
    // The three-byte mark at the front is dropped as well as the text being converted.
    EXPECT_EQ(ReadRaw(Path("out")), "\xD6\xD0\xCE\xC4\n");

    // In place.
    WriteRaw(Path("same"), "中");
    path = Path("same");
    EXPECT_EQ(ConvertFileFromUtf8(path, path), 1);
    EXPECT_EQ(ReadRaw(Path("same")), "\xD6\xD0");

    path = Path("missing");
    EXPECT_EQ(ConvertFileFromUtf8(path, Path("out2")), 0);
    path = Path("bom");
    // Written anew as UTF-8 that needs converting, so the call gets as far as the output, whose
    // folder is missing. On that failure the path keeps its old value.
    WriteRaw(path, "中");
    EXPECT_EQ(ConvertFileFromUtf8(path, Path("no/out")), 0);
    EXPECT_EQ(path, Path("bom"));
}

TEST(TextMode, LineFeedsBecomeCrLfAndBack) {
    EXPECT_EQ(ToTextMode("a\nb\r\n"), "a\r\nb\r\r\n");
    // Just one carriage return directly before a line feed is removed, so "\r\r\n" gives "\r\n"
    // and the lone one at the end stays. That makes it the exact reverse of the other direction.
    EXPECT_EQ(FromTextMode("a\r\nb\r\r\nc\r"), "a\nb\r\nc\r");
    EXPECT_EQ(FromTextMode(ToTextMode("x\n\ny")), "x\n\ny");
}

// ---- upload encoding ----

TEST(UploadEncoding, WorkedValues) {
    // Base64 with '*' for '+', '-' for '/' and no '=' padding. FB FF splits into the six-bit
    // groups 111110, 111111 and 111100, that is 62, 63 and 60, giving "*-8".
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""}, {"a", "YQ"}, {"ab", "YWI"}, {"abc", "YWJj"}, {"\xFB\xFF", "*-8"}, {"\xFB\xFF\xBF", "*-*-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase64Variant(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.text);
    }
}

TEST_F(FilesTest, ReadFileAsBase64MatchesStandardBase64Rewritten) {
    std::string bytes;
    // 770 bytes leave a remainder of 2 when divided by 3, so the unpadded tail is covered, and the
    // odd factor 7 makes every byte value occur.
    for (int i = 0; i < 256 * 3 + 2; ++i)
        bytes += static_cast<char>((i * 7) & 0xFF);
    WriteRaw(Path("bin"), bytes);
    std::string expected;
    ASSERT_EQ(RunShell("base64 -w0 '" + Path("bin") + "' | tr '+/' '*-' | tr -d '='", &expected), 0);
    std::string encoded;
    EXPECT_TRUE(ReadFileAsBase64(Path("bin"), encoded));
    EXPECT_EQ(encoded, expected);

    EXPECT_FALSE(ReadFileAsBase64(Path("missing"), encoded));
    EXPECT_EQ(encoded, "");
}

// ---- downloads ----

TEST_F(FilesTest, WriteHttpBodyToFileCopiesTheWholeBody) {
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += static_cast<char>(i % 251);
    // The old file is longer than the 5000-byte body, so any tail left from it would show in the
    // comparison.
    WriteRaw(Path("pkg.zip"), std::string(9000, 'o'));
    std::istringstream stream(body);
    EXPECT_TRUE(WriteHttpBodyToFile(stream, Path("pkg.zip")));
    EXPECT_EQ(ReadRaw(Path("pkg.zip")), body);

    std::istringstream empty("");
    EXPECT_TRUE(WriteHttpBodyToFile(empty, Path("empty")));
    EXPECT_EQ(ReadRaw(Path("empty")), "");

    std::istringstream other("x");
    EXPECT_FALSE(WriteHttpBodyToFile(other, Path("no/pkg.zip")));
}

// ---- lists ----

TEST(Lists, ContainsAllItemsIgnoresCase) {
    StringList second{"Alpha", "beta", "统计"};
    EXPECT_TRUE(ContainsAllItems({}, second));
    EXPECT_TRUE(ContainsAllItems({"ALPHA", "统计"}, second));
    EXPECT_FALSE(ContainsAllItems({"alpha", "gamma"}, second));
    // Whole items are compared: a mere beginning of "Alpha" does not count.
    EXPECT_FALSE(ContainsAllItems({"alph"}, second));
}

TEST(Lists, JoinQuotedList) {
    EXPECT_EQ(JoinQuotedList({}), "");
    EXPECT_EQ(JoinQuotedList({"a", "b"}), "\"a\",\"b\"");
    EXPECT_EQ(JoinQuotedList({"a"}), "\"a\"");
}

// Files a page or a configuration names may be anything: none of these may block, fill memory or be
// read at all.
TEST_F(FilesTest, OnlyRegularFilesOfSaneSizeAreRead) {
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        const std::string path = Path("hostile" + std::to_string(++made));
        ASSERT_TRUE(kind.make(path)) << kind.what;
        EXPECT_EQ(OpenRegularFileForReading(path), nullptr) << kind.what;
        // Filled beforehand to show that a refused read empties the string.
        std::string bytes = "old";
        EXPECT_FALSE(ReadFileBytes(path, bytes)) << kind.what;
        EXPECT_EQ(bytes, "") << kind.what;
        std::string text;
        EXPECT_NE(ReadTextFileDecoded(path, text), FileReadFailure::kNone) << kind.what;
        // A copy, because the function may change the path it is given.
        std::string converted = path;
        EXPECT_EQ(ConvertFileFromUtf8(converted, Path("copy")), 0) << kind.what;
    }
    WriteRaw(Path("small"), "abc");
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(Path("small"), bytes));
    EXPECT_EQ(bytes, "abc");
    EXPECT_NE(OpenRegularFileForReading(Path("small")), nullptr);
    EXPECT_EQ(OpenRegularFileForReading(Path("small"), 2), nullptr);  // larger than the limit given
}

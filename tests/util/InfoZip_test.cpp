#include "util/InfoZip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/HostileFiles.h"
#include "support/ScriptedHostUi.h"
#include "support/UnzipLimits.h"
#include "util/FileTestFolder.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {
// "统计表.txt" in the system code page, written out so the test does not rely on our own conversion.
const std::string kChineseName = "统计表.txt";
const std::string kChineseNameGbk = "\xCD\xB3\xBC\xC6\xB1\xED.txt";
}  // namespace

class InfoZipTest : public FileTestFolder {
  protected:
    // Member names in archive order, as the outside unzip tool lists them (raw bytes).
    std::string ListNames(const std::string& archive) {
        std::string names;
        EXPECT_EQ(RunShell("unzip -Z1 '" + archive + "'", &names), 0);
        return names;
    }
    // Builds an archive with the outside Python zip module; members are (name, content) pairs written in
    // Python syntax.
    void MakeArchiveWithPython(const std::string& archive, const std::string& members) {
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nfor n,c in [" +
                             members + "]:\n  z.writestr(zipfile.ZipInfo(n),c)\nz.close()\n";
        WriteRaw(Path("make.py"), script);
        ASSERT_EQ(RunShell("python3 '" + Path("make.py") + "' '" + archive + "'"), 0);
    }
    CScriptedHostUi host;
};

TEST_F(InfoZipTest, RoundTripOfAFlatArchiveWithChineseNames) {
    fs::create_directories(Path("src/deep"));
    WriteRaw(Path("src/deep/") + kChineseName, "中文内容\n");
    WriteRaw(Path("src/b.txt"), std::string(100000, 'b'));
    WriteRaw(Path("src/a.txt"), "");

    std::string archive = Path("pkg.zip");
    ASSERT_EQ(ZipFiles(archive, {Path("src/deep/") + kChineseName, Path("src/b.txt"), Path("src/a.txt")}), 1);
    EXPECT_TRUE(host.messages.empty());

    std::string report;
    EXPECT_EQ(RunShell("unzip -t '" + archive + "'", &report), 0) << report;
    // Flat, in the order given, the Chinese name in the system code page.
    EXPECT_EQ(ListNames(archive), kChineseNameGbk + "\nb.txt\na.txt\n");
    std::string listing;
    EXPECT_EQ(RunShell("unzip -l '" + archive + "'", &listing), 0);
    EXPECT_NE(listing.find(kChineseNameGbk), std::string::npos) << listing;
    EXPECT_NE(listing.find("100000"), std::string::npos) << listing;
    // Compressed: the repeated letters take far less room than they hold.
    EXPECT_LT(fs::file_size(archive), 2000u);

    ASSERT_EQ(UnzipToFolder(archive, Path("out")), 1);
    EXPECT_EQ(ReadRaw(Path("out/") + kChineseName), "中文内容\n");
    EXPECT_EQ(ReadRaw(Path("out/b.txt")), std::string(100000, 'b'));
    EXPECT_TRUE(Exists(Path("out/a.txt")));
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(InfoZipTest, ZipFilesAnswersOneOnlyWhenEveryFileWasAdded) {
    fs::create_directories(Path("x"));
    WriteRaw(Path("a.txt"), "a");
    WriteRaw(Path("x/a.txt"), "other a");

    // A missing file: the answer is 0, the user is told, and no half package is written.
    ASSERT_EQ(ZipFiles(Path("one.zip"), {Path("a.txt"), Path("missing.txt")}), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("Ziperror", 0), 0u) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find(Path("missing.txt")), std::string::npos);
    EXPECT_FALSE(Exists(Path("one.zip")));

    // Two files with one bare name cannot both be stored.
    EXPECT_EQ(ZipFiles(Path("two.zip"), {Path("a.txt"), Path("x/a.txt")}), 0);
    EXPECT_FALSE(Exists(Path("two.zip")));

    // A folder is not a file.
    EXPECT_EQ(ZipFiles(Path("three.zip"), {Path("x")}), 0);
    EXPECT_FALSE(Exists(Path("three.zip")));

    // An earlier archive stays byte for byte as it was.
    ASSERT_EQ(ZipFiles(Path("four.zip"), {Path("a.txt")}), 1);
    const std::string before = ReadRaw(Path("four.zip"));
    WriteRaw(Path("b.txt"), "b");
    EXPECT_EQ(ZipFiles(Path("four.zip"), {Path("b.txt"), Path("missing.txt")}), 0);
    EXPECT_EQ(ReadRaw(Path("four.zip")), before);

    // Nothing to add: 1 and no archive.
    EXPECT_EQ(ZipFiles(Path("empty.zip"), {}), 1);
    EXPECT_FALSE(Exists(Path("empty.zip")));
}

// A package made again holds only its own members: nothing of an earlier archive or file of the name.
TEST_F(InfoZipTest, ZipFilesMakesTheArchiveAnew) {
    WriteRaw(Path("a.txt"), "a1");
    WriteRaw(Path("b.txt"), "b");
    ASSERT_EQ(ZipFiles(Path("p.zip"), {Path("b.txt"), Path("a.txt")}), 1);
    WriteRaw(Path("a.txt"), "a2");
    ASSERT_EQ(ZipFiles(Path("p.zip"), {Path("a.txt")}), 1);
    EXPECT_EQ(ListNames(Path("p.zip")), "a.txt\n");
    ASSERT_EQ(UnzipFile(Path("p.zip"), Path("out")), 1);
    EXPECT_EQ(ReadRaw(Path("out/a.txt")), "a2");

    // A file that is no archive gives way to a whole one.
    WriteRaw(Path("not.zip"), "plain text");
    EXPECT_EQ(ZipFiles(Path("not.zip"), {Path("b.txt")}), 1);
    EXPECT_EQ(ListNames(Path("not.zip")), "b.txt\n");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(InfoZipTest, ExtractsAnArchiveMadeByTheZipTool) {
    fs::create_directories(Path("src/sub/deeper"));
    WriteRaw(Path("src/top.txt"), "top");
    WriteRaw(Path("src/sub/deeper/leaf.txt"), "leaf");
    fs::create_directories(Path("src/empty"));
    // A file whose name is in the system code page, as the zip tool of another installation stores it.
    WriteRaw(Path("src/") + kChineseNameGbk, "gbk");
    ASSERT_EQ(RunShell("cd '" + Path("src") + "' && zip -qr ../tool.zip ."), 0);

    ASSERT_EQ(UnzipFile(Path("tool.zip"), Path("out")), 1);
    EXPECT_EQ(ReadRaw(Path("out/top.txt")), "top");
    EXPECT_EQ(ReadRaw(Path("out/sub/deeper/leaf.txt")), "leaf");
    EXPECT_TRUE(fs::is_directory(Path("out/empty")));
    EXPECT_EQ(ReadRaw(Path("out/") + kChineseName), "gbk");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(InfoZipTest, NamesMarkedUtf8AreReadAsUtf8) {
    // The Python zip module marks non-ASCII names as UTF-8.
    MakeArchiveWithPython(Path("u.zip"), "('" + kChineseName + "','u'),('dir/x.txt','x')");
    ASSERT_EQ(UnzipFile(Path("u.zip"), Path("out")), 1);
    EXPECT_EQ(ReadRaw(Path("out/") + kChineseName), "u");
    EXPECT_EQ(ReadRaw(Path("out/dir/x.txt")), "x");
}

TEST_F(InfoZipTest, MembersLeavingTheFolderRefuseTheArchive) {
    fs::create_directories(Path("target"));
    std::string absolute = Path("abs.txt");
    struct Case {
        std::string members;
        std::string escaped;  // where the member would have landed
    } cases[] = {
        {"('ok.txt','ok'),('../evil.txt','evil')", Path("evil.txt")},
        {"('ok.txt','ok'),('" + absolute + "','evil')", absolute},
        {"('ok.txt','ok'),('sub/../../evil2.txt','evil')", Path("evil2.txt")},
        {"('ok.txt','ok'),('sub\\\\..\\\\..\\\\evil3.txt','evil')", Path("evil3.txt")},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        MakeArchiveWithPython(Path("bad.zip"), c.members);
        UnzipFailure failure = UnzipFailure::kNone;
        EXPECT_EQ(UnzipFile(Path("bad.zip"), Path("target"), &failure), 0) << c.members;
        EXPECT_EQ(failure, UnzipFailure::kUnreadable) << c.members;
        EXPECT_FALSE(Exists(c.escaped)) << c.members;
        EXPECT_TRUE(fs::is_empty(Path("target"))) << c.members;
        ASSERT_EQ(host.messages.size(), 1u) << c.members;
        EXPECT_EQ(host.messages[0].text.rfind("Ziperror", 0), 0u);
    }
}

// A member whose path runs through another member that is a file (in either order) makes the
// archive unreadable: it is refused before anything is written.
TEST_F(InfoZipTest, MembersThroughAFileMemberRefuseTheArchive) {
    fs::create_directories(Path("target"));
    for (const char* members : {
             "('a.txt','a'),('a.txt/b.txt','b')",
             "('d/b.txt','b'),('d','d')",
             "('d/',''),('d','d')",
             "('x/a','a'),('x/a/b/c.txt','c')",
         }) {
        SCOPED_TRACE(members);
        host.messages.clear();
        MakeArchiveWithPython(Path("bad.zip"), members);
        UnzipFailure failure = UnzipFailure::kNone;
        EXPECT_EQ(UnzipFile(Path("bad.zip"), Path("target"), &failure), 0);
        EXPECT_EQ(failure, UnzipFailure::kUnreadable);
        EXPECT_TRUE(fs::is_empty(Path("target")));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text.rfind("Ziperror", 0), 0u);
    }
}

TEST_F(InfoZipTest, ExtractionDoesNotWriteThroughALinkInTheTarget) {
    fs::create_directories(Path("target"));
    fs::create_directories(Path("elsewhere"));
    fs::create_directory_symlink(Path("elsewhere"), Path("target/sub"));
    MakeArchiveWithPython(Path("l.zip"), "('sub/x.txt','x'),('y.txt','y')");
    EXPECT_EQ(UnzipFile(Path("l.zip"), Path("target")), 0);
    EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
    EXPECT_EQ(ReadRaw(Path("target/y.txt")), "y");
}

TEST_F(InfoZipTest, UnzipFileReportsMissingAndDamagedArchives) {
    std::string before = fs::current_path();
    UnzipFailure failure = UnzipFailure::kNone;
    EXPECT_EQ(UnzipFile(Path("missing.zip"), Path("out"), &failure), 0);
    EXPECT_EQ(failure, UnzipFailure::kUnreadable);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("Ziperror", 0), 0u);

    WriteRaw(Path("src.txt"), std::string(5000, 'q'));
    ASSERT_EQ(ZipFiles(Path("d.zip"), {Path("src.txt")}), 1);
    // Damage the compressed data in the middle of the archive: the content check must fail.
    std::string bytes = ReadRaw(Path("d.zip"));
    bytes[40] ^= 0x55;
    bytes[45] ^= 0x55;
    WriteRaw(Path("d.zip"), bytes);
    host.messages.clear();
    failure = UnzipFailure::kNone;
    EXPECT_EQ(UnzipFile(Path("d.zip"), Path("out"), &failure), 0);
    EXPECT_EQ(failure, UnzipFailure::kUnreadable);
    EXPECT_EQ(host.messages.size(), 1u);
    // Cut short, or no zip at all.
    for (const std::string& cut : {bytes.substr(0, bytes.size() / 3), std::string(300, 'Z')}) {
        WriteRaw(Path("d.zip"), cut);
        failure = UnzipFailure::kNone;
        EXPECT_EQ(UnzipFile(Path("d.zip"), Path("out"), &failure), 0);
        EXPECT_EQ(failure, UnzipFailure::kUnreadable);
    }
    EXPECT_FALSE(Exists(Path("out/src.txt")));
    EXPECT_EQ(fs::current_path(), before);
}

// The test a download makes before a package takes its name reaches the unzip's verdict, showing
// nothing; the outside unzip tool agrees on which archives are damaged.
TEST_F(InfoZipTest, TestingAnArchiveReachesTheUnzipsVerdictSilently) {
    // Python stores these members as they are, so a changed byte is caught by the CRC alone.
    MakeArchiveWithPython(Path("stored.zip"), "('a.txt','hello, stored member'),('sub/b.txt','b')");
    const std::string whole = ReadRaw(Path("stored.zip"));
    std::string changed = whole;
    changed[changed.find("stored member")] ^= 0x20;
    struct Case {
        const char* what;
        std::string bytes;
        UnzipFailure failure;
        std::string message;  // how the zip layer's text begins
    } cases[] = {
        {"whole", whole, UnzipFailure::kNone, ""},
        {"cut in half", whole.substr(0, whole.size() / 2), UnzipFailure::kUnreadable,
         "Not a zip archive: " + Path("t.zip")},
        {"a member's byte changed", changed, UnzipFailure::kUnreadable, "CRC error: a.txt"},
        {"an error page", "<html>error</html>", UnzipFailure::kUnreadable, "Not a zip archive"},
        {"an empty file", "", UnzipFailure::kUnreadable, "Not a zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRaw(Path("t.zip"), c.bytes);
        std::string message = "left over";
        EXPECT_EQ(TestZipArchive(Path("t.zip"), &message), c.failure);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(c.message.empty(), message.empty()) << message;
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(RunShell("unzip -tq '" + Path("t.zip") + "' >/dev/null 2>&1") == 0,
                  c.failure == UnzipFailure::kNone);
        fs::remove_all(Path("out"));
        UnzipFailure unzipped = UnzipFailure::kNone;
        UnzipFile(Path("t.zip"), Path("out"), &unzipped);
        EXPECT_EQ(unzipped, c.failure);
        host.messages.clear();
    }

    // Reading is bounded as the unzip's is: members declaring more than the cap are not read.
    CUnzipCap cap(1 << 20);
    ASSERT_TRUE(AddPaddedMembers(Path("p.zip"), {{"a.txt", "a"}, {"big.txt", "", 4 << 20}}));
    std::string message;
    EXPECT_EQ(TestZipArchive(Path("p.zip"), &message), UnzipFailure::kTooLarge);
    EXPECT_NE(message.find("unpacks to more than 1048576 bytes"), std::string::npos) << message;
    EXPECT_EQ(TestZipArchive(Path("missing.zip")), UnzipFailure::kUnreadable);
    EXPECT_TRUE(host.messages.empty());
}

// An archive that is a pipe or a device is refused before it is opened: the open would never end.
TEST_F(InfoZipTest, ArchivesThatAreNoRegularFilesAreRefused) {
    WriteRaw(Path("src.txt"), "abc");
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        if (std::string(kind.what).find("1 GB") != std::string::npos)
            continue;  // a regular file: the zip layer judges its content
        const std::string path = Path("hostile" + std::to_string(++made) + ".zip");
        ASSERT_TRUE(kind.make(path)) << kind.what;
        EXPECT_EQ(UnzipFile(path, Path("out")), 0) << kind.what;
        EXPECT_EQ(TestZipArchive(path), UnzipFailure::kUnreadable) << kind.what;
        EXPECT_EQ(ZipFiles(path, {Path("src.txt")}), 0) << kind.what;
    }
}

// Members declaring more than the cap together refuse the archive before a byte is written; the cap
// itself is taken.
TEST_F(InfoZipTest, ArchivesUnpackToNoMoreThanTheCap) {
    CUnzipCap cap(1 << 20);
    struct Case {
        const char* what;
        std::vector<PaddedMember> members;
        int result;
    } cases[] = {
        {"a member packed small", {{"a.txt", "a"}, {"big.txt", "", 4 << 20}}, 0},
        {"members over the cap together", {{"a.txt", "", 600 << 10}, {"b.txt", "", 600 << 10}}, 0},
        {"members at the cap", {{"a.txt", "", 512 << 10}, {"b.txt", "", 512 << 10}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        fs::remove_all(Path("out"));
        fs::remove(Path("p.zip"));
        ASSERT_TRUE(AddPaddedMembers(Path("p.zip"), c.members));
        EXPECT_LT(fs::file_size(Path("p.zip")), 20000u);
        UnzipFailure failure = UnzipFailure::kUnreadable;
        EXPECT_EQ(UnzipFile(Path("p.zip"), Path("out"), &failure), c.result);
        EXPECT_EQ(failure, c.result == 1 ? UnzipFailure::kNone : UnzipFailure::kTooLarge);
        if (c.result == 1) {
            EXPECT_EQ(fs::file_size(Path("out/b.txt")), 512u << 10);
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        EXPECT_FALSE(Exists(Path("out/a.txt")));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_NE(host.messages[0].text.find("unpacks to more than 1048576 bytes"), std::string::npos)
            << host.messages[0].text;
    }
}

// A member that holds more than its header declares is stopped at its declared size, as its bytes
// come (a file-size limit just above it would fail any further write), told too large and not left
// behind; its neighbours as they were.
TEST_F(InfoZipTest, AMemberLargerThanDeclaredIsStoppedAtItsDeclaredSize) {
    ASSERT_TRUE(AddPaddedMembers(Path("p.zip"), {{"a.txt", "a"}, {"big.txt", "", 64 << 20}}));
    ASSERT_TRUE(MakeMemberLie(Path("p.zip"), "big.txt", 1000));
    UnzipFailure failure = UnzipFailure::kNone;
    int result = 1;
    {
        CFileSizeLimit bound(256 << 10);
        result = UnzipFile(Path("p.zip"), Path("out"), &failure);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(failure, UnzipFailure::kTooLarge);
    EXPECT_EQ(ReadRaw(Path("out/a.txt")), "a");
    EXPECT_FALSE(Exists(Path("out/big.txt")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("big.txt (holds more than the 1000 bytes it declares)"), std::string::npos)
        << host.messages[0].text;
    host.messages.clear();
    EXPECT_EQ(TestZipArchive(Path("p.zip")), UnzipFailure::kTooLarge);
}

// A write cut short, as on a full disk: the unzip fails and leaves no member cut short.
TEST_F(InfoZipTest, AShortWriteFailsTheUnzip) {
    ASSERT_TRUE(AddPaddedMembers(Path("p.zip"), {{"a.txt", "a"}, {"big.txt", "", 300 << 10}}));
    int result = 0;
    UnzipFailure failure = UnzipFailure::kNone;
    {
        CFileSizeLimit full(100 << 10);
        result = UnzipFile(Path("p.zip"), Path("out"), &failure);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(failure, UnzipFailure::kNotWritten);
    EXPECT_EQ(ReadRaw(Path("out/a.txt")), "a");
    EXPECT_FALSE(Exists(Path("out/big.txt")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("Ziperror6:", 0), 0u) << host.messages[0].text;
}

// The archive is made beside its name and takes it whole: a disk that fills while it is written leaves
// the earlier archive byte for byte and nothing beside it; the next zip replaces it whole.
TEST_F(InfoZipTest, AFullDiskWhileZippingLeavesTheEarlierArchive) {
    WriteRaw(Path("small.txt"), "small");
    ASSERT_EQ(ZipFiles(Path("p.zip"), {Path("small.txt")}), 1);
    const std::string before = ReadRaw(Path("p.zip"));
    // Random bytes do not pack: the archive grows past the limit.
    ASSERT_EQ(RunShell("head -c 400000 /dev/urandom > '" + Path("noise.bin") + "'"), 0);
    int result = 0;
    {
        CFileSizeLimit full(200 << 10);
        result = ZipFiles(Path("p.zip"), {Path("noise.bin")});
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadRaw(Path("p.zip")), before);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].text.rfind("Ziperror", 0), 0u) << host.messages[0].text;
    for (const auto& entry : fs::directory_iterator(Path("")))
        EXPECT_EQ(entry.path().filename().string().rfind("p.zip.", 0), std::string::npos) << entry.path();

    // Read back by the outside tool, members as the files were (mode and content).
    ASSERT_EQ(ZipFiles(Path("p.zip"), {Path("noise.bin")}), 1);
    std::string report;
    EXPECT_EQ(RunShell("unzip -tq '" + Path("p.zip") + "'", &report), 0) << report;
    std::string listing;
    EXPECT_EQ(RunShell("zipinfo '" + Path("p.zip") + "' noise.bin", &listing), 0);
    EXPECT_EQ(listing.rfind("-rw", 0), 0u) << listing;
    ASSERT_EQ(UnzipToFolder(Path("p.zip"), Path("out")), 1);
    EXPECT_EQ(ReadRaw(Path("out/noise.bin")), ReadRaw(Path("noise.bin")));
}

TEST(ZipDllCallback, ShowsOnlyErrors) {
    CScriptedHostUi host;
    EXPECT_EQ(ZipDllCallback(0, "fine"), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ZipDllCallback(11, "Can't open file"), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Ziperror11:Can't open file");
    EXPECT_EQ(host.messages[0].type, MB_OK);
}

TEST(CInfoZip, OperationsNeedTheZipLayerHeld) {
    CInfoZip zip;
    EXPECT_FALSE(zip.ZipDllAddFiles({}, "/nonexistent/x.zip"));
    EXPECT_EQ(zip.GetErrorCode(), CInfoZip::kNotLoaded);
    CInfoZip unzip;
    EXPECT_EQ(unzip.UnzipDllExtract("/nonexistent", "/nonexistent/x.zip"), 0);
    EXPECT_EQ(unzip.GetErrorCode(), CInfoZip::kNotLoaded);
    CInfoZip held;
    EXPECT_TRUE(held.LoadUnzipDll());
    EXPECT_EQ(held.GetErrorCode(), CInfoZip::kNoError);
    EXPECT_EQ(held.FreeDlls(), 1);
}

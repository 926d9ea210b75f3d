#include "util/FileIo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "placement/FilePlacement.h"
#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
  protected:
    // No databases' folder: what a test before left set names a folder that is gone.
    void SetUp() override { SetPlacementJournalFolder(""); }
    std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteWholeFile(Path(name), bytes)); }
    // The names in the folder, sorted, to show that nothing was left beside a target.
    std::string Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        std::string listing;
        for (const std::string& name : names)
            listing += name + " ";
        return listing;
    }
    CTempDir dir;
};

std::string ReadLines(CFileReader& reader, FileRead& last) {
    std::string lines, line;
    while ((last = reader.ReadLine(line)) == FileRead::kOk)
        lines += "[" + line + "]";
    return lines;
}

}  // namespace

TEST_F(FileIoTest, ReadsTellTheEndFromAFailureAndACutFile) {
    Put("lines", "one\ntwo\r\n\nlast");
    CFileReader reader;
    ASSERT_TRUE(reader.Open(Path("lines")));
    FileRead last;
    EXPECT_EQ(ReadLines(reader, last), "[one][two\r][][last]");
    EXPECT_EQ(last, FileRead::kEnd);

    // A file cut after it was opened ends before its size: that is no end, whatever the bytes.
    Put("cut", std::string(200000, 'x') + "\n");
    ASSERT_TRUE(reader.Open(Path("cut")));
    ASSERT_EQ(truncate(Path("cut").c_str(), 1000), 0);
    EXPECT_EQ(ReadLines(reader, last), "");
    EXPECT_EQ(last, FileRead::kFailed);
    EXPECT_EQ(reader.Failure(), FileReadFailure::kUnreadable);
    EXPECT_NE(reader.Error().find("cut"), std::string::npos) << reader.Error();

    EXPECT_EQ(ProbeFileForReading(Path("lines")), FileReadFailure::kNone);
    EXPECT_EQ(ProbeFileForReading(Path("missing")), FileReadFailure::kMissing);
    EXPECT_EQ(ProbeFileForReading(dir.Path()), FileReadFailure::kNotRegular);
    std::string bytes = "stale";
    EXPECT_EQ(ReadWholeFile(Path("missing"), bytes), FileReadFailure::kMissing);
    EXPECT_EQ(ReadWholeFile(dir.Path(), bytes), FileReadFailure::kNotRegular);
    EXPECT_EQ(ReadWholeFile(Path("lines"), bytes, 3), FileReadFailure::kTooLarge);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(ReadWholeFile(Path("lines"), bytes), FileReadFailure::kNone);
    EXPECT_EQ(bytes, "one\ntwo\r\n\nlast");

    // A record cut inside fails; one missing whole is the end.
    Put("records", "abcdef");
    ASSERT_TRUE(reader.Open(Path("records")));
    char record[4];
    EXPECT_EQ(reader.ReadExactly(record, 4), FileRead::kOk);
    EXPECT_EQ(reader.ReadExactly(record, 4), FileRead::kFailed);
    ASSERT_TRUE(reader.Open(Path("records")));
    EXPECT_EQ(reader.ReadExactly(record, 3), FileRead::kOk);
    EXPECT_EQ(reader.ReadExactly(record, 3), FileRead::kOk);
    EXPECT_EQ(reader.ReadExactly(record, 3), FileRead::kEnd);
}

TEST_F(FileIoTest, AWriterThatDoesNotEndWholeLeavesTheTargetAsItWas) {
    Put("target", "old");
    {
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("target")));
        ASSERT_TRUE(writer.Write(std::string(300000, 'n')));
        EXPECT_EQ(ReadWholeFile(Path("target")), "old");  // the new bytes stand beside it
    }  // not closed: discarded
    EXPECT_EQ(ReadWholeFile(Path("target")), "old");
    EXPECT_EQ(Listing(), "target ");

    // A file that cannot take its name (a folder stands there) fails, and nothing is left beside it.
    ASSERT_TRUE(fs::create_directory(Path("folder")));
    ASSERT_TRUE(WriteWholeFile(Path("folder/inside"), "x"));
    EXPECT_FALSE(WriteWholeFile(Path("folder"), "new"));
    EXPECT_EQ(Listing(), "folder target ");

    EXPECT_TRUE(WriteWholeFile(Path("target"), "new"));
    EXPECT_EQ(ReadWholeFile(Path("target")), "new");

    // Appending: a failure cuts the file back to what it held.
    {
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("target"), FileWriteMode::kAppend));
        ASSERT_TRUE(writer.Write(std::string(100000, 'a')));
        writer.Discard();
    }
    EXPECT_EQ(ReadWholeFile(Path("target")), "new");
    {
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("target"), FileWriteMode::kAppend));
        ASSERT_TRUE(writer.Write("+more"));
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_EQ(ReadWholeFile(Path("target")), "new+more");

    // Beside: the file is the caller's to place.
    std::string written;
    ASSERT_TRUE(WriteFileBeside(Path("placed"), "p", written));
    EXPECT_EQ(ReadWholeFile(written), "p");
    EXPECT_FALSE(fs::exists(Path("placed")));
    EXPECT_TRUE(RenameFileOver(written, Path("placed")));
    EXPECT_EQ(ReadWholeFile(Path("placed")), "p");

    EXPECT_TRUE(CopyWholeFile(Path("placed"), Path("copy")));
    EXPECT_EQ(ReadWholeFile(Path("copy")), "p");
    EXPECT_FALSE(CopyWholeFile(Path("missing"), Path("copy")));
    EXPECT_EQ(ReadWholeFile(Path("copy")), "p");

    // A run's work file takes its name unsynced, whole; one not closed leaves the old one, nothing beside.
    EXPECT_TRUE(WriteScratchFile(Path("work"), "w1"));
    {
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("work"), FileWriteMode::kScratch));
        ASSERT_TRUE(writer.Write("w2"));
    }
    EXPECT_EQ(ReadWholeFile(Path("work")), "w1");
    EXPECT_FALSE(WriteScratchFile(Path("folder"), "new"));
    EXPECT_EQ(Listing(), "copy folder placed target work ");
}

// A read or write that fails is a fault beneath the command that met it; a file missing, or refused for
// its kind, its size or a line too long, is none.
TEST_F(FileIoTest, FailedReadsAndWritesCountAsFaultsRefusalsDoNot) {
    Put("lines", "one\ntwo\n");
    std::string bytes, line;
    const unsigned long long before = CountFileFaults();
    EXPECT_EQ(ReadWholeFile(Path("missing"), bytes), FileReadFailure::kMissing);
    EXPECT_EQ(ReadWholeFile(dir.Path(), bytes), FileReadFailure::kNotRegular);
    EXPECT_EQ(ReadWholeFile(Path("lines"), bytes, 3), FileReadFailure::kTooLarge);
    CFileReader reader;
    ASSERT_TRUE(reader.Open(Path("lines")));
    EXPECT_EQ(reader.ReadLine(line, 2), FileRead::kFailed);
    EXPECT_EQ(CountFileFaults(), before);
    for (IoFaultKind kind : {IoFaultKind::ReadError, IoFaultKind::ShortRead}) {
        CIoFault fault(kind, 1);
        EXPECT_EQ(ReadWholeFile(Path("lines"), bytes), FileReadFailure::kUnreadable);
    }
    EXPECT_EQ(CountFileFaults(), before + 2);
    for (IoFaultKind kind : {IoFaultKind::WriteError, IoFaultKind::FullDisk}) {
        CIoFault fault(kind, 1);
        EXPECT_FALSE(WriteWholeFile(Path("written"), "bytes"));
    }
    EXPECT_EQ(CountFileFaults(), before + 4);
    EXPECT_EQ(Listing(), "lines ");
}

// Several files changed together go back as they stood: a file replaced, a folder whose files were
// replaced, added and removed, and a path that was missing; nothing is left beside them. Dropped, the
// changes stay.
TEST_F(FileIoTest, ASnapshotPutsSeveralFilesBackOrLetsTheChangesStay) {
    Put("index", "old index");
    fs::create_directories(Path("folder/sub"));
    Put("folder/a", "a");
    Put("folder/sub/b", "b");
    const auto change = [&] {
        Put("index", "new index");
        Put("folder/a", "changed");
        fs::remove(Path("folder/sub/b"));
        Put("folder/c", "added");
        Put("new", "made");
    };
    // Every file below the folder with its bytes, in order.
    const auto state = [&] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), dir.Path()).string() + "=" + ReadWholeFile(entry.path()));
        std::string joined;
        for (const std::string& file : files)
            joined += file + " ";
        return joined;
    };
    const std::string before = state();
    {
        CFilesSnapshot snapshot;
        ASSERT_TRUE(snapshot.Take(Path("index")));
        ASSERT_TRUE(snapshot.Take(Path("folder/")));
        ASSERT_TRUE(snapshot.Take(Path("new")));
        // The root and a relative name are no files of a command.
        EXPECT_FALSE(snapshot.Take("/"));
        EXPECT_FALSE(snapshot.Take("index"));
        change();
        snapshot.Restore();
    }
    EXPECT_EQ(state(), before);
    {
        CFilesSnapshot snapshot;
        ASSERT_TRUE(snapshot.Take(Path("index")));
        ASSERT_TRUE(snapshot.Take(Path("folder")));
        change();
        snapshot.Drop();
    }
    EXPECT_EQ(state(), "folder/a=changed folder/c=added index=new index new=made ");
    EXPECT_EQ(Listing(), "folder index new ");
}

// What the file layer makes is its user's alone, whatever the process's umask lets through: a written
// file, one appended to and a folder.
TEST_F(FileIoTest, FilesAndFoldersAreMadeForTheirUserAlone) {
    const mode_t umaskBefore = umask(0);
    ASSERT_TRUE(WriteWholeFile(Path("whole.txt"), "x"));
    CFileWriter appended;
    ASSERT_TRUE(appended.Open(Path("log.txt"), FileWriteMode::kAppend));
    ASSERT_TRUE(appended.Write("line\n"));
    ASSERT_TRUE(appended.Finish());
    ASSERT_TRUE(MakeFolderSynced(Path("made")));
    umask(umaskBefore);
    auto mode = [&](const std::string& name) {
        struct stat status;
        return stat(Path(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
    };
    EXPECT_EQ(mode("whole.txt"), 0600u);
    EXPECT_EQ(mode("log.txt"), 0600u);
    EXPECT_EQ(mode("made"), 0700u);
}

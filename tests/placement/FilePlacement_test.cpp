#include "placement/FilePlacement.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/FileBytes.h"
#include "support/IoFaults.h"
#include "support/TempDir.h"
#include "util/FileIo.h"

namespace fs = std::filesystem;

namespace {

class FilePlacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Path("DB"));
        fs::create_directories(Path("work"));
        SetPlacementJournalFolder(Path("DB"));
    }
    void TearDown() override {
        SetPlacementJournalFolder("");
        SetPlacementDecider(nullptr);
        SetPlacementReporter(nullptr);
    }

    std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(Path(name), bytes));
    }

    // Every file and folder below the test's folder, with a file's bytes.
    std::string State() const {
        std::set<std::string> items;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
            const std::string name = fs::relative(entry.path(), dir.Path()).string();
            // The list of the side files this process writes lives as long as the process.
            if (name.rfind("DB/side-files-", 0) == 0)
                continue;
            items.insert(entry.is_directory() ? name + "/" : name + "=" + ReadWholeFile(entry.path()));
        }
        std::string joined;
        for (const std::string& item : items)
            joined += item + " ";
        return joined;
    }

    CTempDir dir;
};

// The fixture of the kill test: a file replaced, a file made where none stood, a file removed, a file
// the command makes in place and a folder changed under a keep.
struct CFixture {
    std::function<void(const std::string&, const std::string&)> put;
    void Lay() {
        put("work/replaced", "old replaced");
        put("work/removed", "old removed");
        fs::create_directories(dirPath + "/work/folder/sub");
        put("work/folder/a", "a");
        put("work/folder/sub/b", "b");
    }
    std::string dirPath;
};

}  // namespace

// A journal's text reads back as the changes it lists, whatever their names hold; a journal cut short
// or changed is no journal.
TEST_F(FilePlacementTest, AJournalReadsBackWholeOrNotAtAll) {
    Put("work/a\tb\n%c", "old");
    CFilePlacement placement(EPlacementDecider::kDatabase);
    std::string written;
    ASSERT_TRUE(WriteFileBeside(Path("work/a\tb\n%c"), "new", written));
    placement.AddReplace(written, Path("work/a\tb\n%c"));
    placement.AddRemove(Path("work/missing\r"));
    ASSERT_TRUE(placement.AddKeep(Path("work")));
    const std::string text = placement.FormatJournal();
    std::string id;
    EPlacementDecider decider = EPlacementDecider::kSelf;
    std::vector<CPlacedFile> files;
    ASSERT_TRUE(CFilePlacement::ParseJournal(text, id, decider, files));
    EXPECT_EQ(id, placement.Id());
    EXPECT_EQ(decider, EPlacementDecider::kDatabase);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, Path("work/a\tb\n%c"));
    EXPECT_EQ(files[0].temporary, written);
    EXPECT_EQ(files[1].path, Path("work/missing\r"));
    EXPECT_EQ(files[2].kind, CPlacedFile::EKind::kKeep);
    EXPECT_TRUE(files[2].existed);
    // Named relative to the program folder, so that a folder moved after a kill is mended where it lies.
    EXPECT_EQ(text.find(dir.Path()), std::string::npos) << text;
    EXPECT_NE(text.find("\tkeep\twork\t"), std::string::npos) << text;
    for (const std::string& broken :
         {text.substr(0, text.size() - 1), text.substr(0, text.size() - 4), "x" + text,
          text.substr(0, text.find("change")) + "change\tmove\t/a\t\t\t0\t0\t\nend\n",
          text.substr(0, text.find("change")) + "change\tmade\t/a\t\t\t0\t0\t12:zz:1:2\nend\n"})
        EXPECT_FALSE(CFilePlacement::ParseJournal(broken, id, decider, files)) << broken;
    placement.Undo();
    EXPECT_EQ(State(), "DB/ work/ work/a\tb\n%c=old ");
}

// The journal is written before anything changes: a journal that cannot be written (a full disk, here
// a folder standing at its name) fails the placement with every file as before and the new one gone.
TEST_F(FilePlacementTest, AJournalThatCannotBeWrittenChangesNothing) {
    Put("work/replaced", "old");
    CFilePlacement placement(EPlacementDecider::kDatabase);
    std::string written;
    ASSERT_TRUE(WriteFileBeside(Path("work/replaced"), "new", written));
    placement.AddReplace(written, Path("work/replaced"));
    SetPlacementJournalFolder(Path("DB/missing"));
    std::string error;
    EXPECT_FALSE(placement.Place(error));
    EXPECT_NE(error.find("journal"), std::string::npos) << error;
    EXPECT_EQ(State(), "DB/ work/ work/replaced=old ");
}

// A placement killed at any write-like call, its journal's included, is finished by the next start as
// its decider says: all of its changes stand or none, and nothing is left beside them. The child stands
// for a command: it makes its changes, commits by writing the decider's mark (the database's row) and
// finishes; the start asks whether the mark was written.
TEST_F(FilePlacementTest, AKillAtAnyCallLeavesTheFilesAllAsBeforeOrAllAsAfter) {
    CFixture fixture{[&](const std::string& name, const std::string& bytes) { Put(name, bytes); },
                     dir.Path()};
    fixture.Lay();
    const std::string mark = Path("committed");
    const auto command = [&] {
        CFilePlacement placement(EPlacementDecider::kDatabase);
        std::string written;
        if (!placement.AddKeep(Path("work/folder")))
            return;
        Put("work/folder/a", "changed");
        fs::remove(Path("work/folder/sub/b"));
        Put("work/folder/c", "added");
        if (!WriteFileBeside(Path("work/replaced"), "new replaced", written))
            return;
        placement.AddReplace(written, Path("work/replaced"));
        if (!WriteFileBeside(Path("work/made"), "new made", written))
            return;
        placement.AddReplace(written, Path("work/made"));
        placement.AddRemove(Path("work/removed"));
        if (!placement.AddMadeInPlace(Path("work/script")))
            return;
        Put("work/script", "compiled");
        std::string error;
        if (!placement.Place(error))
            return;
        if (!WriteWholeFile(mark, placement.Id())) {
            placement.Undo();
            return;
        }
        placement.Finish();
    };
    const auto start = [&] {
        std::vector<std::string> unfinished;
        FinishAbandonedPlacements(
            [&](const std::string& id, bool& committed) {
                std::string decided;
                committed = ReadWholeFile(mark, decided) == FileReadFailure::kNone && decided == id;
                return true;
            },
            unfinished);
        EXPECT_TRUE(unfinished.empty());
        // The mark stands for a database row: a write of it cut by the kill is no file of the command.
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            if (entry.path().filename().string().rfind("committed", 0) == 0)
                fs::remove(entry.path());
    };
    const auto runChild = [&](long long killAt, bool after) {
        const pid_t child = fork();
        if (child == 0) {
            ArmIoKill(killAt, after);
            command();
            DisarmIoKill();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };

    const std::string before = State();
    // The fault-free command, and how many calls it makes.
    ArmIoKill(0, false);
    command();
    const long long calls = static_cast<long long>(DisarmIoKill().size());
    start();
    const std::string after = State();
    ASSERT_NE(after, before);
    ASSERT_GT(calls, 20);

    for (bool killAfter : {false, true}) {
        for (long long k = 1; k <= calls; ++k) {
            fs::remove_all(Path("work"));
            fs::remove_all(Path("DB"));
            fs::create_directories(Path("DB"));
            fs::create_directories(Path("work"));
            fixture.Lay();
            ASSERT_EQ(State(), before);
            const int status = runChild(k, killAfter);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << k;
            start();
            const std::string now = State();
            EXPECT_TRUE(now == before || now == after)
                << (killAfter ? "after" : "before") << " call " << k << " of " << calls << ": " << now;
        }
    }
}

// Outside any transaction a snapshot decides itself: a kill before it is dropped puts every path back,
// a kill after leaves the changes.
TEST_F(FilePlacementTest, ASnapshotKilledBeforeItIsDroppedComesBack) {
    Put("work/index", "old index");
    const std::string before = State();
    const pid_t child = fork();
    if (child == 0) {
        CFilesSnapshot snapshot;
        if (snapshot.Take(Path("work/index")) && snapshot.Take(Path("work/new")) &&
            WriteWholeFile(Path("work/index"), "new index") && WriteWholeFile(Path("work/new"), "made"))
            kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(State(), before);
    std::vector<std::string> unfinished;
    EXPECT_EQ(FinishAbandonedPlacements([](const std::string&, bool&) { return false; }, unfinished), 1);
    EXPECT_EQ(State(), before);
}

// Two placements of one target alive together each keep their own copy of what stood there, and undo
// changes a target only while it is still the file it placed: whatever order they end in, the target
// is what the placements kept leave it, never a file a placement undone put there, nor empty.
TEST_F(FilePlacementTest, PlacementsOfOneTargetEndInAnyOrder) {
    const struct {
        bool secondKept, firstKept;
        const char* target;
    } cases[] = {
        {true, false, "two"},   // the later stays; the earlier, undone, leaves it
        {false, false, "old"},  // both undone, last first: the first's copy of the old file comes back
        {false, true, "one"},
        {true, true, "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.secondKept ? "second kept, " : "second undone, ") +
                     (c.firstKept ? "first kept" : "first undone"));
        Put("work/x", "old");
        CFilePlacement first(EPlacementDecider::kDatabase), second(EPlacementDecider::kDatabase);
        std::string written, error;
        ASSERT_TRUE(WriteFileBeside(Path("work/x"), "one", written));
        first.AddReplace(written, Path("work/x"));
        ASSERT_TRUE(first.Place(error)) << error;
        ASSERT_TRUE(WriteFileBeside(Path("work/x"), "two", written));
        second.AddReplace(written, Path("work/x"));
        ASSERT_TRUE(second.Place(error)) << error;
        EXPECT_TRUE(c.secondKept ? second.Finish() : second.Undo());
        EXPECT_TRUE(c.firstKept ? first.Finish() : first.Undo());
        EXPECT_EQ(State(), std::string("DB/ work/ work/x=") + c.target + " ");
    }
}

// Undo leaves a target that another writer changed after the placement: a file put where nothing
// stood, and a file the command made in place.
TEST_F(FilePlacementTest, UndoLeavesWhatAnotherWriterPutThere) {
    CFilePlacement placement(EPlacementDecider::kDatabase);
    std::string written, error;
    ASSERT_TRUE(WriteFileBeside(Path("work/new"), "placed", written));
    placement.AddReplace(written, Path("work/new"));
    ASSERT_TRUE(placement.AddMadeInPlace(Path("work/made")));
    Put("work/made", "made");
    ASSERT_TRUE(placement.Place(error)) << error;
    Put("work/new", "another's");
    Put("work/made", "another's too");
    EXPECT_TRUE(placement.Undo());
    EXPECT_EQ(State(), "DB/ work/ work/made=another's too work/new=another's ");
}

// A journal is finished by another opening only once its placement is gone: while the placing process
// lives its lock keeps the journal and the files its own; once it dies, the next opening undoes them.
TEST_F(FilePlacementTest, OnlyAJournalItsPlacementAbandonedIsFinished) {
    Put("work/x", "old");
    const auto undecided = [](const std::string&, bool& committed) {
        committed = false;
        return true;
    };
    const auto finishInChild = [&] {
        const pid_t child = fork();
        if (child == 0) {
            std::vector<std::string> unfinished;
            _exit(FinishAbandonedPlacements(undecided, unfinished));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        CFilePlacement placement(EPlacementDecider::kDatabase);
        std::string written, error;
        ASSERT_TRUE(WriteFileBeside(Path("work/x"), "new", written));
        placement.AddReplace(written, Path("work/x"));
        ASSERT_TRUE(placement.Place(error)) << error;
        const std::string placed = State();
        EXPECT_EQ(finishInChild(), 0);
        EXPECT_EQ(State(), placed);
        EXPECT_TRUE(placement.Finish());
    }
    EXPECT_EQ(State(), "DB/ work/ work/x=new ");
    // A placing process that dies abandons its journal.
    const pid_t child = fork();
    if (child == 0) {
        CFilePlacement placement(EPlacementDecider::kDatabase);
        std::string written, error;
        if (WriteFileBeside(Path("work/x"), "newer", written)) {
            placement.AddReplace(written, Path("work/x"));
            if (placement.Place(error))
                kill(getpid(), SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(finishInChild(), 1);
    EXPECT_EQ(State(), "DB/ work/ work/x=new ");
}

namespace {

// A placement that places its new file at `name` and is then abandoned as a kill abandons it: its
// journal stands, its lock let go.
void PlaceAndAbandon(const std::string& path, const std::string& bytes) {
    CFilePlacement placement(EPlacementDecider::kDatabase);
    std::string written, error;
    ASSERT_TRUE(WriteFileBeside(path, bytes, written));
    placement.AddReplace(written, path);
    ASSERT_TRUE(placement.Place(error)) << error;
    placement.Abandon();
}

// Answers "not committed" for every placement, as the database answers for a killed command's.
bool AnswerNotCommitted(const std::string&, bool& committed) {
    committed = false;
    return true;
}

}  // namespace

// A placement finishes what others abandoned before it looks at its targets: the dead command's page,
// undone, is gone before this one decides what to set aside, so that it places where nothing stands.
TEST_F(FilePlacementTest, AbandonedJournalsAreFinishedBeforeTheTargetsAreLookedAt) {
    SetPlacementDecider(AnswerNotCommitted);
    PlaceAndAbandon(Path("work/page"), "dead");
    CFilePlacement placement(EPlacementDecider::kDatabase);
    std::string written, error;
    ASSERT_TRUE(WriteFileBeside(Path("work/page"), "live", written));
    placement.AddReplace(written, Path("work/page"));
    EXPECT_TRUE(placement.Place(error)) << error;
    EXPECT_TRUE(placement.Finish());
    EXPECT_EQ(State(), "DB/ work/ work/page=live ");
}

// In its own folder a placed file keeps its inode: a file of the same bytes that another command put at
// the name since is that command's, and undo leaves it; only where the folder was copied does a copy of
// the placed file stand for it.
TEST_F(FilePlacementTest, UndoLeavesAnotherCommandsFileOfTheSameBytes) {
    PlaceAndAbandon(Path("work/export.txt"), "same rows");
    ASSERT_TRUE(fs::remove(Path("work/export.txt")));
    Put("work/export.txt", "same rows");  // the other process's export of the same second
    std::vector<std::string> unfinished;
    EXPECT_EQ(FinishAbandonedPlacements(AnswerNotCommitted, unfinished), 1);
    EXPECT_TRUE(unfinished.empty());
    EXPECT_EQ(State(), "DB/ work/ work/export.txt=same rows ");

    // The same journal read in a copy of the folder: the copied file is the placed one, and goes.
    PlaceAndAbandon(Path("work/export.txt"), "copied rows");
    CTempDir copy;
    fs::copy(dir.Path(), copy.Path(), fs::copy_options::recursive);
    SetPlacementJournalFolder(copy.Path() + "/DB");
    EXPECT_EQ(FinishAbandonedPlacements(AnswerNotCommitted, unfinished), 1);
    EXPECT_EQ(ReadWholeFile(copy.File("work/export.txt")), "same rows");
    SetPlacementJournalFolder(Path("DB"));
    EXPECT_EQ(FinishAbandonedPlacements(AnswerNotCommitted, unfinished), 1);
    EXPECT_EQ(State(), "DB/ work/ work/export.txt=same rows ");
}

// Only a held lock means "live": a journal that stands but cannot be opened (here a link, which the
// journal reader never follows) or read is told, counted unfinished and left; the decider that cannot
// tell leaves a journal too.
TEST_F(FilePlacementTest, AJournalNobodyCanTellIsLeftAndCounted) {
    std::vector<std::string> reported;
    SetPlacementReporter([&](const std::string& message) { reported.push_back(message); });
    const std::string link = Path("DB/placing-00000000000000aa.journal");
    fs::create_symlink(Path("work/nowhere"), link);
    Put("DB/placing-00000000000000bb.journal", "tabron placement 3\nid\t00000000000000bb\n");
    std::vector<std::string> unfinished;
    EXPECT_EQ(FinishAbandonedPlacements(AnswerNotCommitted, unfinished), 0);
    EXPECT_EQ(unfinished, (std::vector<std::string>{"00000000000000aa", "00000000000000bb"}));
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(link));

    fs::remove(link);
    fs::remove(Path("DB/placing-00000000000000bb.journal"));
    PlaceAndAbandon(Path("work/x"), "new");
    const auto cannotTell = [](const std::string&, bool&) { return false; };
    EXPECT_EQ(FinishAbandonedPlacements(cannotTell, unfinished), 0);
    EXPECT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(ListPlacementJournalIds().size(), 1u);
    EXPECT_EQ(FinishAbandonedPlacements(AnswerNotCommitted, unfinished), 1);
    EXPECT_EQ(State(), "DB/ work/ ");
}

// A side file is listed as the journals name paths, relative to the program folder: a copied folder's
// start removes its own side files, never the original's. A live process's list is left to it.
TEST_F(FilePlacementTest, SideFilesAreListedRelativeAndOnlyAnEndedProcesssListIsSwept) {
    const std::string side = MakeSideFileName(Path("work/target"), "writing");
    const std::string named = side.substr(dir.Path().size() + 1);
    dir.Write(named, "half written");
    std::string list;
    for (const auto& entry : fs::directory_iterator(Path("DB")))
        if (entry.path().filename().string().rfind("side-files-", 0) == 0)
            list = ReadWholeFile(entry.path());
    EXPECT_EQ(list, named + "\n");
    // Another process's opening beside this live one leaves its side file, unless the rule is broken.
    for (const EPlacementBreak rule : {EPlacementBreak::kNone, EPlacementBreak::kSweepLiveSideLists}) {
        const pid_t child = fork();
        if (child == 0) {
            BreakPlacementRule(rule);
            std::vector<std::string> unfinished;
            FinishAbandonedPlacements(AnswerNotCommitted, unfinished);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(fs::exists(side), rule == EPlacementBreak::kNone);
        dir.Write(named, "half written");
    }
    // A copy of the folder, opened once this process ended there: its list, copied unlocked, names the
    // copy's side file only. (The broken sweep above took this process's list: a new one is begun.)
    EndSideFileList();
    fs::remove(side);
    const std::string again = MakeSideFileName(Path("work/target"), "writing");
    const std::string againNamed = again.substr(dir.Path().size() + 1);
    dir.Write(againNamed, "half written");
    CTempDir copy;
    fs::copy(dir.Path(), copy.Path(), fs::copy_options::recursive);
    EndSideFileList();
    dir.Write(againNamed, "half written");
    SetPlacementJournalFolder(copy.Path() + "/DB");
    std::vector<std::string> unfinished;
    FinishAbandonedPlacements(AnswerNotCommitted, unfinished);
    EXPECT_FALSE(fs::exists(copy.File(againNamed)));
    EXPECT_TRUE(fs::exists(again));
    SetPlacementJournalFolder(Path("DB"));
    fs::remove(again);
}

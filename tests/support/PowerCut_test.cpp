// The power-cut check over small traces: each order of syncs that a power cut could break is found,
// naming its call, and the sound order beside it is not.

#include "support/PowerCut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names below all lie directly in this folder, so a single FolderSync(kDatabases) covers the
// engine's journal and both names of the placement journal.
const std::string kDatabases = "/app/DB";
const std::string kMain = kDatabases + "/tabron.db";
const std::string kJournal = kDatabases + "/placing-0123456789abcdef.journal";
const std::string kDecided = kDatabases + "/placing-0123456789abcdef.decided";

// For a rename, `path` is the old name and `other` the new one. For a link the order is turned
// round: `path` is the name being made and `other` the file that already stands. Thus Call("link",
// old, placed) sets `old` aside as a copy of `placed`, and a finding then names `placed` as the
// original that changes.
CIoKillCall Call(const char* call, const std::string& path, const std::string& other = "") {
    CIoKillCall made;
    made.call = call;
    made.path = path;
    made.other = other;
    return made;
}

// A folder's sync is marked as not counted, so it takes no call number. The numbers expected in
// the findings below skip it: in mkdir, FolderSync, link, FolderSync, rename, the rename is call 3
// and not call 5.
CIoKillCall FolderSync(const std::string& folder) {
    CIoKillCall made = Call("fsync", folder);
    made.counted = false;
    return made;
}

// Takes the call by value, so it can wrap a call built in place and hand back the marked copy.
CIoKillCall Failed(CIoKillCall call) {
    call.failed = true;
    return call;
}

// A file made and written under `path`, and synced when `synced`.
std::vector<CIoKillCall> Written(const std::string& path, bool synced = true) {
    // Makes two counted calls, or three when synced. The numbers in the findings rest on this:
    // after an unsynced file the next call is 3, after a synced one it is 4.
    std::vector<CIoKillCall> calls = {Call("create", path), Call("write", path)};
    if (synced)
        calls.push_back(Call("fsync", path));
    return calls;
}

// A commit of the main database as the engine makes it: its journal written and synced, the folder
// synced, the database written and synced, the journal removed.
std::vector<CIoKillCall> Commit() {
    // Six counted calls, since the folder's sync among them has no number. The journal's removal,
    // which is the commit itself, is therefore call 6 when the trace starts here and call 7 when
    // one mkdir comes first. Adding or dropping a counted call here shifts the numbers that the
    // cases expect.
    return {Call("create", kMain + "-journal"),
            Call("write", kMain + "-journal"),
            Call("fsync", kMain + "-journal"),
            FolderSync(kDatabases),
            Call("pwrite64", kMain),
            Call("fsync", kMain),
            Call("unlink", kMain + "-journal")};
}

// Keeps the order of the parts and of the calls within each. The order is what the check judges,
// so a case reads from first call to last.
std::vector<CIoKillCall> Join(std::initializer_list<std::vector<CIoKillCall>> parts) {
    std::vector<CIoKillCall> joined;
    for (const std::vector<CIoKillCall>& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Puts each finding on a line of its own and gives an empty string when there is none, so a case
// can look for a part of the text or ask for no finding at all.
std::string Judge(const std::vector<CIoKillCall>& trace) {
    std::string found;
    for (const std::string& finding : CheckPowerCutOrder(trace, kMain))
        found += finding + "\n";
    return found;
}

}  // namespace

TEST(PowerCutTest, EachUnsyncedStepIsFoundAndTheSoundOrderIsNot) {
    // The file being written, the placed file and its copy set aside share the folder /app/Export,
    // so one sync of that folder covers a change to any of their names.
    const std::string placed = "/app/Export/rows.txt";
    const std::string writing = placed + ".1.writing";
    const std::string old = placed + ".0123456789abcdef.tabron-old";
    // A folder set aside stands directly under /app. Its own name is kept by a sync of /app, while
    // the links made inside it need a sync of the folder itself, so the cases below sync both.
    const std::string kept = "/app/work.0123456789abcdef.kept";
    // Ends with the rename, as call 4, and leaves the databases' folder unsynced. Each case then
    // decides whether that sync comes before the next change, and the finding for the missing one
    // names call 4.
    const std::vector<CIoKillCall> journalPlaced =
        Join({Written(kJournal + ".1.writing"), {Call("rename", kJournal + ".1.writing", kJournal)}});
    // Each row runs on its own trace, numbered from call 1. Most expected texts hold only the
    // telling part of a finding, such as the two calls in the wrong order, so the rest of the
    // wording may change without breaking the row.
    const struct {
        const char* what;
        std::vector<CIoKillCall> trace;
        const char* finding;  // a part of the findings; empty: none
    } cases[] = {
        {"a file synced, renamed, its folder synced",
         Join({Written(writing), {Call("rename", writing, placed), FolderSync("/app/Export")}}), ""},
        {"a file renamed before its sync",
         Join({Written(writing, false), {Call("rename", writing, placed), FolderSync("/app/Export")}}),
         "call 3 (rename /app/Export/rows.txt.1.writing -> /app/Export/rows.txt): the file was not synced"},
        {"a file written again after its sync",
         Join({Written(writing),
               {Call("write", writing), Call("rename", writing, placed), FolderSync("/app/Export")}}),
         "the file was not synced after its last write"},
        {"a file renamed unsynced that is gone at the end",
         Join({Written(writing, false), {Call("rename", writing, placed), Call("unlink", placed)}}), ""},
        {"a failed rename of an unsynced file",
         Join({Written(writing, false), {Failed(Call("rename", writing, placed))}}), ""},
        {"a journal renamed before its sync, later removed",
         Join({Written(kJournal + ".1.writing", false),
               {Call("rename", kJournal + ".1.writing", kJournal), FolderSync(kDatabases),
                Call("unlink", kJournal)}}),
         "the file was not synced"},
        {"a journal in place, its folder synced before the files change",
         Join({journalPlaced,
               {FolderSync(kDatabases)},
               Written(writing),
               {Call("rename", writing, placed), FolderSync("/app/Export")}}),
         ""},
        {"a journal in place, a file written before its folder's sync",
         Join({journalPlaced, Written(writing)}), "the databases' folder was not synced after call 4"},
        {"a copy set aside, its folder synced before the original is replaced",
         Join({Written(writing),
               {Call("link", old, placed), FolderSync("/app/Export"), Call("rename", writing, placed),
                FolderSync("/app/Export")}}),
         ""},
        {"a copy set aside, the original replaced before the sync",
         Join({Written(writing),
               {Call("link", old, placed), Call("rename", writing, placed), FolderSync("/app/Export")}}),
         "changes /app/Export/rows.txt while call 4 (link"},
        {"a folder set aside, its parent synced before a file below the original changes",
         {Call("mkdir", kept + ".linking"), FolderSync("/app"),
          Call("link", kept + ".linking/a", "/app/work/a"), FolderSync(kept + ".linking"),
          Call("rename", kept + ".linking", kept), FolderSync("/app"), Call("unlink", "/app/work/a"),
          Call("unlink", kept + "/a"), Call("rmdir", kept)},
         ""},
        {"a folder set aside, a file below the original removed before its parent's sync",
         {Call("mkdir", kept + ".linking"), FolderSync("/app"),
          Call("link", kept + ".linking/a", "/app/work/a"), FolderSync(kept + ".linking"),
          Call("rename", kept + ".linking", kept), Call("unlink", "/app/work/a")},
         "changes /app/work while call 3 (rename"},
        {"a folder made, its parent synced before the commit",
         Join({{Call("mkdir", "/app/Export"), FolderSync("/app")}, Commit()}), ""},
        {"a folder made, the commit before its parent's sync",
         Join({{Call("mkdir", "/app/Export")}, Commit()}),
         "call 1 (mkdir /app/Export): its folder /app was not synced after it before call 7"},
        {"a folder made unsynced, removed again",
         {Call("mkdir", "/app/Export"), Call("rmdir", "/app/Export")},
         ""},
        {"a file placed, the run ending before its folder's sync",
         Join({Written(writing), {Call("rename", writing, placed)}}),
         "its folder /app/Export was not synced after it before the run's end"},
        {"after a commit, the folder synced before the copy set aside goes",
         Join({Commit(), {FolderSync(kDatabases), Call("unlink", old), Call("unlink", kJournal)}}), ""},
        {"after a commit, the copy set aside removed before the folder's sync",
         Join({Commit(), {Call("unlink", old)}}),
         "was not synced after the commit at call 6 (unlink /app/DB/tabron.db-journal)"},
        {"after a commit, a snapshot marked decided removes its copies and journal",
         Join({Commit(),
               {Call("rename", kJournal, kDecided), FolderSync(kDatabases), Call("unlink", kept + "/a"),
                Call("rmdir", kept), Call("unlink", kDecided)}}),
         ""},
        {"a journal removed, the engine's next commit syncing the folder first",
         Join({{Call("unlink", kJournal)}, Commit()}), ""},
        {"a journal removed, the main database written before the folder's sync",
         {Call("unlink", kJournal), Call("pwrite64", kMain)},
         "call 2 (pwrite64 /app/DB/tabron.db): the databases' folder was not synced after call 1"},
    };
    // Goes on through the remaining cases after a mismatch, because the EXPECT macros record a
    // failure without leaving the test.
    for (const auto& c : cases) {
        // Names the case in the failure output; without it, every row would report the same source
        // line.
        SCOPED_TRACE(c.what);
        const std::string found = Judge(c.trace);
        // An empty expected text needs a branch of its own: find("") succeeds at position 0 of
        // every string, so the search would pass whatever was found. The sound orders are compared
        // with "" instead, which fails on a finding of any kind.
        if (*c.finding)
            EXPECT_NE(found.find(c.finding), std::string::npos) << found;
        else
            EXPECT_EQ(found, "");
    }
}

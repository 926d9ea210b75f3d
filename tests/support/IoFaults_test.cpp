// The file-call layer: its faults reach the calls of every library beneath a command's files, and leave
// the databases, the system's files and what a test excludes alone.

#include "support/IoFaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Text of `size` bytes in lines, that no compression squeezes to one block.
std::string LinesOf(size_t size) {
    std::string text;
    for (unsigned line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line * 2654435761u) + "\n";
    // Cutting to one byte less and adding the newline back gives exactly `size` bytes. `size` must
    // be at least 1, because 0 - 1 would wrap to a huge length.
    text.resize(size - 1);
    return text + "\n";
}

// The library that first opened each counted file whose name holds `part`.
std::string OpenerOf(const std::string& part) {
    // `part` is sought in the whole path, folders included, so "/parts/" can find a file whose own
    // name is not known. The first match in the list decides.
    for (const CIoFile& file : ListIoFaultFiles())
        if (file.path.find(part) != std::string::npos)
            return file.opener;
    return "none";
}

class IoFaultsTest : public testing::Test {
  protected:
    // Ends faults armed with plain ArmIoFault calls even when a failed ASSERT leaves the test
    // early, and does so before the fixture's members are destroyed.
    void TearDown() override { DisarmIoFault(); }
    CTempDir dir;
};

// A Lua chunk run with the path as its argument; its results as text joined by "|", or its error.
std::string RunLua(const std::string& chunk, const std::string& path) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    std::string result;
    if (luaL_loadstring(lua, chunk.c_str()) != 0) {
        // The text belongs to the Lua state, so it is copied into `result` before lua_close frees
        // it.
        result = std::string("load: ") + lua_tostring(lua, -1);
    } else {
        lua_pushstring(lua, path.c_str());
        // The stack now holds the chunk and its argument, and lua_pcall removes both. `top` is the
        // height beneath them, so the results start at top + 1.
        const int top = lua_gettop(lua) - 2;
        if (lua_pcall(lua, 1, LUA_MULTRET, 0) != 0) {
            result = std::string("error: ") + lua_tostring(lua, -1);
        } else {
            // lua_isstring accepts numbers as well, and lua_tostring converts them; a boolean or a
            // table shows as "?". Two results "written" and "closed" become "written|closed".
            for (int i = top + 1; i <= lua_gettop(lua); ++i)
                result += (i > top + 1 ? "|" : "") + std::string(lua_isnil(lua, i)      ? "nil"
                                                                 : lua_isstring(lua, i) ? lua_tostring(lua, i)
                                                                                        : "?");
        }
    }
    lua_close(lua);
    return result;
}

// Each library's own calls meet the faults: the write that fails, a full disk, a read that fails.
TEST_F(IoFaultsTest, ReachesTheCallsOfEveryLibrary) {
    const std::string content = LinesOf(200000);
    const std::string source = dir.Write("source.txt", content);
    // Each `failed` runs twice, first without a fault and then with one, so it has to be
    // repeatable: the writing cases truncate or overwrite what the first run left behind.
    const struct {
        const char* what;
        IoFaultKind kind;
        std::function<bool()> failed;  // true when the library reported the fault
        const char* file;              // a part of a counted file's name
        const char* opener;            // the library that opened it
    } cases[] = {
        {"libzip's zip_close on a full disk", IoFaultKind::FullDisk,
         [&] {
             int error = 0;
             zip_t* archive = zip_open(dir.File("out.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
             // The source does not copy `content`, which must therefore live until zip_close,
             // where libzip reads it and writes the archive.
             zip_source_t* member = zip_source_buffer(archive, content.data(), content.size(), 0);
             zip_file_add(archive, "member.txt", member, 0);
             // Stored without compression, so all 200000 bytes have to reach the disk.
             zip_set_file_compression(archive, 0, ZIP_CM_STORE, 0);
             // A successful zip_close frees the archive; after a failed one it is still open and
             // has to be discarded.
             if (zip_close(archive) == 0)
                 return false;
             zip_discard(archive);
             return true;
         },
         "out.zip", "libzip"},
        {"libzip reading an archive cut short", IoFaultKind::ShortRead,
         [&] {
             int error = 0;
             zip_t* archive = zip_open(dir.File("in.zip").c_str(), ZIP_RDONLY, &error);
             // A zip's directory stands at its end, so a file cut short may already be refused
             // here. A refusal, a short member and wrong bytes all count as noticing the fault.
             if (!archive)
                 return true;
             zip_file_t* member = zip_fopen(archive, "member.txt", 0);
             std::string got(content.size(), '\0');
             // The -1 stands for a member that did not open, and can never equal the expected
             // size.
             const zip_int64_t read = member ? zip_fread(member, got.data(), got.size()) : -1;
             if (member)
                 zip_fclose(member);
             zip_discard(archive);
             return read != static_cast<zip_int64_t>(content.size()) || got != content;
         },
         "in.zip", "libzip"},
        {"Lua's io writing on a full disk", IoFaultKind::FullDisk,
         [&] {
             // Lua writes through a buffered C stream, so a full disk may show in the write or
             // only in the close. Both outcomes are returned, and an error in either one changes
             // the joined text.
             const std::string result = RunLua(R"(local f = assert(io.open(..., "w"))
                 local wrote, why = f:write(string.rep("x", 100000))
                 local closed, whyClose = f:close()
                 return wrote and "written" or why, closed and "closed" or whyClose)",
                                               dir.File("lua.txt"));
             return result != "written|closed";
         },
         "lua.txt", "liblua5.1"},
        {"Lua's io reading a file whose read fails", IoFaultKind::ReadError,
         [&] { return RunLua("local f = assert(io.open(..., 'r')) return f:read('*a')", source) != content; },
         "source.txt", "liblua5.1"},
        {"a C++ stream writing on a full disk", IoFaultKind::FullDisk,
         [&] {
             std::ofstream out(dir.File("stream.txt"), std::ios::binary);
             out << content;
             // Closing explicitly flushes the buffer and records a failure in the stream's state;
             // left to the destructor, the failure could not be seen.
             out.close();
             return !out;
         },
         "stream.txt", "libstdc++"},
        {"a C++ stream reading a file whose read fails", IoFaultKind::ReadError,
         [&] {
             std::ifstream in(source, std::ios::binary);
             std::ostringstream read;
             // Reading straight from the buffer bypasses the state of `in`, so a failed read may
             // show only as missing text. That is why the content is compared as well.
             read << in.rdbuf();
             return in.bad() || read.str() != content;
         },
         "source.txt", "libstdc++"},
        {"the C++ copy of a file whose write fails", IoFaultKind::WriteError,
         [&] {
             std::error_code error;
             // The library may copy inside the kernel instead of with plain writes, so this case
             // also covers calls such as sendfile and copy_file_range. The error_code form reports
             // the failure instead of throwing.
             fs::copy_file(source, dir.File("copy.txt"), fs::copy_options::overwrite_existing, error);
             return static_cast<bool>(error);
         },
         "copy.txt", "libstdc++"},
    };
    {
        // The archive libzip reads.
        int error = 0;
        // Made before any case arms the layer, so that the libzip reading case starts from a whole
        // archive.
        zip_t* archive = zip_open(dir.File("in.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_file_add(archive, "member.txt", zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // A failAt of 0 counts without failing anything. This dry run proves that the case
            // succeeds on its own and that its calls are seen; otherwise a case that was broken
            // anyway would pass the second half.
            CIoFault count(c.kind, 0);
            EXPECT_FALSE(c.failed()) << "without a fault";
            EXPECT_GT(CountIoCalls().Of(c.kind), 0);
            // rfind with position 0 can match only at the start, which makes it a prefix test:
            // whatever follows "libzip" in the library's file name does not matter.
            EXPECT_EQ(OpenerOf(c.file).rfind(c.opener, 0), 0u) << OpenerOf(c.file);
        }
        // The dry run's scope has to end first, or its destructor would disarm this fault. Arming
        // also restarts the count, so the first call of the class is the one that fails.
        CIoFault fault(c.kind, 1);
        EXPECT_TRUE(c.failed());
        // Asked separately, because a library could also fail for a reason that has nothing to do
        // with the fault.
        EXPECT_TRUE(HasIoFaultFired());
    }
}

// The members of a zip but its document properties (they hold the time it was made); empty when the
// bytes are no zip.
std::string ZipMembersWithoutTimes(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return "";
    std::string members;
    // Names and contents are joined in archive order, so a missing, changed or moved member makes
    // the text differ.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const std::string name = zip_get_name(archive, i, 0);
        if (name == "docProps/core.xml")
            continue;
        zip_stat_t stat;
        zip_file_t* member = zip_fopen_index(archive, i, 0);
        // The size is used only when the stat succeeded; otherwise `stat` was not filled in, and
        // the length is 0.
        std::string content(zip_stat_index(archive, i, 0, &stat) == 0 ? stat.size : 0, '\0');
        // A member that cannot be read in full leaves a mark in the text, so the damage shows up
        // as a difference.
        if (!member ||
            zip_fread(member, content.data(), content.size()) != static_cast<zip_int64_t>(content.size()))
            content = "unreadable";
        if (member)
            zip_fclose(member);
        members += name + "\n" + content + "\n";
    }
    // The archive was only read, so it is dropped without going through the writing that zip_close
    // may do.
    zip_discard(archive);
    return members;
}

// libxlsxwriter writes its parts to temporary files of its own, then zips them through minizip: a full
// disk in either makes the workbook fail or come out without some of its content.
TEST_F(IoFaultsTest, AWorkbookFailsOrLosesContentOnAFullDisk) {
    const std::string path = dir.File("book.xlsx");
    std::string temporary = dir.File("parts");
    fs::create_directories(temporary);
    // Builds the same workbook on each call, so that two results differ only through the fault.
    const auto make = [&] {
        lxw_workbook_options options{};
        // The option is a plain char pointer into `temporary`, which must stay alive and unchanged
        // until the workbook is closed.
        options.tmpdir = temporary.data();
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // Gives 6000 different strings: a row adds 7 and a column at most 3, so no two cells share
        // a number. Row 1, column 2 holds "cell 9".
        for (int row = 0; row < 1500; ++row)
            for (int column = 0; column < 4; ++column)
                worksheet_write_string(sheet, row, column,
                                       ("cell " + std::to_string(row * 7 + column)).c_str(), nullptr);
        testing::internal::CaptureStderr();  // the library's own complaints
        // The parts are written and zipped here, so this is the call that can report the full
        // disk. It frees the workbook either way.
        const bool made = workbook_close(book) == LXW_NO_ERROR;
        testing::internal::GetCapturedStderr();
        return made;
    };
    {
        // The run without a fault gives the workbook the others are compared with, and shows that
        // the archive and its parts are opened by two different libraries.
        CIoFault count(IoFaultKind::FullDisk, 0);
        ASSERT_TRUE(make());
        EXPECT_EQ(OpenerOf("book.xlsx").rfind("libminizip", 0), 0u) << OpenerOf("book.xlsx");
        EXPECT_EQ(OpenerOf("/parts/").rfind("libxlsxwriter", 0), 0u) << OpenerOf("/parts/");
    }
    const std::string whole = ZipMembersWithoutTimes(path);
    ASSERT_NE(whole, "");
    // Each pass spares one side, so the fault can strike only the other: first the temporary
    // parts, then the archive itself.
    for (const std::string& excluded : {path, temporary}) {
        SCOPED_TRACE("all but " + excluded);
        // A workbook left from the run before would otherwise be taken for this pass's result.
        fs::remove(path);
        CIoFault fault(IoFaultKind::FullDisk, 1);
        ExcludeFromIoFaults(excluded);
        const bool made = make();
        // Keeps this pass's exclusion from reaching the next one, which must spare the other side.
        ClearIoFaultExclusions();
        EXPECT_TRUE(HasIoFaultFired());
        // A library may report success although a part was cut, so then the content has to differ.
        // An archive that does not open gives "", which also differs, as `whole` was checked not
        // to be empty.
        EXPECT_TRUE(!made || ZipMembersWithoutTimes(path) != whole);
    }
}

// The kinds of fault on plain calls: an error once, a full disk that stays, a file cut underneath.
TEST_F(IoFaultsTest, EachKindFailsTheCallsItSays) {
    const std::string content = LinesOf(40000);
    const std::string source = dir.Write("source.txt", content);
    char buffer[4096];
    {
        SCOPED_TRACE("a read error once");
        const int fd = open(source.c_str(), O_RDONLY);
        CIoFault fault(IoFaultKind::ReadError, 2);
        EXPECT_EQ(read(fd, buffer, sizeof buffer), 4096);
        EXPECT_EQ(read(fd, buffer, sizeof buffer), 4096);  // opened before arming: not counted
        close(fd);
        EXPECT_EQ(CountIoCalls().reads, 0);
    }
    {
        SCOPED_TRACE("a read error once, on a file opened armed");
        CIoFault fault(IoFaultKind::ReadError, 2);
        const int fd = open(source.c_str(), O_RDONLY);
        EXPECT_EQ(read(fd, buffer, sizeof buffer), 4096);
        // Cleared first, so that an error number left by an earlier call cannot pass for the
        // expected one.
        errno = 0;
        EXPECT_EQ(read(fd, buffer, sizeof buffer), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(pread(fd, buffer, 10, 4096), 10);
        EXPECT_EQ(std::string(buffer, 10), content.substr(4096, 10));  // the failed read moved nothing
        EXPECT_EQ(close(fd), 0);
        // The read that passed, the one that failed and the pread make 3: a failing call is
        // counted too.
        EXPECT_EQ(CountIoCalls().reads, 3);
        EXPECT_EQ(CountIoCalls().writes, 0);  // a close of a file not written is no write
    }
    {
        SCOPED_TRACE("a file cut underneath");
        CIoFault fault(IoFaultKind::ShortRead, 2);
        std::FILE* stream = std::fopen(source.c_str(), "rb");
        std::string got(content.size(), '\0');
        // The stream's first read is whole, the second gives half and the next gives nothing.
        // fread takes that for the end of the file, so it returns a correct but short beginning,
        // with feof set and ferror clear.
        const size_t read = std::fread(got.data(), 1, got.size(), stream);
        EXPECT_LT(read, content.size());
        EXPECT_EQ(got.substr(0, read), content.substr(0, read));
        EXPECT_TRUE(std::feof(stream));
        EXPECT_FALSE(std::ferror(stream));
        EXPECT_EQ(pread(fileno(stream), buffer, 10, 0), 0);  // every later read of it
        std::fclose(stream);
        EXPECT_EQ(ReadWholeFile(source), content);  // another descriptor reads it whole
    }
    {
        SCOPED_TRACE("a write error once");
        CIoFault fault(IoFaultKind::WriteError, 2);
        const int fd = open(dir.File("once.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, "a", 1), 1);
        errno = 0;
        EXPECT_EQ(write(fd, "b", 1), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(write(fd, "c", 1), 1);
        EXPECT_EQ(fsync(fd), 0);
        EXPECT_EQ(close(fd), 0);
        // Three writes, the fsync and the close make 5, the failed write of "b" among them.
        EXPECT_EQ(CountIoCalls().writes, 5);  // the close of a written file counts
        EXPECT_EQ(ReadWholeFile(dir.File("once.txt")), "ac");
    }
    {
        SCOPED_TRACE("a failing close still closes");
        CIoFault fault(IoFaultKind::WriteError, 2);
        const int fd = open(dir.File("close.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, "a", 1), 1);
        errno = 0;
        // The write was call 1, so the close is call 2 and meets the fault.
        EXPECT_EQ(close(fd), -1);
        EXPECT_EQ(errno, EIO);
        // fcntl fails on a descriptor that is not open, which proves that it is gone despite the
        // error. Code that closed it a second time could hit a file opened since under the same
        // number.
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    }
    {
        SCOPED_TRACE("a full disk that stays");
        CIoFault fault(IoFaultKind::FullDisk, 2);
        const std::string staged = dir.File("full.tmp");
        const int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, "a", 1), 1);
        // The first round is write-like call 2, where the disk fills. The other rounds fail
        // because FullDisk stays, where WriteError would let them through.
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            EXPECT_EQ(write(fd, "b", 1), -1);
            EXPECT_EQ(errno, ENOSPC);
        }
        EXPECT_EQ(fsync(fd), -1);
        EXPECT_EQ(close(fd), 0);  // as on Linux, the close of a file whose writes failed may succeed
        // The rename is refused before it is made, so the staged file keeps its old name.
        EXPECT_EQ(rename(staged.c_str(), dir.File("full.txt").c_str()), -1);
        EXPECT_TRUE(fs::exists(staged));
        // Opening still succeeds, as it is no write-like call, but the write fails: the full disk
        // holds for every counted file, not only for the one that met it first.
        const int other = open(dir.File("other.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(other, "c", 1), -1);
        close(other);
    }
    {
        SCOPED_TRACE("names too: links and removals fail as writes");
        const std::string named = dir.Write("named.txt", "x");
        fs::create_directories(dir.File("folder"));
        {
            // Without `namesToo`, a fault due at the very first write-like call is met by neither
            // the link nor the unlink.
            CIoFault writesOnly(IoFaultKind::WriteError, 1);
            EXPECT_EQ(link(named.c_str(), dir.File("plain.txt").c_str()), 0);
            EXPECT_EQ(unlink(dir.File("plain.txt").c_str()), 0);
            EXPECT_EQ(CountIoCalls().writes, 0);
        }
        // The link below is call 1 and passes; the disk fills at call 2, the first call of the
        // loop.
        CIoFault fault(IoFaultKind::FullDisk, 2, true);
        EXPECT_EQ(link(named.c_str(), dir.File("linked.txt").c_str()), 0);
        // The names exist and the folder is empty, so each of these calls would succeed without
        // the fault.
        for (const auto& call : std::vector<std::function<int()>>{
                 [&] { return unlink(named.c_str()); }, [&] { return rmdir(dir.File("folder").c_str()); },
                 [&] { return unlinkat(AT_FDCWD, dir.File("linked.txt").c_str(), 0); },
                 [&] {
                     return linkat(AT_FDCWD, named.c_str(), AT_FDCWD, dir.File("again.txt").c_str(), 0);
                 }}) {
            errno = 0;
            EXPECT_EQ(call(), -1);
            EXPECT_EQ(errno, ENOSPC);
        }
        EXPECT_TRUE(fs::exists(named) && fs::exists(dir.File("folder")) &&
                    fs::exists(dir.File("linked.txt")));
        // The link that passed and the four calls refused.
        EXPECT_EQ(CountIoCalls().writes, 5);
    }
}

// Kill mode records, beside the calls it counts, the folders' syncs (no call to kill at), and both names
// of a rename and of a link, each call with its outcome.
TEST_F(IoFaultsTest, KillModeRecordsTheFoldersSyncsAndBothNames) {
    const std::string first = dir.Write("first.txt", "a");
    const std::string second = dir.File("second.txt");
    // With killAt 0 no call ends the process, so the recording can run in the test itself and
    // needs no forked child.
    ArmIoKill(0, false);
    EXPECT_EQ(rename(first.c_str(), second.c_str()), 0);
    EXPECT_EQ(link(second.c_str(), dir.File("third.txt").c_str()), 0);
    // Fails because the file does not exist. The call is still counted, and its record carries the
    // failure.
    EXPECT_EQ(unlink(dir.File("missing.txt").c_str()), -1);
    // Syncing a folder is what makes a rename in it last through a power loss, so its place among
    // the other calls matters even though no kill is counted there.
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(fsync(folder), 0);
    close(folder);
    std::vector<CIoKillCall> trace;
    // The returned list holds the counted calls alone, while `trace` keeps the folder's sync as
    // well, in the order made.
    const std::vector<CIoKillCall> calls = DisarmIoKill(&trace);
    std::string counted, recorded;
    for (const CIoKillCall& call : calls)
        counted += call.call + " ";
    for (const CIoKillCall& call : trace)
        recorded += call.call + " " + call.path + " " + call.other + (call.failed ? " failed" : "") +
                    (call.counted ? "" : " uncounted") + "\n";
    EXPECT_EQ(counted, "rename link unlink ");
    // A rename shows its old name first, but a link shows its new name first and then the file it
    // names. An empty `other` leaves two spaces before "failed" and "uncounted".
    EXPECT_EQ(recorded, "rename " + first + " " + second + "\nlink " + dir.File("third.txt") + " " + second +
                            "\nunlink " + dir.File("missing.txt") + "  failed\nfsync " + dir.Path() +
                            "  uncounted\n");
}

// The databases (whatever their names), the system's files and what a test excludes count for nothing.
TEST_F(IoFaultsTest, LeavesTheDatabasesAndTheExcludedFilesAlone) {
    dir.Write("pages/page.htm", "<p>");
    dir.Write("pages/more/page.js", "x");
    dir.Write("scripts/shipped.lua", "return 1");
    // The disk would fill at the first counted write, so a file wrongly counted breaks the writes
    // below as well as the totals at the end.
    CIoFault fault(IoFaultKind::FullDisk, 1);
    // The exclusion reaches files at any depth below the folder: page.js lies one folder further
    // down.
    ExcludeFromIoFaults(dir.File("pages"), {".htm", ".js"});
    ExcludeFromIoFaults(dir.File("scripts/shipped.lua"));
    for (const char* name : {"pages/page.htm", "pages/more/page.js", "scripts/shipped.lua"})
        EXPECT_EQ(ReadWholeFile(dir.File(name)).empty(), false) << name;
    for (const char* name : {"pages/page.htm", "scripts/shipped.lua"}) {
        std::FILE* stream = std::fopen(dir.File(name).c_str(), "ab");
        // The text may wait in the buffer until fclose, so both results are needed to know that
        // the append went through.
        EXPECT_EQ(std::fputs("more", stream) >= 0 && std::fclose(stream) == 0, true) << name;
    }
    // SQLite's own files: a database under any name, its journal and its temporary files.
    sqlite3* connection = nullptr;
    // The name has none of the endings that mark a database, so the file is spared only because
    // SQLite opens it.
    ASSERT_EQ(sqlite3_open(dir.File("rules.dat").c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection,
                           "create table t(v); begin; with recursive n(i) as (select 1 union all select i+1 "
                           "from n where i<2000) insert into t select randomblob(100) from n; commit; "
                           "create temp table w as select * from t order by v",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(connection);
    sqlite3_close(connection);
    std::ifstream("/etc/hostname").get();
    const int null = open("/dev/null", O_WRONLY);
    EXPECT_EQ(write(null, "x", 1), 1);
    close(null);
    // Opened by a C++ stream and not by SQLite, so here it is the ending .db alone that keeps the
    // file out of the count.
    std::ofstream(dir.File("named.db")) << "bytes";
    EXPECT_EQ(CountIoCalls().reads + CountIoCalls().writes, 0);
    EXPECT_FALSE(HasIoFaultFired());
    ClearIoFaultExclusions();
    // The same file meets the fault, still armed, as soon as its exclusion is gone. This shows
    // that the zeros above come from the exclusions and not from a layer that counts nothing.
    std::ofstream(dir.File("pages/page.htm")) << "now counted";
    EXPECT_TRUE(HasIoFaultFired());
}

// What the layer keeps of the files counted: who opened them, and what a written one held before.
TEST_F(IoFaultsTest, KeepsWhatTheWrittenFilesHeldBefore) {
    const std::string kept = dir.Write("kept.txt", "old bytes");
    const std::string read = dir.Write("read.txt", "read only");
    std::string staging = dir.File("stage.XXXXXX");
    {
        CIoFault count(IoFaultKind::WriteError, 0);
        std::ofstream(kept) << "new bytes";
        ReadWholeFile(read);
        // mkstemp writes the real name over the X's, so from here on `staging` is the path of the
        // file it made.
        const int fd = mkstemp(staging.data());
        EXPECT_EQ(write(fd, "staged", 6), 6);
        close(fd);
        EXPECT_EQ(rename(staging.c_str(), dir.File("placed.txt").c_str()), 0);
        std::FILE* temporary = tmpfile();
        // The flush pushes the text out of the stream's buffer, so the temporary file meets a real
        // write while the layer still counts.
        EXPECT_EQ(std::fputs("scratch", temporary) >= 0 && std::fflush(temporary) == 0, true);
        std::fclose(temporary);
    }
    std::map<std::string, CIoFile> files;
    // The list is still there after the scope has disarmed the layer. Keying by the bare file name
    // works because no two files of this test share one.
    for (CIoFile& file : ListIoFaultFiles())
        files[fs::path(file.path).filename().string()] = file;
    ASSERT_EQ(files.count("kept.txt"), 1u);
    EXPECT_TRUE(files["kept.txt"].written);
    EXPECT_EQ(files["kept.txt"].before, CIoFile::Before::Present);
    EXPECT_EQ(files["kept.txt"].bytes, "old bytes");
    EXPECT_FALSE(files["read.txt"].written);
    // The file was never opened to write, so there was no moment at which to keep its earlier
    // content.
    EXPECT_EQ(files["read.txt"].before, CIoFile::Before::Unknown);
    const std::string staged = fs::path(staging).filename().string();
    // The file is still listed under its first name, although the rename took that name away.
    EXPECT_EQ(files[staged].before, CIoFile::Before::Absent);
    EXPECT_EQ(files["placed.txt"].before, CIoFile::Before::Absent);
    // No one opened placed.txt; it is listed because a file was renamed into it. Its opener is
    // therefore the one that made the rename, the test program itself.
    EXPECT_EQ(files["placed.txt"].opener.rfind("tabron_tests", 0), 0u);
    EXPECT_EQ(files.count("<tmpfile>"), 1u);
}

// Streams of counted files behave as the C library's own: their modes, their positions, their
// descriptor, their work after the layer is disarmed, and calls from several threads at once.
TEST_F(IoFaultsTest, StreamsBehaveAsTheLibrarysOwn) {
    const std::string path = dir.Write("stream.txt", "0123456789");
    CIoFault count(IoFaultKind::WriteError, 0);
    std::FILE* stream = std::fopen(path.c_str(), "ab");
    ASSERT_NE(stream, nullptr);
    // The C standard leaves the first position of an append stream to the implementation; here it
    // is expected at the end of the 10 bytes.
    EXPECT_EQ(std::ftell(stream), 10);
    std::fputs("abc", stream);
    // ftell includes bytes still in the buffer. The size of the file itself is compared only after
    // the fflush below.
    EXPECT_EQ(std::ftell(stream), 13);
    struct stat info;
    std::fflush(stream);
    ASSERT_EQ(fstat(fileno(stream), &info), 0);
    EXPECT_EQ(info.st_size, 13);
    EXPECT_EQ(std::fclose(stream), 0);

    stream = std::fopen(path.c_str(), "r+b");
    std::fseek(stream, 2, SEEK_SET);
    std::fputs("XY", stream);
    // A stream open for both needs a seek or a flush between writing and reading, so this seek
    // does more than go back to the start.
    std::fseek(stream, 0, SEEK_SET);
    // One byte more than is read and filled with zeros, so the five bytes end as a C string.
    char head[6] = {};
    EXPECT_EQ(std::fread(head, 1, 5, stream), 5u);
    EXPECT_EQ(std::string(head), "01XY4");
    EXPECT_EQ(std::fclose(stream), 0);

    // The `x` refuses a file that exists, before `w` could empty it.
    EXPECT_EQ(std::fopen(path.c_str(), "wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);

    stream = std::fopen(path.c_str(), "w+");
    std::fputs("after", stream);
    // "after" may still sit in the buffer here, so the rewind has to write it out and the fread
    // has to read it back with the layer already disarmed.
    DisarmIoFault();
    std::rewind(stream);
    char tail[6] = {};
    EXPECT_EQ(std::fread(tail, 1, 5, stream), 5u);
    EXPECT_EQ(std::string(tail), "after");
    EXPECT_EQ(std::fclose(stream), 0);

    // Threads writing files of their own: every call counted once.
    ArmIoFault(IoFaultKind::WriteError, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own file and descriptor, so what the threads share is the
            // layer's own bookkeeping.
            const int fd = open(dir.File("thread" + std::to_string(t)).c_str(), O_WRONLY | O_CREAT, 0644);
            for (int i = 0; i < 250; ++i)
                (void)!write(fd, "x", 1);
            close(fd);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Each thread makes 250 writes and the close of a written file, so four make 1004. An update
    // lost between threads would leave the count lower.
    EXPECT_EQ(CountIoCalls().writes, 4 * 251);
}

}  // namespace

/*
 * Reads and writes files through raw descriptors with 64 KiB buffers, keeping the first failure
 * until the next Open. On the reading side, Read, ReadLine and ReadRest draw on one buffer that
 * Fill refills, and Fill alone tells a true end of file from a cut one. On the writing side, Write
 * gathers bytes, Flush hands them to WriteAll, and Close or Finish syncs as the mode asks and
 * settles who owns the side file; Discard undoes whatever did not get that far. The whole-file
 * helpers are short runs of these calls and lean on the destructors for cleanup. Failures beneath
 * the calls are added to one process-wide counter.
 */
#include "util/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/DatabaseFiles.h"
#include "util/PathNames.h"
#include "util/SideFiles.h"
#include "util/Text.h"

namespace {

constexpr size_t kBufferBytes = 1 << 16;

// Atomic, so threads working on different files can count faults without a lock.
std::atomic<unsigned long long> g_fileFaults{0};

// A code of 0 means that no system error stands behind the failure, and the strerror text is left
// off. With ENOENT the result reads like "cannot open a.txt: No such file or directory".
std::string DescribeError(const std::string& what, const std::string& path, int code) {
    return what + " " + path + (code ? std::string(": ") + std::strerror(code) : std::string());
}

}  // namespace

// ---- reading ----

CFileReader::~CFileReader() {
    Close();
}

void CFileReader::Close() {
    if (descriptor >= 0)
        close(descriptor);  // nothing was written: a failed close loses nothing
    descriptor = -1;
}

// The descriptor becomes a member only after every check has passed, so IsOpen stays false after a
// refusal. Each refusal closes the local descriptor itself, because Close would not know of it.
bool CFileReader::Open(const std::string& file, long long limit) {
    Close();
    path = file;
    error.clear();
    failure = FileReadFailure::kNone;
    start = end = 0;
    size = offset = 0;
    maxBytes = limit;
    // Opened without blocking, so a pipe with no writer does not hold the caller, and judged by what
    // was opened rather than by the name.
    const int opened = OpenUnheldFile(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        const int code = errno;
        // ENOTDIR counts as missing too: a part of the path that should be a folder is something
        // else, so no such file can exist. Neither code counts as a fault.
        failure =
            code == ENOENT || code == ENOTDIR ? FileReadFailure::kMissing : FileReadFailure::kUnreadable;
        if (failure == FileReadFailure::kUnreadable)
            NoteFileFault();
        error = DescribeError("cannot open", path, code);
        return false;
    }
    // A call on what was opened that fails: the file is there but cannot be read.
    const auto failUnreadable = [&] {
        // Saved first, since close and the calls after it may overwrite errno.
        const int code = errno;
        close(opened);
        failure = FileReadFailure::kUnreadable;
        NoteFileFault();
        error = DescribeError("cannot read", path, code);
        return false;
    };
    struct stat info;
    if (fstat(opened, &info) != 0)
        return failUnreadable();
    if (!S_ISREG(info.st_mode)) {
        close(opened);
        failure = FileReadFailure::kNotRegular;
        error = "not a regular file: " + path;
        return false;
    }
    // A file of exactly the limit is accepted; one byte more is refused. Growth after this check
    // is caught in Fill.
    if (info.st_size > limit) {
        close(opened);
        failure = FileReadFailure::kTooLarge;
        error = "larger than " + std::to_string(limit) + " bytes: " + path;
        return false;
    }
    // Non-blocking mode served only the open itself; the other status flags are kept as they were
    // and only this bit is cleared.
    if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0)
        return failUnreadable();
    descriptor = opened;
    size = info.st_size;
    return true;
}

// Only the first failure is recorded and counted. Later calls return kFailed but leave the
// original reason and text standing, so Error() names the cause and not a consequence.
FileRead CFileReader::Fail(const std::string& what, int code, bool fault) {
    if (failure == FileReadFailure::kNone) {
        failure = FileReadFailure::kUnreadable;
        error = DescribeError(what, path, code);
        if (fault)
            NoteFileFault();
    }
    return FileRead::kFailed;
}

// Reads the next piece into the buffer. kEnd only at or past the size the file had when it was opened.
FileRead CFileReader::Fill() {
    // A failure is final for this opening: no further read is tried. On a reader that was never
    // opened or is already closed, this records EBADF as the failure.
    if (descriptor < 0 || failure != FileReadFailure::kNone)
        return Fail("cannot read", EBADF);
    if (buffer.size() < kBufferBytes)
        buffer.resize(kBufferBytes);
    // Emptied before the read, so a failure or an end leaves no stale bytes to hand out. Callers
    // must have used up the buffer first, since unread bytes in it are lost here.
    start = end = 0;
    ssize_t got;
    do
        got = read(descriptor, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Fail("cannot read", errno);
    if (got == 0) {
        // With a size of 100 at opening and the file cut to 60, the first read brings offset to 60
        // and the next gives 0; 60 < 100 makes that a failure and not an end.
        if (offset < size)
            return Fail("the file ended before its " + std::to_string(size) + " bytes:", 0);
        return FileRead::kEnd;
    }
    offset += got;
    // A file that grows while it is read stops at the limit all the same.
    if (offset > maxBytes)
        return Fail("grew beyond " + std::to_string(maxBytes) + " bytes while read:", 0, false);
    end = static_cast<size_t>(got);
    return FileRead::kOk;
}

// May give fewer bytes than asked even in the middle of the file, because it serves only what is
// buffered and refills only when that is empty. A capacity of 0 gives kOk with got 0, so got alone
// does not show the end.
FileRead CFileReader::Read(char* out, size_t capacity, size_t& got) {
    got = 0;
    if (capacity == 0)
        return FileRead::kOk;
    if (start == end) {
        const FileRead filled = Fill();
        if (filled != FileRead::kOk)
            return filled;
    }
    got = std::min(capacity, end - start);
    std::memcpy(out, buffer.data() + start, got);
    start += got;
    return FileRead::kOk;
}

// Repeats Read until the count is met. With 5 bytes left and a count of 8, the first pass takes 5
// and the next meets the end with done at 5, which fails; with nothing left, done is 0 and the
// answer is kEnd. A count of 0 succeeds without touching the file.
FileRead CFileReader::ReadExactly(char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        size_t got = 0;
        const FileRead read = Read(out + done, count - done, got);
        if (read == FileRead::kFailed)
            return read;
        if (read == FileRead::kEnd)
            return done == 0
                       ? FileRead::kEnd
                       : Fail("the file ended inside a record of " + std::to_string(count) + " bytes:", 0);
        done += got;
    }
    return FileRead::kOk;
}

// Gathers a line over as many buffers as it spans. "a\nb" gives "a", then "b", then kEnd, while
// "a\n" gives "a" and then kEnd, with no empty line after it. On failure `line` may hold the part
// read so far.
FileRead CFileReader::ReadLine(std::string& line, size_t maxLineBytes) {
    line.clear();
    bool any = false;
    while (true) {
        if (start == end) {
            const FileRead filled = Fill();
            if (filled == FileRead::kFailed)
                return filled;
            if (filled == FileRead::kEnd)
                return any ? FileRead::kOk : FileRead::kEnd;
        }
        // Set once at least one byte is at hand, which separates an unfinished last line from no
        // line at all.
        any = true;
        const char* from = buffer.data() + start;
        const void* feed = std::memchr(from, '\n', end - start);
        const size_t take = feed ? static_cast<size_t>(static_cast<const char*>(feed) - from) : end - start;
        // Tested before appending, so the string never outgrows the limit. The line feed is not
        // counted: with a limit of 5, "abcde\n" passes and "abcdef\n" fails.
        if (line.size() + take > maxLineBytes)
            return Fail("a line longer than " + std::to_string(maxLineBytes) + " bytes in", 0, false);
        line.append(from, take);
        start += take;
        if (feed) {
            // Steps over the line feed, so that the next call starts on the following line.
            ++start;
            return FileRead::kOk;
        }
    }
}

bool CFileReader::ReadRest(std::string& bytes) {
    // Room for the unread part of the file plus the unread part of the buffer. With size 100000,
    // offset 65536, start 10 and end 65536 that is 34464 + 65526 = 99990, just what is left after
    // the 10 bytes already taken.
    if (size > offset)
        bytes.reserve(bytes.size() + static_cast<size_t>(size - offset) + (end - start));
    while (true) {
        // Bytes left over from an earlier Read or ReadLine go first, before Fill drops them. On a
        // later failure, what was appended stays in `bytes`.
        bytes.append(buffer.data() + start, end - start);
        start = end;
        const FileRead filled = Fill();
        if (filled == FileRead::kEnd)
            return true;
        if (filled == FileRead::kFailed)
            return false;
    }
}

// Refused after an earlier failure, which only a new Open clears. A move that fails is itself
// recorded as the reader's failure.
bool CFileReader::Seek(long long to) {
    if (descriptor < 0 || failure != FileReadFailure::kNone)
        return false;
    if (to < 0 || lseek(descriptor, to, SEEK_SET) != to) {
        Fail("cannot move in", errno);
        return false;
    }
    start = end = 0;
    // Must follow the descriptor's position, as Fill judges the end and the limit by it. Moving
    // past the file's size is allowed, and the next read then gives kEnd.
    offset = to;
    return true;
}

// ---- writing ----

CFileWriter::~CFileWriter() {
    Discard();
}

// Returns false in every case, so callers can return its result directly. The first error stays,
// even when a cleanup step fails after it.
bool CFileWriter::Fail(const std::string& what, int code) {
    if (!failed) {
        failed = true;
        error = DescribeError(what, target, code);
        NoteFileFault();
    }
    return false;
}

// Any unfinished earlier file is discarded before the state is reset, since Discard needs the old
// mode, name and size.
bool CFileWriter::Open(const std::string& path, FileWriteMode writeMode) {
    Discard();
    target = path;
    mode = writeMode;
    failed = false;
    done = false;
    error.clear();
    buffer.clear();
    written = 0;
    startSize = 0;
    int code = 0;
    if (mode == FileWriteMode::kAppend) {
        writing = path;
        descriptor = OpenUnheldFile(writing, O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
        code = errno;
    } else {
        // A name of its own beside the target (util/SideFiles.h), listed before it is made, so that
        // a start after a kill finds it wherever it lies, until it is placed or removed.
        do {
            writing = MakeSideFileName(path, "writing");
            // O_EXCL makes the creation fail if the name is taken, so another file is never
            // overwritten; the loop then tries a fresh name. Any other error ends it.
            descriptor = open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
            code = errno;  // before the list's own calls can change it
            if (descriptor < 0)
                NoteSideFileEnded(writing);
        } while (descriptor < 0 && code == EEXIST);
        sideFileListed = descriptor >= 0;
    }
    if (descriptor < 0) {
        writing.clear();  // nothing of ours to remove
        return Fail("cannot create", code);
    }
    if (mode == FileWriteMode::kAppend) {
        // The position at the end is both where writing begins and the size that Discard cuts back
        // to.
        const off_t at = lseek(descriptor, 0, SEEK_END);
        if (at < 0) {
            const int code = errno;
            CloseDescriptor();
            writing.clear();
            return Fail("cannot append to", code);
        }
        startSize = at;
    }
    return true;
}

bool CFileWriter::Flush() {
    if (failed)
        return false;
    if (descriptor < 0)
        return Fail("not open:", EBADF);
    int code = 0;
    if (!buffer.empty() && !WriteAll(descriptor, buffer.data(), buffer.size(), code))
        return Fail("cannot write", code);
    // Counted only once the whole buffer is out. As the buffer is emptied right after, Written()
    // gives the same total before and after a flush.
    written += static_cast<long long>(buffer.size());
    buffer.clear();
    return true;
}

// Small pieces are gathered and large ones go straight to the descriptor. With 60000 bytes
// buffered, a piece of 10000 would make 70000, above 65536, so the buffer is flushed first and the
// piece is then buffered.
bool CFileWriter::Write(std::string_view bytes) {
    if (failed)
        return false;
    if (descriptor < 0)
        return Fail("not open:", EBADF);
    if (buffer.size() + bytes.size() > kBufferBytes && !Flush())
        return false;
    // The buffer is empty here: anything in it would have pushed the sum over the limit and been
    // flushed above. That keeps the bytes in order when this piece bypasses it.
    if (bytes.size() >= kBufferBytes) {
        int code = 0;
        if (!WriteAll(descriptor, bytes.data(), bytes.size(), code))
            return Fail("cannot write", code);
        written += static_cast<long long>(bytes.size());
        return true;
    }
    buffer.append(bytes);
    return true;
}

// The member is cleared before the close, so a failed close is not tried again on a number the
// system may have given to another file. Having nothing open counts as success.
bool CFileWriter::CloseDescriptor() {
    const int closing = descriptor;
    descriptor = -1;
    return closing < 0 || close(closing) == 0;
}

// After it succeeds the descriptor is gone, so a further Write fails with EBADF until the next
// Open.
bool CFileWriter::SyncAndClose() {
    if (!Flush())
        return false;
    // The bytes on the disk before the file takes a name or a caller counts on it.
    if (mode != FileWriteMode::kScratch && fsync(descriptor) != 0)
        return Fail("cannot sync", errno);
    if (!CloseDescriptor())
        return Fail("cannot close", errno);
    return true;
}

// Finish and Close pass a mode that is not theirs to each other. The two tests are opposites, so
// the calls cannot circle.
bool CFileWriter::Finish() {
    if (mode != FileWriteMode::kBeside)
        return Close();
    if (!SyncAndClose()) {
        Discard();
        return false;
    }
    // Keeps the destructor from unlinking a file that now belongs to the caller.
    done = true;
    // Still listed: the file is the caller's now, to place or remove, and the list names it until then.
    sideFileListed = false;
    return true;
}

bool CFileWriter::Close() {
    if (mode == FileWriteMode::kBeside)
        return Finish();
    if (!SyncAndClose()) {
        Discard();
        return false;
    }
    // kAppend needs no rename, as its bytes already went to the target itself.
    bool placed = true;
    if (mode == FileWriteMode::kReplace)
        placed = RenameFileOver(writing, target);
    else if (mode == FileWriteMode::kScratch)
        placed = RenameFileUnsynced(writing, target);
    if (!placed) {
        Fail("cannot put in place", errno);
        Discard();
        return false;
    }
    done = true;
    EndSideFile();
    return true;
}

void CFileWriter::EndSideFile() {
    if (sideFileListed)
        NoteSideFileEnded(writing);
    sideFileListed = false;
}

// Safe to reach repeatedly, as after a failed Close and again from the destructor: `done` makes
// the later calls skip the undoing. An empty `writing` means that nothing was opened or created.
void CFileWriter::Discard() {
    buffer.clear();
    if (done || writing.empty()) {
        CloseDescriptor();
        EndSideFile();
        return;
    }
    if (mode == FileWriteMode::kAppend) {
        // Cut back to what the file held before.
        if (descriptor >= 0 ? ftruncate(descriptor, startSize) != 0
                            : truncate(writing.c_str(), startSize) != 0)
            Fail("cannot cut back", errno);
        CloseDescriptor();
    } else {
        CloseDescriptor();
        unlink(writing.c_str());
    }
    done = true;
    EndSideFile();
}

// ---- whole files ----

FileReadFailure ProbeFileForReading(const std::string& path, long long maxBytes) {
    // The reader's destructor closes the file on return.
    CFileReader reader;
    return reader.Open(path, maxBytes) ? FileReadFailure::kNone : reader.Failure();
}

FileReadFailure ReadWholeFile(const std::string& path, std::string& bytes, long long maxBytes) {
    bytes.clear();
    CFileReader reader;
    if (!reader.Open(path, maxBytes))
        return reader.Failure();
    if (!reader.ReadRest(bytes)) {
        // ReadRest may have appended part of the file before it failed, and the caller must not
        // see that part.
        bytes.clear();
        return reader.Failure();
    }
    return FileReadFailure::kNone;
}

namespace {

// Stops at the first step that fails; the writer's destructor then removes the side file and the
// target is left alone.
bool WriteWholeFileAs(const std::string& path, std::string_view bytes, FileWriteMode mode) {
    CFileWriter writer;
    return writer.Open(path, mode) && writer.Write(bytes) && writer.Close();
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    return WriteWholeFileAs(path, bytes, FileWriteMode::kReplace);
}

bool WriteScratchFile(const std::string& path, std::string_view bytes) {
    return WriteWholeFileAs(path, bytes, FileWriteMode::kScratch);
}

bool WriteFileBeside(const std::string& target, std::string_view bytes, std::string& writingPath) {
    writingPath.clear();
    CFileWriter writer;
    if (!writer.Open(target, FileWriteMode::kBeside) || !writer.Write(bytes) || !writer.Finish())
        return false;
    // Copied out while the writer still exists; on failure the caller's string stays empty.
    writingPath = writer.WritingPath();
    return true;
}

bool WriteFileIfAbsent(const std::string& target, std::string_view bytes) {
    std::string written;
    if (!WriteFileBeside(target, bytes, written))
        return false;
    // link refuses an existing name in a single step, so two processes racing for the target
    // cannot overwrite each other. EEXIST counts as success without comparing contents, and errno
    // is looked at only after link has failed.
    const bool linked = link(written.c_str(), target.c_str()) == 0 || errno == EEXIST;
    // The new name durable before the one it was written under goes.
    if (linked)
        SyncFolder(GetParentFolder(target));
    RemoveSideFile(written);
    return linked;
}

bool CopyWholeFile(const std::string& source, const std::string& target, long long maxBytes) {
    CFileReader reader;
    CFileWriter writer;
    // The source is opened first, so a missing or refused one leaves no side file to clean up.
    if (!reader.Open(source, maxBytes) || !writer.Open(target))
        return false;
    char piece[kBufferBytes];
    while (true) {
        size_t got = 0;
        const FileRead read = reader.Read(piece, sizeof piece, got);
        if (read == FileRead::kEnd)
            return writer.Close();
        // Returning without Close is what abandons the copy: the writer's destructor discards it.
        if (read == FileRead::kFailed || !writer.Write(std::string_view(piece, got)))
            return false;
    }
}

bool SyncFile(const std::string& path) {
    const int descriptor = OpenUnheldFile(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        NoteFileFault();
        return false;
    }
    const bool synced = fsync(descriptor) == 0;
    // close stands first in the test so that it runs even when the sync failed.
    if (close(descriptor) == 0 && synced)
        return true;
    NoteFileFault();
    return false;
}

bool RenameFileUnsynced(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        NoteFileFault();
        return false;
    }
    // Only after the rename succeeded; if it failed, the side file still exists under its old name
    // and has to stay listed.
    NoteSideFileEnded(from);
    return true;
}

bool RenameFileOver(const std::string& from, const std::string& to) {
    if (!RenameFileUnsynced(from, to))
        return false;
    SyncFolder(GetParentFolder(to));
    return true;
}

bool RemoveFileSynced(const std::string& path) {
    // A name that was already gone is a success, with no folder sync since nothing changed here.
    if (unlink(path.c_str()) != 0)
        return errno == ENOENT;
    SyncFolder(GetParentFolder(path));
    return true;
}

bool MakeFolderSynced(const std::string& path) {
    if (mkdir(path.c_str(), kPrivateFolderMode) != 0)
        return false;
    // Trailing slashes are taken off before the parent is looked up, so that "a/b/" is treated as
    // "a/b".
    SyncFolder(GetParentFolder(TrimTrailingSlashes(path)));
    return true;
}

// Moves past what each write took: with 100 bytes to go and 40 written, the next call gets the
// remaining 60. `code` is set only on failure, and a count of 0 succeeds without a write.
bool WriteAll(int descriptor, const char* data, size_t count, int& code) {
    while (count > 0) {
        const ssize_t done = write(descriptor, data, count);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            return false;
        }
        // Without this, a write that keeps returning 0 would loop forever.
        if (done == 0) {
            code = ENOSPC;
            return false;
        }
        data += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// Gives no result and counts no fault, so callers report success even when the folder could not be
// opened or synced.
void SyncFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    (void)fsync(descriptor);
    close(descriptor);
}

// ---- faults ----

unsigned long long CountFileFaults() {
    return g_fileFaults.load();
}

void NoteFileFault() {
    ++g_fileFaults;
}

// ---- texts read once ----

std::string DecodeTextBytes(const std::string& bytes, bool* wasUtf8) {
    const bool utf8 =
        IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    if (wasUtf8)
        *wasUtf8 = utf8;
    if (!utf8)
        return ConvertNarrowToWide(bytes);
    // Text shorter than three bytes is safe here, as compare takes only what is there and finds it
    // unequal. A file holding just the mark gives an empty string.
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
}

FileReadFailure ReadTextFileDecoded(const std::string& path, std::string& text, bool* wasUtf8,
                                    long long maxBytes) {
    text.clear();
    std::string bytes;
    const FileReadFailure failure = ReadWholeFile(path, bytes, maxBytes);
    // On failure `text` stays empty and `wasUtf8` is left untouched, so check the result before
    // using the flag.
    if (failure == FileReadFailure::kNone)
        text = DecodeTextBytes(bytes, wasUtf8);
    return failure;
}

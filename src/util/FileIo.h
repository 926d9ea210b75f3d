#pragma once
// The one way a command's files are read and written (the databases aside). Every call beneath is
// checked: a read tells a failure from the end of the file, and a file that ends before the size it had
// when it was opened fails, as one cut underneath; every write, flush, sync and close is checked. A
// file that replaces another is written beside it and synced before it takes the name, so that a
// failure or a kill leaves at the name either the old file or the new whole one.
//
// The plain file calls of util/'s file layer: above util/SideFiles.h (the writers' side names) and
// util/PathNames.h, below util/Files.h and util/InfoZip.h. Files that must change together with a
// transaction or among themselves are placed by placement/FilePlacement.h.

#include <string>
#include <string_view>
#include <vector>

#include "util/PathNames.h"
#include "util/SideFiles.h"  // a writer's side file, which its caller places or removes

// The largest file the readers take by default: what a page or a configuration names may be a device,
// a pipe or a huge file, and none of them may hang the program or fill its memory.
inline constexpr long long kMaxReadFileBytes = 256LL << 20;

// What one read gave.
enum class FileRead {
    kOk,      // bytes (or a line) were read
    kEnd,     // the end of the file, reached whole
    kFailed,  // a read failed, or the file ended before its size at opening
};

// Why a file could not be read. A missing file is an answer of its own for many commands; any other
// failure is a failure.
enum class FileReadFailure {
    kNone,
    kMissing,     // no such file
    kNotRegular,  // a folder, a pipe, a device
    kTooLarge,    // above the reader's limit
    kUnreadable,  // cannot be opened, or a read failed, or the file was cut underneath
};

// Reads one file from its start, buffered. Not copyable; closes the file at its end.
class CFileReader {
  public:
    CFileReader() = default;
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Opens the file when it is a regular file of at most maxBytes bytes. A pipe, a device, a folder or
    // a larger file is refused without blocking and without reading a byte. False with Failure() and
    // Error() set.
    [[nodiscard]] bool Open(const std::string& path, long long maxBytes = kMaxReadFileBytes);
    bool IsOpen() const { return descriptor >= 0; }
    void Close();

    // Up to `capacity` bytes into `buffer`; kEnd (got 0) at the end of the file.
    [[nodiscard]] FileRead Read(char* buffer, size_t capacity, size_t& got);
    // Exactly `count` bytes: kEnd when the file ended before the first of them, kFailed when it ended
    // inside them or a read failed.
    [[nodiscard]] FileRead ReadExactly(char* buffer, size_t count);
    // The next line without its line feed (a carriage return before it stays); a last line without a
    // line feed comes as it is; kEnd after the last line. A line longer than maxLineBytes fails.
    [[nodiscard]] FileRead ReadLine(std::string& line, size_t maxLineBytes = kMaxReadFileBytes);
    // The rest of the file, appended to `bytes`. False when a read failed.
    [[nodiscard]] bool ReadRest(std::string& bytes);
    // Moves to an offset from the start; the buffer is dropped. False when it cannot.
    [[nodiscard]] bool Seek(long long offset);

    const std::string& Path() const { return path; }
    // The file's size when it was opened.
    long long Size() const { return size; }
    FileReadFailure Failure() const { return failure; }
    // What failed, with the file's path, for messages and logs.
    const std::string& Error() const { return error; }

  private:
    FileRead Fill();
    // A failed read; `fault` false for a file refused for what it holds (a line or a growth beyond the
    // limits), which is no fault beneath the read.
    FileRead Fail(const std::string& what, int code, bool fault = true);

    std::string path;
    std::string error;
    std::string buffer;
    size_t start = 0;  // the first unread byte of the buffer
    size_t end = 0;    // one past the last
    long long size = 0;
    long long offset = 0;  // the file offset of buffer[end]
    long long maxBytes = kMaxReadFileBytes;
    int descriptor = -1;
    FileReadFailure failure = FileReadFailure::kNone;
};

// How a writer puts its file in place.
enum class FileWriteMode {
    kReplace,  // written beside the file ("<name>.<n>.writing") and renamed over it by Close: the old
               // file stays until then
    kBeside,   // written beside the file; Finish leaves it under WritingPath() for the caller to place
    kAppend,   // appended to the file (created when missing); a failure cuts it back to its old size
    kScratch,  // as kReplace, but neither the file nor its folder is synced: a run's work file that this
               // process reads back and removes, which nothing needs after a power cut
};

// Writes one file, buffered. A writer that is not closed (or finished) whole leaves the target as it
// was: its destructor discards what it wrote.
class CFileWriter {
  public:
    CFileWriter() = default;
    ~CFileWriter();
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    [[nodiscard]] bool Open(const std::string& path, FileWriteMode mode = FileWriteMode::kReplace);
    bool IsOpen() const { return descriptor >= 0; }

    // Adds the bytes. False once any write has failed; the failure stays.
    [[nodiscard]] bool Write(std::string_view bytes);
    // Writes what is buffered, syncs the file to the disk and closes it; kReplace then renames it over
    // the target. False, and the target as before, when anything failed.
    [[nodiscard]] bool Close();
    // For kBeside: writes, syncs and closes the file under WritingPath(), which then belongs to the
    // caller (to place, or to remove). False, and nothing left, when anything failed.
    [[nodiscard]] bool Finish();
    // Drops what was written: the target as before, no file beside it.
    void Discard();

    const std::string& Path() const { return target; }
    // Where the bytes go until the file takes its name.
    const std::string& WritingPath() const { return writing; }
    bool Failed() const { return failed; }
    const std::string& Error() const { return error; }
    // The bytes written so far, the buffered ones included.
    long long Written() const { return written + static_cast<long long>(buffer.size()); }

  private:
    bool Flush();
    bool Fail(const std::string& what, int code);
    bool CloseDescriptor();
    // The side file is no longer this writer's to remove (placed, left to the caller, or removed).
    void EndSideFile();
    bool SyncAndClose();

    std::string target;
    std::string writing;
    std::string error;
    std::string buffer;
    long long written = 0;
    long long startSize = 0;  // kAppend: the size to cut back to
    int descriptor = -1;
    FileWriteMode mode = FileWriteMode::kReplace;
    bool failed = false;
    bool done = false;            // closed or finished whole: nothing to discard
    bool sideFileListed = false;  // its side file is listed until it is placed or removed
};

// ---- whole files ----

// Whether the file can be read: opened as CFileReader opens it (a regular file of at most maxBytes
// bytes) and closed, nothing read. kNone when it can; a missing file is kMissing.
[[nodiscard]] FileReadFailure ProbeFileForReading(const std::string& path,
                                                  long long maxBytes = kMaxReadFileBytes);
// The whole file as bytes. kNone on success; otherwise why not, and no bytes.
[[nodiscard]] FileReadFailure ReadWholeFile(const std::string& path, std::string& bytes,
                                            long long maxBytes = kMaxReadFileBytes);
// Writes the bytes as the file's whole content (FileWriteMode::kReplace). False, and the file as
// before, when anything failed.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::string_view bytes);
// Writes a run's work file as WriteWholeFile does, unsynced (FileWriteMode::kScratch). Only for a file
// registered for removal that this process reads back before anything counts on it.
[[nodiscard]] bool WriteScratchFile(const std::string& path, std::string_view bytes);
// Writes the bytes beside the target (FileWriteMode::kBeside), synced and closed, and gives the name they
// stand under for the caller to put in place. False, and no file, when anything failed.
[[nodiscard]] bool WriteFileBeside(const std::string& target, std::string_view bytes,
                                   std::string& writingPath);
// Writes a new file at the target only where none stands: written beside and synced, linked to the
// target's name (never over a file that came meanwhile), the folder synced, the side name removed. True
// when a file stands at the target then, this one or one that was there first.
[[nodiscard]] bool WriteFileIfAbsent(const std::string& target, std::string_view bytes);
// Copies a regular file (of at most maxBytes bytes) over the target, as WriteWholeFile writes. False,
// the target as before, when the source cannot be read whole or the copy cannot be written.
[[nodiscard]] bool CopyWholeFile(const std::string& source, const std::string& target,
                                 long long maxBytes = kMaxReadFileBytes);
// Writes all the bytes to the descriptor, resuming after an interruption or a short write. False, with
// the cause in `code` (a write that makes no progress counts as a full disk), when it cannot.
[[nodiscard]] bool WriteAll(int descriptor, const char* data, size_t count, int& code);
// Syncs a folder, so that the names made, renamed or removed in it survive a power cut. Some file
// systems refuse to sync a folder: the changes themselves are made then, and nothing more can be asked.
void SyncFolder(const std::string& folder);
// Syncs a file a library wrote to the disk, before it takes a name. False when it cannot.
[[nodiscard]] bool SyncFile(const std::string& path);
// Renames a file over another and syncs the folder, so that the new name survives a crash; a side file
// (util/SideFiles.h) that took its name is no longer listed. False when the rename fails (the target
// as before).
[[nodiscard]] bool RenameFileOver(const std::string& from, const std::string& to);
// The same rename, the folder not synced: for FileWriteMode::kScratch.
[[nodiscard]] bool RenameFileUnsynced(const std::string& from, const std::string& to);
// Removes a file and syncs its folder, so that the removal survives a power cut. True when nothing
// stands at the name then (none there counts).
bool RemoveFileSynced(const std::string& path);
// Makes one folder (its parent stands). When it made it, the parent is synced: the new folder survives a
// power cut with the files a commit then names inside it. False, with errno, when it made none (EEXIST:
// something stands at the name).
[[nodiscard]] bool MakeFolderSynced(const std::string& path);

// ---- faults ----

// The faults the commands' files met since the process started: a read that failed or ended before the
// size its file had when opened (not a missing file, nor one refused for its kind or size), a write, sync,
// close or rename that failed. A run that meets one fails as for a fault of a database, unless the step
// that met it records its own failure and may fail alone (CountRunFaults counts both).
unsigned long long CountFileFaults();
// Counts a fault met by a file read or written outside these readers and writers (by a script).
void NoteFileFault();

// ---- texts read once ----

// A text file's bytes decoded once, by the encoding the bytes themselves show: UTF-8 when they are
// UTF-8 (a leading byte-order mark dropped), else the system code page. `wasUtf8` tells which.
std::string DecodeTextBytes(const std::string& bytes, bool* wasUtf8 = nullptr);
// Reads the file once and decodes it so. kNone on success.
[[nodiscard]] FileReadFailure ReadTextFileDecoded(const std::string& path, std::string& text,
                                                  bool* wasUtf8 = nullptr,
                                                  long long maxBytes = kMaxReadFileBytes);

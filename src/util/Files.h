#pragma once
// File and folder helpers, whole-file reading and writing in the system's text encodings, and the text
// encoding used to upload a file to the report server. None keeps state; each opens and closes its
// files within one call.
//
// Above util/FileIo.h in the file layer, below util/InfoZip.h: what unzips is zip's (UnzipToFolder).
//
// Paths are wide (UTF-8) texts. The folder-tree functions (MakeDirectoryPath, ListFolderTree,
// ListFilesRecursive, DeleteFolderTree) turn backslashes into '/'; MakeSubFolders, DeleteFolderRecursive
// and GetExeFolder accept '\' and '/' alike and give '/' paths. GetPathFileName and GetPathFolder
// (util/PathNames.h) look at '/' only.

#include <cstdio>
#include <istream>
#include <memory>
#include <string>

#include "util/FileIo.h"
#include "util/PathNames.h"
#include "util/Text.h"

// ---- folders and paths ----

// Creates every missing level of the folder path, each synced in its parent (MakeFolderSynced); true
// when the folder exists at the end. False when a level cannot be created (a file in the way, no
// permission).
bool MakeDirectoryPath(const std::string& path);
// Creates, below the base folder, the folders of the relative path: every part followed by a separator.
// The part after the last separator is a file name and is not created; empty parts are skipped.
// The base folder itself is created when missing. Each level made is synced in its parent. 1 on
// success, 0 when a level cannot be created.
int MakeSubFolders(const std::string& baseFolder, const std::string& relativePath);
// Appends every file path and every sub-folder path below the folder, at all levels. A sub-folder comes
// after everything below it, so the folder list is an order in which the folders can be removed.
// Symbolic links are listed as files and not followed.
void ListFolderTree(const std::string& folder, StringList& files, StringList& folders);
// Appends the paths of the files matching the pattern (a folder, '/' and a file mask with '*' and '?',
// matched without regard to case). With descend set, the sub-folders the mask finds are searched for
// all their files at every level. Folders are not listed.
void ListFilesRecursive(const std::string& pattern, StringList& files, bool descend);
// Deletes everything below the folder; the folder itself stays. A missing folder is left alone;
// entries that cannot be deleted stay, silently.
void DeleteFolderTree(const std::string& folder);
// Deletes everything below the folder and the folder. 1 when the folder was removed, else 0 (also for
// a missing folder). Symbolic links are removed, never followed.
int DeleteFolderRecursive(const std::string& folder);
// The folder path with '/' for every '\' and no trailing separator (the root stays "/").
std::string ToSlashFolder(const std::string& folder);
// The folder of the running program file, without a trailing separator.
std::string GetExeFolder();
// The file's creation time (its last-write time where the file system keeps none) as
// "%Y-%m-%d %H:%M:%S" in local time; the empty text when the file is missing.
std::string GetFileModifyTimeText(const std::string& path);

// ---- reading files named from outside ----

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file "rb" when it is a regular file of at most maxBytes bytes. A pipe, a device, a folder
// or a larger file is refused without blocking and without reading a byte; nullptr then and when it
// cannot be opened.
FilePtr OpenRegularFileForReading(const std::string& path, long long maxBytes = kMaxReadFileBytes);

// ---- whole files ----

// The writers below replace the file whole (CFileWriter): a failure leaves the file as it was.

// Writes the text in the system code page ("wb"). 1, or 0 when the file cannot be written.
int WriteNarrowTextFile(const std::string& path, const std::string& wide);
// Writes the text as UTF-8 in text mode: each line feed becomes CR LF. 1, or 0 when the file cannot be
// written.
int WriteUtf8Text(const std::string& path, const std::string& wide);
// Writes the text as UTF-8 with no translation. 1, or 0 when the file cannot be written.
int WriteUtf8FileRaw(const std::string& path, const std::string& wide);
// The same two writes for a run's work file, registered for removal and read back by this process
// (WriteScratchFile): nothing is synced.
int WriteUtf8ScratchText(const std::string& path, const std::string& wide);
int WriteUtf8ScratchFile(const std::string& path, const std::string& wide);
// Creates or truncates the file and writes the text in the system code page. On failure shows
// "生成文件%s失败" with the path and answers false.
bool WriteStringToFile(const std::string& path, const std::string& wide);
// Writes the bytes beside the file and renames them over it: the file is either replaced whole or left
// as it was. False when the bytes cannot be written.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes);
// Writes the narrow text up to its first zero byte. 1, or 0 when there is no stream.
int PrintStringToFile(std::FILE* stream, const char* narrow);
// The whole file read in the system code page; the empty text when missing or unreadable (a file
// holding a zero byte is).
std::string ReadAnsiTextFile(const std::string& path);
// The whole file read in the system code page. False and the empty text when missing or unreadable (a
// file holding a zero byte is: no text holds one).
bool ReadFileIntoString(const std::string& path, std::string& wide);
// Rewrites a UTF-8 file (a leading byte-order mark skipped) in the system code page into the target
// and sets path to the target. A file that is not UTF-8 (also empty or pure ASCII) is left alone with
// path unchanged. The target may be the source. 1, or 0 when a file cannot be opened or written.
int ConvertFileFromUtf8(std::string& path, const std::string& targetPath);
// The reverse: a file that is not UTF-8 is read in the system code page and rewritten as UTF-8 into the
// target, and path set to the target; a UTF-8 file is left alone. 1, or 0 when a file fails.
int ConvertFileToUtf8(std::string& path, const std::string& targetPath);
// Reads the whole file as bytes (OpenRegularFileForReading). False and no bytes when missing,
// unreadable, not a regular file or larger than kMaxReadFileBytes.
bool ReadFileBytes(const std::string& path, std::string& bytes);
// Text mode as files written with "w" and read with "r" have it: each line feed stored as CR LF.
std::string ToTextMode(const std::string& text);
// Reading in text mode: each CR LF becomes LF; a lone CR stays.
std::string FromTextMode(const std::string& bytes);

// ---- upload encoding ----

// Base64 with '*' for '+', '-' for '/' and no padding: the text ends where padding would stand.
std::string EncodeBase64Variant(const unsigned char* bytes, size_t count);
// The file's bytes in upload encoding. False and the empty text when missing or unreadable.
bool ReadFileAsBase64(const std::string& path, std::string& encoded);

// ---- downloads and listings ----

// Copies the whole response body into the file (deleted first when it exists). False when the file
// cannot be created or a write fails.
bool WriteHttpBodyToFile(std::istream& body, const std::string& path);
// The names of the files directly in the folder (no sub-folders, no "." or ".."), as a JSON array of
// strings in ascending byte order, each name escaped. The empty text when the folder holds no file or
// cannot be read.
std::string ListFolderFilesJson(const std::string& folder);

// ---- lists ----

// True when every item of the first list equals some item of the second, without regard to case.
bool ContainsAllItems(const StringList& first, const StringList& second);
// Each item in double quotes, joined by ","; the empty list gives the empty text.
std::string JoinQuotedList(const StringList& list);

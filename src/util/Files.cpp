/*
 * Turns paths with either kind of slash into '/' form, then makes, lists and empties folders with
 * them, and reads, writes and converts files as whole byte strings. Listing and deleting share one
 * rule: a symbolic link to a folder counts as a file, so walks never leave the tree they started
 * in. Text goes from the program's form through a conversion to bytes and then to one writer;
 * reading runs the same way back. The functions keep nothing between calls and report failure by
 * their result, apart from one that also tells the user.
 */
#include "util/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/AsciiText.h"
#include "util/DatabaseFiles.h"
#include "util/HostUi.h"
#include "util/JsonText.h"
#include "util/ProgramPath.h"
#include "util/Time.h"

namespace {

std::string SlashesOnly(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Backslashes to '/', runs of '/' to one, and a final '/'.
std::string NormalizeFolderPath(const std::string& path) {
    std::string out;
    for (char c : SlashesOnly(path)) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    // An empty path comes out as "/", and "a\\b//c" as "a/b/c/", so callers can rely on a final
    // slash when they cut the path into levels.
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

bool PathExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link whose target is gone counts as not existing.
    return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A real folder: symbolic links to folders are not descended into.
bool IsRealDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder level, synced in its parent; an existing folder counts as made.
bool MakeOneFolder(const std::string& path) {
    if (MakeFolderSynced(path))
        return true;
    // EEXIST is also given for a plain file of that name, so the folder test decides. errno must
    // be read before any other call can change it.
    return errno == EEXIST && IsDirectory(path);
}

// Entry names of a folder other than "." and "..", sorted so that listings do not depend on the file
// system's order. False when the folder cannot be read.
bool ReadFolderNames(const std::string& folder, StringList& names) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    // The order is by bytes, so upper case comes before lower case.
    std::sort(names.begin(), names.end());
    return true;
}

// Appends every file below the folder ("%s/*.*"), and, when a folder list is given, each sub-folder
// after everything below it.
void ListAllBelow(const std::string& folder, StringList& files, StringList* folders) {
    // A folder that cannot be read adds nothing, and its neighbours are still listed.
    StringList names;
    ReadFolderNames(folder, names);
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (IsRealDirectory(path)) {
            ListAllBelow(path, files, folders);
            // Pushed after the recursion, so a folder follows its own sub-folders: for a/b/c the
            // order is c, b, a. DeleteFolderTree needs this, as rmdir takes only empty folders.
            if (folders)
                folders->push_back(path);
        } else {
            files.push_back(path);
        }
    }
}

// Length of a UTF-8 character judged by its first byte: 0xE4 gives 3. ASCII and continuation bytes
// give 1, so a caller always moves forward.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// A file mask with '*' and '?' ('?' is one character), without regard to case. "*.*" matches every
// name, also one without a point.
bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask == "*.*")
        return true;
    // Greedy matching that goes back to the last '*' only. For "aXbb" and "a*b" the star first
    // takes nothing, then "X", then "Xb" once the mask has run out before the last "b"; that "b"
    // then ends both.
    size_t n = 0, m = 0, starMask = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && mask[m] == '?') {
            // This may step past the end of a name cut inside a character; the loop condition ends
            // the match there without reading further.
            n += Utf8SequenceLength(static_cast<unsigned char>(name[n]));
            ++m;
        } else if (m < mask.size() && ToLowerAsciiChar(mask[m]) == ToLowerAsciiChar(name[n])) {
            ++n;
            ++m;
        } else if (starMask != std::string::npos) {
            // Mismatch after a star: the star takes one more byte, and the mask is tried again
            // from just behind it.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so stars left over match nothing, and anything else left in the mask
    // fails.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes);
}

constexpr char kUploadAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-";

}  // namespace

// ---- folders and paths ----

bool MakeDirectoryPath(const std::string& path) {
    std::string folder = NormalizeFolderPath(path);
    if (PathExists(folder))
        return true;
    // Walk up to the deepest level that exists; the root always does, and a relative path starts in
    // the current folder.
    std::string existing = TrimTrailingSlashes(folder);
    // With only /a standing, "/a/b/c" is cut to "/a/b" and then "/a". A cut at position 0 keeps
    // the "/", so an absolute path never turns into a relative one.
    while (!existing.empty() && existing != "/" && !PathExists(existing)) {
        size_t cut = existing.rfind('/');
        existing = cut == std::string::npos ? std::string() : existing.substr(0, cut == 0 ? 1 : cut);
    }
    std::string current = existing;
    size_t start = existing.size();
    while (start < folder.size()) {
        // The normalized path ends in '/', so a slash is always found. Starting behind "/a", the
        // first level is empty and skipped, then "b" and "c" are made in turn.
        size_t end = folder.find('/', start);
        std::string level = folder.substr(start, end - start);
        start = end + 1;
        if (level.empty())
            continue;
        current = current.empty() ? level : (current.back() == '/' ? current + level : current + "/" + level);
        if (!MakeOneFolder(current))
            return false;
    }
    // Needed when the walk stopped at a plain file: with a file at /a, "/a/" does not exist but
    // "/a" does, so no level is left to make and only this test fails.
    return IsDirectory(folder);
}

// Makes the base folder and each level of the relative path that a slash follows. The last piece
// is taken for a file name: "x/y/z.txt" makes x and x/y, while "x/y/" makes both as well. Levels
// made before a failure stay.
int MakeSubFolders(const std::string& baseFolder, const std::string& relativePath) {
    std::string current = ToSlashFolder(baseFolder);
    if (!MakeDirectoryPath(current))
        return 0;
    std::string relative = SlashesOnly(relativePath);
    size_t start = 0, end;
    while ((end = relative.find('/', start)) != std::string::npos) {
        std::string level = relative.substr(start, end - start);
        start = end + 1;
        if (level.empty())
            continue;
        current += "/" + level;
        if (!MakeOneFolder(current))
            return 0;
    }
    return 1;
}

void ListFolderTree(const std::string& folder, StringList& files, StringList& folders) {
    ListAllBelow(TrimTrailingSlashes(NormalizeFolderPath(folder)), files, &folders);
}

// The mask is tried on the names directly in the folder only. A sub-folder that matches gives
// everything below it whatever the names, and one that does not match is not entered.
void ListFilesRecursive(const std::string& pattern, StringList& files, bool descend) {
    std::string path = SlashesOnly(pattern);
    size_t cut = path.rfind('/');
    // The folder part keeps its slash, so entries are listed with the same prefix the caller gave,
    // or as bare names when there was none.
    std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string mask = path.substr(folder.size());
    StringList names;
    ReadFolderNames(TrimTrailingSlashes(folder), names);
    for (const std::string& name : names) {
        if (!MatchesMask(name, mask))
            continue;
        std::string entry = folder + name;
        if (!IsRealDirectory(entry))
            files.push_back(entry);
        else if (descend)
            ListAllBelow(entry, files, nullptr);
    }
}

// What no caller means to empty: the empty text (it would read as the root), a relative path, the
// root itself, or a symbolic link standing for the folder.
static bool IsDeletableFolder(const std::string& folder) {
    // The final slash has to go before the link test: with one, lstat would follow a link and
    // report the folder behind it.
    std::string path = ToSlashFolder(folder);
    return path.size() > 1 && path[0] == '/' && IsRealDirectory(path);
}

// Empties the folder but leaves the folder itself standing. Single failures are passed over, and
// there is no result to tell of them.
void DeleteFolderTree(const std::string& folder) {
    if (!IsDeletableFolder(folder))
        return;
    StringList files, folders;
    ListFolderTree(folder, files, folders);
    for (const std::string& file : files)
        unlink(file.c_str());
    // Files are gone by now and the list has the deepest folders first, so each folder is empty
    // when its turn comes.
    for (const std::string& sub : folders)
        rmdir(sub.c_str());
}

// Removes the folder too, unlike DeleteFolderTree. Failures below are not counted one by one: an
// entry that stays makes rmdir fail on its folder, and so on each one above, which turns the
// result to 0.
int DeleteFolderRecursive(const std::string& folder) {
    std::string path = ToSlashFolder(folder);
    if (!IsDeletableFolder(path))
        return 0;
    StringList names;
    ReadFolderNames(path, names);
    for (const std::string& name : names) {
        std::string entry = path + "/" + name;
        if (IsRealDirectory(entry))
            DeleteFolderRecursive(entry);
        else
            unlink(entry.c_str());
    }
    return rmdir(path.c_str()) == 0 ? 1 : 0;
}

std::string ToSlashFolder(const std::string& folder) {
    return TrimTrailingSlashes(SlashesOnly(folder));
}

// The folder comes without a final slash: /opt/app/run gives /opt/app.
std::string GetExeFolder() {
    std::string program = SlashesOnly(GetProgramFilePath());
    size_t cut = program.rfind('/');
    return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

std::string GetFileModifyTimeText(const std::string& path) {
    int fd = OpenUnheldFile(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct statx st;
    // The empty name with AT_EMPTY_PATH asks about the opened descriptor itself, so the times
    // belong to the file that was opened even if the name has since passed to another.
    int status = statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &st);
    close(fd);
    if (status != 0)
        return std::string();
    // The creation time is preferred; the time of last writing stands in only where the file
    // system does not report one, which stx_mask tells. Fractions of a second are dropped.
    int64_t seconds = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
    return FormatMsDateTime(seconds * 1000);
}

// ---- whole files ----

int WriteNarrowTextFile(const std::string& path, const std::string& wide) {
    return WriteBytes(path, ConvertWideToNarrow(wide)) ? 1 : 0;
}

// Line ends are written as CR LF; WriteUtf8FileRaw is the one that leaves them as they are.
int WriteUtf8Text(const std::string& path, const std::string& wide) {
    return WriteBytes(path, ToTextMode(WideToUtf8(wide))) ? 1 : 0;
}

int WriteUtf8FileRaw(const std::string& path, const std::string& wide) {
    return WriteBytes(path, WideToUtf8(wide)) ? 1 : 0;
}

int WriteUtf8ScratchText(const std::string& path, const std::string& wide) {
    return WriteScratchFile(path, ToTextMode(WideToUtf8(wide))) ? 1 : 0;
}

int WriteUtf8ScratchFile(const std::string& path, const std::string& wide) {
    return WriteScratchFile(path, WideToUtf8(wide)) ? 1 : 0;
}

// Shows the failure to the user itself, so a caller that reports it as well would do so twice.
bool WriteStringToFile(const std::string& path, const std::string& wide) {
    if (WriteBytes(path, ConvertWideToNarrow(wide)))
        return true;
    ShowMessage("生成文件" + path + "失败", MB_OK);
    return false;
}

bool ReplaceFileBytes(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes);
}

// A null text counts as empty and succeeds; a null stream fails. No line end is added.
int PrintStringToFile(std::FILE* stream, const char* narrow) {
    if (!stream)
        return 0;
    return std::fputs(narrow ? narrow : "", stream) >= 0 ? 1 : 0;
}

FilePtr OpenRegularFileForReading(const std::string& path, long long maxBytes) {
    // Opened without blocking, so a pipe with no writer does not hold the caller, and judged by what
    // was opened rather than by the name.
    int fd = OpenUnheldFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat info;
    // A file of exactly maxBytes is still accepted. O_NONBLOCK served only the opening and is
    // taken off again, so later reads behave as on any ordinary file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and closing it closes both; on failure the
    // descriptor is still ours to close, and the result is an empty pointer.
    std::FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return FilePtr(file);
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    return ReadWholeFile(path, bytes) == FileReadFailure::kNone;
}

// Puts a CR before every LF, also where one already stands: "\r\n" becomes "\r\r\n". FromTextMode
// takes off exactly one, so the pair gives back the text it was given.
std::string ToTextMode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Drops a CR only directly before an LF; a lone CR, also one at the very end, stays.
std::string FromTextMode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        out += bytes[i];
    }
    return out;
}

// A file that cannot be read gives the same empty text as an empty file; ReadFileIntoString tells
// the two apart.
std::string ReadAnsiTextFile(const std::string& path) {
    std::string wide;
    ReadFileIntoString(path, wide);
    return wide;
}

bool ReadFileIntoString(const std::string& path, std::string& wide) {
    wide.clear();
    std::string bytes;
    // No text holds a zero byte: a file with one cannot be read as text, rather than read up to it.
    if (!ReadFileBytes(path, bytes) || HoldsZeroByte(bytes))
        return false;
    wide = ConvertNarrowToWide(bytes);
    return true;
}

// On return `path` names the file to go on with: the target when a conversion was written, the
// unchanged source when the bytes were not UTF-8. Both give 1; on 0 `path` is unchanged.
int ConvertFileFromUtf8(std::string& path, const std::string& targetPath) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return 0;
    if (!IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())))
        return 1;
    // The byte order mark is no part of the text and goes before the conversion. A file shorter
    // than three bytes simply does not compare equal.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    if (!WriteBytes(targetPath, ConvertWideToNarrow(Utf8ToWide(bytes))))
        return 0;
    path = targetPath;
    return 1;
}

int ConvertFileToUtf8(std::string& path, const std::string& targetPath) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return 0;
    // Already UTF-8: nothing is written, the target is not made, and `path` keeps naming the
    // source.
    if (IsUtf8Bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())))
        return 1;
    if (!WriteBytes(targetPath, ConvertNarrowToWide(bytes)))
        return 0;
    path = targetPath;
    return 1;
}

// ---- upload encoding ----

std::string EncodeBase64Variant(const unsigned char* bytes, size_t count) {
    std::string out;
    // The exact length without padding: 1, 2 and 3 bytes give 6/3 = 2, 10/3 = 3 and 14/3 = 4
    // characters.
    out.reserve((count * 4 + 2) / 3);
    for (size_t i = 0; i < count; i += 3) {
        size_t left = std::min<size_t>(3, count - i);
        // Up to three bytes fill 24 bits from the top, missing ones staying zero. The single byte
        // 0x41 gives 0x410000, whose first two groups of six bits are 16 and 16: "QQ".
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= bytes[i + 2];
        // One byte gives two characters, two bytes three, three bytes four.
        for (size_t c = 0; c <= left; ++c)
            out += kUploadAlphabet[(group >> (18 - 6 * c)) & 0x3F];
    }
    return out;
}

bool ReadFileAsBase64(const std::string& path, std::string& encoded) {
    encoded.clear();
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return false;
    encoded = EncodeBase64Variant(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return true;
}

// ---- downloads and archives ----

bool WriteHttpBodyToFile(std::istream& body, const std::string& path) {
    // What stood at the path goes first, so an older download cannot be taken for this one when
    // opening fails.
    unlink(path.c_str());
    CFileWriter file;
    if (!file.Open(path))
        return false;
    char buffer[1 << 16];
    bool written = true;
    // gcount decides, not the stream's state, since the last short read already sets the fail bit:
    // 100000 bytes come as 65536, then 34464, then 0. A stream broken midway also ends the loop,
    // so bad() is asked before the file is closed as complete.
    while (written && body.read(buffer, sizeof(buffer)).gcount() > 0)
        written = file.Write(std::string_view(buffer, static_cast<size_t>(body.gcount())));
    // A half-written download must not pass for the package: the writer leaves nothing then.
    return written && !body.bad() && file.Close();
}

std::string ListFolderFilesJson(const std::string& folder) {
    std::string path = TrimTrailingSlashes(NormalizeFolderPath(folder));
    StringList names;
    ReadFolderNames(path, names);
    std::string json;
    for (const std::string& name : names) {
        if (IsRealDirectory(path + "/" + name))
            continue;
        // The bracket opens with the first file, so a folder without files, or one that cannot be
        // read, gives empty text and not "[]".
        json += json.empty() ? "[" : ",";
        json += QuoteJsonText(name);
    }
    return json.empty() ? json : json + "]";
}

// ---- lists ----

bool ContainsAllItems(const StringList& first, const StringList& second) {
    // Every item of `first` must be in `second`, ASCII case aside. An empty `first` passes, and a
    // repeated item needs only one match.
    return std::all_of(first.begin(), first.end(), [&](const std::string& item) {
        return std::any_of(second.begin(), second.end(),
                           [&](const std::string& other) { return EqualsNoCaseAscii(item, other); });
    });
}

std::string JoinQuotedList(const StringList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ",";
        out += "\"" + list[i] + "\"";
    }
    return out;
}

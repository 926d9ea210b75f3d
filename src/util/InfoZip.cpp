#include "util/InfoZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "util/DatabaseFiles.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/HostUi.h"

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Where an error of the zip layer goes: a message box "Ziperror%d:%s", or, for a test that answers
// for itself, the first error's text kept.
class CZipErrors {
  public:
    explicit CZipErrors(std::string* kept = nullptr) : kept_(kept) {}
    void Report(int code, const std::string& text) const {
        if (!kept_)
            ZipDllCallback(code, text);
        else if (kept_->empty())
            *kept_ = text;
    }
    void ReportCode(int code, const std::string& subject) const {
        Report(code, ZipErrorText(code) + ": " + subject);
    }
    void ReportArchive(zip_t* archive, const std::string& subject) const {
        Report(zip_error_code_zip(zip_get_error(archive)),
               std::string(zip_strerror(archive)) + ": " + subject);
    }

  private:
    std::string* kept_;
};

void ReportZipError(int code, const std::string& subject) {
    CZipErrors().ReportCode(code, subject);
}

void ReportArchiveError(zip_t* archive, const std::string& subject) {
    CZipErrors().ReportArchive(archive, subject);
}

struct ZipFileCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string BareFileName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A member's name as wide text: UTF-8 when the archive marks it so (the flag or a Unicode path field;
// the zip layer then gives the same text raw and strictly read), else the system code page.
std::string MemberName(zip_t* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return std::string();
    std::string name = raw;
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (strict && name == strict)
        return name;
    return ConvertNarrowToWide(name);
}

// Splits a member name into its folder levels ('/' or '\'), dropping empty and "." levels. False for a
// name that would leave the target folder: absolute, with a drive, or with a ".." level.
bool SplitMemberPath(const std::string& name, StringList& levels) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        std::string level = name.substr(start, end - start);
        start = end + 1;
        if (level == "..")
            return false;
        if (!level.empty() && level != ".")
            levels.push_back(level);
    }
    return true;
}

// Makes the folder levels below the target folder, never passing through a symbolic link.
bool MakeMemberFolders(const std::string& targetFolder, const StringList& levels, size_t count,
                       std::string& path) {
    path = targetFolder;
    for (size_t i = 0; i < count; ++i) {
        path += "/" + levels[i];
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
        } else if (!MakeFolderSynced(path)) {
            return false;
        }
    }
    return true;
}

std::string TooLargeText(const std::string& subject) {
    return subject + " (unpacks to more than " + std::to_string(MaxUnzippedBytes()) + " bytes)";
}

// The sizes the members declare, added up against the cap. kUnreadable (a fault of the archive) when
// a member's size cannot be read or is not declared, kNotWritten when they exceed the cap.
UnzipFailure CheckDeclaredSizes(zip_t* archive, zip_uint64_t count, const std::string& archivePath,
                                const CZipErrors& errors) {
    zip_uint64_t total = 0;
    const auto cap = static_cast<zip_uint64_t>(std::max<long long>(MaxUnzippedBytes(), 0));
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            errors.ReportCode(ZIP_ER_INCONS, archivePath);
            return UnzipFailure::kUnreadable;
        }
        if (st.size > cap - total) {
            errors.ReportCode(ZIP_ER_INCONS, TooLargeText(archivePath));
            return UnzipFailure::kTooLarge;
        }
        total += st.size;
    }
    return UnzipFailure::kNone;
}

// The member path of a file member that another member's path runs through (as a folder), or the
// empty text. Such an archive cannot be unpacked whole whatever the target holds.
std::string FindFileUsedAsFolder(const std::vector<StringList>& members, const std::vector<bool>& isFolder) {
    std::set<std::string> files, folders;
    for (size_t i = 0; i < members.size(); ++i) {
        const StringList& levels = members[i];
        const size_t folderLevels = isFolder[i] ? levels.size() : levels.size() - 1;
        std::string path;
        for (size_t level = 0; level < levels.size(); ++level) {
            path += (level ? "/" : "") + levels[level];
            if (level < folderLevels)
                folders.insert(path);
            else
                files.insert(path);
        }
    }
    for (const std::string& file : files)
        if (folders.count(file))
            return file;
    return std::string();
}

// A regular file opened as a zip for reading, or null after the error: a pipe or a device would hold
// the open for ever.
ZipHandle OpenArchiveForReading(const std::string& archivePath, const CZipErrors& errors) {
    struct stat st;
    // A database's file is never opened beside the engine: closing it would drop the engine's locks.
    if (stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || IsHeldDatabaseFile(archivePath)) {
        errors.ReportCode(ZIP_ER_OPEN, archivePath);
        return nullptr;
    }
    // The zip layer takes an empty file for an empty archive; no writer makes one, and an empty
    // download is no package.
    if (st.st_size == 0) {
        errors.ReportCode(ZIP_ER_NOZIP, archivePath);
        return nullptr;
    }
    int error = 0;
    ZipHandle archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        errors.ReportCode(error, archivePath);
    return archive;
}

ZipFileHandle OpenMember(zip_t* archive, zip_uint64_t index, const std::string& name,
                         const CZipErrors& errors) {
    ZipFileHandle member(zip_fopen_index(archive, index, 0));
    if (!member)
        errors.ReportArchive(archive, name);
    return member;
}

// Reads the open member to its end, handing each piece to `take` and taking its bytes from `room`; the
// zip layer checks the member's CRC at its end. kNone when the whole member was read and taken;
// kNotWritten when `take` refused a piece (it reports why).
UnzipFailure ReadMember(zip_file_t* member, const std::string& name, zip_uint64_t declared, long long& room,
                        const std::function<bool(const char*, size_t)>& take, const CZipErrors& errors) {
    char buffer[65536];
    zip_int64_t count = 0;
    bool taken = true, fits = true;
    // A member is read no further than it declares (the declared sizes together are within the cap): one
    // that holds more lies about its size and stops there, its surplus never written.
    zip_uint64_t left = declared;
    bool lies = false;
    while (taken && fits && (count = zip_fread(member, buffer, sizeof(buffer))) > 0) {
        lies = static_cast<zip_uint64_t>(count) > left;
        fits = count <= room && !lies;
        room -= count;
        left -= fits ? static_cast<zip_uint64_t>(count) : 0;
        taken = fits && take(buffer, static_cast<size_t>(count));
    }
    if (!fits) {
        errors.ReportCode(ZIP_ER_INCONS, lies ? name + " (holds more than the " + std::to_string(declared) +
                                                    " bytes it declares)"
                                              : TooLargeText(name));
        return UnzipFailure::kTooLarge;
    }
    if (!taken)
        return UnzipFailure::kNotWritten;
    if (count < 0) {
        errors.Report(zip_error_code_zip(zip_file_get_error(member)),
                      std::string(zip_file_strerror(member)) + ": " + name);
        return UnzipFailure::kUnreadable;
    }
    return UnzipFailure::kNone;
}

// The size the member declares; 0 when it declares none (CheckDeclaredSizes has refused such a member).
zip_uint64_t DeclaredSize(zip_t* archive, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    return zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
}

// Writes one member's content to the path, taking its bytes from `room`; a member that fails (also
// one holding more than the room left) leaves no file behind. kNone when it was written whole.
UnzipFailure ExtractMember(zip_t* archive, zip_uint64_t index, const std::string& path,
                           const std::string& name, long long& room) {
    const CZipErrors shown;
    ZipFileHandle member = OpenMember(archive, index, name, shown);
    if (!member)
        return UnzipFailure::kUnreadable;
    // Written beside its name and renamed over it: a symbolic link at the name is replaced, never
    // followed.
    CFileWriter file;
    if (!file.Open(path)) {
        ReportZipError(ZIP_ER_OPEN, path);
        return UnzipFailure::kNotWritten;
    }
    const auto write = [&file, &path](const char* bytes, size_t count) {
        if (file.Write(std::string_view(bytes, count)))
            return true;
        ReportZipError(ZIP_ER_WRITE, path);
        return false;
    };
    UnzipFailure failure = ReadMember(member.get(), name, DeclaredSize(archive, index), room, write, shown);
    member.reset();
    if (failure == UnzipFailure::kNone && !file.Close()) {
        ReportZipError(ZIP_ER_WRITE, path);
        failure = UnzipFailure::kNotWritten;
    }
    return failure;  // a writer not closed leaves nothing
}

// A file to be zipped, read through the checked reader: a file that fails or is cut while it is
// zipped fails the archive rather than pack what was read of it.
class CMemberSource {
  public:
    static zip_source_t* Create(zip_t* archive, const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        auto* state = new CMemberSource(path, st);
        zip_source_t* source = zip_source_function(archive, &CMemberSource::Callback, state);
        if (!source)
            delete state;
        return source;
    }

  private:
    CMemberSource(const std::string& path, const struct stat& st) : path(path), info(st) {
        zip_error_init(&error);
    }
    ~CMemberSource() { zip_error_fini(&error); }

    zip_int64_t Fail(int code) {
        zip_error_set(&error, code, errno);
        return -1;
    }

    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                // The files are the program's own, written for the archive: no limit but the file's size.
                if (!reader.Open(path, std::numeric_limits<long long>::max()))
                    return Fail(ZIP_ER_OPEN);
                offset = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                size_t got = 0;
                const FileRead read = reader.Read(static_cast<char*>(data), static_cast<size_t>(length), got);
                if (read == FileRead::kFailed)
                    return Fail(ZIP_ER_READ);
                offset += static_cast<long long>(got);
                return static_cast<zip_int64_t>(got);
            }
            case ZIP_SOURCE_CLOSE:
                reader.Close();
                return 0;
            case ZIP_SOURCE_SEEK: {
                const zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(offset),
                                                                      static_cast<zip_uint64_t>(info.st_size),
                                                                      data, length, &error);
                if (to < 0)
                    return -1;
                if (!reader.Seek(to))
                    return Fail(ZIP_ER_SEEK);
                offset = to;
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return offset;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error);
                if (!st)
                    return -1;
                zip_stat_init(st);
                st->valid |=
                    ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
                st->size = static_cast<zip_uint64_t>(info.st_size);
                st->mtime = info.st_mtime;
                st->comp_method = ZIP_CM_STORE;
                st->encryption_method = ZIP_EM_NONE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
                auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &error);
                if (!attributes)
                    return -1;
                attributes->valid |=
                    ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
                attributes->host_system = ZIP_OPSYS_UNIX;
                attributes->external_file_attributes = (static_cast<zip_uint32_t>(info.st_mode) & 0xffff)
                                                       << 16;
                return 0;
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_GET_FILE_ATTRIBUTES, ZIP_SOURCE_ERROR,
                                                      ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
            default:
                return Fail(ZIP_ER_OPNOTSUPP);
        }
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<CMemberSource*>(state)->Handle(data, length, command);
    }

    std::string path;
    struct stat info;
    CFileReader reader;
    long long offset = 0;
    zip_error_t error;
};

}  // namespace

long long& MaxUnzippedBytes() {
    static long long cap = kMaxUnzippedBytes;
    return cap;
}

CInfoZip::~CInfoZip() {
    FreeDlls();
}

// The zip layer is linked into the program, so holding it cannot fail.
bool CInfoZip::LoadZipDll() {
    m_zipHeld = true;
    return true;
}

bool CInfoZip::LoadUnzipDll() {
    m_unzipHeld = true;
    return true;
}

int CInfoZip::FreeDlls() {
    m_zipHeld = false;
    m_unzipHeld = false;
    return 1;
}

bool CInfoZip::ZipDllAddFiles(const StringList& filePaths, const std::string& archivePath) {
    if (!m_zipHeld) {
        m_errorCode = kNotLoaded;
        return false;
    }
    if (filePaths.empty())
        return true;
    // A name taken by a pipe, a device or a folder is no place for an archive.
    struct stat existing;
    if (stat(archivePath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        ReportZipError(ZIP_ER_OPEN, archivePath);
        return false;
    }
    // The archive is made anew in memory, holding the given files only, and written by the checked
    // writer: the zip layer's own file calls would read back what it wrote and hide a failed read.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        ReportZipError(zip_error_code_zip(&error), archivePath);
        zip_error_fini(&error);
        return false;
    }
    // Kept past the archive's close, to be read out.
    zip_source_keep(buffer);
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(buffer, &zip_source_free);
    ZipHandle archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        ReportZipError(zip_error_code_zip(&error), archivePath);
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    size_t added = 0;
    std::set<std::string> names;
    for (const std::string& path : filePaths) {
        std::string name = BareFileName(path);
        std::string stored = IsAsciiText(name) ? name : ConvertWideToNarrow(name);
        // A later file of the same name would silently replace the earlier one.
        if (!IsRegularFile(path) || !names.insert(stored).second) {
            ReportZipError(IsRegularFile(path) ? ZIP_ER_EXISTS : ZIP_ER_OPEN, path);
            continue;
        }
        zip_source_t* source = CMemberSource::Create(archive.get(), path);
        if (!source) {
            ReportZipError(ZIP_ER_OPEN, path);
            continue;
        }
        // Stored as raw bytes with no UTF-8 mark: the other installations read the system code page.
        zip_int64_t index = zip_file_add(archive.get(), stored.c_str(), source, ZIP_FL_ENC_CP437);
        if (index < 0) {
            zip_source_free(source);
            ReportArchiveError(archive.get(), path);
            continue;
        }
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        ++added;
    }
    // A package missing one of its files is no package: nothing is written, and any earlier file of the
    // name stays as it was.
    if (added != filePaths.size())
        return false;
    if (zip_close(archive.get()) != 0) {
        ReportArchiveError(archive.get(), archivePath);
        return false;
    }
    archive.release();
    // Written beside its name, synced and renamed over it: the name holds the earlier file or the new
    // whole archive.
    CFileWriter file;
    if (zip_source_open(buffer) != 0 || !file.Open(archivePath)) {
        ReportZipError(ZIP_ER_WRITE, archivePath);
        return false;
    }
    char piece[65536];
    zip_int64_t got = 0;
    bool written = true;
    while (written && (got = zip_source_read(buffer, piece, sizeof piece)) > 0)
        written = file.Write(std::string_view(piece, static_cast<size_t>(got)));
    zip_source_close(buffer);
    if (!written || got < 0 || !file.Close()) {
        ReportZipError(ZIP_ER_WRITE, archivePath);
        return false;
    }
    return true;
}

int CInfoZip::UnzipDllExtract(const std::string& targetFolder, const std::string& archivePath) {
    m_unzipFailure = UnzipFailure::kUnreadable;
    if (!m_unzipHeld) {
        m_errorCode = kNotLoaded;
        return 0;
    }
    const CZipErrors shown;
    ZipHandle archive = OpenArchiveForReading(archivePath, shown);
    if (!archive)
        return 0;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<StringList> members(static_cast<size_t>(std::max<zip_int64_t>(count, 0)));
    std::vector<bool> isFolder(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        std::string name = MemberName(archive.get(), i);
        if (!SplitMemberPath(name, members[i])) {
            ReportZipError(ZIP_ER_INVAL, name + " (outside the target folder)");
            return 0;
        }
        isFolder[i] = name.back() == '/' || name.back() == '\\';
    }
    const std::string fileAsFolder = FindFileUsedAsFolder(members, isFolder);
    if (!fileAsFolder.empty()) {
        ReportZipError(ZIP_ER_INCONS, fileAsFolder + " (a file and a folder)");
        return 0;
    }
    // A small archive may declare members of any size: the whole is refused before a byte is written.
    m_unzipFailure = CheckDeclaredSizes(archive.get(), members.size(), archivePath, shown);
    if (m_unzipFailure != UnzipFailure::kNone)
        return 0;
    m_unzipFailure = UnzipFailure::kNotWritten;
    std::string folder = ToSlashFolder(targetFolder);
    if (!MakeDirectoryPath(folder)) {
        ReportZipError(ZIP_ER_OPEN, targetFolder);
        return 0;
    }
    // The first failure names the archive's fault or the target's.
    UnzipFailure failure = UnzipFailure::kNone;
    long long room = MaxUnzippedBytes();
    for (size_t i = 0; i < members.size() && room >= 0; ++i) {
        const StringList& levels = members[i];
        if (levels.empty())
            continue;
        std::string path;
        size_t folderLevels = isFolder[i] ? levels.size() : levels.size() - 1;
        if (!MakeMemberFolders(folder, levels, folderLevels, path)) {
            ReportZipError(ZIP_ER_OPEN, path);
            if (failure == UnzipFailure::kNone)
                failure = UnzipFailure::kNotWritten;
            continue;
        }
        if (isFolder[i])
            continue;
        const UnzipFailure member =
            ExtractMember(archive.get(), i, path + "/" + levels.back(), levels.back(), room);
        if (failure == UnzipFailure::kNone)
            failure = member;
    }
    m_unzipFailure = failure;
    return failure == UnzipFailure::kNone ? 1 : 0;
}

int ZipDllCallback(int errorCode, const std::string& text) {
    if (errorCode == 0)
        return 0;
    ShowMessage("Ziperror" + std::to_string(errorCode) + ":" + text, MB_OK);
    return 0;
}

int ZipFiles(const std::string& archivePath, const StringList& filePaths) {
    CInfoZip zip;
    if (!zip.LoadZipDll())
        return 0;
    bool added = zip.ZipDllAddFiles(filePaths, archivePath);
    zip.FreeDlls();
    return added ? 1 : 0;
}

int UnzipFile(const std::string& narrowArchivePath, const std::string& narrowTargetFolder,
              UnzipFailure* failure) {
    CInfoZip zip;
    if (failure)
        *failure = UnzipFailure::kUnreadable;
    if (!zip.LoadUnzipDll()) {
        ShowMessage("Must be initialized", MB_OK);
        return 0;
    }
    int result =
        zip.UnzipDllExtract(ConvertNarrowToWide(narrowTargetFolder), ConvertNarrowToWide(narrowArchivePath));
    if (failure)
        *failure = zip.GetUnzipFailure();
    zip.FreeDlls();
    return result;
}

int UnzipToFolder(const std::string& zipPath, const std::string& folder, UnzipFailure* failure) {
    return UnzipFile(ConvertWideToNarrow(zipPath), ConvertWideToNarrow(folder), failure);
}

UnzipFailure TestZipArchive(const std::string& archivePath, std::string* message) {
    std::string kept;
    const CZipErrors errors(&kept);
    UnzipFailure failure = UnzipFailure::kUnreadable;
    if (ZipHandle archive = OpenArchiveForReading(archivePath, errors)) {
        const auto count =
            static_cast<zip_uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(archive.get(), 0), 0));
        failure = CheckDeclaredSizes(archive.get(), count, archivePath, errors);
        long long room = MaxUnzippedBytes();
        const auto discard = [](const char*, size_t) { return true; };
        for (zip_uint64_t i = 0; i < count && failure == UnzipFailure::kNone; ++i) {
            const std::string name = MemberName(archive.get(), i);
            ZipFileHandle member = OpenMember(archive.get(), i, name, errors);
            failure =
                member ? ReadMember(member.get(), name, DeclaredSize(archive.get(), i), room, discard, errors)
                       : UnzipFailure::kUnreadable;
        }
    }
    if (message)
        *message = kept;
    return failure;
}

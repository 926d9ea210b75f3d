#pragma once
// Zip archives for rule packages, data packages and single-table files: the top of util/'s file layer,
// above util/Files.h and util/FileIo.h. The packages exchanged with
// other installations are flat archives: every member under its bare file name. Member names are
// stored in the system code page (pure ASCII names as they are), which is what the other
// installations read; on reading, a name the archive marks as UTF-8 is taken as UTF-8, any other in the
// system code page.
//
// Errors of the zip layer reach the user as a message box "Ziperror%d:%s" (see ZipDllCallback); the
// operations then answer their failure value.
//
// An archive unpacks to at most kMaxUnzippedBytes in all: packages and uploads are taken up to 256 MB
// (kMaxReadFileBytes), and a small archive may hold members of any declared size.

#include <string>

#include "util/Text.h"

// The most bytes one archive unpacks to, its members together: twice the largest package taken, as
// text packs well; no reader takes a member above kMaxReadFileBytes.
inline constexpr long long kMaxUnzippedBytes = 512LL << 20;
// The cap in force, kMaxUnzippedBytes unless a test lowers it.
long long& MaxUnzippedBytes();

// Why an unzip failed. The archive cannot be read: the file is missing or no whole zip, a member is
// damaged, declares no size, would leave the target folder or runs through a member that is a file.
// Or it is too large: its members declare more than MaxUnzippedBytes() together, or one holds more
// than it declares (it is stopped there, as its bytes come). Or its members cannot be written whole
// (a full disk, a folder the file system refuses). Callers answer them apart: an unreadable package is
// as good as none, a too large one is told so (kArchiveTooLargeText).
enum class UnzipFailure { kNone, kUnreadable, kNotWritten, kTooLarge };

// What a command answers for an archive refused as too large.
inline constexpr const char* kArchiveTooLargeText =
    "压缩包过大：解压后将超过512MB，或其中有文件比其声明的大小更大，已停止解压";

// One zip or unzip operation. Made on the stack for a single call; the zip layer is held between the
// Load call and FreeDlls (or destruction).
class CInfoZip {
  public:
    enum ErrorCode {
        kNoError = 0,
        kLoadFailed = 1,         // the zip layer could not be loaded
        kEntryPointMissing = 2,  // the zip layer lacks an operation
        kNotLoaded = 3,          // an operation ran while the zip layer was not held
    };

    CInfoZip() = default;
    virtual ~CInfoZip();
    CInfoZip(const CInfoZip&) = delete;
    CInfoZip& operator=(const CInfoZip&) = delete;

    // True when the zip (unzip) side of the zip layer is held.
    bool LoadZipDll();
    bool LoadUnzipDll();

    // Makes the archive anew from the files (paths, wide), each under its bare file name, in the order
    // given, compressed at the highest level: it holds these files and nothing else, whatever an earlier
    // file of its name held. The archive is made in memory and written beside its name, synced and
    // renamed over it (CFileWriter), so that the name holds the earlier file or the new whole archive. A
    // name taken by anything but a regular file is refused. True only when every file was read whole and
    // added and the archive was written and put in place. A missing file, a repeated name, a file that
    // fails or is cut while it is read, or a failed write is shown as a zip error.
    bool ZipDllAddFiles(const StringList& filePaths, const std::string& archivePath);

    // Extracts every member of the archive (wide paths) into the target folder, which is created when
    // missing. A member whose path would leave the folder (absolute, a drive, ".."), a member whose path
    // runs through a member that is a file, and members declaring more than MaxUnzippedBytes() together
    // refuse the whole archive before anything is written; a member that holds more than it declared,
    // or that cannot be written whole (a full disk), is not left behind. 1 when every member was
    // extracted whole, else 0.
    int UnzipDllExtract(const std::string& targetFolder, const std::string& archivePath);

    // Releases what the Load calls hold; 1.
    int FreeDlls();

    int GetErrorCode() const { return m_errorCode; }
    // Why the last UnzipDllExtract answered 0 (kNone after a 1).
    UnzipFailure GetUnzipFailure() const { return m_unzipFailure; }

  private:
    int m_errorCode = kNoError;
    UnzipFailure m_unzipFailure = UnzipFailure::kNone;
    bool m_zipHeld = false;
    bool m_unzipHeld = false;
};

// Reports an error of the zip layer: code 0 shows nothing; any other shows "Ziperror%d:%s" with the code
// and the text. Answers 0.
int ZipDllCallback(int errorCode, const std::string& text);

// Makes the archive (wide path) anew from the files (wide paths) as CInfoZip::ZipDllAddFiles does.
// 1 when every file was added, else 0. An empty list gives 1 and writes nothing.
int ZipFiles(const std::string& archivePath, const StringList& filePaths);

// Extracts every member of the archive into the folder; both paths in the system code page, as the
// callers hand them. 1 when every member was extracted; 0 otherwise, after the zip error was shown
// ("Must be initialized" when the zip layer cannot be held). `failure`, when given, receives why.
int UnzipFile(const std::string& narrowArchivePath, const std::string& narrowTargetFolder,
              UnzipFailure* failure = nullptr);
// UnzipFile with both paths wide, as the file helpers (util/Files.h) hand them. 1 when every member was
// extracted, else 0; `failure`, when given, receives why.
int UnzipToFolder(const std::string& zipPath, const std::string& folder, UnzipFailure* failure = nullptr);

// The test an unzip makes of the archive's content, with nothing written and nothing shown: a regular
// file that opens as a zip, its members declaring no more than MaxUnzippedBytes() together, every
// member read to its end with its CRC right. kNone when it passes; otherwise why, and `message`, when
// given, receives the zip layer's text as the unzip would show it after "Ziperror%d:". Member paths are
// not judged: the unzip refuses those itself.
UnzipFailure TestZipArchive(const std::string& archivePath, std::string* message = nullptr);

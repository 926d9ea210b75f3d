#include "env/SystemClean.h"

#include "db/DatabaseHolder.h"
#include "env/ImportTempTables.h"
#include "env/OfferedFiles.h"
#include "env/SysEnv.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/CaseBlindPath.h"
#include "util/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The work files of one folder, by name: a pattern for files and folders directly in it. Only folders of
// the program's own work, where no file the user names is placed: a side file, or what a placement set
// aside, goes through the list or the journal that names it, wherever it lies, never by its name.
struct CWorkNames {
    const char* folder;
    const char* names;
};

const CWorkNames kWorkNames[] = {
    // The scripts' work folders: their guides, lists and results.
    {"check", R"(tmp_.*|main\.lua)"},
    {"transfer", R"(tmp_.*|main\.lua|trans_guide\.lua)"},
    {"summary", R"(tmp_.*|main\.lua)"},
    {"COMPUTE", R"(tmp_.*|returnGuide_.*)"},
    {"search", R"(tmp_.*)"},
    {"WEBAPP/lua/checkcompile", R"(tmp_.*|dsfile\.lua|mapdesfile\.lua|Result\.lua)"},
    {"WEBAPP/lua/compute", R"(tmp_.*|errmsgfile\.txt|errorfile\.txt|resultefile\.txt)"},
    {"WEBAPP/lua/summaryunite", R"(tmp_.*)"},
    {"WEBAPP/lua/importdata", R"([0-9]+_inImport\.txt)"},
    // Unpacked packages, export staging folders, the copies of uploads and the workbook library's
    // temporary files ("tmp.XXXXXX", util/ExcelSheet.h).
    {"temp",
     R"([0-9]{13,14}(_[0-9]+)?|exp_.+_[0-9]+|Indicator_In_[0-9]+|MGT_LEVEL_[0-9]+|tmp\.[A-Za-z0-9]{6,})"},
    {"RuleTransfer/Tmp", R"(Compare|Utf8)"},
    // The files pages uploaded for commands and the folders of the files offered to them.
    {"temp/upload", R"([0-9a-f]{32})"},
    {"temp/download", R"([0-9a-f]{32})"},
};

// Removes each path (a file, or a folder with what it holds); answers how many.
int RemovePaths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    return static_cast<int>(paths.size());
}

}  // namespace

void DeleteWorkFolders() {
    std::string app = CGSysEnv::GetAppPath();
    // The pages and the installation spell these folders in differing case.
    for (const char* folder : {"temp", "Import", "Export/RuleImpTemp"}) {
        std::string found;
        if (!FindPathBelow(app, folder, found))
            continue;
        if (std::string(folder) != "temp") {
            DeleteFolderTree(found);
            continue;
        }
        // A file a page uploaded waits for the command that reads it, and one offered to the user as a
        // download waits for the user: neither is left over while the program runs.
        std::error_code error;
        std::vector<std::string> work;
        for (const auto& entry : fs::directory_iterator(found, error)) {
            const std::string name = entry.path().filename().string();
            // A file a page still offers (an exported level file) stays until it is let go.
            if (!EqualsNoCaseAscii(name, "upload") && !EqualsNoCaseAscii(name, "download") &&
                !PassOverOfferedBelow(entry.path().string()))
                work.push_back(entry.path().string());
        }
        RemovePaths(work);
    }
}

std::string SystemCleanCleanGarbage() {
    CGSysEnv::DeleteTempPathFile();
    DeleteWorkFolders();
    DropAllImportTempTables();
    CDatabaseHolder::vacuumDB();
    return BuildSuccessReply("成功");
}

int RemoveLeftWorkFiles() {
    const std::string app = CGSysEnv::GetAppPath();
    int removed = 0;
    for (const CWorkNames& work : kWorkNames) {
        std::string folder;
        if (!FindPathBelow(app, work.folder, folder))
            continue;
        const std::regex names(work.names);
        std::error_code error;
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (std::regex_match(entry.path().filename().string(), names))
                found.push_back(entry.path().string());
        removed += RemovePaths(found);
    }
    return removed;
}

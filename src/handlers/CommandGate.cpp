#include "handlers/CommandGate.h"

#include "env/CommandFiles.h"
#include "env/SysEnv.h"
#include "handlers/CommandRights.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "onetable/ExchangeTasks.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kLoginNeeded = "请先登录";

// How a command's file parameter is read and what it may name.
enum class EFileKind {
    kChosen,    // a file the user chose to read: an upload, a download, a dialog's answer
    kProduced,  // also a file the program produced for its user (an export, its own rule package)
    kDeleted,   // a file the command deletes: only one the program produced
};

struct FileParameter {
    const char* command;
    const char* key;       // the member of the parameter (names without regard to case)
    const char* innerKey;  // when set: the member of that member's text, read as the command reads it
    EFileKind kind;
};

// Every command that takes a file's path from its parameter. The others name no file, take a bare name
// that they place in a folder of their own, or choose the file through the host's dialog.
constexpr FileParameter kFileParameters[] = {
    {"mainPage_download", "file", nullptr, EFileKind::kProduced},
    {"oneTabExport_delModelFile", "file_path", nullptr, EFileKind::kDeleted},
    {"reportdesign_inputRDstrufile", "url", nullptr, EFileKind::kChosen},
    {"reportdesign_inputRDhtmlfile", "url", nullptr, EFileKind::kChosen},
    {"reportData_uploadDataZip", "params", "file_name", EFileKind::kProduced},
    {"reportData_recordReportDataZip", "file_name", nullptr, EFileKind::kProduced},
    {"ruleTransfer_exeTransfer", "file_name", nullptr, EFileKind::kProduced},
    {"ruleTransfer_getRuleContent", "file_name", nullptr, EFileKind::kProduced},
    {"ruleTransfer_getDataZipContent", "file_name", nullptr, EFileKind::kChosen},
    {"user_importUsers", "filepath", nullptr, EFileKind::kChosen},
    {"mgtlevel_importMgtLevel", "url", nullptr, EFileKind::kChosen},
    {"indicatorImport_loadFile", "file", nullptr, EFileKind::kChosen},
    {"oneTabImport_uploadFile", "file", nullptr, EFileKind::kChosen},
    {"oneTabExport_impModel", "file_name", nullptr, EFileKind::kChosen},
    {"ruleImport_uploadFile", "file", nullptr, EFileKind::kChosen},
    {"dataImport_loadFile", "file", nullptr, EFileKind::kChosen},
    {"dataImport_uploadFile", "file", nullptr, EFileKind::kChosen},
    {"dataEdit_uploadAdjustMgtLevel", "file", nullptr, EFileKind::kChosen},
};

// The commands the login page calls, the window's exit from it, and the two that only answer (the
// session's keep-alive and the test command), which read and write nothing.
constexpr const char* kBeforeLogin[] = {"login_login_local", "login_exit_local", "login_logout",
                                        "mainPage_trackSession", "Test_test"};

// The row's name of the command as the dispatcher finds it (case folded, white space around it
// dropped); empty for an unknown one.
std::string FindCommandName(const std::string& name) {
    const CommandEntry* entry = FindBoundCommand(GetCommandTable(), name);
    return entry ? entry->name : std::string();
}

std::string RefuseFile(const FileParameter& file, const std::string& parameter) {
    std::string path = ReadJsonPathText(parameter, std::string(file.key) + "#");
    if (file.innerKey)
        path = ReadJsonPathText(path, std::string(file.innerKey) + "#");
    switch (file.kind) {
        case EFileKind::kProduced:
            // The copy's source is found as the command finds it (a task list names a bare file).
            return RefuseUnproducedFile(
                EqualsNoCaseAscii(file.command, "mainPage_download") ? ReadDownloadSource(parameter) : path);
        case EFileKind::kDeleted:
            return RefuseUndeletableFile(path);
        case EFileKind::kChosen:
            break;
    }
    return RefuseOutsideFile(path);
}

}  // namespace

std::string RefuseCommandFiles(const std::string& name, const std::string& parameter) {
    const std::string command = FindCommandName(name);
    for (const FileParameter& file : kFileParameters)
        if (EqualsNoCaseAscii(command, file.command))
            if (std::string refusal = RefuseFile(file, parameter); !refusal.empty())
                return BuildFailureReply(refusal);
    return std::string();
}

bool RunsBeforeLogin(const std::string& name) {
    const std::string found = FindCommandName(name);
    for (const char* command : kBeforeLogin)
        if (EqualsNoCaseAscii(found, command))
            return true;
    return false;
}

int DispatchRunCommand(const std::string& name, const std::string& parameter, std::string& reply) {
    // An unknown name stays unknown whatever its parameter.
    if (!FindBoundCommand(GetCommandTable(), name))
        return 0;
    // A parameter that is no UTF-8 is refused as such, and none of it is echoed in a refusal here.
    if (!IsWellFormedUtf8(parameter))
        return DispatchOutsideCommand(name, parameter, reply);
    if (std::string refusal = RefuseCommandFiles(name, parameter); !refusal.empty()) {
        reply = refusal;
        return 1;
    }
    // What the session's user may do is asked before the command reads or writes anything.
    if (std::string refusal = RefuseCommandRights(FindCommandName(name), parameter); !refusal.empty()) {
        reply = refusal;
        return 1;
    }
    return DispatchOutsideCommand(name, parameter, reply);
}

int DispatchPageCommand(const std::string& name, const std::string& parameter, std::string& reply) {
    if (!FindBoundCommand(GetCommandTable(), name))
        return 0;
    if (GetSysEnv().GetCurrentUserID().empty() && !RunsBeforeLogin(name)) {
        reply = BuildFailureReply(kLoginNeeded);
        return 1;
    }
    return DispatchRunCommand(name, parameter, reply);
}

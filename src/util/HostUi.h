#pragma once
// The one interface through which the system talks to windows: message boxes, file and folder
// dialogs, the modal progress dialog that runs a job on a worker thread, and opening a produced file.
// The desktop shell, the headless host and the tests' scripted host implement it.
//
// Threads: every operation is called on the UI thread (the thread that runs commands), except
// ShowMessageBox, which a progress job may also call from its worker thread; a host that can only
// show windows on the UI thread must then show the box there and have the job wait for the answer.

#include <string>

// Message box styles and answers, with the values the pages and callers know.
enum : unsigned int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What a file dialog is asked for.
struct FileDialogRequest {
    bool save = false;  // a save-as dialog; otherwise an open dialog (the file must exist)
    std::string title;  // the dialog's caption; empty for the platform's own
    // The file name (or full path) proposed at the start; may be empty.
    std::string fileName;
    // Pairs of description and patterns, each part ended by '|', the list ended by a second '|':
    // "压缩包(*.zip)|*.zip||", "文本文件(*.txt)|*.txt|所有文件(*.*)|*.*||". Several patterns of one
    // pair are separated by ';'. Empty for all files.
    std::string filter;
    // Appended (after a '.') to a chosen name that has no extension; empty for none.
    std::string defaultExtension;
};

// A job run under the modal progress dialog. Run is called once, on a worker thread; GetProgress and
// OnCancelPressed are called on the UI thread while Run is running.
class CProgressJob {
  public:
    virtual ~CProgressJob() = default;
    // The job itself.
    virtual void Run() = 0;
    // Where the progress bar stands, 0..1000; -1 while the job has not asked for the bar (the
    // dialog then shows only that it is busy).
    virtual int GetProgress() const = 0;
    // The user pressed Cancel or Escape. The dialog stays open until Run has returned either way.
    virtual void OnCancelPressed() = 0;
    // Whether pressing Cancel reaches the job at all (a page offers its Cancel button only then).
    virtual bool IsCancelable() const { return true; }
};

class CHostUi {
  public:
    virtual ~CHostUi() = default;

    // Shows a modal message box; answers the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
    // An empty caption means the application title.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) = 0;

    // Shows a modal file dialog. True with the chosen full path (separators '/') in path; false when
    // the dialog was cancelled, with path unchanged.
    virtual bool ShowFileDialog(const FileDialogRequest& request, std::string& path) = 0;

    // Shows a modal folder dialog. True with the chosen folder (separators '/', no trailing one) in
    // folder; false when cancelled, with folder unchanged.
    virtual bool ShowFolderDialog(const std::string& title, std::string& folder) = 0;

    // Runs job.Run() on a worker thread of the host's making and keeps the UI thread in a modal
    // progress dialog (titled `title` unless it is empty) until Run has returned and the thread has
    // ended; the bar shows job.GetProgress() out of 1000. True then; false when no worker thread
    // could be started (the job has not run). Page requests must not run on the UI thread while the
    // dialog waits: a host whose modal loop dispatches them hands them to RunPageRequest
    // (env/PageRequests.h), which holds them until the job's command has ended.
    virtual bool RunModalProgress(const std::string& title, CProgressJob& job) = 0;

    // Opens a file the program has produced (an exported workbook or text) with the program the
    // desktop associates with it. True when that was started; false when it could not be.
    virtual bool OpenProducedFile(const std::string& path) = 0;

    // Installs the main frame's menu bar built from a menu description (platform/MainFrameMenu.h). False,
    // the menu left as it was, when the description cannot be read. Without a window it is only read.
    virtual bool BuildMenuFromJson(const std::string& description);
    // The main frame's re-login: the menu bar removed and the local login page shown again. Nothing
    // happens without a window.
    virtual void OnRelogin() {}
    // Minimises the main window; the program goes on running. Nothing happens without a window.
    virtual void MinimizeMainWindow() {}
};

// The host in use. Until a host is installed, the fallback host answers.
CHostUi& GetHostUi();
// Installs a host (not owned); nullptr restores the fallback host.
void SetHostUi(CHostUi* host);

// What the platform above hands in at start (RegisterLayerHooks, shell/Startup.h): the host that answers
// while none is installed (the headless host), and the reader of menu descriptions that the default
// BuildMenuFromJson answers with (whether the description can be read).
void SetFallbackHostUi(CHostUi* host);
using MenuDescriptionCheck = bool (*)(const std::string& description);
void SetMenuDescriptionCheck(MenuDescriptionCheck check);

// The application title used as the caption of message boxes that have none of their own.
const std::string& GetAppTitle();

// Shorthand for the common case: an OK box with the application title.
int ShowMessage(const std::string& text, unsigned int type = MB_OK);

// The chosen path with the request's default extension appended when its file name has none; for
// hosts whose dialogs do not do it themselves.
std::string ApplyDefaultExtension(const std::string& path, const std::string& defaultExtension);

#pragma once
// The one interface through which the system talks to windows: message boxes now; file dialogs, the
// modal progress dialog and the rest are added to it as the parts that need them are built.
// The desktop shell, the headless host and the tests' scripted host implement it.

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

class CHostUi {
  public:
    virtual ~CHostUi() = default;

    // Shows a modal message box; answers the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
    // An empty caption means the application title.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) = 0;

    // Installs the main frame's menu bar built from a menu description (shell/MainFrameMenu.h). False,
    // the menu left as it was, when the description cannot be read. Without a window it is only read.
    virtual bool BuildMenuFromJson(const std::string& description);
    // The main frame's re-login: the menu bar removed and the local login page shown again. Nothing
    // happens without a window.
    virtual void OnRelogin() {}
};

// The host in use. Until a host is installed, the headless host answers.
CHostUi& GetHostUi();
// Installs a host (not owned); nullptr restores the headless host.
void SetHostUi(CHostUi* host);

// The application title used as the caption of message boxes that have none of their own.
const std::string& GetAppTitle();

// Shorthand for the common case: an OK box with the application title.
int ShowMessage(const std::string& text, unsigned int type = MB_OK);

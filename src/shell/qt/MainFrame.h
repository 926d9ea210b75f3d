#pragma once
// The one top-level window: its client area is the main view, and its menu bar is built at run time
// from the menu descriptions of the login and role-change commands. Menu items are the frame's
// commands: pages loaded into the page's frame "mainframe", re-login, exit and the about box. Ctrl+P
// is the print command, which the view runs.

#include <QMainWindow>
#include <string>

#include "platform/MainFrameMenu.h"
#include "shell/qt/TabronDoc.h"

class CBridgeServer;
class CCMHtmlView;
class QMenu;
class QMenuBar;
class QWebEngineProfile;

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    // Creates the view and runs its first update, which requests the first page. The server and the
    // profile must outlive the frame.
    CMainFrame(const CBridgeServer* server, QWebEngineProfile* profile);
    // Closes the main database and, when a user is logged in, the per-user database.
    ~CMainFrame() override;

    // Installs a new menu bar built from the description; false, the menu kept, when it cannot be read.
    bool BuildMenuFromJson(const std::string& description);
    // Loads the page into the current page's frame "mainframe" (when it has one) and announces the
    // text path of the last menu command to the page.
    void OpenPage(const std::string& relativePath);
    // Calls the page function "change_modelname" of the top-level page with the text.
    void AnnounceModule(const std::string& text);
    // No menu bar, and the local login page again; the session and databases stay as they are.
    void OnRelogin();
    // Runs a command chosen from the menu: remembered as the last menu command id, then executed.
    void OnCommand(unsigned int commandId);
    // Runs a command: the view's own (print, print preview) or the frame's; any other does nothing.
    // A page command, re-login and exit first ask the page shown whether it may be left, and do
    // nothing when its user keeps it.
    void ExecuteCommand(unsigned int commandId);
    // A menu item highlighted: its command id (not 0) is remembered as the last menu command id.
    void OnMenuSelect(unsigned int commandId);

    CCMHtmlView* GetActiveView() const { return view; }
    // The installed menu bar, or nullptr when the frame has none.
    QMenuBar* GetMenuBar() const { return bar; }
    unsigned int GetLastMenuCommandId() const { return lastMenuCommandId; }

  protected:
    // Closing (the exit command, the title bar's close button, the desktop): a page holding unsaved
    // work asks its user first, and the window stays when the user keeps the page. Then the registered
    // temporary files go, unless sysconfig.ini keeps them.
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnExit();

    CTABRONDoc document;
    CCMHtmlView* view = nullptr;
    QMenuBar* bar = nullptr;
    MenuItems menuItems;  // what the installed bar shows
    unsigned int lastMenuCommandId = 0;
    bool leaveAgreed = false;  // the page shown agreed to close the window
};

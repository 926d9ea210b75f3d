#pragma once
// The desktop program: start-up brings up the databases, the page server and the main window; the
// end stops the server and closes the window and the databases.

#include <QObject>
#include <memory>

#include "shell/qt/QtHostUi.h"

class CBridgeServer;
class CMainFrame;

class CTABRONApp {
  public:
    CTABRONApp();
    // The end: the page server stopped, the main frame (if any) deleted, the headless host back.
    ~CTABRONApp();

    // The start routine, run once a QApplication exists: the databases and the operation log, the
    // page server, the main window titled from sysconfig.ini and shown maximised with the first page
    // requested. False ends the program, with the reason on standard error.
    bool InitInstance();

    CMainFrame* GetMainFrame() const { return mainFrame.get(); }
    CBridgeServer* GetServer() const { return server.get(); }

  private:
    QObject uiThread;      // the UI thread's end of the page server's requests
    QObject profileOwner;  // the view's browser profile, which must outlive the main frame
    CQtHostUi host;
    std::unique_ptr<CBridgeServer> server;
    std::unique_ptr<CMainFrame> mainFrame;
};

// What must be set before the QApplication is made.
void PrepareQtApplication();

// Once the QApplication exists: the window speaks Chinese — Qt's own dialogs, questions and buttons
// and the browser engine's texts in the Chinese translations, dates and numbers as in China. False,
// said on standard error, when Qt's translations are not installed (the dialogs stay in English).
bool InstallTranslations();

// Runs the desktop program; answers the exit code (1 when start-up failed).
int RunDesktop(int argc, char** argv);

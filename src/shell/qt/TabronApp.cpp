#include "shell/qt/TabronApp.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "env/PageRequests.h"
#include "env/SysEnv.h"
#include "handlers/StoreOpening.h"
#include "platform/BridgeServer.h"
#include "shell/PageBridge.h"
#include "shell/Startup.h"
#include "shell/qt/CMHtmlView.h"
#include "shell/qt/MainFrame.h"

CTABRONApp::CTABRONApp() = default;

CTABRONApp::~CTABRONApp() {
    if (server)
        server->Stop();
    host.SetMainFrame(nullptr);
    mainFrame.reset();
    SetHostUi(nullptr);
}

bool CTABRONApp::InitInstance() {
    CGSysEnv& env = GetSysEnv();
    std::string failure = OpenStoreForCommands();
    if (!failure.empty()) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        // Started from a desktop, standard error is seen by no one.
        host.ShowMessageBox("程序无法启动：" + failure, "", MB_OK | MB_ICONERROR);
        return false;
    }
    HoldProgramFolder(true);

    server = std::make_unique<CBridgeServer>(
        CGSysEnv::GetAppPath(), OnStatusTextChange,
        [this]() {
            if (mainFrame)
                mainFrame->GetActiveView()->WobbleWnd();
        },
        [this](std::function<void()> job) {
            // Held while a command or a progress job is in progress on the UI thread.
            QMetaObject::invokeMethod(
                &uiThread, [job]() { RunPageRequest(job); }, Qt::QueuedConnection);
        });
    if (!server->Start(0, failure)) {
        std::fprintf(stderr, "tabron: %s\n", failure.c_str());
        return false;
    }

    SetHostUi(&host);
    mainFrame = std::make_unique<CMainFrame>(server.get(), CreateBridgeProfile(*server, &profileOwner));
    host.SetMainFrame(mainFrame.get());
    mainFrame->setWindowTitle(QString::fromStdString(env.prefs.windowTitle));
    // Where no window manager handles the maximise request (a bare X server), the window would keep its
    // first small size: give it the screen's size first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        mainFrame->setGeometry(screen->availableGeometry());
    mainFrame->showMaximized();
    return true;
}

void PrepareQtApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The browser engine refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

namespace {

// The kinds of entry Qt's file list names, which its Chinese catalog lacks under the context Qt 6 asks.
class CFileKindTranslator : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (!context || !source || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static constexpr std::pair<const char*, const char*> kKinds[] = {
            {"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"File", "文件"}, {"%1 File", "%1 文件"},
            {"Drive", "驱动器"}, {"Computer", "计算机"}};
        for (const auto& [english, chinese] : kKinds)
            if (std::strcmp(source, english) == 0)
                return QString::fromUtf8(chinese);
        return QString();
    }
};

}  // namespace

bool InstallTranslations() {
    // Before the browser engine starts: it takes its own language from the default locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new CFileKindTranslator(qApp));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    for (const char* catalog : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(qApp);
        if (!translator->load(QLocale(), catalog, "_", folder)) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        base = base || std::strcmp(catalog, "qtbase") == 0;
    }
    if (!base)
        std::fprintf(stderr, "tabron: Qt's Chinese translations are missing in %s: the window's dialogs speak English\n",
                     folder.toLocal8Bit().constData());
    return base;
}


namespace {

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

int RunDesktop(int argc, char** argv) {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "tabron: there is no display to open the window on; tabron --headless serves the pages "
                     "to any browser\n");
        return 1;
    }
    PrepareQtApplication();
    QApplication application(argc, argv);
    InstallTranslations();
    CTABRONApp app;
    if (!app.InitInstance())
        return 1;
    return application.exec();
}

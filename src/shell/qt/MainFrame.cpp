#include "shell/qt/MainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "env/SysEnv.h"
#include "shell/HtmlViewPolicy.h"
#include "shell/Startup.h"
#include "shell/qt/AboutDlg.h"
#include "shell/qt/CMHtmlView.h"

namespace {

// A command item of the built menu: enabled unless the description grays it, whether or not anything
// handles it.
QAction* MakeCommandAction(QObject* owner, const MenuItem& item) {
    QAction* action = new QAction(QString::fromStdString(item.text), owner);
    action->setEnabled(!item.grayed);
    return action;
}

// Adds the items to a menu or to the menu bar, pop-ups filled the same way at any depth.
template <typename Menu>
void FillMenu(CMainFrame* frame, Menu* menu, const MenuItems& items) {
    for (const MenuItem& item : items) {
        if (item.popup) {
            FillMenu(frame, menu->addMenu(QString::fromStdString(item.text)), item.items);
            continue;
        }
        QAction* action = MakeCommandAction(menu, item);
        menu->addAction(action);
        const unsigned int id = item.commandId;
        QObject::connect(action, &QAction::triggered, frame, [frame, id]() { frame->OnCommand(id); });
        QObject::connect(action, &QAction::hovered, frame, [frame, id]() { frame->OnMenuSelect(id); });
    }
}

}  // namespace

CMainFrame::CMainFrame(const CBridgeServer* server, QWebEngineProfile* profile) {
    view = new CCMHtmlView(&document, server, profile, this);
    setCentralWidget(view);
    // The frame's accelerator: Ctrl+P prints, wherever the focus is in the window. A key is not a menu
    // choice, so the last menu command id stays.
    auto* print = new QAction(this);
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    print->setShortcutContext(Qt::WindowShortcut);
    addAction(print);
    connect(print, &QAction::triggered, this, [this]() { ExecuteCommand(kCommandPrint); });
    view->OnInitialUpdate();
}

CMainFrame::~CMainFrame() {
    CloseFrameDatabases();
}

bool CMainFrame::BuildMenuFromJson(const std::string& description) {
    MenuItems items;
    if (!ReadMenuDescription(description, items))
        return false;
    QMenuBar* newBar = new QMenuBar(this);
    FillMenu(this, newBar, items);
    setMenuBar(newBar);  // the previous bar is replaced, not merged
    bar = newBar;
    menuItems = std::move(items);
    return true;
}

void CMainFrame::OnMenuSelect(unsigned int commandId) {
    if (commandId != 0)
        lastMenuCommandId = commandId;
}

void CMainFrame::OnCommand(unsigned int commandId) {
    // A command chosen without the pointer (a mnemonic key) is the one highlighted all the same.
    OnMenuSelect(commandId);
    ExecuteCommand(commandId);
}

void CMainFrame::ExecuteCommand(unsigned int commandId) {
    if (view->OnCommand(commandId))
        return;
    if (const char* page = GetCommandPage(commandId)) {
        const std::string path = page;
        // Announced only once the page is left: a kept page keeps its name in the header.
        view->AskPageToLeave([this, path](bool agreed) {
            if (agreed)
                OpenPage(path);
        });
        return;
    }
    switch (commandId) {
        case kCommandRelogin:
            view->AskPageToLeave([this](bool agreed) {
                if (agreed)
                    OnRelogin();
            });
            break;
        case kCommandExit:
            OnExit();
            break;
        case kCommandAbout: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        default:  // items the frame has no command for do nothing
            break;
    }
}

void CMainFrame::OpenPage(const std::string& relativePath) {
    view->page()->runJavaScript(
        QString::fromStdString(BuildFrameNavigation("mainframe", view->GetPageUrl(relativePath))));
    std::string text;
    FindMenuItemText(text, menuItems, lastMenuCommandId);
    AnnounceModule(text);
}

void CMainFrame::AnnounceModule(const std::string& text) {
    view->CallPageScript("change_modelname", text);
}

void CMainFrame::OnRelogin() {
    setMenuBar(nullptr);
    bar = nullptr;
    menuItems.clear();
    view->Navigate(kLoginPage);
}

void CMainFrame::OnExit() {
    close();  // the close asks the page, then deletes the temporary files
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!leaveAgreed) {
        event->ignore();
        view->AskPageToLeave([this](bool agreed) {
            if (!agreed)
                return;
            leaveAgreed = true;
            // Closed anew once this close has been refused: a close inside a close is not done.
            QMetaObject::invokeMethod(this, &CMainFrame::close, Qt::QueuedConnection);
        });
        return;
    }
    CGSysEnv::ForgetOfferedFiles();
    GetSysEnv().DeleteTempPathOrFile();
    event->accept();
}

#include "shell/qt/CMHtmlView.h"

#include <QApplication>
#include <QThread>
#include <cstdlib>

#include "platform/BridgeServer.h"
#include "shell/Startup.h"
#include "shell/qt/MainFrame.h"

CCMHtmlView::CCMHtmlView(CTABRONDoc* doc, const CBridgeServer* pageServer, QWidget* parent)
    : CKesHtmlView(parent), document(doc), server(pageServer) {}

void CCMHtmlView::OnInitialUpdate() {
    contextMenuMode = 3;
    Navigate(GetFirstPage(GetPageAddress()));
}

std::string CCMHtmlView::GetPageAddress() const {
    return document ? document->pageAddress : pageAddress;
}

std::string CCMHtmlView::GetPageUrl(const std::string& relativePath) const {
    return server->GetPageUrl(relativePath);
}

void CCMHtmlView::Navigate(const std::string& relativePath) {
    if (relativePath.empty()) {
        setUrl(QUrl("about:blank"));
        return;
    }
    setUrl(QUrl(QString::fromStdString(GetPageUrl(relativePath))));
}

void CCMHtmlView::WobbleWnd() {
    QWidget* mainWindow = window();
    if (!mainWindow || !mainWindow->isVisible())
        return;
    const QPoint start = mainWindow->pos();
    for (int i = 0; i < 50; ++i) {
        int dx = std::rand() % 40 - 20;
        int dy = std::rand() % 40 - 20;
        mainWindow->move(start + QPoint(dx, dy));
        mainWindow->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(50);
    }
}

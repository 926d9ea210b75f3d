#include "shell/qt/CMHtmlView.h"

#include <QApplication>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <cstdlib>

#include "platform/BridgeServer.h"
#include "platform/MainFrameMenu.h"
#include "shell/Startup.h"

namespace {

// Adds the secret's header to the requests for the page server's own origin, and to nothing else.
class CSecretInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    CSecretInterceptor(const CBridgeServer& server, QObject* owner)
        : QWebEngineUrlRequestInterceptor(owner),
          origin(QUrl(QString::fromStdString(server.GetOrigin()))),
          secret(QByteArray::fromStdString(server.GetSecret())) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (IsOurs(info.requestUrl()) && (info.initiator().isEmpty() || IsOurs(info.initiator())))
            info.setHttpHeader(kBridgeSecretHeader, secret);
    }

  private:
    // Our origin (the run's own address); a page of any other, were one ever shown, never gets the
    // secret sent for it.
    bool IsOurs(const QUrl& url) const {
        return url.scheme() == origin.scheme() && url.port() == origin.port() && url.host() == origin.host();
    }

    QUrl origin;
    QByteArray secret;
};

}  // namespace

QWebEngineProfile* CreateBridgeProfile(const CBridgeServer& server, QObject* owner) {
    auto* profile = new QWebEngineProfile(owner);  // no storage name: nothing is kept on disk
    profile->setUrlRequestInterceptor(new CSecretInterceptor(server, profile));
    return profile;
}

CCMHtmlView::CCMHtmlView(CTABRONDoc* doc, const CBridgeServer* pageServer, QWebEngineProfile* profile,
                         QWidget* parent)
    : CKesHtmlView(parent, profile), document(doc), server(pageServer) {}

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

bool CCMHtmlView::OnCommand(unsigned int commandId) {
    switch (commandId) {
        case kCommandPrint:
            OnFilePrint();
            return true;
        case kCommandPrintPreview:
            PrintPreview();
            return true;
        default:
            return false;
    }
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

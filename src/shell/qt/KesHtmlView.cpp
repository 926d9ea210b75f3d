#include "shell/qt/KesHtmlView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "shell/HtmlViewPolicy.h"
#include "util/HostUi.h"

namespace {

// The URL actions whose policy the browser settings can carry.
constexpr unsigned int kUrlActionScripting = 0x1400;
constexpr unsigned int kUrlActionPlugins = 0x1200;

int GetContextMenuKind(const QWebEngineContextMenuRequest* request) {
    if (!request)
        return kContextMenuDefault;
    if (!request->selectedText().isEmpty())
        return kContextMenuTextSelection;
    if (request->isContentEditable())
        return kContextMenuControl;
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
        return kContextMenuImage;
    if (!request->linkUrl().isEmpty())
        return kContextMenuAnchor;
    return kContextMenuDefault;
}

}  // namespace

CHostPage::CHostPage(QWebEngineProfile* profile, CKesHtmlView* owner)
    : QWebEnginePage(profile, owner), view(owner) {}

void CHostPage::javaScriptAlert(const QUrl&, const QString& text) {
    view->OnShowPageMessage(text.toStdString(), MB_OK | MB_ICONWARNING);
}

bool CHostPage::javaScriptConfirm(const QUrl&, const QString& text) {
    return view->OnShowPageMessage(text.toStdString(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

CKesHtmlView::CKesHtmlView(QWidget* parent, QWebEngineProfile* profile) : QWebEngineView(parent) {
    setPage(new CHostPage(profile ? profile : QWebEngineProfile::defaultProfile(), this));
    QWebEngineSettings* settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, IsUrlActionAllowed(kUrlActionScripting));
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, IsUrlActionAllowed(kUrlActionPlugins));
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) { CacheHtmlDocument(ok); });
}

bool CKesHtmlView::CacheHtmlDocument(bool loaded) {
    if (!loaded)
        return false;
    hasDocument = true;
    return true;
}

int CKesHtmlView::OnShowPageMessage(const std::string& text, unsigned int type) {
    // The page cannot name a caption: every box would carry the browser's own, which the view replaces.
    return GetHostUi().ShowMessageBox(text, messageCaption, type);
}

bool CKesHtmlView::CallPageScript(const std::string& function, const StringList& arguments,
                                  std::function<void(bool, const std::string&)> done) {
    if (!hasDocument) {
        ShowMessage(kNoPageScriptText);
        return false;
    }
    page()->runJavaScript(
        QString::fromStdString(BuildPageScriptCall(function, arguments)), [done](const QVariant& outcome) {
            std::string result, failure;
            bool ok = ReadPageScriptOutcome(outcome.toString().toStdString(), result, failure);
            if (!ok)
                ShowMessage(failure);
            if (done)
                done(ok, result);
        });
    return true;
}

bool CKesHtmlView::CallPageScript(const std::string& function, const std::string& argument,
                                  std::function<void(bool, const std::string&)> done) {
    return CallPageScript(function, StringList{argument}, std::move(done));
}

void CKesHtmlView::contextMenuEvent(QContextMenuEvent* event) {
    int kind = GetContextMenuKind(lastContextMenuRequest());
    if (!AllowsBrowserContextMenu(contextMenuMode, kind, [this]() { return OnCustomContextMenu(); })) {
        event->accept();
        return;
    }
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

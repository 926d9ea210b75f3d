#include "shell/qt/KesHtmlView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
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
    // The engine asks before a page with a leave handler is left in words of its own: ours instead.
    static const char* const kEngineLeaveText =
        "Are you sure you want to leave this page? Changes that you made may not be saved.";
    const bool leaving = text == QLatin1String(kEngineLeaveText) ||
                         text == QCoreApplication::translate("QWebEnginePage", kEngineLeaveText);
    return view->OnShowPageMessage(leaving ? std::string(kLeavePageText) : text.toStdString(),
                                   MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

CKesHtmlView::CKesHtmlView(QWidget* parent, QWebEngineProfile* profile) : QWebEngineView(parent) {
    setPage(new CHostPage(profile ? profile : QWebEngineProfile::defaultProfile(), this));
    QWebEngineSettings* settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, IsUrlActionAllowed(kUrlActionScripting));
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, IsUrlActionAllowed(kUrlActionPlugins));
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) { CacheHtmlDocument(ok); });
    connect(this, &QWebEngineView::loadStarted, this, [this]() { rendererGone = false; });
    connect(this, &QWebEngineView::renderProcessTerminated, this, [this]() {
        rendererGone = true;
        leaveQuestionOpen = false;
    });
    // A page's window.print() asks for the print dialog, as the browser's own print would; queued, so
    // the dialog does not open inside the engine's call.
    connect(this, &QWebEngineView::printRequested, this, &CKesHtmlView::OnFilePrint, Qt::QueuedConnection);
}

void CKesHtmlView::AskPageToLeave(std::function<void(bool)> done) {
    if (leaveQuestionOpen)
        return;
    // A page whose renderer died answers no script: there is nothing left on it to keep.
    if (rendererGone) {
        done(true);
        return;
    }
    QPointer<CKesHtmlView> self(this);
    page()->runJavaScript(QString::fromStdString(BuildLeaveQuestion()), [self, done](const QVariant& answer) {
        if (!self)
            return;
        // No page that asks, or none that answers (still loading, gone): nothing unsaved to keep.
        if (answer.toString() != QLatin1String("asking")) {
            done(true);
            return;
        }
        self->leaveQuestionOpen = true;
        // A page with nothing unsaved has answered by now: read at once, so the menu's page opens
        // without a wait.
        self->FollowLeaveAnswer(done, 0);
    });
}

void CKesHtmlView::FollowLeaveAnswer(std::function<void(bool)> done, int delayMs) {
    // The page's question is a dialog of its own, answered whenever the user does: looked at a few
    // times a second.
    QTimer::singleShot(delayMs, this, [this, done]() {
        QPointer<CKesHtmlView> self(this);
        page()->runJavaScript(QString::fromStdString(BuildLeaveAnswerRead()), [self, done](const QVariant& answer) {
            if (!self)
                return;
            const QString text = answer.toString();
            if (text == QLatin1String("asking")) {
                self->FollowLeaveAnswer(done, 100);
                return;
            }
            self->leaveQuestionOpen = false;
            // A question the page never answered (it went away meanwhile) leaves everything as it is.
            done(text == QLatin1String("yes"));
        });
    });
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

void CKesHtmlView::OnFilePrint() {
    if (printing)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintPage(printer);
}

void CKesHtmlView::PrintPreview() {
    if (printing)
        return;
    // At the screen's resolution: the preview keeps every sheet, and at the printer's each would be an
    // image of hundreds of megabytes.
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* sheets) { PrintPage(*sheets); });
    preview.exec();
}

bool CKesHtmlView::PrintPage(QPrinter& printer) {
    if (printing)
        return false;  // the engine prints one thing at a time and would not answer a second
    printing = true;
    bool done = false;
    bool success = false;
    QEventLoop loop;
    auto finish = [&](bool ok) {
        done = true;
        success = ok;
        loop.quit();
    };
    // A page whose renderer dies never finishes its print.
    connect(this, &QWebEngineView::renderProcessTerminated, &loop, [&]() { finish(false); });
    const QString file = printer.outputFileName();
    if (printer.outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
        connect(this, &QWebEngineView::pdfPrintingFinished, &loop,
                [&](const QString&, bool ok) { finish(ok); });
        printToPdf(file, printer.pageLayout(), printer.pageRanges());
    } else {
        connect(this, &QWebEngineView::printFinished, &loop, finish);
        print(&printer);
    }
    if (!done)
        loop.exec();
    printing = false;
    return success;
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

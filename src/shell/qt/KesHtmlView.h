#pragma once
// The system's browser view: a web view that answers its browser as the host site would — which
// context menus it shows, with what caption page message boxes appear, which URL actions it allows —
// that calls functions of the page's script, and that prints its page.

#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <string>

#include "util/HostUi.h"
#include "util/Text.h"

class CKesHtmlView;
class QPrinter;

// The page of a view: the page's alerts and confirmations go to the view.
class CHostPage : public QWebEnginePage {
    Q_OBJECT
  public:
    CHostPage(QWebEngineProfile* profile, CKesHtmlView* view);

  protected:
    void javaScriptAlert(const QUrl& origin, const QString& text) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override;

  private:
    CKesHtmlView* view;
};

class CKesHtmlView : public QWebEngineView {
    Q_OBJECT
  public:
    // The view's pages use the profile (it must outlive the view); the engine's default one without it.
    explicit CKesHtmlView(QWidget* parent = nullptr, QWebEngineProfile* profile = nullptr);

    // Calls the page function of the cached top-level document with the texts as its arguments. The
    // call runs when the page is free (a page waiting for a command is not), so the outcome comes
    // later: a missing function or one that throws shows its failure message box then, and `done`
    // (when given) receives true and the function's result, or false. Answers false at once, with the
    // message box "函数GetJScrip调用失败！", when there is no document yet.
    bool CallPageScript(const std::string& function, const StringList& arguments,
                        std::function<void(bool, const std::string&)> done = nullptr);
    bool CallPageScript(const std::string& function, const std::string& argument,
                        std::function<void(bool, const std::string&)> done = nullptr);

    // Asks the page shown whether it may be left (a page holding unsaved work asks its user in its own
    // dialog); `done` receives the answer later, true at once in effect when no page asks. While a
    // question is open, another request is not asked and gets no answer.
    void AskPageToLeave(std::function<void(bool)> done);

    // Takes the top-level document after a completed navigation; false (the cached one kept) when
    // the navigation failed.
    bool CacheHtmlDocument(bool loaded);

    // Shows a page's message box with the view's caption in place of the browser's; answers the
    // button chosen.
    int OnShowPageMessage(const std::string& text, unsigned int type);

    // Asked in context-menu mode 3 for every kind but a text selection: true lets the browser show
    // its menu. This view shows none.
    virtual bool OnCustomContextMenu() { return false; }

    // The print command: the print dialog, then the page on the printer chosen there. Also what a
    // page's own print request does.
    void OnFilePrint();
    // The page as it would be printed, in the print-preview window, from which it can be printed.
    void PrintPreview();
    // Prints the page, frames included, on the printer and waits for the end (the event loop runs
    // meanwhile). A printer writing a PDF file gets the page as PDF, its text kept; any other gets
    // each sheet as an image. False when it could not be printed, or while another print is under way.
    bool PrintPage(QPrinter& printer);

    int contextMenuMode = 1;
    // The caption of the page's message boxes: the program's name.
    std::string messageCaption = GetAppTitle();
    unsigned int hostFlags = 0x4000C;  // no 3-D border, no scroll bars, themed controls
    int viewFlag = 1;                  // a document view

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void FollowLeaveAnswer(std::function<void(bool)> done, int delayMs);

    bool hasDocument = false;
    bool leaveQuestionOpen = false;
    bool rendererGone = false;  // until the next page starts loading
    bool printing = false;
};

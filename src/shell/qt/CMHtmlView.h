#pragma once
// The main view: the browser view that fills the main window. It opens the first page, offers page
// scripts the external method WobbleWnd, lets the browser show its own context menus, and prints and
// previews its page on the print and print-preview commands. Its pages
// come from the program's page server; their commands reach the program through that server's bridge.

#include <string>

#include "shell/qt/KesHtmlView.h"
#include "shell/qt/TabronDoc.h"

class CBridgeServer;
class QWebEngineProfile;

// A browser profile that keeps nothing on disk and proves to the page server, with every request to it,
// that it holds the run's secret (the secret never appears in a page). Owned by `owner`; it must
// outlive the views that use it.
QWebEngineProfile* CreateBridgeProfile(const CBridgeServer& server, QObject* owner);

class CCMHtmlView : public CKesHtmlView {
    Q_OBJECT
  public:
    // The document, the server and the profile must outlive the view.
    CCMHtmlView(CTABRONDoc* document, const CBridgeServer* server, QWebEngineProfile* profile,
                QWidget* parent = nullptr);

    // The first update: context-menu mode 3, then the first page.
    void OnInitialUpdate();
    bool OnCustomContextMenu() override { return true; }

    // The document's page address when there is a document, else the view's own; both empty.
    std::string GetPageAddress() const;
    // Opens a file of the program folder (its path relative to it, '\' or '/', query part kept).
    void Navigate(const std::string& relativePath);
    // The address a file of the program folder is served at.
    std::string GetPageUrl(const std::string& relativePath) const;

    // The view's commands: print (kCommandPrint) and print preview (kCommandPrintPreview). False, nothing
    // done, for any other command.
    bool OnCommand(unsigned int commandId);

    // Shakes the main window: 50 moves of -20..19 pixels each way around where it stood, 50 ms apart.
    void WobbleWnd();

  private:
    CTABRONDoc* document;
    const CBridgeServer* server;
    std::string pageAddress;
};

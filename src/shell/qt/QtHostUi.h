#pragma once
// The host of the desktop shell: message boxes and file and folder dialogs over the main window, the
// modal progress dialog, opening produced files with the desktop's programs, and the main frame's
// menu and re-login. A message box asked for on another thread is shown on the UI thread and waited for.

#include "util/HostUi.h"

class CMainFrame;

class CQtHostUi : public CHostUi {
  public:
    // The frame the boxes belong to and the menu goes on; nullptr until there is one.
    void SetMainFrame(CMainFrame* frame) { mainFrame = frame; }

    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override;
    bool ShowFileDialog(const FileDialogRequest& request, std::string& path) override;
    bool ShowFolderDialog(const std::string& title, std::string& folder) override;
    // The dialog's Cancel button and Escape reach the job; the dialog closes only when the job has
    // returned. Page requests that arrive meanwhile are held (they go through RunPageRequest).
    bool RunModalProgress(const std::string& title, CProgressJob& job) override;
    bool OpenProducedFile(const std::string& path) override;
    bool BuildMenuFromJson(const std::string& description) override;
    void OnRelogin() override;
    void MinimizeMainWindow() override;

  private:
    CMainFrame* mainFrame = nullptr;
};

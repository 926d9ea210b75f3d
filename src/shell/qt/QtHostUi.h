#pragma once
// The host of the desktop shell: message boxes over the main window, and the main frame's menu and
// re-login. Calls from other threads are carried over to the UI thread and waited for.

#include "platform/HostUi.h"

class CMainFrame;

class CQtHostUi : public CHostUi {
  public:
    // The frame the boxes belong to and the menu goes on; nullptr until there is one.
    void SetMainFrame(CMainFrame* frame) { mainFrame = frame; }

    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override;
    bool BuildMenuFromJson(const std::string& description) override;
    void OnRelogin() override;

  private:
    CMainFrame* mainFrame = nullptr;
};

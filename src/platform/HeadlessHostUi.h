#pragma once
// The host used without a window: messages go to standard error; every question is answered with its
// first button (OK or Yes), as a user who accepts would; dialogs are answered from the settings below
// and count as cancelled where a setting is empty; progress is drawn as a bar on standard error.

#include <mutex>
#include <string>

#include "platform/MainFrameMenu.h"
#include "util/HostUi.h"

// How the headless host answers dialogs. Empty texts answer "cancelled".
struct HeadlessDialogSettings {
    std::string openFile;      // the file every open dialog answers
    std::string saveFolder;    // save dialogs answer this folder + the proposed file name
    std::string folder;        // the folder every folder dialog answers
    bool makeFolders = false;  // saveFolder and folder are made when a dialog first answers them
};

class CHeadlessHostUi : public CHostUi {
  public:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override;
    // An open dialog answers settings.openFile. A save dialog answers settings.saveFolder joined with
    // the proposed file name (its folder part dropped), the default extension applied; cancelled when
    // no file name is proposed, or the folder is to be made and cannot be.
    bool ShowFileDialog(const FileDialogRequest& request, std::string& path) override;
    bool ShowFolderDialog(const std::string& title, std::string& folder) override;
    // Runs the job on a thread of its own and, while it runs, redraws the bar on standard error when
    // the job's progress changes. Only a page presses Cancel (PressProgressCancel, platform/ProgressBoard.h).
    bool RunModalProgress(const std::string& title, CProgressJob& job) override;
    // Nothing can be opened without a desktop: names the file on standard error and answers false.
    bool OpenProducedFile(const std::string& path) override;

    // Holds the menu a browser's main page shows (the menu bar of a window); false, the menu kept, when
    // the description cannot be read.
    bool BuildMenuFromJson(const std::string& description) override;
    // The re-login: no menu until the next login or role change.
    void OnRelogin() override;
    // The menu held now as WriteMenuLinks writes it; "[]" when there is none.
    std::string GetMenuLinks() const;

    // The settings may be changed at any time; a dialog reads them when it is shown.
    void SetDialogSettings(const HeadlessDialogSettings& settings);
    HeadlessDialogSettings GetDialogSettings() const;

  private:
    mutable std::mutex settingsMutex;
    HeadlessDialogSettings settings;
    MenuItems menu;  // under settingsMutex
};

// The headless host that answers while no other host is installed (its settings can be set there).
CHeadlessHostUi& GetHeadlessHostUi();

// Around one command of a page (on the command thread): the headless host's open-file dialogs answer
// the file the page uploaded for it (cancelled without one), its save-file and folder dialogs the
// download folder the server gave it, made when a dialog first answers it (cancelled without one).
// The settings before come back at the end.
class CHeadlessCommandFiles {
  public:
    CHeadlessCommandFiles(const std::string& uploadedFile, const std::string& downloadFolder);
    ~CHeadlessCommandFiles();
    CHeadlessCommandFiles(const CHeadlessCommandFiles&) = delete;
    CHeadlessCommandFiles& operator=(const CHeadlessCommandFiles&) = delete;

  private:
    HeadlessDialogSettings before;
};

// The terminal line that shows a progress position (0..1000) with the title: a bar of 30 cells and the
// percentage, "title [###############               ]  50%".
std::string FormatProgressBar(const std::string& title, int position);

/*
 * Stands in for a desktop: questions and dialogs are answered at once from stored settings, and
 * what a user would have seen goes to standard error. The settings and the menu are shared between
 * threads under settingsMutex, and a dialog works on its own copy, so a change made meanwhile
 * affects only later dialogs. CHeadlessCommandFiles swaps the settings for the length of one
 * command and puts the former ones back.
 */
#include "platform/HeadlessHostUi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/ProgressBoard.h"
#include "platform/ProgressWorker.h"
#include "util/Files.h"

namespace {

constexpr int kBarCells = 30;
constexpr std::chrono::milliseconds kRedrawInterval(100);

CHeadlessHostUi g_headlessHost;
}  // namespace

CHeadlessHostUi& GetHeadlessHostUi() {
    return g_headlessHost;
}

// The clamp keeps both cell counts from going negative, which as string lengths would become huge.
// Divisions round down, so 505 gives 15 cells and 50%, and 999 gives 29 cells and 99%; only 1000
// fills the bar. For one title the line always has the same length, so a redraw covers the
// previous one completely.
std::string FormatProgressBar(const std::string& title, int position) {
    position = std::clamp(position, 0, 1000);
    int filled = position * kBarCells / 1000;
    char percent[8];
    std::snprintf(percent, sizeof(percent), "%3d%%", position / 10);
    std::string line = title.empty() ? std::string() : title + " ";
    return line + "[" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "] " + percent;
}

int CHeadlessHostUi::ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) {
    const std::string& shown = caption.empty() ? GetAppTitle() : caption;
    std::fprintf(stderr, "[%s] %s\n", shown.c_str(), text.c_str());
    // The low four bits select the set of buttons; the icon and default-button flags above them do
    // not affect the answer.
    switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
    }
}

bool CHeadlessHostUi::ShowFileDialog(const FileDialogRequest& request, std::string& path) {
    HeadlessDialogSettings current = GetDialogSettings();
    std::string answer;
    if (!request.save) {
        answer = current.openFile;
    } else {
        // Both separators count, so "C:\out\report" and "out/report" each give "report". A
        // proposal that ends in a separator leaves no name and cancels the dialog before a folder
        // is made.
        size_t slash = request.fileName.find_last_of("/\\");
        std::string name = slash == std::string::npos ? request.fileName : request.fileName.substr(slash + 1);
        // A command's download folder is made only now: most commands never ask.
        if (!current.saveFolder.empty() && !name.empty() &&
            (!current.makeFolders || MakeDirectoryPath(current.saveFolder)))
            answer = ApplyDefaultExtension(current.saveFolder + "/" + name, request.defaultExtension);
    }
    if (answer.empty()) {
        std::fprintf(stderr, "[%s] file dialog cancelled: no answer is set\n", GetAppTitle().c_str());
        return false;
    }
    path = answer;
    return true;
}

bool CHeadlessHostUi::ShowFolderDialog(const std::string& title, std::string& folder) {
    const HeadlessDialogSettings current = GetDialogSettings();
    const std::string& answer = current.folder;
    // The empty test comes first, so no attempt is made to create a folder without a name. The
    // caller's folder is left untouched on a cancel.
    if (answer.empty() || (current.makeFolders && !MakeDirectoryPath(answer))) {
        std::fprintf(stderr, "[%s] folder dialog cancelled: no answer is set\n", GetAppTitle().c_str());
        return false;
    }
    folder = answer;
    return true;
}

// False means that the worker could not start. True says only that it has finished, whatever the
// job achieved, so a cancelled job gives true as well.
bool CHeadlessHostUi::RunModalProgress(const std::string& title, CProgressJob& job) {
    CProgressWorker worker(job);
    if (!worker.Started())
        return false;
    // A page follows the job and may cancel it (the pages' progress panel).
    CProgressBoardEntry board(title, job);
    // Lies below every drawable position, so a job standing at 0 still gets its first bar.
    int drawn = -1;
    bool done = false;
    while (!done) {
        // The wait also sets the pace of the redraws. The board and the bar are updated after it
        // even when it reports the end, so the final position is still shown.
        done = worker.WaitDone(kRedrawInterval);
        board.Update();
        int position = job.GetProgress();
        if (position >= 0 && position != drawn) {
            std::fprintf(stderr, "\r%s", FormatProgressBar(title, position).c_str());
            drawn = position;
        }
    }
    // Ends the line that "\r" kept rewriting; when the job never gave a position of 0 or more,
    // nothing was drawn and no line break is needed.
    if (drawn >= 0)
        std::fputc('\n', stderr);
    return true;
}

bool CHeadlessHostUi::OpenProducedFile(const std::string& path) {
    std::fprintf(stderr, "[%s] produced file (not opened without a desktop): %s\n", GetAppTitle().c_str(),
                 path.c_str());
    return false;
}

void CHeadlessHostUi::SetDialogSettings(const HeadlessDialogSettings& value) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings = value;
}

HeadlessDialogSettings CHeadlessHostUi::GetDialogSettings() const {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

bool CHeadlessHostUi::BuildMenuFromJson(const std::string& description) {
    MenuItems bar;
    // Parsed into a local list before the lock is taken, so a bad description leaves the menu as
    // it was and readers do not wait for the parsing.
    if (!ReadMenuDescription(description, bar))
        return false;
    std::lock_guard<std::mutex> lock(settingsMutex);
    menu = std::move(bar);
    return true;
}

void CHeadlessHostUi::OnRelogin() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    menu.clear();
}

std::string CHeadlessHostUi::GetMenuLinks() const {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return WriteMenuLinks(menu);
}

// The settings are one set for the whole host, so these objects must not overlap across threads:
// the later one would save the other's files as its "before" and bring them back at its end.
// Nested ones on a single thread unwind correctly.
CHeadlessCommandFiles::CHeadlessCommandFiles(const std::string& uploadedFile,
                                             const std::string& downloadFolder)
    : before(GetHeadlessHostUi().GetDialogSettings()) {
    HeadlessDialogSettings during = before;
    during.openFile = uploadedFile;
    during.saveFolder = downloadFolder;
    during.folder = downloadFolder;
    during.makeFolders = true;
    GetHeadlessHostUi().SetDialogSettings(during);
}

CHeadlessCommandFiles::~CHeadlessCommandFiles() {
    // Puts back the whole saved copy, so any settings changed while the command ran are lost.
    GetHeadlessHostUi().SetDialogSettings(before);
}

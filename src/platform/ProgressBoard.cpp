#include "platform/ProgressBoard.h"

#include <mutex>
#include <vector>

namespace {

struct CBoardLine {
    CProgressBoardEntry* entry;
    ProgressReport report;
    bool cancelPressed = false;
};

std::mutex g_boardMutex;
std::vector<CBoardLine> g_board;  // the innermost job last

CBoardLine* FindLine(CProgressBoardEntry* entry) {
    for (CBoardLine& line : g_board)
        if (line.entry == entry)
            return &line;
    return nullptr;
}

}  // namespace

CProgressBoardEntry::CProgressBoardEntry(const std::string& title, CProgressJob& progressJob)
    : job(progressJob) {
    ProgressReport report{true, title.empty() ? GetAppTitle() : title, job.GetProgress(), job.IsCancelable()};
    std::lock_guard<std::mutex> lock(g_boardMutex);
    g_board.push_back({this, report, false});
}

CProgressBoardEntry::~CProgressBoardEntry() {
    std::lock_guard<std::mutex> lock(g_boardMutex);
    for (auto line = g_board.begin(); line != g_board.end(); ++line)
        if (line->entry == this) {
            g_board.erase(line);
            break;
        }
}

void CProgressBoardEntry::Update() {
    const int position = job.GetProgress();
    const bool cancelable = job.IsCancelable();
    bool pressed = false;
    {
        std::lock_guard<std::mutex> lock(g_boardMutex);
        if (CBoardLine* line = FindLine(this)) {
            line->report.position = position;
            line->report.cancelable = cancelable;
            pressed = line->cancelPressed;
            line->cancelPressed = false;
        }
    }
    // Outside the lock: the job may ask a question first (a message box), and pages keep asking meanwhile.
    if (pressed)
        job.OnCancelPressed();
}

ProgressReport GetProgressReport() {
    std::lock_guard<std::mutex> lock(g_boardMutex);
    return g_board.empty() ? ProgressReport{} : g_board.back().report;
}

bool PressProgressCancel() {
    std::lock_guard<std::mutex> lock(g_boardMutex);
    if (g_board.empty())
        return false;
    g_board.back().cancelPressed = true;
    return true;
}

#pragma once
// What a page can learn of the progress job that runs now, and its Cancel button. The UI thread sits
// in the host's modal loop while the job runs, so the page server answers from here, on its own
// threads: the loop publishes the job's state each round and hands on a Cancel a page pressed.

#include <string>

#include "util/HostUi.h"

// The running job as a page sees it.
struct ProgressReport {
    bool running = false;
    std::string title;
    int position = -1;  // 0..1000; -1 while the job shows no bar
    bool cancelable = false;
};

// Puts a job on the board for the scope's life; the host's modal loop makes one around the job and
// calls Update in each round, on the UI thread. A job started inside another's shows over it.
class CProgressBoardEntry {
  public:
    CProgressBoardEntry(const std::string& title, CProgressJob& job);
    ~CProgressBoardEntry();
    CProgressBoardEntry(const CProgressBoardEntry&) = delete;
    CProgressBoardEntry& operator=(const CProgressBoardEntry&) = delete;

    // Publishes where the job stands and passes a Cancel pressed from a page on to the job.
    void Update();

  private:
    CProgressJob& job;
};

// The job shown now; running false when none runs.
ProgressReport GetProgressReport();
// Presses Cancel of the job shown now, as the dialog's button does; the job hears it in the next round
// of its loop. False when no job runs.
bool PressProgressCancel();

#pragma once
// CProgressThreadDlg: a long job that a command starts and waits for runs as a callback on a worker
// thread, while the UI thread stays in the host's modal progress dialog (CHostUi::RunModalProgress).
// The dialog takes no part in the job's logic: the job drives the progress bar and may look at the
// cancel flag; the dialog reports whether it ended with OK or with Cancel. The job keeps its results in
// the user data, which the caller reads after DoModal.
//
// While the job runs, page requests are held (env/PageRequests.h): none runs on the main
// connection in the middle of the job.

#include <atomic>
#include <functional>
#include <string>

#include "util/HostUi.h"

class CProgressThreadDlg : private CProgressJob {
  public:
    // The job, run once on the worker thread with the user data and the dialog.
    using Callback = std::function<void(void* userData, CProgressThreadDlg* dialog)>;

    // cancelPrompt is the question asked before a confirmed cancel (cancelMode bit 1).
    CProgressThreadDlg(Callback callback, std::string title, void* userData, std::string cancelPrompt);
    CProgressThreadDlg(const CProgressThreadDlg&) = delete;
    CProgressThreadDlg& operator=(const CProgressThreadDlg&) = delete;

    // Runs the job under the modal dialog and returns when it has ended (UI thread). IDOK when the
    // job ended without an accepted cancel; IDCANCEL when a cancel was accepted, or when the worker
    // thread could not be started (the job has then not run).
    int DoModal();

    // ---- for the job, on the worker thread ----
    // Shows the progress bar, hidden at the start.
    void ShowProgress();
    // Sets the bar's position in the range 0..1000 (outside values are clamped); it starts at 0.
    void SetProgressPos(int position);
    // Whether a cancel was accepted; the job may stop early when it is. A cancel does not interrupt
    // the job by itself.
    bool IsCancelRequested() const { return cancelRequested.load(); }

    // Bit 0: Cancel (or Escape) is accepted while the job runs; bit 1: ask cancelPrompt first, Yes
    // accepting. 0 (Cancel does nothing) unless the caller sets it before DoModal.
    int cancelMode = 0;

  private:
    void Run() override;
    int GetProgress() const override;
    void OnCancelPressed() override;
    bool IsCancelable() const override { return (cancelMode & 1) != 0; }

    Callback callback;
    std::string title;
    void* userData;
    std::string cancelPrompt;
    std::atomic<bool> barShown{false};
    std::atomic<int> position{0};
    std::atomic<bool> done{false};
    std::atomic<bool> jobFailed{false};  // the job ended by throwing
    std::atomic<bool> cancelRequested{false};
};

// Sets the bar of a job that may also run without a dialog (tests, other callers).
void SetProgress(CProgressThreadDlg* dialog, int position);

// The common job of a command: turns its parameter into its reply on the worker thread under the modal
// dialog. Answers that reply, or a failure reply with cancelMessage when a cancel was accepted.
using ReplyJob = std::function<std::string(const std::string& parameter, CProgressThreadDlg* dialog)>;
std::string RunReplyJob(const std::string& parameter, const std::string& title, const ReplyJob& job,
                        const std::string& cancelPrompt, const std::string& cancelMessage);

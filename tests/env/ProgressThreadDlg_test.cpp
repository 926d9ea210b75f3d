// The progress dialog over the scripted host: the job on its worker thread, its progress and result,
// the cancel modes, a worker that cannot start, and page requests held while a job runs.

#include "env/ProgressThreadDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "env/PageRequests.h"
#include "support/ScriptedHostUi.h"

namespace {

// A job that runs until the UI thread lets it finish, so that Cancel is pressed while it runs.
struct HeldJob {
    // Atomic because the UI side sets it while the worker polls it. The job does not return until
    // it is set, so each test that uses this job has to set it.
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> ran{false};

    // The returned function keeps a pointer to this object, so the HeldJob must outlive the
    // dialog's run. It ignores the data pointer and reports through the flags alone.
    CProgressThreadDlg::Callback Callback() {
        return [this](void*, CProgressThreadDlg* dialog) {
            ran = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Sampled only after release, so a Cancel pressed beforehand is already decided and
            // the flag shows how it was answered.
            sawCancel = dialog->IsCancelRequested();
        };
    }
};

TEST(ProgressThreadDlg, JobRunsOnAWorkerAndItsProgressAndResultReachTheCaller) {
    CScriptedHostUi host;
    std::string text = R"({"task":"7"})";  // the parameter in, the reply out, as the callers use it
    std::thread::id jobThread;
    CProgressThreadDlg dialog(
        [&jobThread](void* data, CProgressThreadDlg* dlg) {
            jobThread = std::this_thread::get_id();
            std::string& io = *static_cast<std::string*>(data);
            dlg->ShowProgress();
            // Positions run 125, 250, 375, 500, so the last one is the 500 expected as final
            // progress.
            for (int step = 1; step <= 4; ++step)
                dlg->SetProgressPos(step * 125);
            // In {"task":"7"} the character at index 9 is the 7, so the reply, written over the
            // parameter in the caller's own string, carries value "7".
            io = R"({"state":"1","value":")" + io.substr(9, 1) + R"("})";
        },
        "正在执行汇总...", &text, "Ok to cancel collection");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(text, R"({"state":"1","value":"7"})");
    ASSERT_EQ(host.progressCalls.size(), 1u);
    EXPECT_EQ(host.progressCalls[0].title, "正在执行汇总...");
    EXPECT_EQ(host.progressCalls[0].finalProgress, 500);
}

TEST(ProgressThreadDlg, AJobThatThrowsEndsTheDialogNotTheProgram) {
    CScriptedHostUi host;
    // A std::thread whose function lets an exception escape terminates the process; here the throw
    // has to turn into IDCANCEL instead.
    CProgressThreadDlg dialog([](void*, CProgressThreadDlg*) { throw std::runtime_error("disk full"); },
                              "导出", nullptr, "");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(host.progressCalls.size(), 1u);
}

TEST(ProgressThreadDlg, ABarTheJobNeverShowsStaysHiddenAndPositionsAreClamped) {
    CScriptedHostUi host;
    CProgressThreadDlg hidden([](void*, CProgressThreadDlg* dlg) { dlg->SetProgressPos(300); }, "", nullptr,
                              "");
    EXPECT_EQ(hidden.DoModal(), IDOK);
    CProgressThreadDlg clamped(
        [](void*, CProgressThreadDlg* dlg) {
            dlg->ShowProgress();
            dlg->SetProgressPos(4000);
        },
        "", nullptr, "");
    EXPECT_EQ(clamped.DoModal(), IDOK);
    ASSERT_EQ(host.progressCalls.size(), 2u);
    // The 300 set without ShowProgress leaves -1, the value for a bar never shown, while DoModal
    // still ends with IDOK.
    EXPECT_EQ(host.progressCalls[0].finalProgress, -1);
    EXPECT_EQ(host.progressCalls[1].finalProgress, 1000);
}

TEST(ProgressThreadDlg, CancelModes) {
    struct Case {
        int mode;
        std::vector<int> answers;  // to the confirmation
        int result;
        size_t questions;
    };
    const Case cases[] = {
        {0, {}, IDOK, 0},           // Cancel does nothing
        {1, {}, IDCANCEL, 0},       // accepted at once; the dialog waits for the job all the same
        {3, {IDNO}, IDOK, 1},       // asked, refused
        {3, {IDYES}, IDCANCEL, 1},  // asked, accepted
    };
    for (const Case& c : cases) {
        CScriptedHostUi host;
        host.answers.assign(c.answers.begin(), c.answers.end());
        HeldJob job;
        host.duringProgress = [&job](CProgressJob& dialog) {
            // Cancel comes before release: the other way round the job could end first, and a
            // Cancel after the job's end is ignored.
            dialog.OnCancelPressed();
            job.release = true;
        };
        CProgressThreadDlg dialog(job.Callback(), "", nullptr, "Ok to cancel calculation");
        dialog.cancelMode = c.mode;
        EXPECT_EQ(dialog.DoModal(), c.result) << c.mode;
        // The job's view must agree with the dialog's result: mode 3 answered IDNO gives IDOK and
        // a job that saw no cancel, while mode 1 gives IDCANCEL and a job that saw it.
        EXPECT_EQ(job.sawCancel, c.result == IDCANCEL) << c.mode;
        ASSERT_EQ(host.messages.size(), c.questions) << c.mode;
        if (c.questions)
            EXPECT_EQ(host.messages[0].text, "Ok to cancel calculation");
    }
}

TEST(ProgressThreadDlg, CancelAfterTheJobHasEndedIsIgnored) {
    CScriptedHostUi host;
    host.cancelAfterJob = true;
    bool ran = false;
    CProgressThreadDlg dialog([&ran](void*, CProgressThreadDlg*) { ran = true; }, "", nullptr, "");
    dialog.cancelMode = 1;
    // Mode 1 accepts a Cancel at once while the job runs, yet here the finished job's IDOK stands.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ran);
}

TEST(ProgressThreadDlg, NoWorkerThreadMeansCancelAndNoJob) {
    CScriptedHostUi host;
    host.failProgressStart = true;
    HeldJob job;
    // Released beforehand, so that a job started by mistake would end and fail the check on ran
    // instead of hanging the test.
    job.release = true;
    CProgressThreadDlg dialog(job.Callback(), "", nullptr, "");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(job.ran);
}

TEST(ProgressThreadDlg, APageRequestDuringTheJobWaitsForTheJobsCommandToEnd) {
    CScriptedHostUi host;
    std::vector<std::string> order;
    HeldJob job;
    host.duringProgress = [&](CProgressJob&) {
        // The modal loop dispatches a page request while the job still runs.
        RunPageRequest([&] { order.push_back("page request"); });
        order.push_back("request handed over");
        job.release = true;
    };
    // The outer request plays the command, and a request made inside it is held until it returns.
    // So the inner call comes back without running its function, and "page request" lands after
    // "command ends".
    RunPageRequest([&] {
        CProgressThreadDlg dialog(job.Callback(), "", nullptr, "");
        EXPECT_EQ(dialog.DoModal(), IDOK);
        order.push_back("job ended");
        order.push_back("command ends");
    });
    EXPECT_EQ(order,
              (std::vector<std::string>{"request handed over", "job ended", "command ends", "page request"}));
}

}  // namespace

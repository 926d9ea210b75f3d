#include "env/ProgressThreadDlg.h"

#include <algorithm>
#include <utility>

#include "env/PageRequests.h"
#include "json/JsonReply.h"

CProgressThreadDlg::CProgressThreadDlg(Callback callback, std::string title, void* userData,
                                       std::string cancelPrompt)
    : callback(std::move(callback)),
      title(std::move(title)),
      userData(userData),
      cancelPrompt(std::move(cancelPrompt)) {}

int CProgressThreadDlg::DoModal() {
    bool ran;
    {
        CUiBusyScope busy;
        ran = GetHostUi().RunModalProgress(title, *this);
    }
    // The outcome is the cancel flag (and a job that threw): a Cancel pressed after the job had
    // finished does not turn a finished job into a cancelled one.
    if (!ran || cancelRequested.load() || jobFailed.load())
        return IDCANCEL;
    return IDOK;
}

void CProgressThreadDlg::ShowProgress() {
    barShown = true;
}

void CProgressThreadDlg::SetProgressPos(int value) {
    position = std::clamp(value, 0, 1000);
}

void CProgressThreadDlg::Run() {
    // A job that throws must not take the program down from its worker thread; the dialog ends and
    // the caller hears that the job did not finish.
    try {
        if (callback)
            callback(userData, this);
    } catch (...) {
        jobFailed = true;
    }
    done = true;
}

int CProgressThreadDlg::GetProgress() const {
    return barShown.load() ? position.load() : -1;
}

void CProgressThreadDlg::OnCancelPressed() {
    if (done.load() || (cancelMode & 1) == 0)
        return;
    // The job runs on while the question is open; it sees the flag once the answer is Yes.
    if ((cancelMode & 2) != 0 && GetHostUi().ShowMessageBox(cancelPrompt, "", MB_YESNO) != IDYES)
        return;
    cancelRequested = true;
}

void SetProgress(CProgressThreadDlg* dialog, int position) {
    if (dialog)
        dialog->SetProgressPos(position);
}

std::string RunReplyJob(const std::string& parameter, const std::string& title, const ReplyJob& job,
                        const std::string& cancelPrompt, const std::string& cancelMessage) {
    struct Data {
        const ReplyJob& job;
        std::string text;
    } data{job, parameter};
    CProgressThreadDlg dialog(
        [](void* userData, CProgressThreadDlg* progress) {
            auto* data = static_cast<Data*>(userData);
            data->text = data->job(data->text, progress);
        },
        title, &data, cancelPrompt);
    if (dialog.DoModal() != IDOK)
        return BuildFailureReply(cancelMessage);
    return data.text;
}

#include "env/ProgressThreadDlg.h"

#include <algorithm>
#include <utility>

#include "platform/PageRequests.h"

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
    // The outcome is the cancel flag alone: a Cancel pressed after the job had finished does not turn
    // a finished job into a cancelled one.
    if (!ran || cancelRequested.load())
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
    if (callback)
        callback(userData, this);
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

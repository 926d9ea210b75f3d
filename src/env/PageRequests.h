#pragma once
// Page requests run on the UI thread one at a time and never inside other work there. A modal loop
// (a message box, a file dialog, the progress dialog) dispatches events while a command waits in it,
// so a page request can reach the UI thread in the middle of a command — while a progress job is
// working on the main connection, or inside the command's open transaction. Such a request is held
// and runs when the work in progress has ended.
//
// UI thread only.

#include <functional>

// Runs the request now when the UI thread is free; otherwise (a page request or a progress job is in
// progress) holds it. Held requests run in arrival order as soon as the UI thread is free again.
void RunPageRequest(std::function<void()> request);

// Marks the UI thread busy for the scope's lifetime (the progress dialog uses it while its job runs);
// requests held meanwhile run when the last busy scope ends outside any page request.
class CUiBusyScope {
  public:
    CUiBusyScope();
    ~CUiBusyScope();
    CUiBusyScope(const CUiBusyScope&) = delete;
    CUiBusyScope& operator=(const CUiBusyScope&) = delete;
};

// The number of requests held now.
int CountHeldPageRequests();

#pragma once
// A host for tests: records every call and answers from queues — message boxes with the next queued
// button (IDOK when none is queued), dialogs with the next queued path (cancelled when none is queued
// or the queued path is empty). Installs itself for its lifetime.
//
// The modal progress dialog runs the job on a worker thread as a window would; while the job runs the
// host calls duringProgress with the job, on the calling thread, as a window's modal loop would
// dispatch events there (a test presses Cancel through it, or sends a page request).

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProgressWorker.h"
#include "util/HostUi.h"

struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned int type = 0;
};

struct ProgressCall {
    std::string title;
    int finalProgress = -1;  // the job's progress once it had returned; -1 when it never showed the bar
};

class CScriptedHostUi : public CHostUi {
  public:
    CScriptedHostUi() { SetHostUi(this); }
    ~CScriptedHostUi() override { SetHostUi(nullptr); }

    // Jobs may show message boxes from their worker thread.
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back({text, caption, type});
        if (answers.empty())
            return IDOK;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    bool BuildMenuFromJson(const std::string& description) override {
        menuDescriptions.push_back(description);
        return CHostUi::BuildMenuFromJson(description);
    }
    void OnRelogin() override { ++relogins; }
    void MinimizeMainWindow() override { ++minimizations; }

    bool ShowFileDialog(const FileDialogRequest& request, std::string& path) override {
        fileDialogs.push_back(request);
        return Answer(fileAnswers, ApplyDefaultExtension, request.defaultExtension, path);
    }

    bool ShowFolderDialog(const std::string& title, std::string& folder) override {
        folderDialogs.push_back(title);
        return Answer(folderAnswers, nullptr, std::string(), folder);
    }

    bool RunModalProgress(const std::string& title, CProgressJob& job) override {
        if (failProgressStart)
            return false;
        {
            CProgressWorker worker(job);
            if (!worker.Started())
                return false;
            if (duringProgress)
                duringProgress(job);
            while (!worker.WaitDone(std::chrono::milliseconds(10))) {
            }
            if (cancelAfterJob)  // Escape pressed after the job ended, before the dialog closed
                job.OnCancelPressed();
        }
        progressCalls.push_back({title, job.GetProgress()});
        return true;
    }

    bool OpenProducedFile(const std::string& path) override {
        openedFiles.push_back(path);
        return openAnswer;
    }

    std::mutex mutex;  // guards messages and answers
    std::vector<MessageBoxCall> messages;
    std::deque<int> answers;

    std::vector<FileDialogRequest> fileDialogs;
    std::deque<std::string> fileAnswers;
    std::vector<std::string> folderDialogs;
    std::deque<std::string> folderAnswers;

    std::vector<ProgressCall> progressCalls;
    bool failProgressStart = false;
    std::function<void(CProgressJob&)> duringProgress;
    bool cancelAfterJob = false;

    std::vector<std::string> openedFiles;
    bool openAnswer = true;

    std::vector<std::string> menuDescriptions;
    int relogins = 0;
    int minimizations = 0;

  private:
    static bool Answer(std::deque<std::string>& queue,
                       std::string (*finish)(const std::string&, const std::string&),
                       const std::string& extension, std::string& out) {
        if (queue.empty())
            return false;
        std::string answer = queue.front();
        queue.pop_front();
        if (answer.empty())
            return false;
        out = finish ? finish(answer, extension) : answer;
        return true;
    }
};

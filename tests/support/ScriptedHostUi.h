#pragma once
// A host for tests: records every call and answers message boxes from a queue (IDOK when it is empty).
// Installs itself for its lifetime.

#include <deque>
#include <string>
#include <vector>

#include "platform/HostUi.h"

struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned int type = 0;
};

class CScriptedHostUi : public CHostUi {
  public:
    CScriptedHostUi() { SetHostUi(this); }
    ~CScriptedHostUi() override { SetHostUi(nullptr); }

    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) override {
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

    std::vector<MessageBoxCall> messages;
    std::deque<int> answers;
    std::vector<std::string> menuDescriptions;
    int relogins = 0;
};

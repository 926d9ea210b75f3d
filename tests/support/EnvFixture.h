#pragma once
// The environment object standing on a fresh program folder, with its databases prepared as start-up
// prepares them and a scripted host installed; and test fixtures built on it.

#include <gtest/gtest.h>

#include <string>

#include "env/SysEnv.h"
#include "support/AppFolder.h"
#include "support/ScriptedHostUi.h"
#include "support/TestReads.h"

class CFreshEnv {
  public:
    CFreshEnv() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        startupFailure = GetSysEnv().PrepareForCommands();
    }
    ~CFreshEnv() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    CFreshEnv(const CFreshEnv&) = delete;
    CFreshEnv& operator=(const CFreshEnv&) = delete;

    CAppFolder app;
    std::string startupFailure;  // what start-up said; empty when the databases are ready
    CScriptedHostUi host;
};

template <typename Base>
class EnvFixtureOf : public Base {
  protected:
    void SetUp() override { ASSERT_EQ(fresh.startupFailure, ""); }
    CGSysEnv& Env() { return GetSysEnv(); }
    // The rows of a query on the main database: cells joined by "|", rows by line breaks.
    std::string Rows(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadRows(Env(), sql)) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i)
                line += (i ? "|" : "") + row[i];
            text += (text.empty() ? "" : "\n") + line;
        }
        return text;
    }

    CFreshEnv fresh;
    CAppFolder& app = fresh.app;
    CScriptedHostUi& host = fresh.host;
};

using EnvFixture = EnvFixtureOf<testing::Test>;

#pragma once
// A test fixture whose environment object stands on a fresh program folder, with its databases
// prepared as start-up prepares them and a scripted host installed.

#include <gtest/gtest.h>

#include "env/SysEnv.h"
#include "support/AppFolder.h"
#include "support/ScriptedHostUi.h"

class EnvFixture : public testing::Test {
  protected:
    void SetUp() override {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        ASSERT_EQ(GetSysEnv().PrepareForCommands(), "");
    }
    void TearDown() override {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    CGSysEnv& Env() { return GetSysEnv(); }

    CAppFolder app;
    CScriptedHostUi host;
};

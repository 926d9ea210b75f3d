/*
 * Checks that ShowMessage goes through a scripted host, which supplies the answer and records the
 * message.
 */
#include <gtest/gtest.h>

#include "support/ScriptedHostUi.h"

TEST(HostUi, ScriptedHostRecordsMessages) {
    CScriptedHostUi host;
    host.answers.push_back(IDNO);
    EXPECT_EQ(ShowMessage("问题", MB_YESNO), IDNO);
    // Only one answer was queued, so this call must yield IDOK without one.
    EXPECT_EQ(ShowMessage("完成"), IDOK);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "问题");
    EXPECT_EQ(host.messages[1].type, MB_OK);
}

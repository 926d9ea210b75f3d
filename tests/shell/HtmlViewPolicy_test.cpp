/*
 * Checks the pure decisions behind an HTML view: browser menus, URL actions, page script calls and
 * error text. The menu and URL tests walk tables of inputs and expected answers, and a mismatch
 * prints the failing input. The script test covers both directions, from building a call's text to
 * splitting its outcome into a result or a failure message.
 */
#include "shell/HtmlViewPolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(HtmlViewPolicy, ContextMenusByMode) {
    const int kinds[] = {kContextMenuTextSelection, kContextMenuControl, kContextMenuImage,
                         kContextMenuAnchor};
    // Mode 0 refuses even when the view answers true, and modes 1 and 7 allow even when it answers
    // false. In mode 3 the answer decides every kind but text selection, which stays allowed.
    struct Case {
        int mode;
        bool custom;  // what the view answers when asked
        bool expected[4];
    } const cases[] = {
        {0, true, {false, false, false, false}}, {1, false, {true, true, true, true}},
        {2, true, {true, true, false, false}},   {3, true, {true, true, true, true}},
        {3, false, {true, false, false, false}}, {7, false, {true, true, true, true}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(AllowsBrowserContextMenu(c.mode, kinds[i], [&]() { return c.custom; }), c.expected[i])
                << "mode " << c.mode << " kind " << kinds[i];
}

TEST(HtmlViewPolicy, UrlActions) {
    struct Case {
        unsigned int action;
        long answer;
    } const cases[] = {
        {0x1200, kUrlActionAllowed}, {0x13FF, kUrlActionAllowed}, {0x1400, kUrlActionAllowed},
        {0x15FF, kUrlActionAllowed}, {0x1605, kUrlActionDefault}, {0x1C00, kUrlActionDefault},
        {0x1CFF, kUrlActionDefault}, {0x1001, kUrlActionDefault}, {0x2000, kUrlActionDefault},
    };
    // The 0xAB fill tells a written zero from an untouched buffer: allowed actions must store four
    // zero bytes, while default answers must leave 0xABABABAB.
    for (const Case& c : cases) {
        unsigned char policy[4];
        std::memset(policy, 0xAB, sizeof policy);
        EXPECT_EQ(ProcessUrlAction(c.action, policy, sizeof policy), c.answer) << std::hex << c.action;
        uint32_t written;
        std::memcpy(&written, policy, sizeof written);
        EXPECT_EQ(written, c.answer == kUrlActionAllowed ? 0u : 0xABABABABu) << std::hex << c.action;
    }
    // Three bytes cannot hold the four-byte policy, so the call must fail and leave the first byte
    // as it was.
    unsigned char small[3] = {1, 2, 3};
    EXPECT_EQ(ProcessUrlAction(0x1400, small, sizeof small), kUrlActionBufferTooSmall);
    EXPECT_EQ(small[0], 1);
}

TEST(HtmlViewPolicy, PageScriptCallsAndTheirFailures) {
    std::string script = BuildPageScriptCall("change_modelname", {"系统维护,\"退出\"\\", "b"});
    EXPECT_NE(script.find(R"(window["change_modelname"])"), std::string::npos);
    EXPECT_NE(script.find(R"(f.call(window, "系统维护,\"退出\"\\","b"))"), std::string::npos);

    // Only the first "ok:" is stripped, so "ok:ok:1" yields "ok:1", and a bare "ok:" succeeds with
    // an empty result that replaces "before".
    std::string result = "before";
    std::string failure;
    EXPECT_TRUE(ReadPageScriptOutcome("ok:", result, failure));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(ReadPageScriptOutcome("ok:ok:1", result, failure));
    EXPECT_EQ(result, "ok:1");

    struct Case {
        const char* outcome;
        const char* failure;
    } const failures[] = {
        {"unknown", "未知名称。"},
        {"exception", "发生意外。"},
        {"", "函数GetJScrip调用失败！"},  // no document to call into
    };
    for (const Case& c : failures) {
        result = "kept";
        EXPECT_FALSE(ReadPageScriptOutcome(c.outcome, result, failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(result, "kept");
    }
    EXPECT_EQ(FormatErrorText(0x80004005), "FormatMessage Netive Error");
}

// A browser engine of its own (not the window's profile) against `tabron --headless`: in through the
// printed address, the login, the menu as links, a page in the frame "mainframe" and its command, the
// logout, and a browser that did not open the address.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <functional>
#include <string>

#include "shell/qt/PageWait.h"
#include "support/AppFolder.h"

namespace {

class HeadlessBrowserTest : public testing::Test {
  protected:
    void SetUp() override {
        program.start(TABRON_BINARY, {"--home", QString::fromStdString(app.Path()), "--headless"});
        ASSERT_TRUE(program.waitForReadyRead(30000));
        address = program.readLine().trimmed().toStdString();
        origin = address.substr(0, address.find("/WEBAPP/"));
    }

    void TearDown() override {
        page.reset();
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
    }

    std::string RunScript(const std::string& script) { return RunPageScript(page.get(), script); }

    bool WaitForPage(const std::string& path) { return WaitForPagePath(page.get(), path); }

    // Clicks the menu link of that text; false when there is none.
    bool ClickMenuLink(const std::string& text) {
        return RunScript(
                   "var links = document.querySelectorAll('#menu a'), found = false;"
                   "for (var i = 0; i < links.length; i++)"
                   "  if (links[i].textContent === '" +
                   text +
                   "') { links[i].click(); found = true; }"
                   "String(found)") == "true";
    }

    CAppFolder app;
    QProcess program;
    std::string address;
    std::string origin;
    QWebEngineProfile profile;  // off the record, as a private window of a browser
    std::unique_ptr<QWebEnginePage> page = std::make_unique<QWebEnginePage>(&profile);
};

TEST_F(HeadlessBrowserTest, ABrowserLogsInReachesThePagesOfTheMenuAndLogsOut) {
    page->load(QUrl(QString::fromStdString(address)));
    // The address's answer keeps the secret in the origin's storage and goes on to the page: the key
    // is gone from the address.
    ASSERT_TRUE(WaitUntil([&]() {
        return RunScript("location.pathname + location.search + ' ' + document.readyState") ==
               "/WEBAPP/velmo/login/login_local.htm complete";
    }));

    RunScript(
        "document.getElementById('loginName').value = 'system';"
        "document.getElementById('loginPwd').value = 'system'; login(); ''");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));
    ASSERT_TRUE(
        WaitUntil([&]() { return RunScript("String(document.querySelectorAll('#menu a').length)") != "0"; }));
    EXPECT_EQ(
        RunScript("var texts = []; var links = document.querySelectorAll('#menu a');"
                  "for (var i = 0; i < links.length; i++) texts.push(links[i].textContent); texts.join(' ')"),
        "系统整理 重新登录 专业设置 管理级别维护 重置管理级别 修改个人资料");

    ASSERT_TRUE(ClickMenuLink("修改个人资料"));
    ASSERT_TRUE(WaitUntil([&]() { return RunScript(kMenuPageTitle) == "修改个人资料"; }));
    EXPECT_EQ(RunScript("document.getElementById('module').textContent"), "业务管理 › 修改个人资料");
    // The page read the user through the bridge.
    EXPECT_TRUE(WaitUntil([&]() {
        return RunScript("(frames['mainframe'].document.getElementById('who') || {}).textContent") ==
               "登录名：system";
    }));

    ASSERT_TRUE(ClickMenuLink("重新登录"));
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    // The session is gone: the main page sends the browser back to the login page.
    page->load(QUrl(QString::fromStdString(origin + "/WEBAPP/velmo/main.htm")));
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
}

// The program's pages are for anyone here, their commands only for the browser that opened the address.
TEST_F(HeadlessBrowserTest, AnotherBrowserWithoutTheAddressRunsNoCommand) {
    page->load(QUrl(QString::fromStdString(origin + "/WEBAPP/velmo/login/login_local.htm")));
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    RunScript(
        "document.getElementById('loginName').value = 'system';"
        "document.getElementById('loginPwd').value = 'system'; login(); ''");
    EXPECT_TRUE(WaitUntil([&]() {
        return RunScript("document.body.textContent").find("没有访问权限") != std::string::npos;
    }));
    EXPECT_EQ(page->url().path().toStdString(), "/WEBAPP/velmo/login/login_local.htm");
}

}  // namespace

// The desktop program on a virtual display: start-up, the bridge from a page, the menu and its page
// commands, the page's message boxes, and printing the page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "env/SysEnv.h"
#include "platform/BridgeServer.h"
#include "platform/MainFrameMenu.h"
#include "shell/Startup.h"
#include "shell/qt/CMHtmlView.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PageWait.h"
#include "shell/qt/QtHostUi.h"
#include "shell/qt/TabronApp.h"
#include "support/AppFolder.h"
#include "support/ScriptedHostUi.h"
#include "support/Shell.h"
#include "users/LoginCheck.h"

namespace {

// A menu of two items for the second role of AddUserWithTwoRoles.
constexpr const char* kSmallMenu =
    R"([{"text":"业务管理","id":"ywgl","submenu":{"id":"ywgl1","itemdata":[{"text":"修改个人资料","id":"ywgl99"},)"
    R"({"text":"重新登录","id":"sys17"}]}}])";

// A second user, "zhang" (password "zhang"), of a general class, with the two roles 2 and 3 of the one
// speciality; role 3 gets the small menu.
void AddUserWithTwoRoles() {
    CGSysEnv& env = GetSysEnv();
    ASSERT_EQ(env.insertDB("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, "
                           "MGT_LEVEL) values (7, 3, 'zhang', '" +
                           ComputeMd5Hex("zhang") + "', '张三', ' ')"),
              0);
    ASSERT_EQ(env.insertDB("insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (2, 7), (3, 7)"), 0);
    // Users other than the system user log in once the level tree is set up (its indicator mirror).
    ASSERT_EQ(env.insertDB(
                  "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) "
                  "select 'MGT_LEVEL', ORDER_NUM, ORDER_NUM, MGT_LEVEL_CODE, LAYER, MGT_LEVEL_NAME "
                  "from US_MGT_LEVEL"),
              0);
    ASSERT_EQ(env.updateDB(std::string("update RL_ROLE_RIGHT_CLS set RIGHT_CONTENT = '") + kSmallMenu +
                           "' where ROLE_ID = 3 and RIGHT_CLS_ID = 1"),
              0);
}

// A page with text of its own and in its frame "mainframe", as the main page shows a module's page.
void WritePrintPage(const CAppFolder& app) {
    app.Write("WEBAPP/velmo/test/inner.htm", "<!DOCTYPE html><html><body><p>Frame body 4412</p></body></html>");
    app.Write("WEBAPP/velmo/test/print.htm",
              "<!DOCTYPE html><html><body><h1>Quarterly collection sheet 7731</h1>"
              "<iframe name=\"mainframe\" src=\"/WEBAPP/velmo/test/inner.htm\"></iframe></body></html>");
}

// Closes the next modal dialog once it is ready and notes what it was: "print", "preview N" (N the
// sheets it shows; waited for), a message box's text, or the class of any other dialog.
class CModalCloser {
  public:
    CModalCloser() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this]() { Check(); });
        clock.start();
        timer.start();
    }

    std::string seen;

  private:
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            auto* sheets = preview->findChild<QPrintPreviewWidget*>();
            int count = sheets ? sheets->pageCount() : 0;
            if (count == 0 && clock.elapsed() < 30000)
                return;  // still being drawn
            seen = "preview " + std::to_string(count);
        } else if (qobject_cast<QPrintDialog*>(modal)) {
            seen = "print";
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen = box->text().toStdString();
        } else {
            seen = modal->metaObject()->className();
        }
        timer.stop();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer;
    QElapsedTimer clock;
};

class DesktopShellTest : public testing::Test {
  protected:
    // Starts the program on a fresh copy of the program folder, with operation logging as asked.
    void Start(bool logging) {
        std::filesystem::remove(app.File("DB/log.db"));
        app.Write("sysconfig.ini", std::string("[log]\nisLogging=") + (logging ? "1" : "0") +
                                       "\n[param]\ntabronTitle=Tabron 统计报表采集\n");
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        program = std::make_unique<CTABRONApp>();
        ASSERT_TRUE(program->InitInstance());
        frame = program->GetMainFrame();
        view = frame->GetActiveView();
    }

    void TearDown() override {
        program.reset();
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    std::string RunScript(const std::string& script) { return RunPageScript(view->page(), script); }

    bool WaitForPage(const std::string& path) { return WaitForPagePath(view->page(), path); }

    // The login page's refusal as it stands beside its field; empty when the main page came instead.
    std::string LogIn(const std::string& name, const std::string& password) {
        RunScript("document.getElementById('loginName').value = '" + name +
                  "';"
                  "document.getElementById('loginPwd').value = '" +
                  password + "'; login(); ''");
        std::string answer;
        WaitUntil([&]() {
            answer = RunScript(
                "var note = document.querySelector('.kit-near-message');"
                "note ? note.textContent : (/main\\.htm$/.test(location.pathname) ? 'main' : '')");
            return !answer.empty();
        });
        return answer == "main" ? "" : answer;
    }

    // The menu bar as "top: item item; ...".
    std::string DescribeMenuBar() {
        std::string menu;
        if (!frame->GetMenuBar())
            return menu;
        for (QAction* top : frame->GetMenuBar()->actions()) {
            menu += top->text().toStdString() + ":";
            for (QAction* item : top->menu()->actions())
                menu += " " + item->text().toStdString();
            menu += "; ";
        }
        return menu;
    }

    QAction* FindMenuAction(const std::string& text) {
        for (QAction* top : frame->GetMenuBar()->actions())
            for (QAction* item : top->menu()->actions())
                if (item->text().toStdString() == text)
                    return item;
        return nullptr;
    }

    // Types and presses keys as the user does, on the X display, into the window that has the focus.
    void PressKeys(const std::string& xdotoolArguments) {
        ASSERT_EQ(RunShell("xdotool " + xdotoolArguments), 0) << xdotoolArguments;
    }

    // The main window gets the display's keyboard focus, and the page the window's.
    void FocusPage() {
        PressKeys("windowfocus --sync " + std::to_string(frame->winId()));
        QApplication::setActiveWindow(frame);
        view->setFocus();
        ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == view->focusProxy(); }));
    }

    // The text of the leave question the work frame's page shows; empty while none is open.
    std::string LeaveQuestion() {
        return RunScript(
            "(function () { try { var d = frames['mainframe'].document.querySelector('dialog[open] .kit-confirm-text');"
            " return d ? d.textContent : ''; } catch (e) { return ''; } })()");
    }

    // Waits until the window has taken the page's answer to its leave question.
    bool WaitForLeaveAnswerTaken() {
        return WaitUntil([&]() { return LeaveQuestion().empty() && RunScript("window.__tabronLeaving || ''").empty(); });
    }

    std::string LogRows() {
        return RunShellOutput(
            "sqlite3 '" + app.File("DB/log.db") +
            "' \"select operName, input, output, endopertime is not null from CL_OPERATIONLIST "
            "order by operId\"");
    }

    CAppFolder app;
    std::unique_ptr<CTABRONApp> program;
    CMainFrame* frame = nullptr;
    CCMHtmlView* view = nullptr;
};

TEST_F(DesktopShellTest, StartsOnAFreshProgramFolderWithTheLoginPage) {
    Start(false);
    EXPECT_TRUE(frame->isMaximized());
    // Also where no window manager handles the maximise request (the virtual display).
    EXPECT_EQ(frame->size(), QGuiApplication::primaryScreen()->availableGeometry().size());
    EXPECT_EQ(frame->windowTitle().toStdString(), "Tabron 统计报表采集");
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    EXPECT_EQ(view->url().host().toStdString(), program->GetServer()->GetHost());
    EXPECT_EQ(RunScript("String(window.__tabronBridge)"), "true");
    // The page holds no secret: the engine sends it.
    EXPECT_EQ(RunScript("document.documentElement.outerHTML").find(program->GetServer()->GetSecret()),
              std::string::npos);
    EXPECT_EQ(RunShellOutput("sqlite3 '" + app.File("DB/log.db") + "' .tables"), "CL_OPERATIONLIST\n");
}

// Started from a desktop, a program folder whose main database is missing opens no window: a box says
// why, in the words of every other message, the file named as it is.
TEST_F(DesktopShellTest, AStartWithoutItsDatabaseSaysWhyInABox) {
    std::filesystem::remove(app.File("DB/tabron.db"));
    CGSysEnv::SetAppPath(app.Path());
    ResetSysEnv();
    program = std::make_unique<CTABRONApp>();
    CModalCloser closer;
    EXPECT_FALSE(program->InitInstance());
    EXPECT_EQ(closer.seen, "程序无法启动：主数据库" + app.File("DB/tabron.db") + "不存在、为空或不是数据库");
    EXPECT_EQ(program->GetMainFrame(), nullptr);
}

TEST_F(DesktopShellTest, APageCallsCommandsThroughTheFrameAgencyAndReadsGetAtOnce) {
    Start(true);
    app.Write("WEBAPP/velmo/test/bridge.htm", R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
function call(run, method, parameter) {
  var agency = frames['Agency'].document;
  agency.getElementById('Get').value = 'stale';
  agency.getElementById('Run').value = run;
  agency.getElementById('Method').value = method;
  agency.getElementById('Parameter').value = parameter;
  window.status = 'Local...';
  return agency.getElementById('Get').value;
}
function run() {
  var results = [];
  results.push(call('Test', 'test', '{"path":"C:\\\\a"}'));
  results.push(frames['Agency'].document.getElementById('Target').value);
  results.push(call('No', 'Such', '{}'));
  results.push(call('mainPage', 'trackSession', '{}'));
  var agency = frames['Agency'].document;
  agency.getElementById('Get').value = 'stale';
  window.status = 'local...';
  results.push(agency.getElementById('Get').value);
  document.title = 'done ' + JSON.stringify(results);
}
</script></head>
<body><iframe name="Agency" src="/WEBAPP/velmo/common/agency.htm" onload="run()"></iframe></body></html>
)html");
    view->Navigate("\\webapp\\velmo\\TEST\\bridge.htm");
    ASSERT_TRUE(WaitUntil([&]() { return view->title().startsWith("done "); }));
    // Each reply is in "Get" in the statement after the status change; a status that is not exactly
    // "Local..." runs nothing.
    EXPECT_EQ(view->title().toStdString(),
              R"(done ["","local","","{\"state\":\"1\",\"value\":\"成功\"}","stale"])");
    EXPECT_EQ(LogRows(),
              "Test_test|{\"path\":\"C:\\\\\\\\a\"}||1\n"
              "No_Such|{}||1\n");
}

TEST_F(DesktopShellTest, AMenuDescriptionBuildsTheMenuAndAPageCommandLoadsItsPage) {
    Start(false);
    // The main page sends a window without a session to the login page: log in first.
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    ASSERT_EQ(LogIn("system", "system"), "");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));

    ASSERT_TRUE(frame->BuildMenuFromJson(R"json({
      "MENU": [
        {"text": "系统维护", "id": "sys", "submenu": {"id": "sys1", "itemdata": [
          {"text": "系统整理", "id": "sys21"}, {"text": "重新登录", "id": "sys17"},
          {"text": "退出", "id": "sys18"}, {"text": "无此功能", "id": "nosuch"}]}},
        {"text": "数据交换", "id": "sjjh", "submenu": {"id": "sjjh1", "itemdata": [
          {"text": "数据上报", "id": "sjjh13"}]}}],
      "ID": {"sys17": "30102", "sys18": "30103", "sys21": "33052", "sjjh13": "33053"}})json"));
    QMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    QMenu* system = bar->actions()[0]->menu();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "系统维护");
    ASSERT_EQ(system->actions().size(), 4);
    EXPECT_TRUE(system->actions()[0]->isEnabled());
    EXPECT_FALSE(system->actions()[3]->isEnabled());  // its id is unknown to "ID"

    bar->actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_TRUE(WaitUntil([&]() {
        return RunScript("frames['mainframe'].location.pathname") ==
                   "/webapp/velmo/dataExchange/reportData/index.html" &&
               RunScript("document.getElementById('module').textContent") == "数据交换 › 数据上报";
    })) << RunScript("frames['mainframe'].location.pathname");
    EXPECT_TRUE(WaitUntil([&]() { return RunScript(kMenuPageTitle) == "数据上报"; }));

    frame->OnCommand(kCommandRelogin);
    EXPECT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
}

TEST_F(DesktopShellTest, TheLoginPageLogsTheSystemUserInAndTheMainPageAnswers) {
    Start(false);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    auto logIn = [&](const std::string& password) { return LogIn("system", password); };
    EXPECT_EQ(logIn("wrong"), "密码错误,请重新输入!");
    EXPECT_EQ(frame->GetMenuBar(), nullptr);

    logIn("system");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));
    ASSERT_NE(frame->GetMenuBar(), nullptr);
    EXPECT_EQ(
        DescribeMenuBar(),
        "系统维护: 系统整理 重新登录 退出; 业务管理: 专业设置 管理级别维护 重置管理级别 修改个人资料; ");

    // The main page's session commands answer through its frame "Agency".
    const std::string replies = RunScript(R"js((function () {
      function call(run, method) {
        var agency = frames['Agency'].document;
        agency.getElementById('Run').value = run;
        agency.getElementById('Method').value = method;
        agency.getElementById('Parameter').value = '{}';
        window.status = 'Local...';
        return agency.getElementById('Get').value;
      }
      return [call('mainPage', 'findServerIP'), call('mainPage', 'isSystemInIntial'),
              call('mainPage', 'findUserName')].join('\n');
    })())js");
    EXPECT_EQ(replies.substr(0, replies.find("\n{\"state\":\"1\",\"value\":{\"usr_id\":\"0\"")),
              "{\"state\":\"1\",\"value\":{\"server\":\"本机\",\"IP\":\"127.0.0.1\"}}\n"
              "{\"state\":\"1\",\"value\":\"0\"}")
        << replies;
    EXPECT_EQ(GetSysEnv().GetManagementLevelCode(), " ");

    // Without a version row nobody enters.
    frame->OnCommand(kCommandRelogin);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    ASSERT_EQ(GetSysEnv().deleteDB("delete from csversion"), 0);
    EXPECT_EQ(logIn("system"), "数据库版本错误：请检查是否没有tabron.db，或采用了与程序不配套的数据库");
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
}

TEST_F(DesktopShellTest, AUserWithTwoRolesChoosesOneAndWorksWithItsMenu) {
    Start(false);
    AddUserWithTwoRoles();
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    LogIn("zhang", "zhang");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));
    // The page offers the two roles of the one speciality; no menu before the choice.
    ASSERT_TRUE(WaitUntil([&]() {
        return RunScript(
                   "document.getElementById('roleChoice').className + '|' + "
                   "document.getElementById('specChoice').className + '|' + "
                   "document.getElementById('role').options.length + '|' + "
                   "document.getElementById('user').textContent") == "|hidden|3|张三（zhang）";
    }));
    EXPECT_EQ(frame->GetMenuBar(), nullptr);

    RunScript("var role = document.getElementById('role'); role.value = '3'; role.onchange(); ''");
    ASSERT_TRUE(WaitUntil([&]() { return frame->GetMenuBar() != nullptr; }));
    EXPECT_EQ(DescribeMenuBar(), "业务管理: 修改个人资料 重新登录; ");
    EXPECT_EQ(GetSysEnv().GetUserRoleId(), "3");
    EXPECT_EQ(GetSysEnv().GetSpecCode(), "TJ");

    // A page of the menu, and a command run from it.
    FindMenuAction("修改个人资料")->trigger();
    ASSERT_TRUE(WaitUntil([&]() { return RunScript(kMenuPageTitle) == "修改个人资料"; }));
    // The page read the user through the bridge.
    EXPECT_TRUE(WaitUntil([&]() {
        return RunScript("(frames['mainframe'].document.getElementById('who') || {}).textContent") ==
               "登录名：zhang";
    }));

    FindMenuAction("重新登录")->trigger();
    EXPECT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    EXPECT_EQ(frame->GetMenuBar(), nullptr);
}

TEST_F(DesktopShellTest, PageMessageBoxesAndFailedPageCallsAreShown) {
    Start(false);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    CScriptedHostUi host;
    RunScript("alert('提示'); 'shown'");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "提示");
    EXPECT_EQ(host.messages[0].caption, "TABRON");

    // The login page has no change_modelname.
    bool called = false;
    bool ok = true;
    EXPECT_TRUE(view->CallPageScript("change_modelname", "x", [&](bool result, const std::string&) {
        ok = result;
        called = true;
    }));
    ASSERT_TRUE(WaitUntil([&]() { return called; }));
    EXPECT_FALSE(ok);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].text, "未知名称。");
}

TEST_F(DesktopShellTest, PrintedToAPdfFileThePageKeepsItsTextAndThatOfItsFrames) {
    Start(false);
    WritePrintPage(app);
    view->Navigate("\\WEBAPP\\velmo\\test\\print.htm");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/test/print.htm"));
    ASSERT_TRUE(WaitUntil([&]() {
        return RunScript(
                   "frames['mainframe'].document.readyState + ' ' + "
                   "frames['mainframe'].document.body.textContent") == "complete Frame body 4412";
    }));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = app.File("page.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(view->PrintPage(printer));
    EXPECT_EQ(RunShellOutput("head -c 5 '" + pdf + "'"), "%PDF-");
    const std::string text = RunShellOutput("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Quarterly collection sheet 7731"), std::string::npos) << text;
    EXPECT_NE(text.find("Frame body 4412"), std::string::npos) << text;

    // A file that cannot be written is a failed print, and the next print goes ahead.
    printer.setOutputFileName(QString::fromStdString(app.File("no/such/folder/page.pdf")));
    EXPECT_FALSE(view->PrintPage(printer));
    printer.setOutputFileName(QString::fromStdString(app.File("again.pdf")));
    EXPECT_TRUE(view->PrintPage(printer));
}

TEST_F(DesktopShellTest, CtrlPThePrintCommandsAndThePagesOwnPrintReachThePrintDialogs) {
    Start(false);
    WritePrintPage(app);
    view->Navigate("\\WEBAPP\\velmo\\test\\print.htm");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/test/print.htm"));

    // Keys go to the page, which has the focus in the active window.
    QApplication::setActiveWindow(frame);
    view->setFocus();
    ASSERT_TRUE(WaitUntil([&]() { return QApplication::focusWidget() == view->focusProxy(); }));

    // The last menu command id after each: a key or a page is no menu choice.
    struct Case {
        const char* trigger;
        std::function<void()> run;
        const char* dialog;
        unsigned int lastMenuCommandId;
    };
    const Case cases[] = {
        {"Ctrl+P", [&]() { QTest::keyClick(view->focusProxy(), Qt::Key_P, Qt::ControlModifier); }, "print",
         0},
        {"window.print()", [&]() { RunScript("window.print(); 'asked'"); }, "print", 0},
        {"print preview command", [&]() { frame->ExecuteCommand(kCommandPrintPreview); }, "preview 1", 0},
        {"print command from a menu", [&]() { frame->OnCommand(kCommandPrint); }, "print", kCommandPrint},
    };
    for (const Case& c : cases) {
        CModalCloser closer;
        c.run();
        EXPECT_TRUE(WaitUntil([&]() { return !closer.seen.empty(); })) << c.trigger;
        EXPECT_EQ(closer.seen, c.dialog) << c.trigger;
        EXPECT_EQ(frame->GetLastMenuCommandId(), c.lastMenuCommandId) << c.trigger;
    }
}

TEST_F(DesktopShellTest, ExitDeletesTheTemporaryFilesUnlessKeptAndTheEndClosesTheDatabases) {
    for (bool keep : {false, true}) {
        Start(false);
        CGSysEnv& env = GetSysEnv();
        env.prefs.keepTempFiles = keep;
        std::string file = app.Write("Temp/work.txt", "x");
        ASSERT_EQ(env.ReDeleteTempPathOrFile(file, 0), 1);
        frame->OnCommand(kCommandExit);
        EXPECT_TRUE(WaitUntil([&]() { return !frame->isVisible(); })) << keep;
        EXPECT_EQ(std::filesystem::exists(file), keep);
        program.reset();
        EXPECT_FALSE(env.isOpen()) << keep;
        ResetSysEnv();
    }
}

// Data entry's arrangement (a published form, a period, the rights) as the browser tests make it,
// through the logged-in window's own page bridge: the fixture module without its Node-only import.
void ServeDataEntryFixture(const CAppFolder& app) {
    const std::filesystem::path source =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "pages/support/dataEntryFixture.mjs";
    const std::string text = RunShellOutput("grep -v '^import ' '" + source.string() + "'");
    ASSERT_NE(text.find("export async function arrangeForm"), std::string::npos) << source;
    app.Write("WEBAPP/velmo/test/fixture.js", text);
}

constexpr const char* kArrangeForm = R"js(
window.__arranged = '';
import(location.origin + '/WEBAPP/velmo/test/fixture.js').then((fixture) => fixture.arrangeForm(async (name, params) => {
  const at = name.indexOf('_');
  const response = await fetch('/.tabron/bridge', { method: 'POST',
    headers: { 'Content-Type': 'application/json; charset=utf-8' },
    body: JSON.stringify({ run: name.slice(0, at), method: name.slice(at + 1), parameter: JSON.stringify(params) }) });
  const text = await response.text();
  if (String(JSON.parse(text).state) !== '1') throw new Error(name + ': ' + text);
  return JSON.parse(text);
}, { cols: [{ code: 'QTY', name: '数量', type: 'NINT' }], rows: [{ code: 'R1', name: '一季' }] })).then(
  () => { window.__arranged = 'ok'; }, (e) => { window.__arranged = String(e); });
'started')js";

// A value typed into a new report and left unsaved: quitting (the menu's 退出, the title bar's close
// button) and another menu item ask first in Chinese; 取消 (Escape) keeps the window, the page, its
// header and the value; 保存并离开 (Enter) stores the value and closes the window.
TEST_F(DesktopShellTest, QuittingWithAnUnsavedValueAsksAndKeepsOrSavesItAsChosen) {
    Start(false);
    ServeDataEntryFixture(app);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    ASSERT_EQ(LogIn("system", "system"), "");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));
    RunScript(kArrangeForm);
    std::string arranged;
    ASSERT_TRUE(WaitUntil([&]() { return !(arranged = RunScript("window.__arranged")).empty(); }, 120000));
    ASSERT_EQ(arranged, "ok");
    frame->OpenPage(GetCommandPage(30145));
    ASSERT_TRUE(WaitUntil([&]() { return RunScript(kMenuPageTitle) == "数据编辑"; }));
    const std::string header = RunScript("document.getElementById('module').textContent");

    // A new report, as the page's dialog makes it; its first cell takes the keys.
    auto inFrame = [&](const std::string& script) {
        return RunScript("(function () { try { var d = frames['mainframe'].document; " + script +
                         " } catch (e) { return 'error ' + e; } })()");
    };
    ASSERT_TRUE(WaitUntil([&]() { return inFrame("return String(d.querySelectorAll('#formSelect option').length);") != "0"; }));
    inFrame("[...d.querySelectorAll('button')].find((b) => b.textContent === '新建报表').click(); return '';");
    ASSERT_TRUE(WaitUntil([&]() { return inFrame("return String(!!d.querySelector('dialog[open] input'));") == "true"; }));
    inFrame("var i = d.querySelector('dialog[open] input'); i.value = 'U7'; i.dispatchEvent(new Event('input', {bubbles: true}));"
            "d.querySelector('dialog[open] .kit-primary').click(); return '';");
    const std::string valueCell = "d.querySelector('td[data-yc=\"R1\"][data-xc=\"QTY\"]')";
    ASSERT_TRUE(WaitUntil([&]() {
        return inFrame("var c = " + valueCell + "; return String(!!c && c.contains(d.activeElement));") == "true";
    }));
    FocusPage();
    PressKeys("type --delay 40 42");
    auto shownValue = [&]() { return inFrame("return " + valueCell + ".querySelector('.cell-text').textContent;"); };
    ASSERT_TRUE(WaitUntil([&]() { return shownValue() == "42"; })) << shownValue();
    auto stored = [&]() {
        return RunShellOutput("sqlite3 '" + app.File("DB/tabron.db") +
                              "' \"select d.VAL from DA_1_NINT d join RI_1 i on i.VID = d.VID where i.RPT_CODE = 'U7' and d.SID = 1\"");
    };

    // Each way out asks; Escape keeps everything as it was.
    struct Way {
        const char* name;
        std::function<void()> take;
    };
    const Way ways[] = {
        {"退出", [&]() { FindMenuAction("退出")->trigger(); }},
        {"another menu item", [&]() { FindMenuAction("管理级别维护")->trigger(); }},
        {"the title bar's close button", [&]() { frame->windowHandle()->close(); }},
    };
    for (const Way& way : ways) {
        way.take();
        ASSERT_TRUE(WaitUntil([&]() { return !LeaveQuestion().empty(); })) << way.name;
        EXPECT_EQ(LeaveQuestion(), "本报表有未保存的修改，离开将丢失这些修改。确定离开？") << way.name;
        FocusPage();
        PressKeys("key Escape");
        ASSERT_TRUE(WaitForLeaveAnswerTaken()) << way.name;
        EXPECT_TRUE(frame->isVisible()) << way.name;
        EXPECT_EQ(RunScript("document.getElementById('module').textContent"), header) << way.name;
        EXPECT_EQ(shownValue(), "42") << way.name;
        EXPECT_EQ(stored(), "") << way.name;
    }

    // The close button again; Enter takes the first choice, 保存并离开, under the program's name. A save
    // the program refuses keeps the window, which asks again when closed again.
    inFrame("var w = frames['mainframe']; var before = w.fetch; w.fetch = function (address, options) {"
            " var body = options && typeof options.body === 'string' ? options.body : '';"
            " if (w.__refuseSave && body.indexOf('\"saveData\"') >= 0) return Promise.resolve(new Response("
            "  JSON.stringify({state: '0', value: '报表已锁定，不能保存'}), {status: 200}));"
            " return before.apply(this, arguments); }; w.__refuseSave = true; return '';");
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "saved");
        if (!refused)
            inFrame("frames['mainframe'].__refuseSave = false; return '';");
        frame->windowHandle()->close();
        ASSERT_TRUE(WaitUntil([&]() { return !LeaveQuestion().empty(); }));
        EXPECT_EQ(inFrame("return [...d.querySelectorAll('dialog[open] .kit-dialog-buttons button')].map((b) => b.textContent).join('|');"),
                  "保存并离开|放弃修改并离开|取消");
        EXPECT_EQ(inFrame("return d.querySelector('dialog[open] .kit-dialog-title span').textContent;"), "TABRON");
        FocusPage();
        PressKeys("key Return");
        if (!refused)
            break;
        ASSERT_TRUE(WaitForLeaveAnswerTaken());
        ASSERT_TRUE(WaitUntil([&]() { return inFrame("return d.body.textContent;").find("报表已锁定，不能保存") != std::string::npos; }));
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(shownValue(), "42");
        EXPECT_EQ(stored(), "");
    }
    ASSERT_TRUE(WaitUntil([&]() { return !frame->isVisible(); }));
    EXPECT_EQ(stored(), "42\n");
}

// A page whose renderer died answers no question: the window closes all the same.
TEST_F(DesktopShellTest, AWindowWhosePageDiedStillCloses) {
    Start(false);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    bool died = false;
    QObject::connect(view, &QWebEngineView::renderProcessTerminated, [&]() { died = true; });
    const qint64 renderer = view->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&]() { return died; }));
    frame->close();
    EXPECT_TRUE(WaitUntil([&]() { return !frame->isVisible(); }));
}

// The engine's own leave prompt (a page that guards itself without the kit) asks in Chinese under the
// program's name, and cancelling keeps the page.
TEST_F(DesktopShellTest, TheEnginesLeavePromptAsksInChineseUnderTheProgramsName) {
    Start(false);
    app.Write("WEBAPP/velmo/test/guarded.htm",
              "<!DOCTYPE html><html><body><p>guarded</p><script>"
              "window.addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });"
              "</script></body></html>");
    view->Navigate("\\WEBAPP\\velmo\\test\\guarded.htm");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/test/guarded.htm"));
    // The engine asks only on a page the user has touched.
    FocusPage();
    PressKeys("mousemove --sync " + std::to_string(frame->geometry().center().x()) + " " +
              std::to_string(frame->geometry().center().y()) + " click 1");
    ASSERT_TRUE(WaitUntil([&]() { return RunScript("String(navigator.userActivation.hasBeenActive)") == "true"; }));

    CScriptedHostUi host;
    host.answers.push_back(IDCANCEL);
    view->Navigate(kLoginPage);
    ASSERT_TRUE(WaitUntil([&]() { return !host.messages.empty(); }));
    EXPECT_EQ(host.messages[0].text, "本页有未保存的修改，离开将丢失这些修改。确定离开？");
    EXPECT_EQ(host.messages[0].caption, "TABRON");
    EXPECT_TRUE(WaitForPage("/WEBAPP/velmo/test/guarded.htm"));
}

// 帮助's guide and filling notes open as pages, and 关于 tells what the program knows of itself.
TEST_F(DesktopShellTest, HelpOpensItsPagesAndTheAboutBoxTellsWhatTheProgramKnows) {
    Start(false);
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/login/login_local.htm"));
    ASSERT_EQ(LogIn("system", "system"), "");
    ASSERT_TRUE(WaitForPage("/WEBAPP/velmo/main.htm"));
    for (auto [command, title] : {std::pair{30198u, "操作指南"}, std::pair{30200u, "填报说明"}}) {
        frame->ExecuteCommand(command);
        EXPECT_TRUE(WaitUntil([&]() { return RunScript(kMenuPageTitle) == title; })) << title;
    }

    std::string shown;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!about)
            return;
        poll.stop();
        shown = about->windowTitle().toStdString();
        auto text = [](QLayoutItem* item) {
            auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            return label ? label->text().toStdString() : std::string("?");
        };
        QLayout* layout = about->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* facts = qobject_cast<QFormLayout*>(layout->itemAt(i)->layout())) {
                for (int row = 0; row < facts->rowCount(); ++row)
                    shown += "|" + text(facts->itemAt(row, QFormLayout::LabelRole)) + text(facts->itemAt(row, QFormLayout::FieldRole));
            } else if (layout->itemAt(i)->widget() && qobject_cast<QLabel*>(layout->itemAt(i)->widget())) {
                shown += "|" + text(layout->itemAt(i));
            }
        }
        about->accept();
    });
    poll.start();
    frame->ExecuteCommand(kCommandAbout);
    // BeginNum and EndNum, which nothing fills, are left out.
    EXPECT_EQ(shown, "关于 TABRON|TABRON|定期统计报表的制度设计、数据采集、审核、汇总与查询。|窗口标题：Tabron 统计报表采集|"
                     "数据库版本：20090415|程序目录：" + app.Path());
}

// A job that runs until it is cancelled, moving its bar.
class CCancellableJob : public CProgressJob {
  public:
    void Run() override {
        worker = std::this_thread::get_id();
        for (int i = 0; !cancelled && i < 500; ++i) {
            progress = i;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    int GetProgress() const override { return progress; }
    void OnCancelPressed() override { cancelled = true; }

    std::atomic<bool> cancelled{false};
    std::atomic<int> progress{-1};
    std::thread::id worker;
};

TEST(DesktopHost, ProgressRunsTheJobOnAWorkerAndCancelReachesIt) {
    CQtHostUi host;
    CCancellableJob job;
    bool dialogStayed = false;
    QTimer::singleShot(200, [&]() {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "计算");
        static_cast<QDialog*>(dialog)->reject();  // Escape
        dialogStayed = dialog->isVisible();
    });
    EXPECT_TRUE(host.RunModalProgress("计算", job));
    EXPECT_TRUE(job.cancelled);
    EXPECT_TRUE(dialogStayed);
    EXPECT_NE(job.worker, std::this_thread::get_id());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Runs `answer` on the next modal dialog once it shows (one other than `over`, when given).
void OnNextModal(const std::function<void(QWidget*)>& answer, QWidget* over = nullptr) {
    auto* poll = new QTimer();
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, over]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == over || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

// The dialog's captions, labels and buttons as "caption|label|...|button|...".
std::string DescribeDialog(QWidget* dialog) {
    std::string text = dialog->windowTitle().toStdString();
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            text += "|" + label->text().toStdString();
    for (QAbstractButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible())
            text += "|" + button->text().toStdString();
    return text;
}

// The dialogs as the user meets them: Chinese captions, labels, buttons and overwrite question, each
// filter once, and every dialog opening in the folder the last one was answered in (this run or the
// one before). The file name is typed and the question answered from the keyboard.
TEST(DesktopHost, FileDialogsSpeakChineseAndOpenWhereTheLastOneWasAnswered) {
    CTempDir folder;
    {
        std::ofstream(folder.Path() + "/pack.zip") << "old";
    }
    FileDialogRequest save;
    save.save = true;
    save.fileName = "制度包.zip";
    save.filter = "ZIP 压缩文件 (*.zip)|*.zip|文本文件|*.txt;*.csv||";
    save.defaultExtension = "zip";

    std::string seen, question;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = DescribeDialog(dialog) + "|" + dialog->nameFilters().join("/").toStdString();
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir::homePath().toStdString());
        OnNextModal([&](QWidget* box) {
            question = DescribeDialog(box);
            auto* yes = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes) : nullptr;
            ASSERT_NE(yes, nullptr) << question;
            yes->setFocus();
            ASSERT_EQ(RunShell("xdotool windowfocus --sync " + std::to_string(box->winId()) + " key space"), 0);
        }, dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->clear();
        ASSERT_EQ(RunShell("xdotool windowfocus --sync " + std::to_string(dialog->winId()) + " type --delay 20 '" +
                           folder.Path() + "/pack'"),
                  0);
        ASSERT_TRUE(WaitUntil([&]() { return name->text().toStdString() == folder.Path() + "/pack"; }));
        ASSERT_EQ(RunShell("xdotool key Return"), 0);
    });
    CQtHostUi host;
    std::string path;
    ASSERT_TRUE(host.ShowFileDialog(save, path));
    EXPECT_EQ(path, folder.Path() + "/pack.zip");
    EXPECT_EQ(seen,
              "另存为|查找范围：|文件名称(&N)：|文件类型：|保存(&S)|取消|ZIP 压缩文件 (*.zip)/文本文件 (*.txt *.csv)");
    // Asked about the name with its default extension, typed without it.
    EXPECT_EQ(question, "TABRON|pack.zip 已存在。\n您想要替换它吗？|是(&Y)|否(&N)");

    // An open dialog, in a later run as well, starts in that folder.
    std::string start;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        start = dialog->windowTitle().toStdString() + " " + dialog->directory().absolutePath().toStdString();
        dialog->reject();
    });
    CQtHostUi later;
    FileDialogRequest open;
    EXPECT_FALSE(later.ShowFileDialog(open, path));
    EXPECT_EQ(start, "打开 " + folder.Path());
}

}  // namespace

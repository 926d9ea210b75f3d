// The window as its user works with files: an import's file chosen in the program's own open dialog,
// an export's file and a listed export's file saved through its Save As dialog. The user clicks the
// page's buttons and types the place into the dialog; each flow is judged by what lands where the
// user chose and what the program folder holds.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <unistd.h>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "env/SysEnv.h"
#include "handlers/DataEditHandlers.h"
#include "handlers/RulePackageHandlers.h"
#include "rulepackage/RulePackageFixture.h"
#include "shell/qt/CMHtmlView.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PageWait.h"
#include "shell/qt/TabronApp.h"
#include "support/AppFolder.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"
#include "util/JsonText.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Types the text into the widget key by key, as a keyboard (and an input method, for the letters that
// have no key of their own) does.
void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Answers the next file dialog as a user does: types the path into its name field and presses Enter,
// or presses Escape when the path is empty. The dialog runs an event loop of its own: it is looked for
// from a timer, whose ticks that loop runs too. A dialog still open at a later tick did not take the
// answer: it is given again, and after a few times closed, so that the test fails instead of waiting.
class CFileDialogUser {
  public:
    explicit CFileDialogUser(std::string answer) : path(std::move(answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this]() { Tick(); });
        timer.start(50);
    }

    bool answered = false;  // the dialog took the answer and closed
    bool saving = false;
    std::string proposed;  // the name the dialog offered
    std::string filters;   // the kinds of file it lists, "|" between them

  private:
    static QFileDialog* FindDialog() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QFileDialog*>(window); shown && shown->isVisible())
                return shown;
        return nullptr;
    }

    void Tick() {
        QFileDialog* dialog = FindDialog();
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name) {
            if (attempts > 0) {
                timer.stop();
                answered = true;
            }
            return;
        }
        if (attempts == 0) {
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            proposed = name->text().toStdString();
            filters = dialog->nameFilters().join("|").toStdString();
        }
        if (++attempts > 3) {
            ADD_FAILURE() << "the file dialog did not take " << path;
            timer.stop();
            dialog->reject();
            return;
        }
        if (path.empty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        name->setFocus();
        name->selectAll();
        TypeText(name, QString::fromStdString(path));
        // The list of names the dialog offers while one types would take the Enter for itself.
        if (QCompleter* offered = name->completer(); offered && offered->popup()->isVisible())
            offered->popup()->hide();
        QTest::keyClick(name, Qt::Key_Return);
    }

    std::string path;
    int attempts = 0;
    QTimer timer;
};

// Closes any message box that comes up meanwhile and keeps its text: no flow here expects one, and a box
// left open would hold the test inside its event loop.
class CMessageBoxWatch {
  public:
    CMessageBoxWatch() {
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    seen.push_back(box->text().toStdString());
                    box->reject();
                }
        });
        timer.start(50);
    }
    std::vector<std::string> seen;

  private:
    QTimer timer;
};

// Put in every page of the window before its own scripts: what the page has under way (requests and
// the reading of their answers) and where the clicks arrive, for the test to click only on a settled page.
constexpr const char* kPageWatch = R"(
(function () {
  var watch = window.__tabronWatch = {open: 0, clicks: [], drawn: true, get busy() { return this.open > 0; }};
  watch.nextFrame = function () {
    watch.drawn = false;
    requestAnimationFrame(function () { requestAnimationFrame(function () { watch.drawn = true; }); });
  };
  function follow(promise) {
    watch.open++;
    var done = function () { watch.open--; };
    promise.then(done, done);
    return promise;
  }
  var fetchBefore = window.fetch;
  window.fetch = function () { return follow(fetchBefore.apply(this, arguments)); };
  ['text', 'json', 'arrayBuffer', 'blob'].forEach(function (name) {
    var before = Response.prototype[name];
    Response.prototype[name] = function () { return follow(before.apply(this, arguments)); };
  });
  // Whether each click reached the element the test aimed at (watch.aim, a selector), judged as it comes.
  document.addEventListener('click', function (event) {
    var t = event.target, aimed = watch.aim ? document.querySelector(watch.aim) : null;
    watch.clicks.push(aimed && aimed.contains(t) ? 'on'
      : t && t.nodeType === 1 ? t.tagName + '#' + t.id + '.' + t.className : String(t));
  }, true);
})();
)";

// The users' own folders, outside the program folders, in a quiet place: a dialog lists the folder it
// opens in and watches it, and the system's temporary folder changes all the time on a busy machine
// (the dialog's loop would be kept busy listing it). They stay until the last test has run: a dialog
// opens where the one before was left, and a folder gone from under it costs it long.
std::string g_usersFolder;

class WindowFilesTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const fs::path base = fs::path(TABRON_APPDATA_DIR).parent_path();
        std::string pattern = (base / "window-users-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        g_usersFolder = pattern;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(g_usersFolder, ignored);
    }

    // Started from the user's folder, as from a desktop: the dialogs open there.
    void SetUp() override {
        user = g_usersFolder + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(user);
        startedFrom = fs::current_path();
        fs::current_path(user);
    }

    void StartWindow() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        program = std::make_unique<CTABRONApp>();
        ASSERT_TRUE(program->InitInstance());
        view = program->GetMainFrame()->GetActiveView();
        QWebEngineScript watch;
        watch.setName("tabron-test-watch");
        watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
        watch.setWorldId(QWebEngineScript::MainWorld);
        watch.setRunsOnSubFrames(false);
        watch.setSourceCode(kPageWatch);
        view->page()->scripts().insert(watch);
        ASSERT_TRUE(WaitForPagePath(view->page(), "/WEBAPP/velmo/login/login_local.htm"));
    }

    void TearDown() override {
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        program.reset();
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
        fs::current_path(startedFrom);
    }

    // A data package of the package forms lying in the user's folder, and the window on an installation
    // that holds those forms.
    void StartWithDataPackage(const std::string& package) {
        fs::create_directories(fs::path(package).parent_path());
        ASSERT_NO_FATAL_FAILURE(ExportSourcePackage(R"(["1","202401","11",""])", package));
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        SetUpPackageForms();
    }

    std::string RunScript(const std::string& script) { return RunPageScript(view->page(), script); }

    // Opens a page of the program (its path below WEBAPP/velmo/) once it has drawn its frame.
    void OpenPage(const std::string& page) {
        view->Navigate("\\WEBAPP\\velmo\\" + page);
        ASSERT_TRUE(WaitForPagePath(view->page(), "/WEBAPP/velmo/" + page));
        ASSERT_TRUE(WaitUntil([&]() { return RunScript("String(!!document.querySelector('.kit-title'))") == "true"; }));
        // Two frames drawn: a click sent before the view draws the page is lost.
        RunScript("window.__tabronWatch.nextFrame(); ''");
        ASSERT_TRUE(WaitUntil([&]() { return RunScript("String(window.__tabronWatch.drawn)") == "true"; }));
    }

    // The text of the first element the selector finds; empty when there is none.
    std::string Text(const std::string& selector) {
        return RunScript("(function () { var e = document.querySelector(" + QuoteJsonText(selector) +
                         "); return e ? e.textContent.trim() : ''; })()");
    }
    bool WaitForText(const std::string& selector, const std::string& part) {
        return WaitUntil([&]() { return Text(selector).find(part) != std::string::npos; }, 60000);
    }

    // Clicks the element as a user does, with the mouse at its middle, once it is there and enabled and
    // the page has settled: a page lays itself out again as its first commands answer, and a click
    // aimed before lands on whatever moved under the mouse. Judged by where the click arrived.
    void Click(const std::string& selector) {
        const std::string quoted = QuoteJsonText(selector);
        std::string at;
        std::string before;
        ASSERT_TRUE(WaitUntil([&]() {
            // Where the element stands when the page has nothing under way, the same at two looks in a
            // row and the element itself under its middle.
            const std::string now = RunScript(
                "(function () { var w = window.__tabronWatch; if (!w || w.busy) return '';"
                " var e = document.querySelector(" + quoted + "); if (!e || e.disabled) return '';"
                " e.scrollIntoView({block: 'center'}); var b = e.getBoundingClientRect();"
                " var x = Math.round(b.left + b.width / 2), y = Math.round(b.top + b.height / 2);"
                " var hit = document.elementFromPoint(x, y); if (!hit || !e.contains(hit)) return '';"
                " return x + ',' + y; })()");
            const bool settled = !now.empty() && now == before;
            before = now;
            if (settled) {
                at = now;
                return true;
            }
            // The next look once the page has drawn again.
            RunScript("window.__tabronWatch && window.__tabronWatch.nextFrame(); ''");
            WaitUntil([&]() { return RunScript("String(!window.__tabronWatch || window.__tabronWatch.drawn)") == "true"; });
            return false;
        })) << selector << ": " << RunScript("document.body ? document.body.innerText.slice(0, 400) : ''");
        const QPoint point(std::stoi(at), std::stoi(at.substr(at.find(',') + 1)));
        RunScript("window.__tabronWatch.clicks = []; window.__tabronWatch.aim = " + quoted + "; ''");
        QWidget* target = view->focusProxy();
        QTest::mouseMove(target, point);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
        std::string arrived;
        ASSERT_TRUE(WaitUntil([&]() {
            arrived = RunScript("window.__tabronWatch.clicks[0] || ''");
            return !arrived.empty();
        })) << "the click on " << selector << " never arrived";
        ASSERT_EQ(arrived, "on") << "the click on " << selector << " arrived elsewhere";
    }

    // The offer beside the button: 另存为… clicked and the place typed into the dialog, until the page
    // says it was saved there.
    void SaveAgain(const std::string& button, const std::string& target) {
        fs::create_directories(fs::path(target).parent_path());
        CFileDialogUser save(target);
        Click(button + " ~ .kit-files .kit-save-as");
        ASSERT_TRUE(WaitUntil([&]() { return save.answered; }, 60000));
        ASSERT_TRUE(WaitForText(button + " ~ .kit-files", "已保存到 " + target));
    }

    std::string Rows(const std::string& sql) {
        std::string text;
        for (const StringList& row : ReadMainRows(sql))
            text += (text.empty() ? "" : "\n") + (row.empty() ? std::string() : row[0]);
        return text;
    }

    // The files a page uploaded that still wait in the program folder.
    std::size_t CountUploads() {
        std::error_code error;
        const fs::path folder = app.File("temp/upload");
        return fs::exists(folder, error) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
    }

    CAppFolder app;
    std::string user;  // the user's own folder
    fs::path startedFrom;
    std::unique_ptr<CTABRONApp> program;
    CCMHtmlView* view = nullptr;
    CMessageBoxWatch boxes;
};

// 制度导入: the open dialog answers the user's own package, which the import reads where it lies.
TEST_F(WindowFilesTest, ARulePackageIsImportedFromTheFileChosenInTheOpenDialog) {
    const std::string package = user + "/下载/制度包.zip";
    {
        CFreshEnv source;
        ASSERT_EQ(source.startupFailure, "");
        StartRulePackageSession(GetSysEnv());
        for (const char* sql : kRulePackageBareValues)
            ASSERT_EQ(GetSysEnv().updateDB(sql), 0) << sql;
        ASSERT_EQ(ruleExport_beginExp(kRulePackageExportRequest).rfind(R"({"state":"1")", 0), 0u);
        fs::create_directories(fs::path(package).parent_path());
        for (const auto& entry : fs::directory_iterator(source.app.File("Export/RuleExpTemp/01")))
            fs::copy_file(entry.path(), package);
    }
    const std::string bytes = ReadBytes(package);
    ASSERT_FALSE(bytes.empty());
    StartWindow();
    // A unit of the same speciality that holds none of the rules yet.
    CGSysEnv& env = GetSysEnv();
    env.SetCurrentUserID("0");
    env.SetSpecCode("01");
    env.SetUserRoleId("1");
    ASSERT_EQ(env.updateDB("insert into US_SPECIALITY(SPE_CODE,SPE_NAME) values('01','专业一')"), 0);
    OpenPage("system/import/index.html");

    // A damaged package first: what the user is told names the file the user chose, where it lies.
    const std::string damaged = user + "/下载/坏包.zip";
    {
        std::ofstream(damaged) << "not a package";
        CFileDialogUser dialog(damaged);
        Click("#choose");
        ASSERT_TRUE(WaitUntil([&]() { return dialog.answered; }, 60000));
        ASSERT_TRUE(WaitUntil([&]() { return !Text(".kit-near-message.kit-error").empty(); }, 60000));
        ASSERT_FALSE(boxes.seen.empty());
        EXPECT_NE(boxes.seen.front().find(damaged), std::string::npos) << boxes.seen.front();
        boxes.seen.clear();
        EXPECT_EQ(CountUploads(), 0u);
    }

    CFileDialogUser dialog(package);
    Click("#choose");
    ASSERT_TRUE(WaitUntil([&]() { return dialog.answered; }, 60000));
    EXPECT_FALSE(dialog.saving);
    // Packages first, all files after.
    EXPECT_EQ(dialog.filters.rfind("ZIP 压缩文件", 0), 0u) << dialog.filters;
    EXPECT_LT(dialog.filters.find("*.zip"), dialog.filters.find("*.*")) << dialog.filters;
    ASSERT_TRUE(WaitForText("#compareTable tbody", "指标集一")) << Text(".kit-message-bar");
    EXPECT_EQ(Text("#fileName"), "制度包.zip");
    Click("#import");
    ASSERT_TRUE(WaitForText("#outcome", "导入成功")) << Text("#result");

    EXPECT_EQ(Rows("select RULE_NAME from RE_RULE where RULE_CODE='R1'"), "制度一");
    // The import read the user's file where it lies: no copy of it in the program folder.
    EXPECT_EQ(Rows("select UPLOAD_FILE from EX_TASK_QUEUE where MODEL_TYPE=1"), package);
    EXPECT_EQ(CountUploads(), 0u);
    EXPECT_EQ(ReadBytes(package), bytes);
}

// 数据导入: the package chosen in the open dialog is listed, then imported into the store.
TEST_F(WindowFilesTest, ADataPackageIsImportedFromTheFileChosenInTheOpenDialog) {
    const std::string package = user + "/单位上报/一月.zip";
    ASSERT_NO_FATAL_FAILURE(StartWithDataPackage(package));
    CGSysEnv& env = GetSysEnv();
    env.SetCurrentUserID("0");
    env.prefs.suportedVerId_Data = "V1";
    env.prefs.isVerifyIndWhenImp = true;
    // The role may import into both forms.
    RunAll({R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (1, 2, '{"field":["form_id"],"value":[["1"],["2"]]}'))"});
    env.SetUserRoleId("1");
    OpenPage("dataExchange/import/index.html");

    CFileDialogUser dialog(package);
    Click("#choose");
    ASSERT_TRUE(WaitUntil([&]() { return dialog.answered; }, 60000));
    ASSERT_TRUE(WaitForText("#packageTable", "主表（M1）")) << Text(".kit-message-bar");
    EXPECT_EQ(Text("#fileName"), "一月.zip");
    Click("#import");
    ASSERT_TRUE(WaitForText("#resultTable", "M1")) << Text(".kit-message-bar");
    EXPECT_NE(Rows("select group_concat(RPT_CODE) from (select RPT_CODE from RI_1 order by RPT_CODE)").find("U001"),
              std::string::npos);
    EXPECT_EQ(CountUploads(), 0u);
    EXPECT_TRUE(fs::exists(package));
}

// An export's file: the Save As dialog opens at once with the file's name; cancelled, the page says it
// was not saved and offers Save As again, which puts the file where the user chose.
TEST_F(WindowFilesTest, AnExportIsSavedWhereTheUserChoosesAndOfferedAgainWhenCancelled) {
    StartWindow();
    // The system user, logged in: the levels are its own work.
    GetSysEnv().SetCurrentUserID("0");
    ASSERT_TRUE(GetSysEnv().SetLoginName("system"));
    OpenPage("mgtLevel/index.html");
    ASSERT_TRUE(WaitForText("#levelTree", "北京市"));

    {
        CFileDialogUser cancel("");
        Click("#exportLevels");
        ASSERT_TRUE(WaitUntil([&]() { return cancel.answered; }, 60000));
        EXPECT_TRUE(cancel.saving);
        EXPECT_EQ(cancel.proposed.rfind("MGT_LEVEL", 0), 0u) << cancel.proposed;
    }
    ASSERT_TRUE(WaitForText("#exportLevels ~ .kit-files", "未保存"));
    const std::string target = user + "/文档/级别.txt";
    ASSERT_NO_FATAL_FAILURE(SaveAgain("#exportLevels", target));
    const std::string saved = ReadBytes(target);
    EXPECT_NE(saved.find("11,北京市"), std::string::npos) << saved;
    // Nothing of the save lies in the program's download area: the window has none.
    EXPECT_FALSE(fs::exists(app.File("temp/download")));
}

// Counts the file dialogs the program shows.
class CFileDialogCount : public QObject {
  public:
    CFileDialogCount() { qApp->installEventFilter(this); }
    ~CFileDialogCount() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched))
            ++shown;
        return false;
    }
};

// 版本转换: the data package chosen in the open dialog, the speciality's own rules on both sides; the
// result is asked for once, and a cancel says it was not saved while the result stays offered.
TEST_F(WindowFilesTest, AConversionAsksOnceWhereItsResultGoes) {
    const std::string package = user + "/单位上报/一月.zip";
    ASSERT_NO_FATAL_FAILURE(StartWithDataPackage(package));
    GetSysEnv().prefs.suportedVerId_Data = "V1";
    // The speciality's rules hold the package's form.
    RunAll({"insert into RE_RULE(RULE_ID,RULE_CODE,RULE_NAME,ORDER_NUM,CREATOR) values(1,'R1','制度一',1,1)",
            "insert into RL_RULE_SPE(SPE_CODE,RULE_ID) values('PK',1)",
            "insert into RL_FORM_RULE(FORM_ID,RULE_ID,ORDER_NUM) values(1,1,1)"});
    OpenPage("dataExchange/ruleTransfer/index.html");
    Click("#ownA");
    ASSERT_TRUE(WaitForText("#nameA", "张表式")) << Text(".kit-message-bar");
    Click("#ownB");
    ASSERT_TRUE(WaitForText("#nameB", "张表式")) << Text(".kit-message-bar");
    {
        CFileDialogUser dialog(package);
        Click("#choosedata");
        ASSERT_TRUE(WaitUntil([&]() { return dialog.answered; }, 60000));
    }
    ASSERT_TRUE(WaitForText("#namedata", "一月.zip")) << Text(".kit-message-bar");

    CFileDialogCount dialogs;
    {
        CFileDialogUser cancel("");
        Click("#convert");
        ASSERT_TRUE(WaitUntil([&]() { return cancel.answered; }, 60000));
        EXPECT_TRUE(cancel.saving);
    }
    ASSERT_TRUE(WaitForText("#result .kit-files", "未保存")) << Text("#result") << Text(".kit-message-bar");
    EXPECT_EQ(Text("#result").find("已保存"), std::string::npos) << Text("#result");
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(CountUploads(), 0u);
}

// A file made for the user and not saved yet outlives the clean-up of temporary files that later
// commands run, still offered; saved where the user chooses, it goes from the program folder.
TEST_F(WindowFilesTest, AnOfferedFileOutlivesTheCleanUpUntilTheUserSavesIt) {
    StartWindow();
    GetSysEnv().SetCurrentUserID("0");
    ASSERT_TRUE(GetSysEnv().SetLoginName("system"));
    OpenPage("business/user/index.htm");
    {
        CFileDialogUser cancel("");
        Click("#exportUsers");
        ASSERT_TRUE(WaitUntil([&]() { return cancel.answered; }, 60000));
        EXPECT_EQ(cancel.filters, "文本文件 (*.txt)");
    }
    ASSERT_TRUE(WaitForText("#exportUsers ~ .kit-files", "未保存"));
    // Whatever the page tells the program after the cancel has reached it.
    ASSERT_TRUE(WaitUntil([&]() { return RunScript("String(window.__tabronWatch.busy)") == "false"; }));
    std::string made;
    for (const auto& entry : fs::directory_iterator(app.File("Export")))
        if (entry.path().filename().string().rfind("USER_", 0) == 0)
            made = entry.path().string();
    ASSERT_FALSE(made.empty());
    const std::string bytes = ReadBytes(made);

    // Later commands that empty the registered temporary files, as an import's does.
    EXPECT_EQ(dataEdit_cleanImportTempFile("{}").rfind(R"({"state":"1")", 0), 0u);
    EXPECT_EQ(dataEdit_cleanImportTempFile("{}").rfind(R"({"state":"1")", 0), 0u);
    ASSERT_TRUE(fs::exists(made));
    EXPECT_EQ(ReadBytes(made), bytes);
    EXPECT_NE(Text("#exportUsers ~ .kit-files").find("未保存"), std::string::npos);

    const std::string target = user + "/文档/用户.txt";
    ASSERT_NO_FATAL_FAILURE(SaveAgain("#exportUsers", target));
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_TRUE(WaitUntil([&]() { return !fs::exists(made); }, 60000));
}

// 取文件: the export task list names its file bare; it is found in the program's export folder, not in
// the folder the program was started from, and saved where the user chooses.
TEST_F(WindowFilesTest, AListedExportsFileIsSavedWhereTheUserChooses) {
    const std::string name = "综合统计_202612_5.zip";
    app.Write("Export/" + name, "PK-exported");
    StartWindow();
    CGSysEnv& env = GetSysEnv();
    env.SetCurrentUserID("0");
    env.SetSpecCode("TJ");
    env.SetManagementLevelCode(" ");
    ASSERT_EQ(env.insertDB("insert into EX_TASK_QUEUE (TASK_ID, USR_ID, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                           "UPLOAD_FILE, SPE_CODE, STATE, EXE_STATE) values (5, 0, 2, 1, 1, '" +
                           name + "', 'TJ', 10, 3)"),
              0);
    // Started elsewhere: the name alone would not be found from here.
    ASSERT_FALSE(fs::exists(name));
    OpenPage("dataExchange/singleTable/export.html");
    ASSERT_TRUE(WaitForText("#jobs", name)) << Text("#jobs");

    const std::string target = user + "/取回/" + name;
    fs::create_directories(fs::path(target).parent_path());
    CFileDialogUser save(target);
    Click("#jobs tr[data-task=\"5\"] button");
    ASSERT_TRUE(WaitUntil([&]() { return save.answered; }, 60000));
    EXPECT_EQ(save.proposed, name);
    ASSERT_TRUE(WaitForText("#jobs .kit-files", "已保存到 " + target)) << Text("#jobs");
    EXPECT_EQ(ReadBytes(target), "PK-exported");
    EXPECT_EQ(ReadBytes(app.File("Export/" + name)), "PK-exported");
}

// What the open dialog shows in a folder once it has listed it: its caption, its kinds of file, for
// each entry "name/size/kind/date" as the list gives them, and the heads of the columns too narrow for
// what they hold. Cancelled when read.
class CFileDialogReader {
  public:
    explicit CFileDialogReader(std::string shownFolder) : folder(std::move(shownFolder)) {
        QObject::connect(&timer, &QTimer::timeout, [this]() { Tick(); });
        timer.start(50);
    }

    bool done = false;
    std::string caption;
    std::string filters;  // "|" between them
    std::string entries;  // "\n" between them
    std::string cut;      // "|" between them

  private:
    void Tick() {
        QFileDialog* dialog = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QFileDialog*>(window); shown && shown->isVisible())
                dialog = shown;
        if (!dialog)
            return;
        auto* list = dialog->findChild<QAbstractItemView*>("treeView");
        if (!list || !list->model())
            return;
        if (dialog->directory().absolutePath() != QString::fromStdString(folder)) {
            if (auto* files = dialog->findChild<QFileSystemModel*>())
                QObject::connect(files, &QFileSystemModel::directoryLoaded, &timer, [this](const QString& path) {
                    loaded = loaded || path == QString::fromStdString(folder);
                });
            dialog->setDirectory(QString::fromStdString(folder));
            return;
        }
        if (!loaded)
            return;
        // Each entry's details come after the listing; a list that stays short is read as it is after a
        // while, so that the test fails instead of waiting inside the dialog.
        QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        std::vector<std::string> rows;
        bool whole = model->rowCount(root) >= 2;
        for (int row = 0; row < model->rowCount(root); ++row) {
            std::string entry;
            for (int column = 0; column < 4; ++column) {
                const QString cell = model->index(row, column, root).data().toString();
                whole = whole && (!cell.isEmpty() || column == 1);
                entry += (column ? "/" : "") + cell.toStdString();
            }
            rows.push_back(entry);
        }
        // The list may not be sorted yet when it is read: judge its rows, not their order.
        std::sort(rows.begin(), rows.end());
        std::string listed;
        for (const std::string& entry : rows)
            listed += (listed.empty() ? "" : "\n") + entry;
        if (!whole && ++looks < 200)
            return;
        caption = dialog->windowTitle().toStdString();
        filters = dialog->nameFilters().join("|").toStdString();
        if (auto* view = qobject_cast<QTreeView*>(list))
            for (int column = 1; column < 4; ++column)
                if (view->header()->sectionSize(column) < list->sizeHintForColumn(column))
                    cut += (cut.empty() ? "" : "|") + model->headerData(column, Qt::Horizontal).toString().toStdString();
        entries = listed;
        timer.stop();
        dialog->reject();
        done = true;
    }

    std::string folder;
    bool loaded = false;
    int looks = 0;
    QTimer timer;
};

// 导入级别文件…: the open dialog lists the page's kinds of file, each pattern apart, and speaks
// Chinese in its list too (kinds, sizes and dates), under the page's own caption.
TEST_F(WindowFilesTest, TheOpenDialogListsTheKindsOfFileAndItsFolderInChinese) {
    StartWindow();
    GetSysEnv().SetCurrentUserID("0");
    ASSERT_TRUE(GetSysEnv().SetLoginName("system"));
    const std::string folder = user + "/级别";
    fs::create_directories(folder + "/下级");
    std::ofstream(folder + "/级别.txt") << std::string(85, 'x');
    std::ofstream(folder + "/大级别.txt") << std::string(1900, 'x');
    OpenPage("mgtLevel/index.html");
    CFileDialogReader dialog(folder);
    Click("#importLevels");
    ASSERT_TRUE(WaitUntil([&]() { return dialog.done; }, 60000));
    EXPECT_EQ(dialog.caption, "选择管理级别文件");
    EXPECT_EQ(dialog.filters, "文本文件 (*.txt *.csv)|所有文件 (*.*)");
    // Sizes (in the units a Chinese desktop writes, not "KiB"), kinds and dates as the list shows them, in
    // Chinese.
    EXPECT_TRUE(std::regex_match(dialog.entries, std::regex("下级//文件夹/2\\d{3}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}\n"
                                                            "大级别\\.txt/1\\.86 KB/[^A-Za-z/]+/2\\d{3}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}\n"
                                                            "级别\\.txt/85 字节/[^A-Za-z/]+/2\\d{3}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}")))
        << dialog.entries;
    // Each shown whole, none cut to "纯…档".
    EXPECT_EQ(dialog.cut, "");
}

}  // namespace

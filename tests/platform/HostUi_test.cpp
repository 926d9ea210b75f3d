// The host interface without a window: the headless host's dialogs, progress, file opening and menu,
// the default extension, and page requests held while the UI thread is busy.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "env/PageRequests.h"
#include "platform/HeadlessHostUi.h"
#include "support/StrictJson.h"

namespace {

// A job that walks its bar to the given position.
class CStepJob : public CProgressJob {
  public:
    explicit CStepJob(int last) : last(last) {}
    void Run() override {
        for (int position = 0; position <= last; position += 250)
            progress = position;
        ran = true;
    }
    int GetProgress() const override { return progress; }
    void OnCancelPressed() override {}

    int last;
    std::atomic<int> progress{-1};
    std::atomic<bool> ran{false};
};

TEST(HostUi, DefaultExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b", "txt", "/a/b.txt"},
        {"/a/b.zip", "txt", "/a/b.zip"},
        {"/a.d/b", "txt", "/a.d/b.txt"},
        {"/a/b", "", "/a/b"},
        {"b", "dbf", "b.dbf"},
        {"/a/", "txt", "/a/"},
        {"/a/数据", "zip", "/a/数据.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyDefaultExtension(c.path, c.extension), c.expected) << c.path;
}

TEST(HeadlessHost, DialogsAnswerFromSettingsOrCancel) {
    CHeadlessHostUi host;
    std::string path = "unchanged";
    FileDialogRequest open;
    EXPECT_FALSE(host.ShowFileDialog(open, path));
    EXPECT_FALSE(host.ShowFolderDialog("选择文件夹", path));
    EXPECT_EQ(path, "unchanged");

    host.SetDialogSettings({"/in/a.zip", "/out", "/folder"});
    EXPECT_TRUE(host.ShowFileDialog(open, path));
    EXPECT_EQ(path, "/in/a.zip");

    FileDialogRequest save;
    save.save = true;
    save.fileName = "/work/temp/用户";
    save.defaultExtension = "txt";
    EXPECT_TRUE(host.ShowFileDialog(save, path));
    EXPECT_EQ(path, "/out/用户.txt");
    save.fileName.clear();  // nothing proposed: nothing to answer
    path = "unchanged";
    EXPECT_FALSE(host.ShowFileDialog(save, path));
    EXPECT_EQ(path, "unchanged");

    EXPECT_TRUE(host.ShowFolderDialog("", path));
    EXPECT_EQ(path, "/folder");
    EXPECT_FALSE(host.OpenProducedFile("/out/a.xlsx"));
}

TEST(HeadlessHost, HoldsTheMenuForABrowserAsLinksUntilTheRelogin) {
    CHeadlessHostUi host;
    EXPECT_EQ(host.GetMenuLinks(), "[]");
    ASSERT_TRUE(host.BuildMenuFromJson(R"json({
      "MENU": [
        {"text": "系统\"维护", "id": "sys", "submenu": {"id": "sys1", "itemdata": [
          {"text": "系统整理", "id": "sys21"}, {"text": "重新登录", "id": "sys17"},
          {"text": "退出", "id": "sys18"}, {"text": "无此功能", "id": "nosuch"}]}},
        {"text": "指标词典", "id": "bbzd12"}],
      "ID": {"sys17": "30102", "sys18": "30103", "sys21": "33052", "bbzd12": "30129"}})json"));
    const std::string links = host.GetMenuLinks();
    EXPECT_EQ(
        ReadWithStrictJson(links),
        R"([{"items":[{"page":"/webapp/velmo/sysManagement/systemClean/systemClean.html","text":"系统整理"},)"
        R"({"relogin":true,"text":"重新登录"},{"text":"退出"},{"grayed":true,"text":"无此功能"}],"text":"系统\"维护"},)"
        R"({"page":"/webapp/velmo/basemetadata/metadata.htm?type=dictionary","text":"指标词典"}])");

    // A description that cannot be read leaves the menu; the re-login removes it.
    EXPECT_FALSE(host.BuildMenuFromJson("{"));
    EXPECT_EQ(host.GetMenuLinks(), links);
    host.OnRelogin();
    EXPECT_EQ(host.GetMenuLinks(), "[]");
}

TEST(HeadlessHost, ProgressRunsTheJobOnAnotherThreadAndWaits) {
    CHeadlessHostUi host;
    CStepJob job(1000);
    EXPECT_TRUE(host.RunModalProgress("正在执行汇总...", job));
    EXPECT_TRUE(job.ran);
    EXPECT_EQ(job.GetProgress(), 1000);

    EXPECT_EQ(FormatProgressBar("t", 0), "t [                              ]   0%");
    EXPECT_EQ(FormatProgressBar("t", 500), "t [###############               ]  50%");
    EXPECT_EQ(FormatProgressBar("", 1000), "[##############################] 100%");
    EXPECT_EQ(FormatProgressBar("", 5000), FormatProgressBar("", 1000));
}

TEST(PageRequests, HeldWhileTheUiThreadIsBusyThenRunInOrder) {
    std::vector<std::string> order;
    RunPageRequest([&] { order.push_back("free"); });
    EXPECT_EQ(order, std::vector<std::string>{"free"});

    order.clear();
    RunPageRequest([&] {
        order.push_back("outer begins");
        {
            CUiBusyScope job;  // a progress job inside the command
            RunPageRequest([&] { order.push_back("during the job"); });
            EXPECT_EQ(CountHeldPageRequests(), 1);
        }
        // The job has ended but its command has not: still held.
        RunPageRequest([&] { order.push_back("after the job"); });
        order.push_back("outer ends");
    });
    EXPECT_EQ(order,
              (std::vector<std::string>{"outer begins", "outer ends", "during the job", "after the job"}));
    EXPECT_EQ(CountHeldPageRequests(), 0);

    order.clear();
    {
        CUiBusyScope job;  // a job outside any page request
        RunPageRequest([&] { order.push_back("held"); });
        EXPECT_TRUE(order.empty());
    }
    EXPECT_EQ(order, std::vector<std::string>{"held"});
}

}  // namespace

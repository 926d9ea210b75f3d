// The start after a kill, over commands that place files (support/FaultSweep.h, SweepRecovery): a
// form's page files published, the rule package upload that keeps the earlier upload's folder, the data
// package export and a snapshot of the exchange's conversion models. Each rule of the placement broken
// on purpose is found by the scenario it belongs to.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datapackage/PackageFixture.h"
#include "forms/FormPublishFixture.h"
#include "handlers/CommandTable.h"
#include "rulepackage/RulePackageFixture.h"
#include "support/EnvFixture.h"
#include "support/FaultSweep.h"
#include "util/FileIo.h"
#include "placement/FilePlacement.h"

namespace {

namespace fs = std::filesystem;

// A command's reply through the command table.
std::string Dispatch(const std::string& command, const std::string& parameter) {
    std::string reply;
    DispatchCommand(command, parameter, reply);
    return reply;
}

// The recovery sweep's findings over the command, joined; the fault-free reply must begin with `begins`.
std::string SweepCommand(const std::string& command, const std::string& parameter, const std::string& begins,
                         unsigned scenarios = kRecoveryAll) {
    std::string reply, found;
    for (const CSweepFinding& finding :
         SweepRecovery([&] { return Dispatch(command, parameter); }, reply, scenarios))
        found += finding.what + "\n";
    EXPECT_EQ(reply.rfind(begins, 0), 0u) << reply;
    return found;
}

constexpr const char* kPublishCommand = "reportDesign_replaceReportTableByID";
constexpr const char* kPublishParameter = R"({"FORM_ID":"1"})";
constexpr const char* kPublishedReply = R"({"state":"1","form_id":"1","url":")";

// The form's page files stand as an earlier publication left them: the publication sets them aside.
class FormPublishRecoveryTest : public FormPublishFixture {
  protected:
    void SetUp() override {
        FormPublishFixture::SetUp();
        const std::string folder = app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
        fs::create_directories(folder);
        ASSERT_TRUE(WriteWholeFile(folder + "F1_form.htm", "old page"));
        ASSERT_TRUE(WriteWholeFile(folder + "F1_des.js", "old structure"));
    }
};

}  // namespace

TEST_F(FormPublishRecoveryTest, ThePageFilesComeThroughEveryRecovery) {
    EXPECT_EQ(SweepCommand(kPublishCommand, kPublishParameter, kPublishedReply), "");
}

// Each rule of the placement broken alone is found by its scenario; the same scenarios pass above.
TEST_F(FormPublishRecoveryTest, EachBrokenRuleOfThePlacementIsFound) {
    const struct {
        const char* what;
        EPlacementBreak rule;
        unsigned scenarios;
        const char* finding;  // a part of the findings
    } cases[] = {
        {"undo takes any file at a target for the one it placed", EPlacementBreak::kUndoIgnoresIdentity,
         kRecoveryUserFile, "before the start: the file "},
        {"two placements of one target share what they set aside", EPlacementBreak::kSharedSetAsideName,
         kRecoveryBesideLive, "whose placement is then undone: the file "},
        {"the journal goes though a step of its recovery failed",
         EPlacementBreak::kJournalGoesAfterFailedStep, kRecoveryFaultedStart, "the journal went, but "},
        {"paths inside the program folder journaled absolute", EPlacementBreak::kAbsolutePaths,
         kRecoveryMovedFolder, "the program folder moved, then a start there: "},
    };
    CFixtureSnapshot fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(fixture.Restore(error)) << error;
        BreakPlacementRule(c.rule);
        const std::string found =
            SweepCommand(kPublishCommand, kPublishParameter, kPublishedReply, c.scenarios);
        BreakPlacementRule(EPlacementBreak::kNone);
        EXPECT_NE(found.find(c.finding), std::string::npos) << found;
    }
}

namespace {

// A rule package of one indicator set exported, uploaded once: the next upload keeps this one's folder
// until it commits.
class RuleUploadRecoveryTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        StartRulePackageSession(Env());
        std::string request = kRulePackageEmptyRequest;
        const std::string none = R"("indicator":{"in_sys":[],"iset_code":[],"rl":[]})";
        request.replace(request.find(none), none.size(),
                        R"("indicator":{"in_sys":["S1"],"iset_code":["A1"],"rl":[["S1","A1"]]})");
        ASSERT_EQ(Dispatch("ruleExport_beginExp", request).rfind(R"({"state":"1")", 0), 0u);
        for (const auto& entry : fs::directory_iterator(app.Path() + "/Export/RuleExpTemp/01"))
            fs::copy_file(entry.path(), app.Path() + "/package.zip");
        ASSERT_EQ(Dispatch("ruleImport_uploadFile", Upload()), R"({"state":"1","value":"成功"})");
    }
    std::string Upload() const { return R"({"file":")" + app.Path() + R"(/package.zip"})"; }
};

}  // namespace

TEST_F(RuleUploadRecoveryTest, TheEarlierUploadComesThroughEveryRecovery) {
    EXPECT_EQ(SweepCommand("ruleImport_uploadFile", Upload(), R"({"state":"1","value":"成功"})"), "");
}

namespace {

// Forms M1 and S1 with their reports, and an export task; the folders the export writes in stand.
class DataExportRecoveryTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        SetUpPackageForms();
        AddSourceReports();
        fs::create_directories(app.Path() + "/Export");
        fs::create_directories(app.Path() + "/temp");
        ASSERT_EQ(Dispatch("oneTabExport_create", R"({"type":"3"})"),
                  R"({"state":"1","value":"任务创建成功","task_id":"1"})");
    }
};

}  // namespace

TEST_F(DataExportRecoveryTest, ThePackageComesThroughEveryRecovery) {
    EXPECT_EQ(SweepCommand("dataExport_createDataPackage",
                           R"({"task_id":"1","tabs":{"field":[["form_id","period","mgt_level","query"]],)"
                           R"("value":[["1","202401","11",""]]},"inputquery":{"is_include":"0"}})",
                           R"({"state":"1","value":"成功","file":")"),
              "");
}

namespace {

// The conversion models of speciality SP1: an index and one model, changed together by a snapshot.
class ModelSnapshotRecoveryTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetSpecCode("SP1");
        Env().SetCurrentUserID("7");
        const std::string models = app.Path() + "/RuleTransfer/Model/SP1/";
        fs::create_directories(models);
        ASSERT_TRUE(WriteWholeFile(models + "model_index.txt", "{\n   \"M1\" : \"模型一\"\n}"));
        ASSERT_TRUE(WriteWholeFile(models + "M1.model", R"({"pairs":{"F1":"G1"}})"));
    }
};

}  // namespace

TEST_F(ModelSnapshotRecoveryTest, TheModelAndItsIndexComeThroughEveryRecovery) {
    EXPECT_EQ(SweepCommand("ruleTransfer_saveModel",
                           R"({"model_code":"M1","model_name":"新模型","content":{"pairs":{"F1":"G2"}}})",
                           R"({"state":"1","value":"成功"})"),
              "");
}

// The round of a report between two installations, through the commands the pages send: a unit types
// and reports its report and exports its data; the province imports the package, where no lower level
// has reported it, and accepts it in place of the lower level; the acceptance is withdrawn and redone;
// the unit corrects a value and the data goes up again, replacing the province's copy, and is accepted
// again; a text in a whole-number cell goes up and the province keeps the rest of the report, the
// cell refused and listed. Every cell is compared with what was typed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* const kRoundUnitLevel = "1101";
const char* const kRoundProvinceLevel = "11";

std::string RoundCommand(const std::string& name, const std::string& parameter) {
    std::string reply;
    DispatchCommand(name, parameter, reply);
    return reply;
}

// One installation: a program folder the process opens in turn with the other's, as a start of the
// program there does, with its user's session.
class CRoundInstallation {
  public:
    CRoundInstallation(std::string level, std::string role) : level_(std::move(level)), role_(std::move(role)) {}

    void Open() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        ASSERT_EQ(GetSysEnv().PrepareForCommands(), "");
        StartSession();
    }

    // The same rules in both installations (as a rule package brings them), with the form granted to the
    // user's role: the unit's role reports at the grade of its layer, the province's manager acts with 12.
    void ArrangeRules() {
        SetUpPackageForms();
        RunAll({"insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values (" + role_ +
                R"(, 2, '{"field":["form_id","add_right","modify_right","delete_right","affirm_right","acceptance_right"],"value":[["1","20","1","1","10","10"]]}'))"});
        StartSession();
    }

    // The report's cells as "sid|xid|yid|val" lines: those typed (the unit name and the data cells; not the row codes an import writes by rule).
    std::string TypedCells(const std::string& code) const {
        std::string out;
        EXPECT_EQ(RunShell("sqlite3 '" + app.Path() +
                               "/DB/tabron.db' \"select d.SID,d.XID,d.YID,d.VAL from RI_1 r join (select * from "
                               "DA_1_CCHAR union all select * from DA_1_NINT union all select * from DA_1_NFLOAT) d "
                               "on d.VID=r.VID where r.RPT_CODE='" +
                               code + "' and (d.SID>0 and d.YID<>0 or d.YID=10) order by 1,2,3\"",
                           &out),
                  0);
        return out;
    }

    // The VID of the report of `code`.
    std::string Vid(const std::string& code) const {
        std::string out;
        EXPECT_EQ(RunShell("sqlite3 '" + app.Path() + "/DB/tabron.db' \"select VID from RI_1 where RPT_CODE='" + code +
                               "'\"",
                           &out),
                  0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The report's state rows as "xid:kind:val" (kinds 1 reported, 2 accepted).
    std::string StateRows(const std::string& code) const {
        std::string out;
        EXPECT_EQ(RunShell("sqlite3 '" + app.Path() +
                               "/DB/tabron.db' \"select group_concat(x, ' ') from (select s.XID||':'||s.YID||':'||"
                               "s.VAL as x from ST_1_NINT s join RI_1 r on r.VID=s.VID where r.RPT_CODE='" +
                               code + "' and s.SID=99 and s.YID in (1,2) order by s.XID,s.YID)\"",
                           &out),
                  0);
        return out;
    }

    CAppFolder app;

  private:
    void StartSession() {
        CGSysEnv& env = GetSysEnv();
        env.SetLoginName("system");
        env.SetCurrentUserID("0");
        env.SetSpecCode("PK");
        env.SetManagementLevelCode(level_);
        env.SetUserRoleId(role_);
        env.prefs.isMainSubTable = true;
        env.prefs.verId = "V1";
        env.prefs.suportedVerId_Data = "v0, v1";
        env.prefs.isVerifyIndWhenImp = true;
    }

    std::string level_;
    std::string role_;
};

// The parameter of a one-report transition of U002.
std::string RoundTransition(const std::string& extra = "") {
    return R"({"Tab_type_id":"1","period":"202401","form_id":"1","rpt_code":"U002")" + extra + "}";
}

const char* const kRoundOk = R"({"state":"1","value":"成功"})";

// The save of U002 at the unit's level: the unit name in the header and the cells of row 20.
std::string RoundSaveU002(const std::string& vid, const std::string& quantity, const std::string& amount) {
    return R"({"tab_type_id":"1","period":"202401","rpt_code":"U002","vid":")" + vid +
           R"(","mgt_level_code":"1101","replace":{"CCHAR":[[["0","0","10","东城一厂"],["1","20","10","名称 \"甲\""]]],)"
           R"("NINT":[[["1","20","11",")" +
           quantity + R"("]]],"NFLOAT":[[["1","20","12",")" + amount + R"("]]]}})";
}

std::string RoundTyped(const std::string& quantity, const std::string& amount) {
    return "0|0|10|东城一厂\n1|20|10|名称 \"甲\"\n1|20|11|" + quantity + "\n1|20|12|" + amount + "\n";
}

// Exports the unit's level into a package; answers its path outside the program folder.
std::string RoundExportUnitData(const CRoundInstallation& unit, const std::string& to) {
    const std::string task = RoundCommand("oneTabExport_create", R"({"type":"3"})");
    const std::string head = R"({"state":"1","value":"任务创建成功","task_id":")";
    EXPECT_EQ(task.rfind(head, 0), 0u) << task;
    const std::string id = task.substr(head.size(), task.find('"', head.size()) - head.size());
    const std::string reply = RoundCommand(
        "dataExport_createDataPackage",
        R"({"task_id":")" + id +
            R"(","desc":"东城报送","tabs":{"field":[["form_id","period","mgt_level","query"]],"value":[["1","202401","1101",""]]},"inputquery":{"is_include":"0"}})");
    const std::string fileHead = R"({"state":"1","value":"成功","file":")";
    EXPECT_EQ(reply.rfind(fileHead, 0), 0u) << reply;
    const std::string file = reply.substr(fileHead.size(), reply.find('"', fileHead.size()) - fileHead.size());
    std::error_code error;
    fs::copy_file(unit.app.Path() + "/Export/" + file, to, fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    return to;
}

// Loads a package at the province and imports its M1 rows of the unit's level in `mode`; `taskId`, when
// given, takes the import's task.
std::string RoundImportAtProvince(const std::string& package, const std::string& mode, std::string* taskId = nullptr) {
    const std::string loaded = RoundCommand("dataImport_loadFile", R"({"file":")" + package + R"(","file_type":"5"})");
    const std::string head = R"("task_id":")";
    const size_t at = loaded.find(head);
    EXPECT_NE(at, std::string::npos) << loaded;
    if (at == std::string::npos)
        return loaded;
    const std::string task = loaded.substr(at + head.size(), loaded.find('"', at + head.size()) - at - head.size());
    if (taskId)
        *taskId = task;
    return RoundCommand("dataImport_importData", R"({"task_id":")" + task + R"(","import_mode":")" + mode +
                                                R"(","tabs":{"field":[["a"]],"value":[["0","M1","202401","1101",")" +
                                                ImportSettings("1", "1") + R"("]]}})");
}

class ReportRoundTest : public testing::Test {
  protected:
    void TearDown() override {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    CScriptedHostUi host;
    CTempDir outside;
    CRoundInstallation unit{kRoundUnitLevel, "3"};
    CRoundInstallation province{kRoundProvinceLevel, "1"};
};

TEST_F(ReportRoundTest, AUnitsReportGoesUpAsADataPackageAndIsAcceptedInPlaceOfTheLowerLevel) {
    // The unit types its report and reports it; reported, it can no longer be changed.
    ASSERT_NO_FATAL_FAILURE(unit.Open());
    unit.ArrangeRules();
    const std::string saved = RoundCommand("dataEdit_saveData", RoundSaveU002("", "-3", "0.125"));
    ASSERT_EQ(saved.rfind(R"({"state":"1")", 0), 0u) << saved;
    EXPECT_EQ(unit.TypedCells("U002"), RoundTyped("-3", "0.125"));
    EXPECT_EQ(RoundCommand("reportState_reportOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(unit.StateRows("U002"), "0:1:10\n");
    const std::string package = RoundExportUnitData(unit, outside.Path() + "/东城_1.zip");

    // The province imports it: the cells as typed, and no state row, since a package carries none.
    ASSERT_NO_FATAL_FAILURE(province.Open());
    province.ArrangeRules();
    ASSERT_EQ(RoundImportAtProvince(package, "1"), R"({"state":"1","value":"导入成功"})");
    EXPECT_EQ(province.TypedCells("U002"), RoundTyped("-3", "0.125"));
    EXPECT_EQ(province.StateRows("U002"), "\n");

    // Accepting needs the lower level's report, unless the province accepts in place of it ("1" only).
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition()), R"({"state":"0","value":"下级未上报"})");
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"true")")),
              R"({"state":"0","value":"下级未上报"})");
    EXPECT_EQ(province.StateRows("U002"), "\n");
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "0:1:12 0:2:12\n");

    // Withdrawn: the province's own report goes first, then its acceptance.
    EXPECT_EQ(RoundCommand("reportState_unacceptOneVRpt", RoundTransition()),
              R"({"state":"0","value":"已上报，不能取消验收"})");
    EXPECT_EQ(RoundCommand("reportState_unreportOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(RoundCommand("reportState_unacceptOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "\n");

    // Redone after every level's acceptance was withdrawn: the province's report stays, so accepting
    // again is refused whole until that report is withdrawn.
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")), kRoundOk);
    EXPECT_EQ(RoundCommand("reportState_unacceptRecurOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "0:1:12\n");
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")),
              R"({"state":"2","value":"该报表已上报"})");
    EXPECT_EQ(province.StateRows("U002"), "0:1:12\n");
    EXPECT_EQ(RoundCommand("reportState_unreportOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "0:1:12 0:2:12\n");

    // The unit corrects a value: its report withdrawn, saved again and reported, exported again.
    ASSERT_NO_FATAL_FAILURE(unit.Open());
    const std::string vid = unit.Vid("U002");
    ASSERT_FALSE(vid.empty());
    EXPECT_EQ(RoundCommand("dataEdit_saveData", RoundSaveU002(vid, "7", "0.125")).rfind(R"({"state":"0")", 0), 0u);
    EXPECT_EQ(unit.TypedCells("U002"), RoundTyped("-3", "0.125"));
    EXPECT_EQ(RoundCommand("reportState_unreportOneVRpt", RoundTransition()), kRoundOk);
    const std::string resaved = RoundCommand("dataEdit_saveData", RoundSaveU002(vid, "7", "0.125"));
    ASSERT_EQ(resaved.rfind(R"({"state":"1")", 0), 0u) << resaved;
    EXPECT_EQ(RoundCommand("reportState_reportOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(unit.TypedCells("U002"), RoundTyped("7", "0.125"));
    const std::string again = RoundExportUnitData(unit, outside.Path() + "/东城_2.zip");

    // The province returns its accepted copy, replaces it by the new package and accepts it again.
    ASSERT_NO_FATAL_FAILURE(province.Open());
    EXPECT_EQ(RoundCommand("reportState_unreportRecurOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "\n");
    ASSERT_EQ(RoundImportAtProvince(again, "2"), R"({"state":"1","value":"导入成功"})");
    EXPECT_EQ(province.TypedCells("U002"), RoundTyped("7", "0.125"));
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "0:1:12 0:2:12\n");

    // A text in the unit's whole-number cell is refused on save; one the store holds all the same (as a
    // store written elsewhere may) goes up with a new amount. In either mode the province's copy is
    // replaced by the package's report without that cell, which is listed with its value and the reason
    // it was refused.
    ASSERT_NO_FATAL_FAILURE(unit.Open());
    EXPECT_EQ(RoundCommand("reportState_unreportOneVRpt", RoundTransition()), kRoundOk);
    EXPECT_EQ(RoundCommand("dataEdit_saveData", RoundSaveU002(vid, "七个", "2.5")),
              R"({"state":"0","value":"单元格（子表1，主栏20，宾栏11）的值“七个”不是整数"})");
    EXPECT_EQ(unit.TypedCells("U002"), RoundTyped("7", "0.125"));
    const std::string amended = RoundCommand("dataEdit_saveData", RoundSaveU002(vid, "7", "2.5"));
    ASSERT_EQ(amended.rfind(R"({"state":"1")", 0), 0u) << amended;
    ASSERT_EQ(RunShell("sqlite3 '" + unit.app.Path() + "/DB/tabron.db' \"update DA_1_NINT set VAL='七个' where VID=" +
                           vid + " and SID=1 and XID=20 and YID=11\""),
              0);
    EXPECT_EQ(unit.TypedCells("U002"), RoundTyped("七个", "2.5"));
    const std::string third = RoundExportUnitData(unit, outside.Path() + "/东城_3.zip");
    ASSERT_NO_FATAL_FAILURE(province.Open());
    EXPECT_EQ(RoundCommand("reportState_unreportRecurOneVRpt", RoundTransition()), kRoundOk);
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(std::string("import mode ") + mode);
        std::string task;
        ASSERT_EQ(RoundImportAtProvince(third, mode, &task),
                  R"({"state":"1","value":"导入1/1张报表；未导入：主表（M1）的部分内容，原因见导入报告"})");
        EXPECT_EQ(province.TypedCells("U002"), "0|0|10|东城一厂\n1|20|10|名称 \"甲\"\n1|20|12|2.5\n");
        EXPECT_EQ(RoundCommand("dataImport_findValRes", R"({"task_id":")" + task + R"(","order":"0"})"),
                  R"({"state":"1","value":[["1",1],["2",0],["3",0],["4",0],["5",0]]})");
        EXPECT_EQ(RoundCommand("dataImport_findValInfo", R"({"task_id":")" + task + R"(","order":"0","type":"1"})"),
                  R"({"state":"1","value":[["  [报表=U002 东城一厂，行=行一，列=数量，数据值=七个，原因=本表式中该格为整数，数据包中的值不是整数]"]]})");
    }
    EXPECT_EQ(RoundCommand("reportState_acceptOneVRpt", RoundTransition(R"(,"instead_of_lower":"1")")), kRoundOk);
    EXPECT_EQ(province.StateRows("U002"), "0:1:12 0:2:12\n");
}

}  // namespace

#pragma once
// A program folder with a main form M1 (table type TM) and its sub form S1 (type TS), both of period
// 202401, as the package tests export from and import into:
//   M1  SID 0 header; SID 1 kind 1 (columns 10 CCHAR, 11 NINT, 12 NFLOAT on row 20); SID 2 kind 4
//       floating rows (columns 10, 11; row-code cells YID 0)
//   S1  SID 0 header; SID 1 kind 2 (column 11 on rows 20 "R1", 21 "R2")
// AddSourceReports() stores main reports U001 (level 11), U002 (1101), U003 (12) and sub reports U001
// (11, one row without its row-code cell) and U009 (11, no main report).

#include <filesystem>
#include <memory>
#include <string>

#include "datapackage/PackageExport.h"
#include "env/SysEnv.h"
#include "onetable/ExportTasks.h"
#include "periods/StorePartitions.h"
#include "support/EnvFixture.h"

inline bool RunAll(std::initializer_list<std::string> statements) {
    for (const std::string& sql : statements)
        if (GetSysEnv().updateDB(sql) != 0) {
            ADD_FAILURE() << sql << ": " << GetSysEnv().lastError();
            return false;
        }
    return true;
}

// Whether a data package import's reply says what its job records: "导入成功" only when every report
// went in whole, else the numbers taken, as the job's outcome begins, and that the causes are in the
// import report.
inline testing::AssertionResult TellsItsJob(const std::string& reply, const std::string& taskId = "1") {
    RowList job;
    if (!GetSysEnv().tryGetRows("select EXE_STATE, EXC_REPORT from EX_TASK_QUEUE where TASK_ID=" + taskId, job) ||
        job.empty() || job[0].size() < 2)
        return testing::AssertionFailure() << "no job " << taskId;
    const std::string& outcome = job[0][1];
    const bool told = job[0][0] == "3" ? reply == R"({"state":"1","value":"导入成功"})"
                                       : reply.starts_with(R"({"state":"1","value":")" +
                                                           outcome.substr(0, outcome.find("；"))) &&
                                             reply.ends_with("，原因见导入报告\"}");
    if (told)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << reply << " does not tell " << outcome;
}

// The settings object of one import row, escaped to stand inside the row's JSON text.
inline std::string ImportSettings(const std::string& levels, const std::string& repeat, const std::string& like = "0",
                                  const std::string& indicator = "1", const std::string& affirm = "0") {
    return R"({\"indicator\":\")" + indicator + R"(\",\"mgt_level\":\")" + levels +
           R"(\",\"repeat\":{\"like_mgt_is_recode\":\")" + like + R"(\",\"setting\":\")" + repeat +
           R"(\"},\"affirm\":\")" + affirm + R"(\"})";
}

inline void SetUpPackageForms() {
    CGSysEnv& env = GetSysEnv();
    env.SetLoginName("system");
    env.SetSpecCode("PK");
    env.SetManagementLevelCode("11");
    env.prefs.isMainSubTable = true;
    const std::string item = R"({"Item":["CCHAR","NINT","NFLOAT"]})", subItem = R"({"Item":["CCHAR","NINT"]})";
    RunAll({
        "insert into US_SPECIALITY values ('PK','统计',0)",
        "insert into RE_TAB_TYPE values (1,'TM','主表种','YB',0,'202401',3,0,"
        "'{\"field_type\":[\"CCHAR\",\"NINT\",\"NFLOAT\"]}'),"
        "(2,'TS','子表种','YB',0,'202401',3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}')",
        "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, DESIGN_STATE, "
        "STRU_DESC, STRU_DESC_BASIC) values "
        "(1,'M1','TM','主表','202001','209912',1,'" + item +
            R"(','{"sub":{"0":["5","",""],"1":["1","S1","S1"],"2":["4","S1","S1"]}}'),)"
            "(2,'S1','TS','子表','202001','209912',1,'" + subItem +
            R"(','{"sub":{"0":["5","",""],"1":["2","S1","S1"]}}'))",
        "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('S1','集','[]')",
        "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, "
        "LOGIC_TYPE) values ('S1',1,1,'H1',1,'代码','G-H1','CCHAR'),('S1',10,2,'C10',1,'名称','G-NAME','CCHAR'),"
        "('S1',11,3,'C11',1,'数量','G-QTY','NINT'),('S1',12,4,'C12',1,'金额','G-AMT','NFLOAT'),"
        "('S1',20,5,'R1',1,'行一','G-R1','CCHAR'),('S1',21,6,'R2',1,'行二','G-R2','CCHAR')",
        "insert into RL_FORM_INDICATOR values (1,0,1,'H1',1,'S1'),(1,1,10,'C10',1,'S1'),(1,1,11,'C11',1,'S1'),"
        "(1,1,12,'C12',1,'S1'),(1,1,20,'R1',2,'S1'),(1,2,10,'C10',1,'S1'),(1,2,11,'C11',1,'S1'),"
        "(2,0,1,'H1',1,'S1'),(2,1,11,'C11',1,'S1'),(2,1,20,'R1',2,'S1'),(2,1,21,'R2',2,'S1')",
        "insert into RE_PRI_UNI_DEF values ('TS','TM','')",
    });
    ASSERT_EQ(CreateStorePartition("1", "202401"), R"({"state":"1","value":"报告期设置成功"})");
    ASSERT_EQ(CreateStorePartition("2", "202401"), R"({"state":"1","value":"报告期设置成功"})");
}

// One report's index row and header cells in partition `code`.
inline std::string HeaderRows(int code, int vid, int type, const std::string& rptCode, const std::string& level) {
    const std::string c = std::to_string(code), v = std::to_string(vid);
    return "insert into RI_" + c + " values (" + v + "," + std::to_string(type) + ",'" + rptCode + "','202401','" +
           level + "',0,0);insert into DA_" + c + "_CCHAR values (" + v + ",0,0,1,'" + rptCode + "'),(" + v +
           ",0,0,3,'202401'),(" + v + ",0,0,4,'" + level + "');insert into DA_" + c + "_NINT values (" + v +
           ",0,0,2," + std::to_string(type) + ")";
}

inline void AddSourceReports() {
    RunAll({
        HeaderRows(1, 1, 1, "U001", "11"),
        HeaderRows(1, 2, 1, "U002", "1101"),
        HeaderRows(1, 3, 1, "U003", "12"),
        "insert into DA_1_CCHAR values (1,1,20,10,'中文名称'),(1,2,1,0,'F1'),(1,2,1,10,'甲'),(2,1,20,10,'乙单位')",
        "insert into DA_1_NINT values (1,1,20,11,5),(1,2,1,11,7),(2,1,20,11,-3),(3,1,20,11,9)",
        "insert into DA_1_NFLOAT values (1,1,20,12,2.5),(2,1,20,12,0.125)",
        HeaderRows(2, 4, 2, "U001", "11"),
        HeaderRows(2, 5, 2, "U009", "11"),
        "insert into DA_2_CCHAR values (4,1,20,0,'R1')",
        "insert into DA_2_NINT values (4,1,20,11,3),(4,1,21,11,4),(5,1,20,11,8)",
        "update KM_VID set MAX_VALUE=5",
    });
}

// The rules as a designer leaves them when the dictionary keeps no types: every indicator's type
// unset but two, each unlike the type the designer gave its cells (the amount C12 a decimal where the
// dictionary says whole number, the quantity C11 a whole number where it says decimal); the forms carry
// the types their cells were published with.
inline const char* const kDesignerTypedRules =
    "update IN_INDICATOR set LOGIC_TYPE='';"
    "update IN_INDICATOR set LOGIC_TYPE='NFLOAT' where INDICATOR_ID=11;"
    "update IN_INDICATOR set LOGIC_TYPE='NINT' where INDICATOR_ID=12;"
    R"(update RE_FORM set STRU_DESC='{"Item":["CCHAR","NINT","NFLOAT"],"Norm":{"S1":{"C10":["",10,"","","CCHAR"],)"
    R"("C11":["",11,"","","NINT"],"C12":["",12,"","","NFLOAT"]}}}' where FORM_ID=1;)"
    R"(update RE_FORM set STRU_DESC='{"Item":["CCHAR","NINT"],"Norm":{"S1":{"C11":["",11,"","","NINT"]}}}' )"
    "where FORM_ID=2";

// Exports the given tab rows (e.g. ["1","202401","11",""]) with their indicator files from a fresh source
// folder holding the forms and reports above, and copies the package to `package`.
// `rules`, when given, is run on the source after the forms are set up (the same rules changed alike in
// both folders).
inline void ExportSourcePackage(const std::string& tabRows, const std::string& package,
                                const std::string& rules = "") {
    auto source = std::make_unique<CFreshEnv>();
    ASSERT_EQ(source->startupFailure, "");
    SetUpPackageForms();
    if (!rules.empty())
        RunAll({rules});
    AddSourceReports();
    GetSysEnv().prefs.verId = "V1";
    GetSysEnv().prefs.isVerifyIndWhenImp = true;
    ASSERT_EQ(OneTabExportCreate(R"({"type":"3"})"), R"({"state":"1","value":"任务创建成功","task_id":"1"})");
    const std::string reply = WriteDataPackage(R"({"task_id":"1","desc":"第一批","tabs":{"field":[["a"]],"value":[)" +
                                                   tabRows + R"(]},"inputquery":{"is_include":"0"}})",
                                               nullptr);
    // The reply names the package it wrote below Export and its task.
    const std::string head = R"({"state":"1","value":"成功","file":")", tail = R"(","task_id":"1"})";
    ASSERT_TRUE(reply.size() > head.size() + tail.size() && reply.compare(0, head.size(), head) == 0 &&
                reply.compare(reply.size() - tail.size(), tail.size(), tail) == 0)
        << reply;
    const std::string file = reply.substr(head.size(), reply.size() - head.size() - tail.size());
    ASSERT_EQ(file.find('/'), std::string::npos) << reply;
    ASSERT_TRUE(std::filesystem::is_regular_file(source->app.Path() + "/Export/" + file)) << reply;
    std::filesystem::copy_file(source->app.Path() + "/Export/" + file, package);
}

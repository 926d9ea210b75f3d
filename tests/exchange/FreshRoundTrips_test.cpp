// Every pair of export and import carried into another installation: one program folder filled with
// hostile but legal values as the commands take them (quotes, commas where the file allows them, blanks,
// empty optional fields, the longest values, a character the system code page lacks), its files
// exported, then a fresh program folder given the rules the data needs and the files imported; what the
// second folder holds is compared with the first, whole. (The single table's files and the rule package
// have round trips of their own beside their commands' tests.)

#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TestReads.h"
#include "util/JsonText.h"

namespace fs = std::filesystem;

namespace {

std::string Run(const std::string& command, const std::string& parameter) {
    std::string reply;
    DispatchCommand(command, parameter, reply);
    return reply;
}

// The file a reply names in its "value", copied to `outside` as `name`; empty when it names none.
std::string KeepFile(const std::string& reply, const CTempDir& outside, const std::string& name,
                     const std::string& member = "value#") {
    std::string path;
    if (!GetJsonPathValue(path, member, reply, 1) || !fs::is_regular_file(path))
        return "";
    const std::string kept = outside.File(name);
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
    return kept;
}

// The structure as the designer sends it to its file command: each \" pair as \u0022, which the
// command does not turn into a bare quote.
std::string StructureFileText(const std::string& structure) {
    std::string text;
    for (size_t i = 0; i < structure.size(); ++i) {
        if (structure[i] == '\\' && i + 1 < structure.size()) {
            text += structure[i + 1] == '"' ? std::string("\\u0022") : structure.substr(i, 2);
            ++i;
        } else {
            text += structure[i];
        }
    }
    return text;
}

void BeSystemUser(const std::string& level) {
    CGSysEnv& env = GetSysEnv();
    env.SetLoginName("system");
    env.SetCurrentUserID("0");
    env.SetManagementLevelCode(level);
    env.SetSpecCode("PK");
}

// The longest level name the page takes (30 characters) and a name no GBK character holds.
const std::string kLongestName = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
const std::string kBeyondGbk = "笑😀𠀀";

// Levels as the level page makes them; the file written of them.
void FillLevels() {
    AddSmallLevelTree();
    for (const auto& [code, name] :
         std::vector<std::pair<std::string, std::string>>{{"1108", "甲，\"乙\" 'x'"},
                                                          {"1109", kLongestName},
                                                          {"110101001", " 前后 空格 "},
                                                          {"1103", "\\反斜杠\\"},
                                                          {"1104", kBeyondGbk}})
        ASSERT_EQ(Run("mgtlevel_createMgtLevel",
                      R"({"mgt_level_code":")" + code + R"(","mgt_level_name":)" + QuoteJsonText(name) + "}"),
                  R"({"state":"1","value":"添加管理级别成功"})")
            << name;
}

std::string ExportLevels(const CTempDir& outside) {
    return KeepFile(Run("mgtlevel_exportMgtLevel", "{}"), outside, "levels.txt");
}

std::string ImportLevels(const std::string& file) {
    return Run("mgtlevel_importMgtLevel", "{\"url\":" + QuoteJsonText(file) + "}");
}

// The rows of a delimited file as Python's csv reader reads them (the file in `encoding`), fields joined
// by "|", rows by line feeds, as Held joins a query's.
std::string ReadByPythonCsv(const std::string& file, const std::string& encoding) {
    return RunShellOutput(
        "python3 -c 'import csv,sys; t=open(sys.argv[1],encoding=sys.argv[2],newline=\"\").read(); "
        "sys.stdout.buffer.write(\"\".join(\"|\".join(r)+\"\\n\" for r in csv.reader(t.splitlines()))"
        ".encode())' '" +
        file + "' " + encoding);
}

// A background job's state as its page polls it, until the job has ended ("done" or "failed") or is
// gone ("lost"): the job's own end, however long the machine takes to reach it.
std::string FollowJob(const std::string& statusCommand, const char* goneState) {
    for (;;) {
        Json::Value reply;
        const std::string text = Run(statusCommand, "{}");
        if (!ParseJson(text, reply) || reply["state"].asString() != "1")
            return text;
        const Json::Value& job = reply["value"];
        if (job["state"].asString() == "10" && job["exe_state"].asString() == "3")
            return "done";
        if (job["exe_state"].asString() == "4")
            return "failed";
        if (job["state"].asString() == goneState)
            return "lost";
        std::this_thread::yield();
    }
}

// An indicator set as the dictionary page makes one: its system, the set, an extra column and the type
// columns.
void MakeIndicatorSet() {
    ASSERT_EQ(Run("indicatorSys_createIndicatorSys",
                  R"({"ISYS_CODE":"SYS","ISYS_NAME":"体系","ISYS_VSN":"","BEGIN_DATE":"946684800000",)"
                  R"("END_DATE":"4102358400000","p_isys_code":"","spe_code":"PK","if_public":"0"})"),
              R"({"state":"1","value":"添加成功"})");
    ASSERT_EQ(
        Run("indicatorSet_createIndicatorSetBase",
            R"({"ISET_CODE":"IS","ISET_NAME":"指标 \"集\",一","ISET_VSN":"","BEGIN_DATE":"946684800000",)"
            R"("END_DATE":"4102358400000","P_ISYS_CODE":"SYS","spe_code":"PK"})"),
        R"({"state":"1","value":"添加成功"})");
    Json::Value columns;
    ASSERT_TRUE(ParseJson(
        ReadRows(GetSysEnv(), "select STRU_DESC from IN_INDICATOR_SET where ISET_CODE='IS'")[0][0], columns));
    Json::Value remark;
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"typeName", "C"}, {"width", "200"}, {"fields", "REMARK"}, {"name", "备注"}, {"dot", "0"}})
        remark[key] = value;
    remark["orders"] = std::to_string(columns.size() + 1);
    columns.append(remark);
    ASSERT_EQ(Run("baseMetadata_createCol",
                  "{\"iset_code\":\"IS\",\"stru_desc\":" + QuoteJsonText(WriteJsonCompact(columns)) +
                      R"(,"columnOrder":"0"})"),
              R"({"state":"1","value":"修改成功"})");
    for (const auto& [field, type, width, name] :
         std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
             {"DATA_TYPE", "C", "3", "数据类型"},
             {"LENGTH", "N", "4", "长度"},
             {"SCALE", "N", "4", "小数位"}}) {
        Json::Value column;
        column["typeName"] = type;
        column["width"] = width;
        column["orders"] = std::to_string(columns.size() + 1);
        column["fields"] = field;
        column["name"] = name;
        column["dot"] = "0";
        columns.append(column);
    }
    ASSERT_EQ(Run("indicatorSet_modifyISetStruDesc",
                  R"({"iset_code":"IS","stru_desc":)" + WriteJsonCompact(columns) +
                      R"(,"changedcolumn":{"deleted":[],"newdesc":[2,3,4]}})"),
              R"({"state":"1","value":"修改成功"})");
}

// The file's columns as the import dialog offers them for a file of the exported shape.
constexpr const char* kIndicatorRelation =
    R"({"value":[[1,"INDICATOR_ID"],[2,"LAYER"],[3,"CODE"],[4,"INDICATOR_NAME"],[5,"INDICATOR_GUID"],)"
    R"([6,"REMARK"],[7,"DATA_TYPE"],[8,"LENGTH"],[9,"SCALE"]]})";

struct Pair {
    const char* name;
    std::function<void()> fill;                              // in the first folder
    std::function<StringList(const CTempDir&)> exportFiles;  // its files, kept outside
    std::function<void(const StringList&)> importFiles;      // into the fresh folder
    std::function<std::string()> held;                       // what a folder holds of it
};

// The rows of a query, cells joined by "|", rows by line feeds.
std::string Held(const std::string& sql) {
    std::string text;
    for (const StringList& row : ReadRows(GetSysEnv(), sql)) {
        for (size_t c = 0; c < row.size(); ++c)
            text += (c ? "|" : "") + row[c];
        text += "\n";
    }
    return text;
}

const char* const kSuccess = R"({"state":"1","value":"成功"})";

const char* const kLevelsHeld =
    "select MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, LAYER from US_MGT_LEVEL order by "
    "ORDER_NUM";
const char* const kUsersHeld =
    "select USR_CLS_CODE, LOGIN_NAME, USR_NAME, ifnull(UNIT_CODE,''), ifnull(UNIT_NAME,''), "
    "ifnull(MOB_TEL,''), "
    "ifnull(FIX_TEL,''), ifnull(USR_EMAIL,''), MGT_LEVEL from US_USER where USR_ID > 0 order by LOGIN_NAME";

// The level file, then the user file, imported as their pages import them.
void ImportLevelsAndUsers(const StringList& files) {
    ASSERT_EQ(ImportLevels(files[0]), kSuccess);
    EXPECT_EQ(Run("user_importUsers", "{\"filepath\":" + QuoteJsonText(files[1]) + "}"),
              R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
}

std::vector<Pair> Pairs() {
    return {
        {"structure files",
         [] {
             // A form's structure as the designer keeps it: cell texts with a trailing backslash, quotes,
             // a TAB, a line break, blanks at their ends, a character GBK lacks and an empty one.
             ASSERT_TRUE(
                 RunAll({R"(update RE_FORM set STRU_DESC='{"Sa":"tableDES","cells":[["C:\\","say \"hi\"",)"
                         R"("a\tb","x\ny","  前后  ","笑😀𠀀","","\\\""]]}' where FORM_CODE='M1')"}));
         },
         [](const CTempDir& outside) {
             const StringList stored =
                 ReadRows(GetSysEnv(), "select STRU_DESC from RE_FORM where FORM_CODE='M1'")[0];
             return StringList{KeepFile(
                 Run("reportdesign_outputRDstrufile", "{\"form_code\":\"M1\",\"stru_desc\":" +
                                                          QuoteJsonText(StructureFileText(stored[0])) + "}"),
                 outside, "M1.txt", "url#")};
         },
         [](const StringList& files) {
             // The designer shows what the file holds and saves it as the form's structure.
             const std::string read =
                 Run("reportdesign_inputRDstrufile", "{\"url\":" + QuoteJsonText(files[0]) + "}");
             Json::Value reply;
             ASSERT_TRUE(ParseJson(read, reply) && reply["value"].isString()) << read;
             const std::string structure = reply["value"].asString();
             ASSERT_EQ(
                 GetSysEnv().compileDB("update RE_FORM set STRU_DESC=? where FORM_CODE='M1'", {structure}),
                 0);
         },
         [] {
             Json::Value structure;
             EXPECT_TRUE(
                 ParseJson(ReadRows(GetSysEnv(), "select STRU_DESC from RE_FORM where FORM_CODE='M1'")[0][0],
                           structure));
             return WriteJsonCompact(structure);
         }},
        {"levels", [] { FillLevels(); },
         [](const CTempDir& outside) { return StringList{ExportLevels(outside)}; },
         [](const StringList& files) { EXPECT_EQ(ImportLevels(files[0]), kSuccess); },
         [] { return Held(kLevelsHeld); }},
        {"users",
         [] {
             FillLevels();
             for (
                 const std::string& made :
                 {std::string(
                      R"({"usr_cls_code":"2","login_name":"o'neil","usr_name":"O\"Neil 欧","mgt_level":"11"})"),
                  std::string(
                      R"({"usr_cls_code":"3","login_name":"plain","usr_name":" 普通 ","mgt_level":"1108",)"
                      R"("fix_tel":"13912345678","mob_tel":"+86 (139)12-34","unit_code":"U 1",)"
                      R"("unit_name":"单位，一\"二\"","usr_email":"a.b@x.cn"})"),
                  R"({"usr_cls_code":"2","login_name":"abcdefghijklmnopqrst","usr_name":")" +
                      std::string(60, 'n') +
                      R"(","mgt_level":"110101001","unit_code":"123456789012",)"
                      R"("unit_name":")" +
                      std::string(120, 'u') + R"("})",
                  R"({"usr_cls_code":"3","login_name":"wide","usr_name":")" + kBeyondGbk +
                      R"(","mgt_level":"1104"})",
                  std::string(
                      R"({"usr_cls_code":"2","login_name":"top","usr_name":"全国","mgt_level":" "})")})
                 ASSERT_EQ(Run("user_create", made), R"({"state":"1","value":"增加用户成功!"})") << made;
         },
         [](const CTempDir& outside) {
             return StringList{ExportLevels(outside),
                               KeepFile(Run("user_exportUsers", "[]"), outside, "users.txt")};
         },
         [](const StringList& files) { ImportLevelsAndUsers(files); }, [] { return Held(kUsersHeld); }},
        {"templates",
         [] {
             // Contents as the pages send them: settings with quotes, commas, blanks, backslashes, line
             // breaks and a character GBK lacks, of every kind of template the file carries.
             const std::string content =
                 R"({"target":{"form_code":"M1","form_name":"主表 \"甲,乙\"","period":{"code":[["202401"]]}},)"
                 R"("separator":",","note":" 前后 \\ 换\n行 )" +
                 kBeyondGbk + R"(","relation":{}})";
             ASSERT_EQ(Run("oneTabImport_modifyTemplate",
                           R"({"model_code":"imp1","model_name":"导入 \"模板\",一","model_content":)" +
                               QuoteJsonText(content) + "}"),
                       R"({"state":"1","value":"成功"})");
             ASSERT_EQ(Run("oneTabExport_saveTemplate",
                           R"({"model_code":"exp1","model_name":" 导出模板 ","model_content":)" +
                               QuoteJsonText(content) + "}"),
                       R"({"state":"1","value":"成功"})");
         },
         [](const CTempDir& outside) {
             StringList files;
             for (const StringList& row : ReadRows(GetSysEnv(),
                                                   "select MODEL_ID, MODEL_CODE from EX_MODEL "
                                                   "order by MODEL_CODE"))
                 files.push_back(KeepFile(Run("oneTabExport_expModel", R"({"model_id":")" + row[0] + "\"}"),
                                          outside, row[1] + ".txt"));
             return files;
         },
         [](const StringList& files) {
             for (const std::string& file : files)
                 EXPECT_EQ(Run("oneTabExport_impModel", "{\"file_name\":" + QuoteJsonText(file) + "}"),
                           R"({"state":"1","value":"成功"})")
                     << file;
         },
         [] {
             // The content as the JSON value it is: its members' order is no part of it.
             std::string held;
             for (const StringList& row : ReadRows(GetSysEnv(),
                                                   "select MODEL_CODE, MODEL_NAME, MODEL_CONTENT, "
                                                   "MODEL_TYPE, BUSI_TYPE, SPE_CODE from EX_MODEL "
                                                   "order by MODEL_CODE")) {
                 Json::Value content;
                 EXPECT_TRUE(ParseJson(row[2], content)) << row[2];
                 held += row[0] + "|" + row[1] + "|" + WriteJsonCompact(content) + "|" + row[3] + "|" +
                         row[4] + "|" + row[5] + "\n";
             }
             return held;
         }},
        {"data packages",
         [] {
             // The reports of level 11 the package carries (those of 12 and the sub report without its
             // main report stay home), with texts, whole numbers and reals as data entry takes them.
             AddSourceReports();
             ASSERT_TRUE(RunAll({
                 "delete from RI_1 where VID=3",
                 "delete from RI_2 where VID=5",
                 "delete from DA_1_CCHAR where VID=3",
                 "delete from DA_1_NINT where VID in (3)",
                 "delete from DA_2_CCHAR where VID=5",
                 "delete from DA_2_NINT where VID=5",
                 "insert into DA_2_CCHAR values (4,1,21,0,'R2')",
                 "insert into DA_1_CCHAR values (1,1,20,0,'R1'),(2,1,20,0,'R1')",
                 "update DA_1_CCHAR set VAL='a,b \"c\" \\ d;e|f' where VID=1 and SID=1 and YID=10",
                 "insert into DA_1_CCHAR values (1,2,2,0,'F2'),(1,2,2,10,' 前后 空格 '),(1,2,3,0,'F3'),"
                 "(1,2,3,10,'反斜杠\\'),(1,2,4,0,'F4'),(1,2,4,10,'\"开头''单引号'),"
                 "(2,2,1,0,'F1'),(2,2,1,10,'　全角　')",
                 "insert into DA_1_NINT values (1,2,2,11,999999999999999),(1,2,3,11,-999999999999999),"
                 "(1,2,4,11,0)",
                 "update DA_1_NFLOAT set VAL=12345678.25 where VID=1",
             }));
         },
         [](const CTempDir& outside) {
             CGSysEnv& env = GetSysEnv();
             env.prefs.verId = "V1";
             env.prefs.isVerifyIndWhenImp = true;
             const auto exportPackage = [](const std::string& task) {
                 EXPECT_EQ(OneTabExportCreate(R"({"type":"3"})"),
                           R"({"state":"1","value":"任务创建成功","task_id":")" + task + "\"}");
                 return WriteDataPackage(
                     R"({"task_id":")" + task +
                         R"(","desc":"第一批","tabs":{"field":[["a"]],"value":[["1","202401","11",""],)"
                         R"(["2","202401","11",""]]},"inputquery":{"is_include":"0"}})",
                     nullptr);
             };
             // The package is in the system code page, as its peers read it: a character it lacks is
             // refused in words, naming the report, and nothing is written.
             EXPECT_TRUE(
                 RunAll({"insert into DA_1_CCHAR values (2,2,2,0,'F2'),(2,2,2,10,'" + kBeyondGbk + "')"}));
             EXPECT_EQ(
                 exportPackage("1"),
                 R"({"state":"0","value":"表式M1的报表U002 含有制表符、换行符或系统代码页不能表示的字符，)"
                 R"(不能导出","task_id":"1"})");
             EXPECT_TRUE(RunAll({"delete from DA_1_CCHAR where VID=2 and SID=2 and XID=2"}));
             const std::string reply = exportPackage("2");
             std::string name;
             if (!GetJsonPathValue(name, "file#", reply, 1)) {
                 ADD_FAILURE() << reply;
                 return StringList{""};
             }
             const std::string kept = outside.File("统计_pkg.zip");
             fs::copy_file(CGSysEnv::GetAppPath() + "/Export/" + name, kept);
             return StringList{kept};
         },
         [](const StringList& files) {
             CGSysEnv& env = GetSysEnv();
             env.prefs.suportedVerId_Data = "v0, v1";
             env.prefs.isVerifyIndWhenImp = true;
             env.SetManagementLevelCode("11");
             ASSERT_TRUE(
                 RunAll({R"(insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values )"
                         R"((1, 2, '{"field":["form_id"],"value":[["1"],["2"]]}'))"}));
             env.SetUserRoleId("1");
             ASSERT_EQ(
                 Run("dataImport_loadFile", "{\"file\":" + QuoteJsonText(files[0]) + R"(,"file_type":"5"})")
                     .substr(0, 12),
                 R"({"state":"1")");
             EXPECT_EQ(
                 Run("dataImport_importData",
                     R"({"task_id":"1","import_mode":"1","tabs":{"field":[["a"]],"value":[["1","S1","202401","11",")" +
                         ImportSettings("1", "1") + R"("],["0","M1","202401","11",")" +
                         ImportSettings("1", "1") + R"("]]}})"),
                 R"({"state":"1","value":"导入成功"})");
         },
         [] {
             return Held(
                 "select r.TAB_TYPE_ID, r.RPT_CODE, r.MGT_LEVEL, d.SID, d.XID, d.YID, d.VAL, typeof(d.VAL) "
                 "from RI_1 r join (select * from DA_1_CCHAR union all select * from DA_1_NINT union all "
                 "select * from DA_1_NFLOAT) d on d.VID=r.VID union all select r.TAB_TYPE_ID, r.RPT_CODE, "
                 "r.MGT_LEVEL, d.SID, d.XID, d.YID, d.VAL, typeof(d.VAL) from RI_2 r join (select * from "
                 "DA_2_CCHAR union all select * from DA_2_NINT) d on d.VID=r.VID order by 1,2,4,5,6");
         }},
        {"indicator files",
         [] {
             // Indicators as the dictionary page adds them: separators and quotes in a name, a unified
             // code and an extra value, blanks around a name, a backslash, empty optional fields, the
             // widest code, name, unified code, length and places, and a character GBK lacks (which
             // makes the file UTF-8).
             ASSERT_NO_FATAL_FAILURE(MakeIndicatorSet());
             std::string longest;
             for (int i = 0; i < 8; ++i)
                 longest += "一二三四五六七八九十";
             const std::vector<std::vector<std::string>> indicators = {
                 // code, name, unified code, layer, OTHERS as the page sends them
                 {"A1", "甲,乙 \"丙\"", "G,\"1\"", "1", R"("a,b \"c\"","C","50","")"},
                 {"A2", " 前后 空格 ", "", "2", R"("","N","18","")"},
                 {"A3", "　　其中：反斜杠\\", "", "3", R"("C:\\dir\\","N","18","6")"},
                 {"A4", kBeyondGbk, "", "2", R"("😀 ','单引号';--","","","")"},
                 {"ABCDEFGHIJKLMNOPQRST", longest, std::string(40, 'G'), "1", R"("","C","50","")"},
             };
             int seq = 0;
             for (const auto& v : indicators)
                 ASSERT_EQ(Run("indicator_createIndicator",
                               R"({"iset_code":"IS","INDICATOR_ID":"","OTHERS":)" + QuoteJsonText(v[4]) +
                                   ",\"code\":" + QuoteJsonText(v[0]) +
                                   ",\"INDICATOR_NAME\":" + QuoteJsonText(v[1]) + ",\"seq_num\":\"" +
                                   std::to_string(++seq) + "\",\"LAYER\":\"" + v[3] +
                                   "\",\"indicator_guid\":" + QuoteJsonText(v[2]) + "}"),
                           R"({"state":"1","value":"添加成功"})")
                     << v[0];
             ASSERT_EQ(Run("indicatorSet_submitModify", R"({"iset_code":"IS","form_id":[]})"),
                       R"({"state":"1","value":"指标提交成功"})");
         },
         [](const CTempDir& outside) {
             EXPECT_EQ(Run("indicatorExport_completeExport", "{}"), kSuccess);
             const std::string started = Run("indicatorExport_exportIndicator", R"({"iset_code":"IS"})");
             EXPECT_EQ(FollowJob("indicatorExport_findExportState", "0"), "done") << started;
             const std::string file =
                 KeepFile(Run("indicatorExport_findExportSetting", "{}"), outside, "IS.txt");
             EXPECT_EQ(Run("indicatorExport_completeExport", "{}"), kSuccess);
             return StringList{file};
         },
         [](const StringList& files) {
             // The set made as in the first folder, then the import page's steps, its job followed to
             // its end, and the working copy submitted.
             ASSERT_NO_FATAL_FAILURE(MakeIndicatorSet());
             ASSERT_EQ(Run("indicatorImport_completeImport", "{}"), kSuccess);
             ASSERT_EQ(Run("indicatorImport_loadFile", "{\"file\":" + QuoteJsonText(files[0]) + "}"),
                       kSuccess);
             Json::Value preview;
             ASSERT_TRUE(ParseJson(Run("indicatorImport_findData", R"({"MAXCOUNT":"20"})"), preview));
             EXPECT_EQ(preview["value"].size(), 5u);
             ASSERT_EQ(
                 Run("indicatorImport_validateData",
                     R"({"iset_code":"IS","iset_name":"指标 \"集\",一","separator":"\t","fieldRelation":)" +
                         std::string(kIndicatorRelation) + "}"),
                 R"({"state":"1","value":"验证数据成功!"})")
                 << Run("indicatorImport_getImportInfo", "{}");
             ASSERT_EQ(
                 Run("indicatorImport_loadData", R"({"ISET_CODE":"IS","fieldRelation":)" +
                                                     std::string(kIndicatorRelation) + R"(,"option":"1"})"),
                 kSuccess);
             EXPECT_EQ(FollowJob("indicatorImport_findImportStatus", "-1"), "done")
                 << Run("indicatorImport_getImportInfo", "{}");
             EXPECT_EQ(Run("indicatorImport_completeImport", "{}"), kSuccess);
             EXPECT_EQ(Run("indicatorSet_submitModify", R"({"iset_code":"IS","form_id":[]})"),
                       R"({"state":"1","value":"指标提交成功"})");
         },
         [] {
             return Held(
                        "select ISET_CODE, ISET_NAME, STRU_DESC from IN_INDICATOR_SET where ISET_CODE='IS'") +
                    Held(
                        "select INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, INDICATOR_GUID, OTHERS, "
                        "LOGIC_TYPE from IN_INDICATOR where ISET_CODE='IS' order by SEQ_NUM");
         }},
        {"names stored with the separator",
         [] {
             // Names an older store kept before the commands refused a comma, or that came another road:
             // the files quote the fields that hold one or begin with a double quote, and only those.
             AddSmallLevelTree();
             ASSERT_TRUE(RunAll({
                 "update US_MGT_LEVEL set MGT_LEVEL_NAME='甲,乙' where MGT_LEVEL_CODE='11'",
                 "update US_MGT_LEVEL set MGT_LEVEL_NAME='\"引\"号,' where MGT_LEVEL_CODE='1101'",
                 "update US_MGT_LEVEL set MGT_LEVEL_NAME='中\"间\"' where MGT_LEVEL_CODE='110101'",
                 "update US_MGT_LEVEL set MGT_LEVEL_NAME=',' where MGT_LEVEL_CODE='1102'",
                 "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, LOGIN_PWD, USR_NAME, UNIT_CODE, "
                 "UNIT_NAME, MGT_LEVEL, FIX_TEL, MOB_TEL, USR_EMAIL, POST_CODE) values "
                 "(5, 2, 'comma', '', '张,三', 'U1', '单位,\"一\"', '11', '', '', '', ''), "
                 "(6, 3, 'quote', '', '\"引号\"', '', '\"', '1101', '', '', '', ''), "
                 "(7, 2, 'top', '', '全,国', '', '', ' ', '', '', '', '')",
             }));
         },
         [](const CTempDir& outside) {
             const StringList files{ExportLevels(outside),
                                    KeepFile(Run("user_exportUsers", "[]"), outside, "users.txt")};
             // A spreadsheet reads each field as it is stored.
             EXPECT_EQ(ReadByPythonCsv(files[0], "utf-8"),
                       Held("select MGT_LEVEL_CODE, MGT_LEVEL_NAME from US_MGT_LEVEL order by ORDER_NUM"));
             EXPECT_EQ(
                 ReadByPythonCsv(files[1], "gbk"),
                 Held("select USR_CLS_CODE, LOGIN_NAME, USR_NAME, UNIT_CODE, UNIT_NAME, MOB_TEL, FIX_TEL, "
                      "USR_EMAIL, MGT_LEVEL from US_USER where USR_ID > 0 order by USR_ID"));
             return files;
         },
         [](const StringList& files) { ImportLevelsAndUsers(files); },
         [] { return Held(kLevelsHeld) + Held(kUsersHeld); }},
    };
}

TEST(FreshRoundTrips, WhatOneInstallationExportsAnotherImportsWhole) {
    for (const Pair& pair : Pairs()) {
        SCOPED_TRACE(pair.name);
        CTempDir outside;
        std::string before;
        StringList files;
        {
            CFreshEnv first;
            ASSERT_EQ(first.startupFailure, "");
            SetUpPackageForms();
            BeSystemUser(" ");
            ASSERT_NO_FATAL_FAILURE(pair.fill());
            before = pair.held();
            ASSERT_FALSE(before.empty());
            files = pair.exportFiles(outside);
        }
        bool exported = !files.empty();
        for (const std::string& file : files)
            exported = exported && !file.empty();
        EXPECT_TRUE(exported) << "a file was not written";
        if (!exported)
            continue;
        CFreshEnv second;
        ASSERT_EQ(second.startupFailure, "");
        SetUpPackageForms();
        BeSystemUser(" ");
        ASSERT_NO_FATAL_FAILURE(pair.importFiles(files));
        EXPECT_EQ(pair.held(), before);
    }
}

}  // namespace

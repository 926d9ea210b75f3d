// Every pair of export and import carried into another installation: one program folder filled with
// hostile but legal values as the commands take them (quotes, commas where the file allows them, blanks,
// empty optional fields, the longest values, a character the system code page lacks), its files
// exported, then a fresh program folder given the rules the data needs and the files imported; what the
// second folder holds is compared with the first, whole. (The single table's files, the rule package
// and the indicator file have round trips of their own beside their commands' tests.)

#include <gtest/gtest.h>

#include <json/json.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datapackage/PackageFixture.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
#include "support/EnvFixture.h"
#include "support/LevelTree.h"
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
         [] {
             return Held(
                 "select MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, LAYER from "
                 "US_MGT_LEVEL order by ORDER_NUM");
         }},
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
         [](const StringList& files) {
             ASSERT_EQ(ImportLevels(files[0]), kSuccess);
             EXPECT_EQ(Run("user_importUsers", "{\"filepath\":" + QuoteJsonText(files[1]) + "}"),
                       R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
         },
         [] {
             return Held(
                 "select USR_CLS_CODE, LOGIN_NAME, USR_NAME, ifnull(UNIT_CODE,''), ifnull(UNIT_NAME,''), "
                 "ifnull(MOB_TEL,''), ifnull(FIX_TEL,''), ifnull(USR_EMAIL,''), MGT_LEVEL from US_USER "
                 "where USR_ID > 0 order by LOGIN_NAME");
         }},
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

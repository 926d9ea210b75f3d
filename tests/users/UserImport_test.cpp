// User files: the import with its checks and error file, the export, and an export imported again.

#include "users/UserImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/CppSQLite3.h"
#include "db/SqlText.h"
#include "handlers/UserHandlers.h"
#include "support/EnvFixture.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"
#include "support/LevelTree.h"
#include "support/TestReads.h"
#include "users/LoginCheck.h"
#include "util/Text.h"

namespace {

class UserImportTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        AddSmallLevelTree();
        Env().SetLoginName("system");
        Env().SetManagementLevelCode(" ");
    }

    // The file as the page uploads it; the reply's path.
    std::string Import(const std::string& bytes) {
        const std::string path = app.Write("upload/users.txt", bytes);
        return UserImportUsers("{\"filepath\":\"" + path + "\"}");
    }

    std::string Users() {
        std::string users;
        for (const StringList& row : ReadMainRows(
                 "select USR_ID, USR_CLS_CODE, LOGIN_NAME, USR_NAME, UNIT_CODE, UNIT_NAME, MOB_TEL, FIX_TEL, "
                 "USR_EMAIL, MGT_LEVEL, POST_CODE is null, LOGIN_PWD from US_USER where USR_ID > 0 order by "
                 "USR_ID")) {
            for (size_t c = 0; c < row.size(); ++c)
                users += (c ? "|" : "") + row[c];
            users += "\n";
        }
        return users;
    }

    // The path of the error file named by a reply with "success" "0".
    static std::string ErrorFilePath(const std::string& reply) {
        const std::string prefix = "{\"state\":\"1\",\"value\":{\"success\":\"0\",\"info\":\"";
        if (reply.rfind(prefix, 0) != 0)
            return std::string();
        return reply.substr(prefix.size(), reply.size() - prefix.size() - 3);
    }
};

}  // namespace

TEST_F(UserImportTest, ValidRowsAreAddedAndRefusedRowsListedWithTheirReasons) {
    const std::string reply = Import(
        "\xEF\xBB\xBF"
        "2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\r\n"
        "3,wang,王五,U2,单位二,138,010-12a4,w@x.cn,1101\r\n"
        "\r\n"
        "4,system,系统,U3,单位三,1,010-1,s@x.cn,99\r\n"
        "2,li,李四二,U1,单位一,139,010-1234,li@x.cn,12\r\n"
        "3,zhao,赵六,U4,,137,,z@x.cn,1201\n"
        "3,qian,钱七,U5,单位五,136,021-1,q@x.cn,1201");
    const std::string errorPath = ErrorFilePath(reply);
    ASSERT_FALSE(errorPath.empty()) << reply;
    EXPECT_EQ(errorPath.rfind(app.Path() + "/Export/USER_ERRORS_system_", 0), 0u) << errorPath;

    // Line feeds only, in the system code page; lines numbered as an editor shows them, blank ones
    // included, and the columns as the file holds them.
    EXPECT_EQ(ReadWholeFile(errorPath),
              ConvertWideToNarrow(
                  "第2行:第7列固定电话号码格式错误：只能含数字、空格和+-()\n"
                  "第4行:第1列用户类型为网报用户，不能导入,第2列登录名在系统中已存在,第9列管理级别非法\n"
                  "第5行:第2列登录名在系统中已存在\n"));
    // The valid rows in file order, with the next ids and the default password; no post code. The
    // unit name and the fixed phone are optional, as on the user page.
    EXPECT_EQ(Users(), "1|2|li|李四|U1|单位一|139|010-1234|li@x.cn|11|1|" + ComputeMd5Hex("li") +
                           "\n"
                           "2|3|zhao|赵六|U4||137||z@x.cn|1201|1|" + ComputeMd5Hex("zhao") +
                           "\n"
                           "3|3|qian|钱七|U5|单位五|136|021-1|q@x.cn|1201|1|" +
                           ComputeMd5Hex("qian") + "\n");
    EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER"));
    EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER_TMP"));
}

// Each statement of an import that refuses a row failing in turn, as an I/O error and as a full disk:
// no run answers that every row was taken, and a run that names an error file names one that is there
// after the commit (a failed run leaves none).
TEST_F(UserImportTest, AFailedStatementNeverHidesARefusedRow) {
    const std::string path = app.Write("upload/users.txt",
                                       "2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\n"
                                       "2,li,李四二,U1,单位一,139,010-1234,li@x.cn,11\n");
    const std::string parameter = "{\"filepath\":\"" + path + "\"}";
    const std::string database = Env().connection.GetFilePath();
    const auto errorFiles = [&] {
        const std::filesystem::path folder = app.Path() + "/Export";
        return std::filesystem::exists(folder) ? std::distance(std::filesystem::directory_iterator(folder),
                                                               std::filesystem::directory_iterator())
                                               : 0;
    };
    ArmStatementFault(database, 0, StatementFault::IoError);
    ASSERT_FALSE(ErrorFilePath(user_importUsers(parameter)).empty());
    const long long statements = DisarmStatementFault();
    for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk})
        for (long long k = 1; k <= statements; ++k) {
            std::filesystem::remove_all(app.Path() + "/Export");
            ASSERT_EQ(Env().deleteDB("delete from US_USER where USR_ID > 0"), 0);
            ArmStatementFault(database, k, kind);
            const std::string reply = user_importUsers(parameter);
            DisarmStatementFault();
            SCOPED_TRACE(std::to_string(k) + (kind == StatementFault::IoError ? " I/O: " : " full: ") +
                         reply);
            EXPECT_EQ(reply.find("导入用户成功"), std::string::npos);
            if (reply.rfind(R"({"state":"1")", 0) == 0) {
                EXPECT_TRUE(std::filesystem::exists(ErrorFilePath(reply)));
                EXPECT_EQ(Users().substr(0, 5), "1|2|l");
            } else {
                EXPECT_EQ(errorFiles(), 0);
                EXPECT_EQ(Users(), "");
            }
        }
}

TEST_F(UserImportTest, AFileOfTheWrongShapeImportsNothing) {
    const std::string refused = R"({"state":"0","value":"导入文件格式不对，请修改后再重新导入)";
    const auto named = [&](const char* place) { return refused + "：" + place + "\"}"; };
    EXPECT_EQ(Import("2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\n2,x,X,U,单位,1,0-1,e,11,extra\n"),
              named("第2行应有9项，实有10项（含逗号的一项须加双引号）"));
    EXPECT_EQ(Import("\n2,li,李四,U1,单位一,139,010-1234,li@x.cn\n"),
              named("第2行应有9项，实有8项（含逗号的一项须加双引号）"));
    EXPECT_EQ(Import("5,li,李四,U1,单位一,139,010-1234,li@x.cn,11\n"), named("第1行第1列用户类型须为1、2、3或4"));
    EXPECT_EQ(Import(",li,李四,U1,单位一,139,010-1234,li@x.cn,11\n"), named("第1行第1列用户类型须为1、2、3或4"));
    EXPECT_EQ(Users(), "");
    // A zero byte anywhere refuses the file as a malformed line does, in either encoding: no user is
    // stored with one, nor is a line cut short or skipped for one. A file of zeros is what a cut
    // download leaves.
    const std::string good = "2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\n";
    const std::string zero(1, '\0');
    for (const std::string& bytes :
         {std::string(1 << 20, '\0'), "abc" + zero + "def\n", good + std::string(100, '\0') + "\n",
          "2,li,李" + zero + "四,U1,单位一,139,010-1234,li@x.cn,11\n",
          ConvertWideToNarrow("2,li,李" + zero + "四,U1,单位一,139,010-1234,li@x.cn,11\n"),
          good + zero + "2,wu,吴,U1,单位一,139,010-1234,wu@x.cn,11\n", good + zero + "\n"}) {
        EXPECT_EQ(Import(bytes).rfind(refused + "：第", 0), 0u) << bytes.size();
        EXPECT_EQ(Users(), "");
    }
    EXPECT_EQ(UserImportUsers(R"({"filepath":"/no/such/users.txt"})"),
              R"({"state":"0","value":"上传文件不存在"})");
    EXPECT_EQ(UserImportUsers("{}"), R"({"state":"0","value":"上传文件不存在"})");
}

TEST_F(UserImportTest, AllRowsValidInTheSystemCodePage) {
    EXPECT_EQ(Import(ConvertWideToNarrow("2,o'neil,欧尼尔,U1,单位一,139,010-1234,o@x.cn,11\n")),
              R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
    EXPECT_EQ(Users(),
              "1|2|o'neil|欧尼尔|U1|单位一|139|010-1234|o@x.cn|11|1|" + ComputeMd5Hex("o'neil") + "\n");
    // No error file, and no staging table left behind.
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/Export") &&
                 !std::filesystem::is_empty(app.Path() + "/Export"));
    EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER"));
    EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER_TMP"));
}

// No row refused: the import succeeds, adds nobody, writes no error file and leaves no staging table.
TEST_F(UserImportTest, AFileWithoutUsersImportsNobodyAndSucceeds) {
    for (const std::string& bytes : {std::string(), std::string("\n\r\n\n")}) {
        const std::string path = app.Write("upload/users.txt", bytes);
        EXPECT_EQ(user_importUsers("{\"filepath\":\"" + path + "\"}"),
                  R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})")
            << bytes.size();
        EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER"));
        EXPECT_FALSE(Env().hasTable("TEMP_IMPORT_USER_TMP"));
    }
    EXPECT_EQ(Users(), "");
    EXPECT_FALSE(std::filesystem::exists(app.Path() + "/Export") &&
                 !std::filesystem::is_empty(app.Path() + "/Export"));
}

TEST_F(UserImportTest, AValueLongerThanItsColumnIsARefusedRow) {
    const std::string reply = Import(
        "2,abcdefghijklmnopqrstu,甲,U1,单位一,1,010-1,a@x,11\n"
        "2,b,乙,U1," +
        std::string(65536, 'x') +
        ",1,010-1,b@x,11\n"
        "2,一二三四五六七八九十一二三四五六七八九十,丙,U1,单位一,1,010-1,c@x,11\n");
    EXPECT_EQ(ReadWholeFile(ErrorFilePath(reply)),
              ConvertWideToNarrow("第1行:第2列登录名超过20个字符\n第2行:第5列单位名称超过120个字符\n"))
        << reply;
    // Twenty characters fit, whatever their bytes.
    EXPECT_EQ(ReadMainRows("select LOGIN_NAME from US_USER where USR_ID > 0"),
              (RowList{{"一二三四五六七八九十一二三四五六七八九十"}}));
}

// "一" alone is E4 B8 80 in UTF-8 and D2 BB in the system code page, which is valid UTF-8 too: the
// encoding is decided once, on the uploaded file.
TEST_F(UserImportTest, TheEncodingIsDecidedOnce) {
    EXPECT_EQ(Import("2,yi,一,U1,一,1,010-1,e@x,11\n"),
              R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
    EXPECT_EQ(ReadMainRows("select USR_NAME, UNIT_NAME from US_USER where LOGIN_NAME='yi'"),
              (RowList{{"一", "一"}}));
}

TEST_F(UserImportTest, FilesThatAreNoRegularFilesOfSaneSizeAreRefused) {
    int made = 0;
    for (const HostileFileKind& kind : HostileFileKinds()) {
        const std::string path = app.Path() + "/hostile" + std::to_string(++made);
        ASSERT_TRUE(kind.make(path)) << kind.what;
        EXPECT_EQ(UserImportUsers("{\"filepath\":\"" + path + "\"}"),
                  R"({"state":"0","value":"文件无法读取：须为不大于256MB的普通文件"})")
            << kind.what;
    }
    EXPECT_EQ(Users(), "");
}

TEST_F(UserImportTest, AnImporterBelowTheTopPlacesUsersOnlyInItsSubtree) {
    ASSERT_EQ(Env().insertDB("insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, MGT_LEVEL) values "
                             "(5, 2, 'bj', '11')"),
              0);
    Env().SetLoginName("bj");
    const std::string reply = Import(
        "2,a,甲,U1,单位一,1,010-1,a@x,1101\n"
        "2,b,乙,U1,单位一,1,010-1,b@x,12\n"
        "2,c,丙,U1,单位一,1,010-1,c@x,11\n"
        "1,d,丁,U1,单位一,1,010-1,d@x,1101\n");
    // System users only the system user places.
    EXPECT_EQ(ReadWholeFile(ErrorFilePath(reply)),
              ConvertWideToNarrow("第2行:第9列管理级别超出当前用户管理级别\n"
                                  "第4行:第1列用户类型为系统用户，只有系统用户可以导入\n"));
    EXPECT_EQ(ReadMainRows("select USR_ID, LOGIN_NAME from US_USER where USR_ID > 5 order by USR_ID"),
              (RowList{{"6", "a"}, {"7", "c"}}));
}

TEST_F(UserImportTest, AUserWithSeveralRolesIsExportedOnceAndImportsElsewhereOnce) {
    ASSERT_EQ(
        Env().insertDB(
            "insert into US_USER (USR_ID, USR_CLS_CODE, LOGIN_NAME, USR_NAME, UNIT_CODE, UNIT_NAME, MOB_TEL, "
            "FIX_TEL, USR_EMAIL, MGT_LEVEL) values "
            "(5, 2, 'li', '李四', 'U1', '单位一', '139', '010-1234', 'li@x.cn', '11'),"
            "(6, 3, 'zhao', '赵六', 'U4', '单位四', '137', '022-5678', 'z@x.cn', '1201');"
            "insert into RL_USR_ROLE (ROLE_ID, USR_ID) values (1, 5), (2, 5), (3, 6)"),
        0);
    const std::string reply = UserExportUsers("[]");
    const std::string prefix = "{\"state\":\"1\",\"value\":\"" + app.Path() + "/Export/USER_system_";
    ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    const std::string path = reply.substr(reply.find(app.Path()), reply.size() - reply.find(app.Path()) - 2);
    const std::string exported = ReadWholeFile(path);
    EXPECT_EQ(exported, ConvertWideToNarrow("2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\r\n"
                                            "3,zhao,赵六,U4,单位四,137,022-5678,z@x.cn,1201\r\n"));
    // The file goes with the next clean-up of temporary files.
    EXPECT_EQ(ReadMainRows("select TYPE from DE_FILELIST where NAME = " + QuoteSqlText(path)),
              (RowList{{"0"}}));

    // Conditions on the users and the session's level cut the list.
    auto exportedBy = [&](const std::string& conditions) {
        const std::string answer = UserExportUsers(conditions);
        const size_t at = answer.find(app.Path());
        return at == std::string::npos ? answer : ReadWholeFile(answer.substr(at, answer.size() - at - 2));
    };
    EXPECT_EQ(exportedBy(R"([["usr_cls_code","=","2"],[" ","",""]])"),
              ConvertWideToNarrow("2,li,李四,U1,单位一,139,010-1234,li@x.cn,11\r\n"));
    EXPECT_EQ(exportedBy(R"([["role_id","=","3"]])"),
              ConvertWideToNarrow("3,zhao,赵六,U4,单位四,137,022-5678,z@x.cn,1201\r\n"));
    Env().SetManagementLevelCode("12");
    EXPECT_EQ(exportedBy("[]"), ConvertWideToNarrow("3,zhao,赵六,U4,单位四,137,022-5678,z@x.cn,1201\r\n"));
    EXPECT_EQ(exportedBy(R"([["login_name = 'x' or 1=1 --","=","1"]])"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(exportedBy(R"([["login_name","; drop table US_USER","1"]])"),
              R"({"state":"0","value":"传入参数不符要求"})");
    EXPECT_EQ(exportedBy(R"([["login_name","="]])"), R"({"state":"0","value":"传入参数不符要求"})");

    // Another installation: the users gone, the file imported.
    ASSERT_EQ(Env().deleteDB("delete from US_USER where USR_ID > 0; delete from RL_USR_ROLE"), 0);
    Env().SetManagementLevelCode(" ");
    EXPECT_EQ(Import(exported), R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
    EXPECT_EQ(ReadMainRows("select LOGIN_NAME, count(*) from US_USER group by LOGIN_NAME order by 1"),
              (RowList{{"li", "1"}, {"system", "1"}, {"zhao", "1"}}));
    EXPECT_EQ(UserExportUsers(" ").rfind("{\"state\":\"1\"", 0), 0u);  // no parameter: every user
}

// Users made as the user page lets them be made (quotes, inner blanks, the optional fields left empty,
// a mobile number as the fixed phone, the longest values) are exported, removed and imported back whole;
// a field holding the file's separator is refused where it is typed, since peers read the file unquoted.
TEST_F(UserImportTest, UsersMadeAsThePageAllowsExportAndImportBackWhole) {
    const std::string longest60(60, 'n');
    struct Made {
        std::string parameter;
    } made[] = {
        {R"({"usr_cls_code":"2","login_name":"o'neil","usr_name":"O\"Neil 欧","mgt_level":"11"})"},
        {R"({"usr_cls_code":"3","login_name":"plain","usr_name":"普通","mgt_level":"1101","fix_tel":"13912345678",)"
         R"("mob_tel":"+86 (139)12-34","unit_code":"U 1","unit_name":"单位，一","usr_email":"a.b@x.cn"})"},
        {R"({"usr_cls_code":"2","login_name":"abcdefghijklmnopqrst","usr_name":")" + longest60 +
         R"(","mgt_level":"12","unit_code":"123456789012","unit_name":")" + std::string(120, 'u') + R"("})"},
    };
    for (const Made& m : made)
        ASSERT_EQ(user_create(m.parameter), R"({"state":"1","value":"增加用户成功!"})") << m.parameter;
    EXPECT_EQ(user_create(R"({"usr_cls_code":"3","login_name":"c","usr_name":"甲,乙","mgt_level":"11"})"),
              R"({"state":"0","value":"姓名不能含逗号（,）"})");
    EXPECT_EQ(user_create(R"({"usr_cls_code":"3","login_name":"c","usr_name":"c","unit_name":"a,b","mgt_level":"11"})"),
              R"({"state":"0","value":"单位名称不能含逗号（,）"})");
    EXPECT_EQ(user_modify(R"({"USR_ID":"1","unit_code":"U,9"})"), R"({"state":"0","value":"单位代码不能含逗号（,）"})");
    const std::string columns =
        "select USR_CLS_CODE, LOGIN_NAME, USR_NAME, ifnull(UNIT_CODE,''), ifnull(UNIT_NAME,''), "
        "ifnull(MOB_TEL,''), ifnull(FIX_TEL,''), ifnull(USR_EMAIL,''), MGT_LEVEL from US_USER where USR_ID > 0 "
        "order by LOGIN_NAME";
    const RowList before = ReadMainRows(columns);
    ASSERT_EQ(before.size(), 3u);
    const std::string reply = UserExportUsers("[]");
    const size_t at = reply.find(app.Path());
    ASSERT_NE(at, std::string::npos) << reply;
    const std::string exported = ReadWholeFile(reply.substr(at, reply.size() - at - 2));
    ASSERT_EQ(Env().deleteDB("delete from US_USER where USR_ID > 0"), 0);
    EXPECT_EQ(Import(exported), R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
    EXPECT_EQ(ReadMainRows(columns), before);
}

// Files as an editor or a spreadsheet writes them: a byte-order mark, CR LF or LF, blanks around the
// fields, a spreadsheet's quotes (a comma inside them kept); the system code page as before.
TEST_F(UserImportTest, EditorWrittenFilesReadAsMeant) {
    const struct {
        const char* what;
        std::string bytes;
        const char* name;  // USR_NAME as stored
    } cases[] = {
        {"a byte-order mark, CR LF, blanks",
         "\xEF\xBB\xBF 2 , li , 李 四 ,U1, ,  , 13912345678 ,li@x.cn , 11 \r\n\r\n", "李 四"},
        {"LF, the system code page", ConvertWideToNarrow("2,li,李 四,U1,,,13912345678,li@x.cn,11\n"), "李 四"},
        {"a spreadsheet's quotes", "2,\"li\", \"李,\"\"四\"\"\" ,U1,\"\",,13912345678,li@x.cn,11\r\n",
         "李,\"四\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Import(c.bytes), R"({"state":"1","value":{"success":"1","info":"导入用户成功"}})");
        EXPECT_EQ(ReadMainRows("select LOGIN_NAME, USR_NAME, UNIT_NAME, MOB_TEL, FIX_TEL, MGT_LEVEL from US_USER "
                               "where USR_ID > 0"),
                  (RowList{{"li", c.name, "", "", "13912345678", "11"}}));
        ASSERT_EQ(Env().deleteDB("delete from US_USER where USR_ID > 0"), 0);
    }
}

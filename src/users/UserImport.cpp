#include "users/UserImport.h"


#include <cstdio>
#include <ctime>
#include <optional>

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/QueryExport.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/LoginCheck.h"
#include "users/SessionRights.h"
#include "users/UserFiles.h"
#include "util/AsciiText.h"
#include "util/FileIo.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/TextRecords.h"
#include "util/Time.h"

namespace {

constexpr const char* kImportTable = "TEMP_IMPORT_USER";
constexpr const char* kValidTable = "TEMP_IMPORT_USER_TMP";
// The fields of a line of the user file.
constexpr size_t kFileColumns = 9;

// One check of the import rows: the rows meeting the condition are refused with the code and message.
struct ImportCheck {
    int state;
    const char* condition;
    const char* message;
    const char* failure;  // the reply when its updates fail
};

// In the order in which refused rows list their reasons. A login name that an earlier line of the
// file carries counts as taken: the earlier line makes it exist.
const ImportCheck kImportChecks[] = {
    {6, "usr_cls_code = 4", "第1列用户类型为网报用户，不能导入", "验证网报用户单位编码_更新临时表失败"},
    {3,
     "(login_name in (select login_name from us_user) or exists (select 1 from TEMP_IMPORT_USER t where "
     "t.login_name = TEMP_IMPORT_USER.login_name and t.rowid < TEMP_IMPORT_USER.rowid))",
     "第2列登录名在系统中已存在", "验证登录名_更新临时表失败"},
    // As the user page refuses them: a login name given without blanks, phones of digits, blanks and
    // "+-()", an e-mail address with one "@". The unit name and the phones may be left empty there.
    {9, "(login_name = '' or login_name glob '*[ 	]*')", "第2列登录名不能为空或含空格",
     "验证登录名_更新临时表失败"},
    {2, "(usr_name is null or usr_name = '')", "第3列用户名不允许为空", "验证用户名_更新临时表失败"},
    {11, "mob_tel glob '*[^-0-9+() ]*'", "第6列移动电话只能含数字、空格和+-()", "验证移动电话_更新临时表失败"},
    {7, "fix_tel glob '*[^-0-9+() ]*'", "第7列固定电话号码格式错误：只能含数字、空格和+-()",
     "验证固定电话号码_更新临时表失败"},
    {12, "(usr_email <> '' and (usr_email not glob '?*@?*' or usr_email glob '*@*@*' or usr_email glob '*[ 	]*'))",
     "第8列电子邮件地址不正确", "验证电子邮件_更新临时表失败"},
    {1, "mgt_level not in (select mgt_level_code from us_mgt_level)", "第9列管理级别非法",
     "验证管理级别_更新临时表失败"},
};
// Values longer than their column: refused rows, not stored texts of any length.
constexpr int kTooLongState = 8;
const ImportCheck kWidthChecks[] = {
    {kTooLongState, "length(login_name) > 20", "第2列登录名超过20个字符", "验证登录名长度_更新临时表失败"},
    {kTooLongState, "length(usr_name) > 60", "第3列用户名超过60个字符", "验证用户名长度_更新临时表失败"},
    {kTooLongState, "length(unit_code) > 12", "第4列单位编码超过12个字符", "验证单位编码长度_更新临时表失败"},
    {kTooLongState, "length(unit_name) > 120", "第5列单位名称超过120个字符",
     "验证单位名称长度_更新临时表失败"},
    {kTooLongState, "length(mob_tel) > 15", "第6列移动电话超过15个字符", "验证移动电话长度_更新临时表失败"},
    {kTooLongState, "length(fix_tel) > 20", "第7列固定电话超过20个字符", "验证固定电话长度_更新临时表失败"},
    {kTooLongState, "length(usr_email) > 50", "第8列电子邮件超过50个字符", "验证电子邮件长度_更新临时表失败"},
    {kTooLongState, "length(mgt_level) > 30", "第9列管理级别超过30个字符", "验证管理级别长度_更新临时表失败"},
};
constexpr int kOutOfRangeState = 4;
constexpr const char* kOutOfRangeMessage = "第9列管理级别超出当前用户管理级别";
constexpr const char* kOutOfRangeFailure = "验证管理级别是否超出当前用户管理级别_更新临时表失败";

// The exported columns, one row per user (the derived table has one row per user and role).
constexpr const char* kExportTable =
    "(select u.USR_ID as usr_id,c.USR_CLS_CODE as usr_cls_code,u.LOGIN_NAME as login_name,u.USR_NAME as "
    "USR_NAME,u.UNIT_CODE as unit_code,u.UNIT_NAME as unit_name,u.MGT_LEVEL as mgt_level,u.FIX_TEL as "
    "fix_tel,u.MOB_TEL as mob_tel,u.USR_EMAIL as usr_email,r.ROLE_ID as role_id from US_USER u left join "
    "US_USR_CLS c on u.USR_CLS_CODE=c.USR_CLS_CODE left join US_MGT_LEVEL m on u.MGT_LEVEL=m.MGT_LEVEL_CODE "
    "left join RL_USR_ROLE r on u.USR_ID=r.USR_ID left join US_ROLE ur on r.ROLE_ID=ur.ROLE_ID where "
    "upper(ifnull(u.LOGIN_NAME,''))<>'SYSTEM')";

// The program's Export folder, made when missing; the empty text when it cannot be made.
std::string ExportFolder() {
    const std::string folder = CGSysEnv::GetAppPath() + "/Export";
    return MakeDirectoryPath(folder) ? folder : std::string();
}

// Marks the rows meeting the condition: a row with earlier reasons gets state 10 and this reason
// appended, any other this check's state and reason.
bool MarkRefusedRows(int state, const std::string& condition, const std::string& message) {
    // One pass over the rows a check refuses, whatever they held before.
    const std::string quoted = QuoteSqlText(message);
    return GetSysEnv().updateDB("update TEMP_IMPORT_USER set STATE = case when message is null then " +
                                std::to_string(state) + " else 10 end, MESSAGE = case when message is null then " +
                                quoted + " else MESSAGE || ',' || " + quoted + " end WHERE " + condition) == 0;
}

// The level-range check: only levels in the importing user's own subtree; the blank top level may
// import any. The empty text, or the failure reply.
std::string CheckLevelRange() {
    CGSysEnv& env = GetSysEnv();
    std::string level;
    bool found = false;
    // A level that cannot be read would refuse every row as out of range.
    if (!env.tryGetFirstCell(
            "select mgt_level from US_USER where LOGIN_NAME = " + QuoteSqlText(env.GetLoginName()) + ";",
            level, found))
        return BuildFailureReply(kOutOfRangeFailure);
    if (level == " ")
        return std::string();
    // An importer without a level of its own may place no user.
    const std::string outside = found ? "not (" + BuildCodePrefixCondition("mgt_level", level) + ")" : "1";
    if (!MarkRefusedRows(kOutOfRangeState, outside, kOutOfRangeMessage))
        return BuildFailureReply(kOutOfRangeFailure);
    return std::string();
}

// System users are placed by the system user only: the import is the user page's, open to the roles
// given it. The empty text, or the failure reply.
std::string CheckSystemClass() {
    bool system = GetSysEnv().GetCurrentUserID().empty();
    if (!system && !TryIsSystemUser(system))
        return BuildFailureReply("验证用户类型_更新临时表失败");
    if (!system && !MarkRefusedRows(9, "usr_cls_code = 1", "第1列用户类型为系统用户，只有系统用户可以导入"))
        return BuildFailureReply("验证用户类型_更新临时表失败");
    return std::string();
}

// Checks every row of the staging table; the empty text, or the failure reply.
std::string CheckImportRows() {
    if (std::string failure = CheckSystemClass(); !failure.empty())
        return failure;
    for (const ImportCheck& check : kImportChecks)
        if (!MarkRefusedRows(check.state, check.condition, check.message))
            return BuildFailureReply(check.failure);
    const std::string failure = CheckLevelRange();
    if (!failure.empty())
        return failure;
    for (const ImportCheck& check : kWidthChecks)
        if (!MarkRefusedRows(check.state, check.condition, check.message))
            return BuildFailureReply(check.failure);
    return std::string();
}

// Loads the file's text into a fresh staging table with its STATE and MESSAGE; the empty text, or the
// failure reply.
std::string LoadImportFile(const std::string& text) {
    CGSysEnv& env = GetSysEnv();
    if (!env.dropTable("drop table if exists TEMP_IMPORT_USER"))
        return BuildFailureReply("删除TEMP_IMPORT_USER临时表失败");
    if (!env.createTable(
            "CREATE TABLE TEMP_IMPORT_USER (USR_CLS_CODE INTEGER CHECK(USR_CLS_CODE is null or (USR_CLS_CODE "
            "in "
            "(1,2,3,4))),LOGIN_NAME VARCHAR(20),USR_NAME VARCHAR(60),UNIT_CODE VARCHAR(12),UNIT_NAME "
            "VARCHAR(120),MOB_TEL VARCHAR(15),FIX_TEL VARCHAR2(20),USR_EMAIL VARCHAR(50),MGT_LEVEL "
            "VARCHAR(30))"))
        return BuildFailureReply("创建临时表失败");
    // Each line is stored under its number in the file, so that a refused row names the line an editor
    // shows; a line of the wrong shape refuses the whole file, named.
    const std::string wrongShape = "导入文件格式不对，请修改后再重新导入";
    std::vector<CTextRecord> records;
    int badLine = 0;
    if (!SplitTextRecords(text, ',', records, badLine))
        return BuildFailureReply(wrongShape + "：" + NameTextLine(badLine) + "含有空字符，不是文本");
    RowList rows;
    for (CTextRecord& record : records) {
        if (record.fields.size() != kFileColumns)
            return BuildFailureReply(wrongShape + "：" + NameTextLine(record.line) + "应有" +
                                     std::to_string(kFileColumns) + "项，实有" +
                                     std::to_string(record.fields.size()) + "项（含逗号的一项须加双引号）");
        const std::string& userClass = record.fields[0];
        if (userClass.size() != 1 || userClass[0] < '1' || userClass[0] > '4')
            return BuildFailureReply(wrongShape + "：" + NameTextCell(record.line, 1) + "用户类型须为1、2、3或4");
        // A level of blanks is the blank top level's code, as the level file reads its top line.
        if (record.fields[kFileColumns - 1].empty())
            record.fields[kFileColumns - 1] = " ";
        record.fields.insert(record.fields.begin(), std::to_string(record.line));
        rows.push_back(std::move(record.fields));
    }
    if (env.compileMulDB("insert into TEMP_IMPORT_USER(rowid,USR_CLS_CODE,LOGIN_NAME,USR_NAME,UNIT_CODE,"
                         "UNIT_NAME,MOB_TEL,FIX_TEL,USR_EMAIL,MGT_LEVEL) values(?,?,?,?,?,?,?,?,?,?)",
                         rows) != 0)
        return BuildFailureReply(wrongShape);
    // The check of names repeated within the file looks rows up by login name.
    if (!env.createTable("create index TEMP_IMPORT_USER_LOGIN on TEMP_IMPORT_USER(login_name)"))
        return BuildFailureReply("创建临时表失败");
    if (env.updateDB("alter table TEMP_IMPORT_USER add STATE INTEGER") != 0)
        return BuildFailureReply("给临时表新增STATE字段失败");
    if (env.updateDB("alter table TEMP_IMPORT_USER add MESSAGE VARCHAR(50)") != 0)
        return BuildFailureReply("给临时表新增MESSAGE字段失败");
    if (env.updateDB("update TEMP_IMPORT_USER set state = 0") != 0)
        return BuildFailureReply("初始化临时表的state字段失败");
    return std::string();
}

// Adds the valid rows to US_USER with the ids after the largest and the default passwords; the empty
// text, or the failure reply.
std::string AddValidUsers() {
    CGSysEnv& env = GetSysEnv();
    if (env.updateDB("alter table TEMP_IMPORT_USER add LOGIN_PWD VARCHAR(128)") != 0)
        return BuildFailureReply("给临时表新增LOGIN_PWD字段失败");
    if (env.updateDB("alter table TEMP_IMPORT_USER add POST_CODE VARCHAR(10)") != 0)
        return BuildFailureReply("给临时表新增POST_CODE字段失败");
    // The new ids follow the largest: one that cannot be read would number them from 1.
    long long last = 0;
    if (!env.tryGetCount("select max(usr_id) from us_user", last))
        return BuildFailureReply("插入US_USER表失败");
    if (!env.dropTable("drop table if exists TEMP_IMPORT_USER_TMP"))
        return BuildFailureReply("删除TEMP_IMPORT_USER_TMP临时表失败");
    if (!env.createTable(
            "create table TEMP_IMPORT_USER_TMP(USR_CLS_CODE INTEGER,LOGIN_NAME VARCHAR(20),LOGIN_PWD "
            "VARCHAR(128),USR_NAME VARCHAR(60),UNIT_CODE VARCHAR(12),UNIT_NAME VARCHAR(120),MOB_TEL "
            "VARCHAR(15),FIX_TEL VARCHAR2(20),MGT_LEVEL VARCHAR(30),USR_EMAIL VARCHAR(30),POST_CODE "
            "VARCHAR(10))"))
        return BuildFailureReply("创建临时表TEMP_IMPORT_USER_TMP失败");
    if (env.insertDB(
            "insert into TEMP_IMPORT_USER_TMP select usr_cls_code,login_name,login_pwd,usr_name,unit_code,"
            "unit_name,mob_tel,fix_tel,mgt_level,usr_email,post_code from TEMP_IMPORT_USER where state = 0 "
            "order by rowid") != 0)
        return BuildFailureReply("插入TEMP_IMPORT_USER_TMP表失败");
    // Each row's default password, found by its row id: a search by login name per row would make the
    // import grow with the square of the rows.
    RowList passwords;
    if (!env.tryGetRows("select ifnull(login_name,''),rowid from TEMP_IMPORT_USER_TMP", passwords))
        return BuildFailureReply("设置默认密码失败");
    for (StringList& row : passwords)
        row[0] = ComputeMd5Hex(row[0]);
    if (env.compileMulDB("update TEMP_IMPORT_USER_TMP set login_pwd = ? where rowid = ?", passwords) != 0)
        return BuildFailureReply("设置默认密码失败");
    if (!env.hasTable(kValidTable) || !env.hasTable(kImportTable))
        return BuildFailureReply("TEMP_IMPORT_USER_TMP临时表或US_USER表或二者都不存在");
    if (env.insertDB(
            "insert into US_USER(usr_id,usr_cls_code,login_name,login_pwd,usr_name,unit_code,unit_name,"
            "mob_tel,fix_tel,mgt_level,usr_email,post_code) select rowid+" +
            std::to_string(last) +
            ",usr_cls_code,login_name,login_pwd,usr_name,unit_code,unit_name,mob_tel,fix_tel,mgt_level,"
            "usr_email,post_code from TEMP_IMPORT_USER_TMP") != 0)
        return BuildFailureReply("插入US_USER表失败");
    return std::string();
}

}  // namespace

std::string UserImportUsers(const std::string& parameter) {
    std::string path;
    GetJsonPathValue(path, "filepath#", parameter, 1);
    // Either separator the page may use.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (!IsJsonObjectText(parameter) || path.empty())
        return BuildFailureReply("上传文件不存在");
    // Read once (a pipe would never end, a device or huge file never fit), its encoding judged from the
    // bytes read and decoded; a file cut or failing underneath is no shorter file.
    std::string text;
    const FileReadFailure read = ReadTextFileDecoded(path, text);
    if (read == FileReadFailure::kMissing)
        return BuildFailureReply("上传文件不存在");
    if (read != FileReadFailure::kNone)
        return BuildFailureReply(kReplyFileUnreadable);
    std::string failure = LoadImportFile(text);
    if (failure.empty())
        failure = CheckImportRows();
    if (failure.empty())
        failure = AddValidUsers();
    if (!failure.empty())
        return failure;

    CGSysEnv& env = GetSysEnv();
    const std::string refused =
        "select '第'||rowid||'行',message from TEMP_IMPORT_USER where state <>0 order by rowid";
    const auto dropStaging = [&] {
        return env.dropTable("drop table TEMP_IMPORT_USER_TMP") &&
               env.dropTable("drop table TEMP_IMPORT_USER");
    };
    // The staging tables go after every import, not only after one that refused rows.
    bool allValid = false;
    if (!env.tryIsCountZero("select count(*) from TEMP_IMPORT_USER where state <>0", allValid))
        return BuildFailureReply("将TEMP_IMPORT_USER_EXPORT中的内容导出至文件失败");
    if (allValid)
        return dropStaging() ? BuildSuccessReplyJson("{\"success\":\"1\",\"info\":\"导入用户成功\"}")
                             : BuildFailureReply("删除TEMP_IMPORT_USER和TEMP_IMPORT_USER_TMP临时表失败");
    const std::string folder = ExportFolder();
    const std::string errorPath = folder + "/USER_ERRORS_" + ToFileNamePart(env.GetLoginName()) + "_" +
                                  FormatMsStamp(GetCurrentTimeMs()) + ".txt";
    // Line feeds only, in the system code page; the file takes its name, synced, with the commit.
    if (folder.empty())
        return BuildFailureReply("将TEMP_IMPORT_USER_EXPORT中的内容导出至文件失败");
    if (!ExportQueryForCommit(refused, errorPath, ":", false, true))
        return BuildFailureReply("将TEMP_IMPORT_USER_EXPORT中的内容导出至文件失败");
    if (!dropStaging())
        return BuildFailureReply("删除TEMP_IMPORT_USER和TEMP_IMPORT_USER_TMP临时表失败");
    return BuildSuccessReplyJson("{\"success\":\"0\",\"info\":" + QuoteJsonText(errorPath) + "}");
}

std::string UserExportUsers(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    // The page's rows are checked as the conditions of a list query: known columns, known operators,
    // values quoted.
    std::string conditions = "{\"condition\":[]}";
    // No parameter at all means no condition: every user.
    const std::string rows = TrimAsciiSpace(parameter).empty() ? "[]" : parameter;
    if (!SetJsonPathValue("condition#", JsonReplace, rows, conditions))
        return BuildBadParameterReply();
    StringList columns;
    if (!ReadListColumns(kExportTable, columns))
        return BuildFailureReply(kReplyFailed);
    std::optional<std::string> where = BuildWhereClause(conditions, columns, columns);
    if (!where)
        return BuildBadParameterReply();
    const std::string level = TrimAsciiSpace(env.GetManagementLevelCode());
    if (!level.empty())
        *where += (where->empty() ? " WHERE " : " AND ") + BuildCodePrefixCondition("mgt_level", level);
    const std::string sql =
        "select usr_cls_code,login_name,USR_NAME,unit_code,unit_name,mob_tel,fix_tel,usr_email,mgt_level "
        "from " +
        std::string(kExportTable) + *where + " group by usr_id order by usr_id";

    const std::string folder = ExportFolder();
    const std::string path = folder + "/USER_" + ToFileNamePart(env.GetLoginName()) + "_" +
                             FormatMsStamp(GetCurrentTimeMs()) + ".txt";
    // An export of the same user within the same second replaces the earlier file, with the commit.
    if (folder.empty() || ExportQueryToTxtFile(sql, path, ',') != 0)
        return BuildFailureReply(kReplyFailed);
    // The page fetches the file at once; it goes with the next clean-up of temporary files.
    env.ReDeleteTempPathOrFile(path, 0);
    return BuildSuccessReply(path);
}

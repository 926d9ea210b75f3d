#include "users/LoginCheck.h"

#include <md5.h>

#include <cstdio>
#include <cstdlib>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/Text.h"

namespace {

// Operation-log name of the login check's trace rows.
constexpr const char* kVerifyUserLog = "--VerifyUser";

}  // namespace

std::string ComputeMd5Hex(const std::string& password) {
    std::string bytes = ConvertWideToNarrow(password);
    // The terminating zero is part of what is hashed.
    bytes.push_back('\0');
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

bool TryIsMgtLevelInitialized(bool& initialized) {
    return GetSysEnv().tryHasRow("select 1 from IN_INDICATOR where ISET_CODE='MGT_LEVEL' limit 1",
                                 initialized);
}

std::string VerifyUser(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    env.TimeCostRecord(kVerifyUserLog, "VerifyUser开始");
    std::string loginName;
    if (!GetJsonPathValue(loginName, "login_Name#", parameter, 1))
        return BuildFailureReply("获取登录名失败!");
    std::string password;
    if (!GetJsonPathValue(password, "login_Pwd#", parameter, 1))
        return BuildFailureReply("获取用户密码失败!");
    env.TimeCostRecord(kVerifyUserLog, "解析Json串");

    const std::string quotedName = QuoteSqlText(loginName);
    // The digests are compared by the database, with its text equality.
    CppSQLite3Table user;
    if (!env.tryGetTable("select LOGIN_PWD =" + QuoteSqlText(ComputeMd5Hex(password)) +
                             ",USR_CLS_CODE,ifnull(MGT_LEVEL,'') from us_user where LOGIN_NAME=" + quotedName + " ",
                         user))
        return BuildFailureReply();
    if (user.GetRowCountOrZero() < 1)
        return BuildFailureReply("登录名不存在,请重新输入!");
    env.TimeCostRecord(kVerifyUserLog, "判断登录是否合法");
    if (std::atoi(user.GetCellText(0).c_str()) == 0)
        return BuildFailureReply("密码错误,请重新输入!");
    const std::string userClass = user.GetCellText(1);
    const std::string reply = "{\"state\":\"" + JsonEscapeWide(userClass) + "\"}";

    bool initialized = false;
    if (userClass != "1" && !TryIsMgtLevelInitialized(initialized))
        return BuildFailureReply();
    if (userClass != "1" && !initialized)
        return BuildFailureReply("管理级别还没有初始化。请先以system用户进入初始化管理级别！");
    // A system user, or a user holding a role.
    bool hasRole = false;
    if (!env.tryHasRow("select 1 from US_USER where USR_CLS_CODE=1 and LOGIN_NAME=" + quotedName +
                           " union all select 2 from RL_USR_ROLE where USR_ID in (select USR_ID from US_USER "
                           "where LOGIN_NAME=" +
                           quotedName + ")",
                       hasRole))
        return BuildFailureReply();
    if (!hasRole)
        return BuildFailureReply("您不具有本系统的角色，无法登陆!");

    if (!env.SetLoginName(loginName))
        return BuildFailureReply();
    // Nothing of an earlier login's session stays: the user chooses its speciality and role again and
    // works at its own level until it chooses one below.
    env.SetSpecCode(std::string());
    env.SetUserRoleId(std::string());
    env.SetManagementLevelCode(user.GetCellText(2));
    env.TimeCostRecord(kVerifyUserLog, "成功后，把sLoginName赋给全局变量");
    return reply;
}

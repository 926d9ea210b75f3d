#include "checks/CheckCompile.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"

namespace {

// The state a failed compile leaves on the check.
constexpr const char* kCheckCompileFailed = "2";

}  // namespace

void CompileCheck(std::string& answer, const std::string& parameter) {
    std::string checkCode;
    GetJsonPathValue(checkCode, "check_code#", parameter, 1);
    answer = BuildFailureReply("审核公式编译功能尚未提供");
    GetSysEnv().compileDB(" update CK_CHECK set COMPILE_STATE=? where CHECK_CODE=?",
                          {kCheckCompileFailed, checkCode});
}

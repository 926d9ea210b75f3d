#include "shell/PageBridge.h"

#include <chrono>

#include "env/SysEnv.h"
#include "shell/CommandTable.h"
#include "shell/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

std::string DoubleBackslashes(const std::string& text) {
    std::string doubled;
    doubled.reserve(text.size());
    for (char c : text) {
        doubled += c;
        if (c == '\\')
            doubled += '\\';
    }
    return doubled;
}

// The parameter as the log keeps it: passwords typed into a page ("login_Pwd", "old_pwd", "user_pwd",
// ...) are never written to the log, so their values are blanked; any other text is kept as it came.
std::string HidePasswords(const std::string& parameter) {
    Json::Value root;
    if (parameter.find_first_of("pP") == std::string::npos || !ParseJson(parameter, root) || !root.isObject())
        return parameter;
    bool hidden = false;
    for (const std::string& name : root.getMemberNames()) {
        if (ToUpperAscii(name).find("PWD") != std::string::npos) {
            root[name] = "";
            hidden = true;
        }
    }
    std::string written;
    return hidden && WriteJsonStyled(root, written) ? written : parameter;
}

}  // namespace

std::string OnStatusTextChange(const BridgeFields& fields) {
    using Clock = std::chrono::steady_clock;
    auto elapsedMs = [begin = Clock::now()]() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    };
    CGSysEnv& env = GetSysEnv();
    const std::string operation = fields.run + "_" + fields.method;
    // The session keeps one page asking for its state every few seconds: those are not worth a row.
    const bool logged = env.prefs.isLogging && fields.method != "trackSession";

    std::string reply;
    if (logged)
        env.AddOperationLogRow(operation, DoubleBackslashes(HidePasswords(fields.parameter)), elapsedMs());

    DispatchCommand(operation, fields.parameter, reply);

    if (logged && env.logDb.beginTransaction() == 0) {
        // The newest row of the operation: a nested request of the same name completes the newer one.
        env.logDb.compileDB(
            "update CL_OPERATIONLIST set output=?,endopertime=?,exetime = ? where operId = (select "
            "ifnull(MAX(operId),0) from CL_OPERATIONLIST where operName= ?)",
            {DoubleBackslashes(reply), FormatMsDateTime(GetCurrentTimeMs()), std::to_string(elapsedMs()),
             operation});
        if (env.logDb.commitTransaction() != 0)
            env.logDb.rollbackTransaction();
    }
    return reply;
}

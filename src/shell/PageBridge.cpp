#include "shell/PageBridge.h"

#include <chrono>

#include "env/SysEnv.h"
#include "shell/CommandTable.h"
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
        env.AddOperationLogRow(operation, DoubleBackslashes(fields.parameter), elapsedMs());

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

#include "shell/PageBridge.h"

#include <chrono>
#include <vector>

#include "env/SysEnv.h"
#include "handlers/CommandGate.h"
#include "handlers/CommandTable.h"
#include "json/JsonPath.h"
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

// What the log keeps of a text that names a password but cannot be read apart.
constexpr const char* kPasswordWithheld = "（含密码，未记录）";

// A name or text that may stand for a password: "login_Pwd", "old_pwd", "user_pwd", "password" ...
bool MentionsPassword(const std::string& text) {
    const std::string upper = ToUpperAscii(text);
    return upper.find("PWD") != std::string::npos || upper.find("PASSW") != std::string::npos;
}

// Blanks the values of password members at every depth, walking with a list of its own rather than by
// recursion. A string that names a password and is itself JSON is withheld whole. Answers whether
// anything was hidden.
bool HidePasswordValues(Json::Value& root) {
    bool hidden = false;
    std::vector<Json::Value*> pending = {&root};
    while (!pending.empty()) {
        Json::Value* value = pending.back();
        pending.pop_back();
        if (value->isObject()) {
            for (const std::string& name : value->getMemberNames()) {
                Json::Value& member = (*value)[name];
                if (MentionsPassword(name)) {
                    member = "";
                    hidden = true;
                } else {
                    pending.push_back(&member);
                }
            }
        } else if (value->isArray()) {
            for (Json::Value& item : *value)
                pending.push_back(&item);
        } else if (value->isString() && MentionsPassword(value->asString())) {
            Json::Value inner;
            if (ParseJson(value->asString(), inner) && (inner.isObject() || inner.isArray())) {
                *value = kPasswordWithheld;
                hidden = true;
            }
        }
    }
    return hidden;
}

// The parameter as the log keeps it: passwords typed into a page are never written to the log, so
// their values are blanked wherever they stand; a text that names one and does not parse is withheld
// whole; any other text is kept as it came.
std::string HidePasswords(const std::string& parameter) {
    if (!MentionsPassword(parameter))
        return parameter;
    Json::Value root;
    if (!ParseJson(parameter, root))
        return kPasswordWithheld;
    std::string written;
    return HidePasswordValues(root) && WriteJsonStyled(root, written) ? written : parameter;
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

    DispatchPageCommand(operation, fields.parameter, reply);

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

#include "checks/CheckPublication.h"

#include <filesystem>
#include <regex>

#include "checks/CheckCompile.h"
#include "checks/CheckResultTables.h"
#include "checks/CheckRuns.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace fs = std::filesystem;

std::string PublishCheckJsFiles(const std::string& parameter) {
    std::string form;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(form, "form_code#", parameter, 1) || form.empty())
        return BuildBadParameterReply();
    StringList checks;
    const std::string reply = GetRunnableFormChecks(form, checks);
    if (reply != BuildSuccessReply())
        return reply;
    const std::string folder = GetCheckScriptFolder();
    std::string names;
    for (const std::string& check : checks) {
        RowList rows;
        if (!GetSysEnv().tryGetRows(
                " select CHECK_JS,COMPILE_TIME from CK_CHECK where CHECK_CODE=" + QuoteSqlText(check), rows))
            return BuildFailureReply(kReplyFailed);
        const std::string script = rows.empty() || rows[0].size() < 2 ? "" : rows[0][0];
        const std::string time = rows.empty() || rows[0].size() < 2 ? "" : rows[0][1];
        const std::string name = "CHK_" + check + "_" + time;
        std::error_code error;
        // WriteCheckJsFile also removes the check's older scripts, and only its own. A script the page
        // is told of is in place whole: one that cannot be written fails the request.
        if (IsCheckCodeText(check) && IsIntegerText(time) && !fs::exists(folder + name + ".js", error) &&
            WriteCheckJsFile(check, script, time) != 1)
            return BuildFailureReply(kReplyFailed);
        names += (names.empty() ? "" : ",") + QuoteJsonText(name);
    }
    return BuildSuccessReplyJson("[" + names + "]");
}

std::string FindCheckErrorsByVid(const std::string& parameter) {
    std::string codes, vidText;
    RowList rows;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(codes, "check_code#", parameter, 1) ||
        !GetJsonPathValue(vidText, "vid#", parameter, 1) || !ParseJsonRows(rows, codes))
        return BuildFailureReply();
    // The reports are whole numbers, nothing else.
    StringList parts;
    SplitByComma(vidText, parts);
    std::string vids;
    for (const std::string& part : parts) {
        long long id = 0;
        if (!ReadIdText(part, id))
            return BuildFailureReply();
        vids += (vids.empty() ? "" : ",") + std::to_string(id);
    }
    if (vids.empty())
        return BuildFailureReply();
    std::string all;
    for (const StringList& row : rows) {
        const std::string code = row.empty() ? std::string() : row[0];
        const std::string json = GetSysEnv().queryToJson(
            "select ERR_NUM,ROW_COL_CODE,ROW_COL_ISET,ERR_DATA,CHK_FLG,ERR_TYPE, F.FORMULA_ERRMSG, "
            "F.FORMULA_EXPRESSIONS "
            "from " +
                CheckContentTableName(code) + " C, CK_FORMULA F where C.vid in (" + vids +
                ") and F.CHECK_CODE=" + QuoteSqlText(code) + " and C.ERR_NUM = F.FORMULA_NUM",
            8, 0);
        const std::string prefix = "\"value\":[";
        if (json.compare(0, prefix.size(), prefix) != 0 || json.back() != ']')
            return BuildFailureReply();
        const std::string inner = json.substr(prefix.size(), json.size() - prefix.size() - 1);
        if (!inner.empty())
            all += (all.empty() ? "" : ",") + inner;
    }
    return "\"errors\":[" + all + "]";
}

std::string CheckQueryCheckStatus(const std::string& parameter) {
    const std::string fragment = FindCheckErrorsByVid(parameter);
    if (ReadJsonPathText(fragment, "state#") == "0")
        return fragment;
    return "{\"state\":\"1\",\"check_status\":\"1\"," + fragment + "}";
}

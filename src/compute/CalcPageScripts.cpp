#include "compute/CalcPageScripts.h"

#include "compute/CalcDefinitions.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Files.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kScriptsFailed = "获取计算脚本失败";

// Writes the script unless the file already holds exactly it; false when the write fails.
bool PublishCalcScript(const std::string& path, const std::string& script) {
    std::string stored;
    if (ReadFileBytes(path, stored) && stored == ToTextMode(script))
        return true;
    return WriteUtf8Text(path, script) == 1;
}

}  // namespace

std::string GetCalcScriptFolder() {
    return CGSysEnv::GetAppPath() + "/WEBAPP/velmo/collectionProcess/dataEdit/content/";
}

std::string ComputeFindComputeJsUrl(const std::string& parameter) {
    std::string formId;
    if (!ReadJsonId(parameter, "form_id#", formId))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    RowList period;
    if (!env.tryGetRows("select ifnull(cur_period,'') from re_tab_type tt,re_form tf where "
                        "tf.tab_type_code=tt.tab_type_code and tf.form_id=" +
                            formId,
                        period) ||
        period.empty() || period[0].empty())
        return BuildFailureReply(kScriptsFailed);
    if (period[0][0].empty())
        return BuildSuccessReplyJson("{}");
    const std::string current = QuoteSqlText(period[0][0]);
    RowList rows;
    if (!env.tryGetRows("SELECT ifnull(CALC_JS,''),ifnull(modify_time,0),CALC_FORMULA_CODE FROM CALC_FORMULA "
                        "WHERE FORM_ID = " +
                            formId + " AND (EXEC_TYPE = 1 or EXEC_TYPE = 3) AND START_TIME <= " + current +
                            " AND END_TIME >= " + current +
                            " and stop_flag= 0 and compile_state is NOT NULL and compile_state= 0 order by "
                            "CALC_FORMULA_ID",
                        rows))
        return BuildFailureReply(kScriptsFailed);
    const std::string folder = GetCalcScriptFolder();
    MakeDirectoryPath(folder);
    std::string members;
    for (const StringList& row : rows) {
        // A code outside letters, digits and "_" could lead the file name out of the folder.
        if (row.size() < 3 || !IsCalcFormulaCodeText(row[2]) || !IsIntegerText(row[1]))
            return BuildFailureReply(kScriptsFailed);
        const std::string path = folder + "Calc_" + row[2] + "_" + row[1] + ".js";
        if (!PublishCalcScript(path, JsonUnescapeWide(row[0])))
            return BuildFailureReply(kScriptsFailed + std::string("：") + path);
        members +=
            (members.empty() ? "" : ",") + QuoteJsonText(row[2]) + ":{\"URL\":" + QuoteJsonText(path) + "}";
    }
    return BuildSuccessReplyJson("{" + members + "}");
}

std::string ComputeFindExeState(const std::string& parameter) {
    StringList ids;
    if (!ReadJsonIdList(parameter, "calc_formula_id#", ids))
        return BuildBadParameterReply();
    std::string list;
    for (const std::string& id : ids)
        list += (list.empty() ? "" : ",") + id;
    return GetSysEnv().queryToJson(
        "select CALC_FORMULA_ID,EXE_STATE,TASK_END_TIME from CALC_TASK_QUEUE where CALC_FORMULA_ID in(" +
            list + ")",
        0, 0);
}

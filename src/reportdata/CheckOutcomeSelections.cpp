#include "reportdata/CheckOutcomeSelections.h"

#include <functional>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportQueries.h"

namespace {

// Builds the answer from one piece per check of the condition's forms, the pieces given the check's
// table names and the report index selection. False when the checks or the partitions cannot be read.
bool BuildPerCheckSelection(
    const std::string& condition,
    const std::function<std::string(const std::string& results, const std::string& contents,
                                    const std::string& index, bool first)>& piece,
    std::string& answer) {
    answer = kNoVidSelection;
    const std::string formCode = ReadJsonPathText(condition, "form_code#");
    const std::string period = ReadJsonPathText(condition, "period#");
    const std::string rptCode = ReadJsonPathText(condition, "rptcode#");
    const std::string mgtLevel = ReadJsonPathText(condition, "mgtlev#");
    for (const std::string* code : {&formCode, &period, &rptCode, &mgtLevel})
        if (!IsPlainSqlCode(*code))
            return true;
    const std::string forms = formCode.empty() ? "select form_code from re_form" : QuoteSqlText(formCode);
    const CMainReadWatch watch;
    const std::string index = BuildReportIndexQueryForForms(forms, period, rptCode, mgtLevel, 1, "", "", 0);
    RowList checks;
    if (!GetSysEnv().tryGetRows("select CHECK_CODE from CK_CHECK where CHECK_OBJECT in (" + forms + ")",
                                checks) ||
        watch.failed())
        return false;
    if (checks.empty() || index.empty())
        return true;
    answer.clear();
    for (size_t i = 0; i < checks.size(); ++i) {
        const std::string& check = checks[i].empty() ? std::string() : checks[i][0];
        answer += piece(QuoteSqlName("CK_VID_" + check), QuoteSqlName("CK_VID_" + check + "_CONTENT"), index,
                        i == 0);
    }
    return true;
}

}  // namespace

bool BuildCheckErrorVidSql(const std::string& condition, std::string& sql) {
    return BuildPerCheckSelection(
        condition,
        [](const std::string& results, const std::string& contents, const std::string& index, bool first) {
            return std::string(first ? "" : " UNION ") + "select c.VID as VID from " + contents + " c,(" +
                   index + ") ri where ERR_TYPE=0 and c.VID = ri.VID UNION select VID from (" + index +
                   ") where vid not in (select id from " + results + ")";
        },
        sql);
}

bool BuildCheckPassedVidSql(const std::string& condition, std::string& sql) {
    return BuildPerCheckSelection(
        condition,
        [](const std::string& results, const std::string& contents, const std::string& index, bool first) {
            return std::string(first ? "" : " UNION ") + "select ri.VID as VID from " + results + " a,(" +
                   index +
                   ") ri where a.ID = ri.VID and a.CHECK_FLAG = 3 and ri.LAST_MODIFY < a.CHK_FINISH_TIME and "
                   "ri.vid "
                   "not in (select "
                   "vid "
                   "from " +
                   contents + ")";
        },
        sql);
}

#include "reportdata/CheckOutcomeSelections.h"

#include <functional>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"

namespace {

// Builds the answer from one piece per check of the condition's forms, the pieces given the check's
// table names and the report index selection.
std::string BuildPerCheckSelection(
    const std::string& condition,
    const std::function<std::string(const std::string& results, const std::string& contents,
                                    const std::string& index, bool first)>& piece) {
    const std::string formCode = ReadJsonPathText(condition, "form_code#");
    const std::string period = ReadJsonPathText(condition, "period#");
    const std::string rptCode = ReadJsonPathText(condition, "rptcode#");
    const std::string mgtLevel = ReadJsonPathText(condition, "mgtlev#");
    for (const std::string* code : {&formCode, &period, &rptCode, &mgtLevel})
        if (!IsPlainSqlCode(*code))
            return kNoVidSelection;
    const std::string forms = formCode.empty() ? "select form_code from re_form" : QuoteSqlText(formCode);
    const std::string index = BuildReportIndexQueryForForms(forms, period, rptCode, mgtLevel, 1, "", "", 0);
    const RowList checks = CDatabaseHolder::getTableRows(
        "select CHECK_CODE from CK_CHECK where CHECK_OBJECT in (" + forms + ")");
    if (checks.empty() || index.empty())
        return kNoVidSelection;
    std::string answer;
    for (size_t i = 0; i < checks.size(); ++i) {
        const std::string& check = checks[i].empty() ? std::string() : checks[i][0];
        answer += piece(QuoteSqlName("CK_VID_" + check), QuoteSqlName("CK_VID_" + check + "_CONTENT"), index,
                        i == 0);
    }
    return answer;
}

}  // namespace

std::string BuildCheckErrorVidSql(const std::string& condition) {
    return BuildPerCheckSelection(condition, [](const std::string& results, const std::string& contents,
                                                const std::string& index, bool first) {
        return std::string(first ? "" : " UNION ") + "select c.VID as VID from " + contents + " c,(" + index +
               ") ri where ERR_TYPE=0 and c.VID = ri.VID UNION select VID from (" + index +
               ") where vid not in (select id from " + results + ")";
    });
}

std::string BuildCheckPassedVidSql(const std::string& condition) {
    return BuildPerCheckSelection(condition, [](const std::string& results, const std::string& contents,
                                                const std::string& index, bool first) {
        return std::string(first ? "" : " UNION ") + "select ri.VID as VID from " + results + " a,(" + index +
               ") ri where a.ID = ri.VID and a.CHECK_FLAG = 3 and ri.LAST_MODIFY < a.CHK_FINISH_TIME and "
               "ri.vid "
               "not in (select "
               "vid "
               "from " +
               contents + ")";
    });
}

#include <cstdlib>

#include "checks/OtherChecks.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "reportdata/ReportQueries.h"
#include "util/Files.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kExportFailed = "导出失败";

// A field as a reader of comma-separated text takes it: one holding a comma, a double quote or a line
// break is quoted, its quotes doubled, so a unit name with a comma stays one field.
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// The unit name (text cell 0,0,10) of the report of the code under the level prefix in the period;
// the empty text when there is none. False when it cannot be read.
bool FindUnitName(const std::string& tabTypeId, const std::string& period, const std::string& rptCode,
                  const std::string& level, std::string& name) {
    name.clear();
    if (tabTypeId.empty() || period.empty())
        return true;
    const CMainReadWatch watch;
    const std::string vids = BuildReportIndexQuery(tabTypeId, period, "", level, 1,
                                                   " RPT_CODE=" + QuoteSqlText(rptCode) + " ", "VID", 0);
    const std::string names =
        vids.empty()
            ? std::string()
            : BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", level, "CCHAR", 1, "#",
                                   "sid=0 and xid=0 and yid=10 and vid in (" + vids + ")", "VAL,VID", "VAL");
    if (watch.failed())
        return false;
    bool found = false;
    return names.empty() || GetSysEnv().tryGetFirstCell(names, name, found);
}

}  // namespace

bool GetTabTypeIdOfFormId(const std::string& formId, std::string& tabTypeId) {
    bool found = false;
    return GetSysEnv().tryGetFirstCell(
        "select tab_type_id from re_tab_type where tab_type_code in (select "
        "tab_type_code from re_form where form_id = " +
            formId + ")",
        tabTypeId, found);
}

std::string OtherCheckExportReportInfo(const std::string& parameter) {
    std::string formId, type;
    if (!ReadJsonId(parameter, "form_id#", formId) || !ReadJsonId(parameter, "type#", type))
        return BuildFailureReply(kExportFailed);
    CGSysEnv& env = GetSysEnv();
    const std::string user = env.GetCurrentUserID();
    const std::string app = CGSysEnv::GetAppPath();
    long long userNumber = 0;
    // The user id names a folder: only a number may.
    if (!ReadIdText(user, userNumber))
        return BuildFailureReply(kExportFailed);
    std::string tabTypeId;
    if (!GetTabTypeIdOfFormId(formId, tabTypeId) || tabTypeId.empty())
        return BuildFailureReply(kExportFailed);
    std::string previous;
    const std::string resolved = ResolveRelativePeriod(tabTypeId, "this-1", previous, "", true);
    if (resolved == kPeriodReadFailed)
        return BuildFailureReply(kExportFailed);
    if (resolved != R"({"state":"1"})")
        previous.clear();
    // The rows are read before any file is made, so a list without rows leaves nothing behind.
    RowList rows;
    if (!QueryRows("select form_id,rpt_code,mgt_level,period from " +
                       QuoteSqlName(GetOtherCheckDetailTable()) + " where form_id = " + formId +
                       " and check_type = " + type + " order by rpt_code",
                   rows) ||
        rows.empty())
        return BuildFailureReply(kExportFailed);
    if (MakeSubFolders(app, "/temp/" + user + "/") != 1)
        return BuildFailureReply("路径'" + app + "/temp/" + user + "'不存在！");

    std::string text = "报表编码,报表名称,管理级别\r\n";
    for (const StringList& row : rows) {
        if (row.size() < 4)
            continue;
        const std::string& code = row[1];
        const std::string& level = row[2];
        const std::string period = type == "4" ? previous : row[3];
        std::string name;
        if (!FindUnitName(tabTypeId, period, code, level, name))
            return BuildFailureReply(kExportFailed);
        text += CsvField(code) + "," + CsvField(name) + "," + CsvField(level) + "\r\n";
    }
    const std::string path =
        app + "/temp/" + user + "/" + formId + "_" + std::to_string(GetCurrentTimeMs()) + ".txt";
    // Written beside its name and put in place whole.
    if (!env.WriteFileForCommit(path, "wb", ConvertWideToNarrow(text)))
        return BuildFailureReply(kExportFailed);
    env.ReDeleteTempPathOrFile(path, 0);
    return BuildSuccessReply(path);
}

#include "reportstate/StateQueries.h"

#include <json/json.h>

#include <optional>

#include "db/DelimitedText.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportQueries.h"
#include "reportstate/StateText.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"

namespace {

// The codes of a "rpt_code" list: the first item of every inner array.
StringList ReadCodeRows(const std::string& parameter, const std::string& key) {
    RowList rows;
    StringList codes;
    if (ParseJsonRows(rows, ReadJsonPathText(parameter, key)))
        for (const StringList& row : rows)
            if (!row.empty())
                codes.push_back(row[0]);
    return codes;
}

std::string VidsOfCode(const std::string& tabTypeId, const std::string& period, const std::string& code) {
    return BuildVidsByRptCodesQuery(tabTypeId, QuoteSqlText(period), QuoteSqlText(code));
}

// Whether the count finds a row; nullopt when it cannot be read.
std::optional<bool> Finds(const std::string& countSql) {
    long long count = 0;
    if (!GetSysEnv().tryGetCount(countSql, count))
        return std::nullopt;
    return count != 0;
}

// A number as it is, anything else as a JSON string.
std::string BareNumber(const std::string& value) {
    return IsIntegerText(value) ? value : QuoteJsonText(value);
}

std::string AffirmOrAccept(const std::string& parameter, int timeKind) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "Tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::string code = ReadJsonPathText(parameter, "code#");
    const std::string vid = ReadJsonPathText(parameter, "vid#");
    if (tabTypeId.empty() || period.empty())
        return kStateBadParameter;
    // Without a partition there is no state to show (the empty text); a failed read is no such case.
    const CMainReadWatch watch;
    const std::string states = BuildReportStateQuery(tabTypeId, QuoteSqlText(period), "", "");
    const std::string vids = vid.empty() ? VidsOfCode(tabTypeId, period, code) : QuoteSqlText(vid);
    if (watch.failed())
        return kStateFailed;
    if (states.empty() || vids.empty())
        return std::string();
    const std::string times = "select XID,VAL from (" + states + ") where VID in (" + vids +
                              ") and SID = 99 and YID=" + std::to_string(timeKind);
    const std::string reply = GetSysEnv().queryToJson(
        "select b.USR_NAME as name,b.MGT_LEVEL as mgt_level_code,a.VAL as time from (" + times +
            ") a,us_user b where a.XID = b.USR_ID",
        0, 0);
    return reply.empty() ? kStateFailed : reply;
}

// Whether a row of `kind` at `grade` exists on the reports (`found`); time and name come from the first
// such row whose user also has the time row of that step. False when a read fails.
bool FindGradeRow(const std::string& table, const std::string& vids, int kind, const std::string& grade,
                  bool& found, std::string& time, std::string& name) {
    const std::string matched =
        " a.VID in (" + vids + ") and a.SID=99 and a.YID=" + std::to_string(kind) + " and a.VAL=" + grade;
    const std::optional<bool> finds = Finds("select count(*) from " + table + " a where" + matched);
    if (!finds)
        return false;
    found = *finds;
    if (!found)
        return true;
    RowList rows;
    if (!QueryRows(
            "select t.VAL, ifnull(u.USR_NAME,'') from " + table + " a join " + table +
                " t on t.VID=a.VID and t.SID=99 and t.XID=a.XID and t.YID=" + std::to_string(kind + 2) +
                " left join US_USER u on u.USR_ID=a.XID where" + matched + " limit 1",
            rows))
        return false;
    if (!rows.empty() && rows[0].size() == 2) {
        time = rows[0][0];
        name = rows[0][1];
    }
    return true;
}

struct GradeContext {
    std::string level;  // the user's affirm level for the form
    std::string tabTypeId;
    std::string period;
    std::string mgtLevel;
};

// The state rows and VID query of a code's report (`held` false when no partition holds it). False
// when a read fails.
bool OpenGradeTarget(const GradeContext& g, const std::string& code, bool& held, std::string& store,
                     std::string& table, std::string& vids) {
    const CMainReadWatch watch;
    if (!GetStoreCodeByRptCode(g.tabTypeId, QuoteSqlText(g.period), code, store))
        return false;
    vids = VidsOfCode(g.tabTypeId, g.period, code);
    held = IsIntegerText(store) && !vids.empty();
    if (held)
        table = StateRowsSource(store);
    return !watch.failed();
}

// One test of a side: when the grade one `direction` step from the user's is valid and a row of `kind`
// holds it, the status becomes `mark` (`settled`). False when a read fails.
bool TestGrade(const GradeContext& g, const std::string& table, const std::string& vids, int kind,
               int direction, const char* mark, std::string& status, std::string& time, std::string& name,
               bool& settled) {
    settled = false;
    std::string grade;
    if (!StepGrade(g.level, direction, grade))
        return true;
    if (!FindGradeRow(table, vids, kind, grade, settled, time, name))
        return false;
    if (settled)
        status = mark;
    return true;
}

// The report side of a code (status, time, name stay as given when nothing is found); false when a read
// fails.
bool GetReportGradeState(const GradeContext& g, const std::string& code, std::string& status,
                         std::string& time, std::string& name) {
    std::string store, table, vids;
    bool held = false;
    bool settled = false;
    if (!OpenGradeTarget(g, code, held, store, table, vids))
        return false;
    if (!held)
        return true;
    if (!TestGrade(g, table, vids, 1, 0, "2", status, time, name, settled))
        return false;
    if (settled)
        return true;
    const std::optional<bool> ownLevel =
        Finds("select count(*) from RI_" + store + " where VID in (" + vids +
              ") and TAB_TYPE_ID=" + g.tabTypeId + " and RPT_CODE=" + QuoteSqlText(code) +
              " and PERIOD=" + QuoteSqlText(g.period) + " and MGT_LEVEL=" + QuoteSqlText(g.mgtLevel));
    if (!ownLevel)
        return false;
    return *ownLevel || TestGrade(g, table, vids, 1, -1, "1", status, time, name, settled);
}

// The acceptance side, as the report side.
bool GetAcceptGradeState(const GradeContext& g, const std::string& code, std::string& status,
                         std::string& time, std::string& name) {
    std::string store, table, vids;
    bool held = false;
    bool settled = false;
    if (!OpenGradeTarget(g, code, held, store, table, vids))
        return false;
    if (!held)
        return true;
    if (!TestGrade(g, table, vids, 2, 1, "2", status, time, name, settled))
        return false;
    return settled || TestGrade(g, table, vids, 2, 0, "1", status, time, name, settled);
}

// The codes of a report-list value as a list of quoted literals: a JSON array of codes, a number, or a
// text of codes separated by commas, each perhaps in single or double quotes and the whole in brackets.
std::string QuoteListedCodes(const Json::Value& value) {
    StringList codes;
    if (value.isArray()) {
        for (const Json::Value& item : value) {
            std::string text;
            FormatJsonValue(text, item);
            codes.push_back(text);
        }
    } else {
        std::string text;
        FormatJsonValue(text, value);
        const size_t first = text.find_first_not_of('[');
        const size_t last = text.find_last_not_of(']');
        text =
            first == std::string::npos || last < first ? std::string() : text.substr(first, last - first + 1);
        for (std::string item : SplitDelimitedLine(text, ",")) {
            item = TrimAsciiSpace(item);
            if (item.size() >= 2 && (item.front() == '\'' || item.front() == '"') &&
                item.back() == item.front())
                item = item.substr(1, item.size() - 2);
            codes.push_back(item);
        }
    }
    std::string list;
    for (const std::string& code : codes)
        list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    return list;
}

}  // namespace

bool StepGrade(const std::string& grade, int direction, std::string& out) {
    int value = IsIntegerText(TrimAsciiSpace(grade)) ? std::atoi(TrimAsciiSpace(grade).c_str()) : 0;
    value += 2 * direction;
    const bool valid = value >= 0 && value <= 12;
    value = value < 0 ? 0 : (value > 12 ? 12 : value);
    out = std::to_string(value);
    return valid;
}

std::string ReportStateFindReportStates(const std::string& parameter) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "Tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const StringList codes = ReadCodeRows(parameter, "rpt_code#");
    if (!IsIdText(tabTypeId) || period.empty() || codes.empty())
        return kStateBadParameter;
    const CMainReadWatch watch;
    const std::string states = BuildReportStateQuery(tabTypeId, QuoteSqlText(period), "", "");
    const std::string user = QuoteSqlText(GetSysEnv().GetCurrentUserID());
    RowList items;
    for (const std::string& code : codes) {
        RowList vids;
        const std::string vidQuery = VidsOfCode(tabTypeId, period, code);
        if (watch.failed())
            return kStateFailed;
        // Without a partition no code has a report.
        if (states.empty() || vidQuery.empty())
            continue;
        if (!QueryRows(vidQuery, vids))
            return kStateFailed;
        for (const StringList& vidRow : vids) {
            const std::string own = "select VAL from (" + states +
                                    ") where VID = " + QuoteSqlText(vidRow[0]) +
                                    " and SID = 99 and XID = " + user + " and YID=";
            StringList item = {code, "0", "0", "0", "0"};
            for (int kind : {1, 2}) {
                RowList step;
                RowList time;
                if (!QueryRows(own + std::to_string(kind), step) ||
                    !QueryRows(own + std::to_string(kind + 2), time))
                    return kStateFailed;
                if (!step.empty() && !time.empty()) {
                    item[kind] = "1";
                    item[kind + 2] = time[0][0];
                }
            }
            items.push_back(item);
        }
    }
    return "{\"state\":\"1\",\"fields\":[\"rpt_code\",\"reportstatu\",\"acceptstatu\",\"report_time\","
           "\"accept_time\"],\"value\":" +
           BuildJsonStringRows(RowList(items.rbegin(), items.rend())) + "}";
}

std::string ReportStateFindAffirmState(const std::string& parameter) {
    return AffirmOrAccept(parameter, 3);
}

std::string ReportStateFindAcceptState(const std::string& parameter) {
    return AffirmOrAccept(parameter, 4);
}

std::string ReportStateFindCheckStates(const std::string& parameter) {
    const std::string formCode = ReadJsonPathText(parameter, "form_code#");
    const std::string tabTypeId = ReadJsonPathText(parameter, "Tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const StringList codes = ReadCodeRows(parameter, "rpt_code#");
    if (formCode.empty() || !IsIdText(tabTypeId) || period.empty() || codes.empty())
        return kStateBadParameter;
    RowList checks;
    if (!GetSysEnv().tryGetRows(
            "select CHECK_CODE from CK_CHECK where CHECK_OBJECT = " + QuoteSqlText(formCode), checks))
        return kStateFailed;
    RowList items;
    for (const StringList& check : checks) {
        const std::string list = QuoteSqlName("CK_VID_" + check[0]);
        const std::string content = QuoteSqlName("CK_VID_" + check[0] + "_CONTENT");
        for (const std::string& code : codes) {
            const CMainReadWatch watch;
            const std::string vidQuery = VidsOfCode(tabTypeId, period, code);
            std::string vid;
            bool found = false;
            if (watch.failed())
                return kStateFailed;
            if (vidQuery.empty())
                continue;
            if (!GetSysEnv().tryGetFirstCell(vidQuery, vid, found))
                return kStateFailed;
            if (!found)
                continue;
            const std::string id = QuoteSqlText(vid);
            // A count that cannot be read fails the list rather than showing a wrong status.
            const std::optional<bool> listed = Finds("select count(*) from " + list + " where ID = " + id);
            if (!listed)
                return kStateFailed;
            if (!*listed)
                continue;
            const std::optional<bool> finished =
                Finds("select count(*) from " + list + " where CHECK_FLAG = 3 and ID = " + id);
            if (!finished)
                return kStateFailed;
            std::string status = "0";
            if (*finished) {
                const std::optional<bool> hard =
                    Finds("select count(*) from " + content + " where VID = " + id + " and ERR_TYPE='0'");
                if (!hard)
                    return kStateFailed;
                status = "1";
                if (!*hard) {
                    const std::optional<bool> soft =
                        Finds("select count(*) from " + content + " where VID = " + id + " and ERR_TYPE='1'");
                    if (!soft)
                        return kStateFailed;
                    status = *soft ? "2" : "3";
                }
            }
            items.push_back({code, status});
        }
    }
    return "{\"state\":\"1\",\"value\":" + BuildJsonStringRows(RowList(items.rbegin(), items.rend())) + "}";
}

std::string ReportStateFindStateByGrade(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    GradeContext g;
    g.tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    g.period = ReadJsonPathText(parameter, "period#");
    g.mgtLevel = env.GetManagementLevelCode();
    // A role without the right has the grade "" (0); one whose rights cannot be read has none.
    if (!TryGetRoleFormRight(env.GetUserRoleId(), ReadJsonPathText(parameter, "form_id#"), "affirm_right",
                             g.level))
        return kStateFailed;
    std::string items;
    for (const std::string& code : ReadCodeRows(parameter, "rpt_code#")) {
        std::string reportStatus = "0", reportTime = "0", reportName;
        std::string acceptStatus = "0", acceptTime = "0", acceptName;
        if (IsIdText(g.tabTypeId) && (!GetReportGradeState(g, code, reportStatus, reportTime, reportName) ||
                                      !GetAcceptGradeState(g, code, acceptStatus, acceptTime, acceptName)))
            return kStateFailed;
        items += (items.empty() ? "[" : ",[") + QuoteJsonText(code) + "," + reportStatus + "," +
                 acceptStatus + "," + BareNumber(reportTime) + "," + BareNumber(acceptTime) + "," +
                 QuoteJsonText(reportName) + "," + QuoteJsonText(acceptName) + "]";
    }
    return "{\"state\":\"1\",\"value\":[" + items + "]}";
}

std::string ReportDealwithFindStatus(const std::string& parameter) {
    const std::string fields =
        "\"fields\":[\"vid\",\"ReportStatu\",\"AcceptStatu\",\"report_time\",\"accept_time\"]";
    Json::Value root;
    std::string query;
    const CMainReadWatch watch;
    if (ParseJson(parameter, root) && root.isObject()) {
        for (const std::string& type : root.getMemberNames()) {
            const Json::Value& periods = root[type];
            if (!periods.isObject() || !IsIntegerText(type))
                continue;
            for (const std::string& period : periods.getMemberNames()) {
                const std::string codes = QuoteListedCodes(periods[period]);
                if (codes.empty())
                    continue;
                const std::string index =
                    BuildReportIndexQuery(type, QuoteSqlText(period), codes, "", 0, "", "", 0);
                if (!index.empty())
                    query += std::string(query.empty() ? "" : " UNION ALL") + " select VID,0,0,0,0 from (" +
                             index + ")";
            }
        }
    }
    RowList rows;
    if (watch.failed())
        return "{\"state\":\"0\"}";
    if (query.empty())
        return "{\"state\":\"1\"," + fields + ",\"value\":[]}";
    if (!QueryRows(query, rows))
        return "{\"state\":\"0\"}";
    return "{\"state\":\"1\"," + fields + ",\"value\":" + BuildJsonStringRows(rows) + "}";
}

#include "reportdata/CodeLevelChange.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportDataText.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

constexpr const char* kUpdateFailed = "更新数据失败";

// What became of one change row in one table type and period.
struct RowOutcome {
    enum Kind { Changed, Missing, Refused } kind = Changed;
    std::string message;
};

RowOutcome Refuse(const std::string& message) {
    return {RowOutcome::Refused, message};
}

std::string MissingMessage(const StringList& row) {
    return "不存在原编码" + row[0] + "原管理级别为" + row[1] + "的数据";
}

// Whether a count can run and gives more than zero; nullopt when it cannot run.
std::optional<bool> CountAboveZero(const std::string& sql) {
    long long count = 0;
    if (!GetSysEnv().tryGetCount(sql, count))
        return std::nullopt;
    return count != 0;
}

// The index rows of the old report: its code and level in the type and period, among the session's
// own reports (`own`, BuildOwnReportsCondition): another's report reads as none.
std::string OldReportCondition(const std::string& tabTypeId, const std::string& period, const StringList& row,
                               const std::string& own) {
    return " where RPT_CODE = " + QuoteSqlText(row[0]) + " and MGT_LEVEL = " + QuoteSqlText(row[1]) +
           " and TAB_TYPE_ID = " + tabTypeId + " and PERIOD = " + QuoteSqlText(period) +
           (own.empty() ? "" : " and " + own);
}

// Every report of the type and period that bears the old code and level, with its partition.
bool FindOldReports(const std::string& tabTypeId, const std::string& period, const StringList& row,
                    const std::string& own, RowList& reports) {
    StringList storeCodes;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), storeCodes))
        return false;
    const std::string selected = OldReportCondition(tabTypeId, period, row, own);
    for (const std::string& code : storeCodes) {
        RowList found;
        if (!IsIntegerText(code) || !QueryRows("select VID," + code + " from RI_" + code + selected, found))
            return false;
        reports.insert(reports.end(), found.begin(), found.end());
    }
    return true;
}

// One row (old code, old level, new code, new level) in one table type and period. In the run over
// every type, a type without the old report has nothing to change and so refuses nothing.
RowOutcome ApplyCodeLevelRow(const std::string& tabTypeId, const std::string& period, const StringList& row,
                             const std::string& userLevel, const std::string& own, bool everyType) {
    const std::string& oldCode = row[0];
    const std::string& newCode = row[2];
    const std::string& newLevel = row[3];
    RowList reports;
    if (!FindOldReports(tabTypeId, period, row, own, reports))
        return Refuse(kUpdateFailed);
    if (reports.empty() && everyType)
        return {RowOutcome::Missing, MissingMessage(row)};
    if (newCode.empty())
        return Refuse("报表编码不能为空");
    if (newCode != oldCode) {
        const std::string taken =
            BuildReportIndexQuery(tabTypeId, period, QuoteSqlText(newCode), "", 0, "", "VID", 0);
        auto exists = CountAboveZero("select count(*) from (" + taken + ")");
        if (!exists)
            return Refuse(kUpdateFailed);
        if (*exists)
            return Refuse("报表已存在，不能修改");
    }
    auto level =
        CountAboveZero("select Count(*) from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(newLevel));
    if (!level)
        return Refuse(kUpdateFailed);
    if (!*level)
        return Refuse("管理级别不存在");
    if (!userLevel.empty() &&
        !EqualsNoCaseAscii(newLevel.substr(0, userLevel.size()), userLevel.substr(0, userLevel.size())))
        return Refuse("只能修改为当前用户的管理级别或下级管理级别");

    for (const StringList& report : reports) {
        if (!IsIntegerText(report[0]) || !IsIntegerText(report[1]))
            return Refuse(kUpdateFailed);
        auto confirmed = CountAboveZero("select count(*) from " + StateRowsSource(report[1]) +
                                        " where VID in (" + report[0] + ") and SID=99 and YID in (1,3)");
        if (!confirmed)
            return Refuse(kUpdateFailed);
        if (*confirmed)
            return Refuse("报表已确认，不能修改");
    }
    if (reports.empty())
        return {RowOutcome::Missing, MissingMessage(row)};

    CGSysEnv& env = GetSysEnv();
    std::set<std::string> partitions;
    for (const StringList& report : reports)
        partitions.insert(report[1]);
    for (const std::string& code : partitions) {
        const std::string selected = OldReportCondition(tabTypeId, period, row, own);
        const std::string vids = "select vid from RI_" + code + selected;
        // The headers find their reports through the index row: they go before it changes.
        if (env.updateDB("update da_" + code + "_cchar set VAL = " + QuoteSqlText(newCode) +
                         " where sid=0 and xid=0 and yid=1 and vid in (" + vids + ")") != 0 ||
            env.updateDB("update da_" + code + "_cchar set VAL = " + QuoteSqlText(newLevel) +
                         " where sid=0 and xid=0 and yid=4 and vid in (" + vids + ")") != 0 ||
            env.updateDB("update RI_" + code + " set RPT_CODE = " + QuoteSqlText(newCode) +
                         ",MGT_LEVEL = " + QuoteSqlText(newLevel) +
                         ",LAST_MODIFY = " + std::to_string(GetCurrentTimeMs()) + selected) != 0)
            return Refuse(kUpdateFailed);
    }
    return {};
}

// The change rows of the parameter, each at least four texts wide (missing ones empty).
bool ReadChangeRows(const std::string& parameter, RowList& rows) {
    StringList columns;
    if (!ParseJsonTable(columns, rows, parameter))
        return false;
    for (StringList& row : rows)
        row.resize(std::max<size_t>(row.size(), 4));
    return true;
}

std::string UserLevel() {
    return TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
}

// The reply of a run: state 1 without failures, 2 with; "fail" the flat list of the failed rows' five
// texts each. A row is refused for its data; a run in which the database itself failed refused no row
// and fails as a whole.
std::string ChangeReply(const std::vector<std::pair<StringList, std::string>>& failures,
                        const CFaultMark& fault) {
    if (fault.faulted())
        return BuildFailureReply(kUpdateFailed);
    std::string fail;
    for (const auto& [row, message] : failures) {
        for (size_t i = 0; i < 4; ++i)
            fail += (fail.empty() ? "" : ",") + QuoteJsonText(row[i]);
        fail += "," + QuoteJsonText(message);
    }
    return std::string(R"({"state":")") + (failures.empty() ? "1" : "2") + R"(","value":"成功","fail":[)" +
           fail + "]}";
}

// Whether the type and period have a partition (`has`); false when that cannot be read.
bool HasPartition(const std::string& tabTypeId, const std::string& period, bool& has) {
    StringList codes;
    has = false;
    if (!IsIdText(tabTypeId))
        return true;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), codes))
        return false;
    has = !codes.empty();
    return true;
}

}  // namespace

std::string DataEditFindCodeAndMgtList(const std::string& parameter) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    std::string level = ReadJsonPathText(parameter, "mgt_level#");
    level.erase(0, std::min(level.size(), level.find_first_not_of(" \t\r\n")));
    const std::string dataCount = ReadJsonPathText(parameter, "dataCount#");
    StringList codes;
    if (IsIdText(tabTypeId) && !TryGetStoreCodes(tabTypeId, QuoteSqlText(period), codes))
        return BuildFailureReply(kReplyFailed);
    if (codes.empty())
        return BuildFailureReply("未找到存储编号!");
    // The session's own reports only, whatever level the page names.
    const std::string own = BuildOwnReportsCondition();
    std::string reports;
    for (const std::string& code : codes) {
        if (!IsIntegerText(code))
            return BuildFailureReply("未找到存储编号!");
        reports += std::string(reports.empty() ? "" : " UNION ") +
                   "select VID as vid,RPT_CODE as rpt_code,MGT_LEVEL as mgt_level from RI_" + code + " " +
                   (own.empty() ? "" : " where " + own);
    }
    // A count that is no number is answered as the statement it breaks would be.
    if (!IsDigitsText(dataCount))
        return std::string();
    return GetSysEnv().queryToJson("select rpt_code,mgt_level from (" + reports + ") where mgt_level like " +
                                       QuoteSqlPattern(level + "%") + " order by vid desc limit " + dataCount,
                                   0, 0);
}

std::string ApplyCodeLevelChanges(const std::string& parameter) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    RowList rows;
    bool partitioned = false;
    if (!HasPartition(tabTypeId, period, partitioned) || !partitioned || !ReadChangeRows(parameter, rows))
        return BuildFailureReply(kReplyFailed);
    const std::string userLevel = UserLevel();
    const std::string own = BuildOwnReportsCondition();
    const CFaultMark fault(GetSysEnv());
    std::vector<std::pair<StringList, std::string>> failures;
    for (const StringList& row : rows) {
        RowOutcome outcome = ApplyCodeLevelRow(tabTypeId, period, row, userLevel, own, false);
        if (outcome.kind != RowOutcome::Changed)
            failures.emplace_back(row, outcome.message);
    }
    return ChangeReply(failures, fault);
}

std::string DataEditModifyRptcodeAndMgtLevel(const std::string& parameter) {
    if (ReadJsonPathText(parameter, "if_mcsallrpt#") == "0")
        return ApplyCodeLevelChanges(parameter);
    const CFaultMark fault(GetSysEnv());
    RowList types;
    if (!QueryRows(
            "select f.TAB_TYPE_ID from US_SPECIALITY a,RL_RULE_SPE b,RE_RULE c,RL_FORM_RULE d,RE_FORM e,"
            "RE_TAB_TYPE f where a.SPE_CODE = b.SPE_CODE and b.RULE_ID = c.RULE_ID and c.RULE_ID = d.RULE_ID "
            "and d.FORM_ID = e.FORM_ID and e.TAB_TYPE_CODE = F.TAB_TYPE_CODE and a.SPE_CODE = " +
                QuoteSqlText(GetSysEnv().GetSpecCode()),
            types))
        return BuildFailureReply(kReplyFailed);
    RowList rows;
    ReadChangeRows(parameter, rows);
    const std::string userLevel = UserLevel();
    const std::string own = BuildOwnReportsCondition();
    // Per row: a refusal in any type fails it; a row whose old report no type holds fails once.
    std::vector<std::vector<RowOutcome>> outcomes(rows.size());
    std::set<std::string> done;
    for (const StringList& type : types) {
        const std::string& tabTypeId = type[0];
        if (!done.insert(tabTypeId).second)
            continue;
        // A type without a current period or a partition has nothing to change; one whose period or
        // partitions cannot be read may have: the run fails.
        std::string period;
        bool partitioned = false;
        if (!TryGetCurPeriodOfTabTypes(tabTypeId, period) ||
            (!TrimAsciiSpace(period).empty() &&
             !HasPartition(tabTypeId, TrimAsciiSpace(period), partitioned)))
            return BuildFailureReply(kReplyFailed);
        period = TrimAsciiSpace(period);
        if (period.empty() || !partitioned)
            continue;
        for (size_t i = 0; i < rows.size(); ++i)
            outcomes[i].push_back(ApplyCodeLevelRow(tabTypeId, period, rows[i], userLevel, own, true));
    }
    std::vector<std::pair<StringList, std::string>> failures;
    for (size_t i = 0; i < rows.size(); ++i) {
        bool changed = false, refused = false;
        for (const RowOutcome& outcome : outcomes[i]) {
            changed = changed || outcome.kind == RowOutcome::Changed;
            refused = refused || outcome.kind == RowOutcome::Refused;
            if (outcome.kind == RowOutcome::Refused)
                failures.emplace_back(rows[i], outcome.message);
        }
        if (!changed && !refused)
            failures.emplace_back(rows[i], MissingMessage(rows[i]));
    }
    return ChangeReply(failures, fault);
}

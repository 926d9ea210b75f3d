#include "reportstate/ReportTransitions.h"

#include <optional>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportQueries.h"
#include "reportstate/StateText.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

// Which of the user's levels a step needs: report and accept need the affirm level, and the acceptance
// level only for a report of another level (a lowest-level role that never accepts still reports).
enum class LevelsRead { Both, Affirm, Acceptance };

// What every step knows once its opening has passed; every value that reaches SQL is a whole number
// or is quoted where it is used.
struct Transition {
    std::string tabTypeId;
    std::string period;
    std::string formId;
    std::string rptCode;
    std::string insteadOfLower;
    std::string vid;
    std::string store;  // the partition code
    std::string userId;
    std::string affirm;
    std::string acceptance;
    std::string mgtLevel;

    // The report's state rows, "<source> where VID=<vid> and SID=99 " followed by the rest. A partition
    // without a state table (a table type without integer cells, before its first report) has none.
    std::string Rows(const std::string& rest) const {
        return StateRowsSource(store) + " where VID=" + vid + " and SID=99 " + rest;
    }
};

// The common opening: nullopt when the step may go on, else the reply to stop with.
std::optional<std::string> OpenTransition(const std::string& parameter, LevelsRead levels, Transition& t) {
    t.tabTypeId = ReadJsonPathText(parameter, "Tab_type_id#");
    t.period = ReadJsonPathText(parameter, "period#");
    t.formId = ReadJsonPathText(parameter, "form_id#");
    t.rptCode = ReadJsonPathText(parameter, "rpt_code#");
    t.insteadOfLower = ReadJsonPathText(parameter, "instead_of_lower#");
    if (t.tabTypeId.empty() || t.period.empty() || t.formId.empty() || t.rptCode.empty() ||
        !IsIdText(t.tabTypeId) || !IsPlainSqlCode(t.period) || !IsPlainSqlCode(t.rptCode))
        return kStateBadParameter;
    // The report and its partition from one index row, so that both name the same report; only the
    // session's own reports are found.
    const std::string index = BuildReportIndexQuery(t.tabTypeId, QuoteSqlText(t.period), "", "", 0,
                                                    BuildOwnReportsCondition(), "", 0);
    RowList rows;
    if (index.empty() ||
        !QueryRows("select VID, CODE from (" + index + ") where RPT_CODE = " + QuoteSqlText(t.rptCode), rows))
        return kStateFailed;
    if (rows.empty())
        return BuildStateReply("0", "您的管理级别内没有编码为“" + t.rptCode + "”的报表");
    if (rows[0].size() < 2)
        return kStateFailed;
    t.vid = rows[0][0];
    t.store = rows[0][1];
    if ((levels != LevelsRead::Acceptance && !GetUserFormLevel(t.formId, "affirm_right", t.affirm)) ||
        !GetUserFormLevel(t.formId, "acceptance_right", t.acceptance))
        return kStateFailed;
    CGSysEnv& env = GetSysEnv();
    t.userId = env.GetCurrentUserID();
    t.mgtLevel = env.GetManagementLevelCode();
    for (const std::string* value : {&t.vid, &t.store, &t.userId})
        if (!IsIntegerText(*value))
            return kStateFailed;
    if (levels != LevelsRead::Acceptance && !IsIntegerText(t.affirm))
        return kStateFailed;
    if (!IsIntegerText(t.acceptance) && (levels != LevelsRead::Affirm || !t.acceptance.empty()))
        return kStateFailed;
    return std::nullopt;
}

// Whether the count finds a row; nullopt when it cannot run.
std::optional<bool> Finds(const std::string& countSql) {
    std::string count;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(countSql, count, found) || !found || !IsIntegerText(count))
        return std::nullopt;
    return count != "0";
}

bool Run(const std::string& sql) {
    return GetSysEnv().updateDB(sql) == 0;
}

// Deletes the report's state rows that `rest` selects; without a state table there are none. False
// also when whether it exists cannot be read: the rows may be there.
bool DeleteRows(const Transition& t, const std::string& rest) {
    bool present = false;
    if (!TryHasTableNamed(FormatStateTableName(t.store), present))
        return false;
    if (!present)
        return true;
    return Run("delete from " + FormatStateTableName(t.store) + " where VID=" + t.vid + " and SID=99 " +
               rest);
}

std::string Now() {
    return std::to_string(GetCurrentTimeMs());
}

// The user's rows of one step: the pair (kind, time kind) deleted and written anew. The first state
// row of a partition without integer cells makes its state table.
bool WritePair(const Transition& t, int kind, const std::string& level) {
    const int timeKind = kind + 2;
    const std::string table = FormatStateTableName(t.store);
    return EnsureStateTable(t.store) &&
           DeleteRows(t, "and XID=" + t.userId + " and YID in (" + std::to_string(kind) + "," +
                             std::to_string(timeKind) + ")") &&
           Run("insert into " + table + "(VID,SID,XID,YID,VAL) values(" + t.vid + ",99," + t.userId + "," +
               std::to_string(kind) + "," + level + ")") &&
           Run("insert into " + table + "(VID,SID,XID,YID,VAL) values(" + t.vid + ",99," + t.userId + "," +
               std::to_string(timeKind) + "," + Now() + ")");
}

// Deletes every row of `kind` with VAL up to `level` together with the time rows of their users.
bool DeleteUpTo(const Transition& t, int kind, const std::string& level) {
    const std::string matched = "and YID=" + std::to_string(kind) + " and VAL <= " + level;
    return DeleteRows(t, "and YID=" + std::to_string(kind + 2) + " and XID in (select XID from " +
                             t.Rows(matched) + ")") &&
           DeleteRows(t, matched);
}

std::string ReportStep(const Transition& t) {
    const std::optional<bool> reported =
        Finds("select count(*) from " + t.Rows("and XID=" + t.userId + " and YID=1"));
    if (!reported)
        return kStateFailed;
    if (*reported)
        return kStateAlreadyReported;
    const std::optional<bool> ownLevel =
        Finds("select count(*) from RI_" + t.store + " where VID=" + t.vid +
              " and TAB_TYPE_ID=" + t.tabTypeId + " and RPT_CODE=" + QuoteSqlText(t.rptCode) +
              " and PERIOD=" + QuoteSqlText(t.period) + " and MGT_LEVEL=" + QuoteSqlText(t.mgtLevel));
    if (!ownLevel)
        return kStateFailed;
    if (!*ownLevel) {
        // Without an acceptance level the user cannot have accepted it.
        if (t.acceptance.empty())
            return BuildStateReply("0", "报表未验收");
        const std::optional<bool> accepted = Finds(
            "select count(*) from " + t.Rows("and XID=" + t.userId + " and YID=2 and VAL=" + t.acceptance));
        if (!accepted)
            return kStateFailed;
        if (!*accepted)
            return BuildStateReply("0", "报表未验收");
    }
    return WritePair(t, 1, t.affirm) ? kStateSucceeded : kStateFailed;
}

// Who accepted the report above the user's acceptance level, each as "name（level name）", joined by
// "、": empty when nobody did; nullopt when it cannot be read.
std::optional<std::string> NameAcceptedAbove(const Transition& t) {
    RowList rows;
    if (!QueryRows(
            "select ifnull(u.USR_NAME, s.XID), ifnull(l.MGT_LEVEL_NAME, trim(u.MGT_LEVEL)) from (select XID, "
            "VAL from " +
                t.Rows("and YID=2 and VAL > " + t.acceptance) +
                ") s left join US_USER u on u.USR_ID = s.XID left join US_MGT_LEVEL l on "
                "trim(l.MGT_LEVEL_CODE) = trim(u.MGT_LEVEL) order by s.VAL desc, s.XID",
            rows))
        return std::nullopt;
    std::string names;
    for (const StringList& row : rows) {
        if (row.size() < 2)
            return std::nullopt;
        names += (names.empty() ? "" : "、") + row[0] + (row[1].empty() ? "" : "（" + row[1] + "）");
    }
    return names;
}

// Refused when any user has accepted the report above the user's acceptance level.
std::optional<std::string> RefuseWhenAcceptedAbove(const Transition& t) {
    const std::optional<std::string> above = NameAcceptedAbove(t);
    if (!above)
        return kStateFailed;
    if (!above->empty())
        return BuildStateReply("0", "取消确认失败，报表已验收");
    return std::nullopt;
}

// A report of a level strictly below the user's own (the top level's one blank never is).
std::optional<bool> IsRptUnderMgtLevel(const Transition& t) {
    const std::string level = TrimAsciiSpace(t.mgtLevel);
    return Finds("select count(*) from RI_" + t.store + " where VID=" + t.vid +
                 " and TAB_TYPE_ID=" + t.tabTypeId + " and RPT_CODE=" + QuoteSqlText(t.rptCode) +
                 " and PERIOD=" + QuoteSqlText(t.period) + " and substr(MGT_LEVEL,1," +
                 std::to_string(level.size()) + ")=" + QuoteSqlText(level) + " and length(MGT_LEVEL)>" +
                 std::to_string(level.size()) + " and MGT_LEVEL <> ' '");
}

}  // namespace

bool GetUserFormLevel(const std::string& formId, const std::string& rightName, std::string& level) {
    CGSysEnv& env = GetSysEnv();
    bool manager = false;
    level.clear();
    if (!env.TryIsUserSpeManager(manager))
        return false;
    if (manager) {
        level = "12";
        return true;
    }
    if (!TryGetRoleFormRight(env.GetUserRoleId(), formId, rightName, level))
        return false;
    level = TrimAsciiSpace(level);
    return true;
}

std::string ReportStateReportOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Affirm, t))
        return *stop;
    return ReportStep(t);
}

std::string ReportStateUnreportOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Both, t))
        return *stop;
    if (std::optional<std::string> refusal = RefuseWhenAcceptedAbove(t))
        return *refusal;
    return DeleteRows(t, "and XID=" + t.userId + " and YID in (1,3)") ? kStateSucceeded : kStateFailed;
}

std::string ReportStateAcceptOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Affirm, t))
        return *stop;
    const std::optional<bool> under = IsRptUnderMgtLevel(t);
    if (!under)
        return kStateFailed;
    if (!*under)
        return BuildStateReply("0", "该报表是您直接管理的报表，不需要验收");
    if (t.insteadOfLower != "1") {
        const std::optional<bool> lower =
            Finds("select count(*) from " + t.Rows("and YID=1 and VAL < " + t.affirm));
        if (!lower)
            return kStateFailed;
        if (!*lower)
            return BuildStateReply("0", "下级未上报");
    }
    // Kind 2 carries the acceptance level: the closing report step and every reader compare with it.
    if (!WritePair(t, 2, t.acceptance))
        return kStateFailed;
    return ReportStep(t);
}

std::string ReportStateUnacceptOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Acceptance, t))
        return *stop;
    const std::optional<bool> accepted =
        Finds("select count(*) from " + t.Rows("and YID=2 and VAL=" + t.acceptance));
    if (!accepted)
        return kStateFailed;
    if (!*accepted)
        return BuildStateReply("0", "该报表还没有验收");
    const std::optional<bool> reported =
        Finds("select count(*) from " + t.Rows("and YID=1 and VAL=" + t.acceptance));
    if (!reported)
        return kStateFailed;
    if (*reported)
        return BuildStateReply("0", "已上报，不能取消验收");
    return DeleteRows(t, "and XID=" + t.userId + " and YID in (2,4)") ? kStateSucceeded : kStateFailed;
}

std::string ReportStateUnreportRecurOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Both, t))
        return *stop;
    if (std::optional<std::string> refusal = RefuseWhenAcceptedAbove(t))
        return *refusal;
    const bool done = DeleteUpTo(t, 1, t.affirm) && DeleteUpTo(t, 2, t.acceptance) &&
                      DeleteRows(t, "and XID=" + t.userId + " and YID in (3,4)");
    return done ? kStateSucceeded : kStateFailed;
}

std::string ReportStateUnacceptRecurOneVRpt(const std::string& parameter) {
    Transition t;
    if (std::optional<std::string> stop = OpenTransition(parameter, LevelsRead::Acceptance, t))
        return *stop;
    // An acceptance above stays only on the acceptances below it: withdrawing those under it would
    // leave the upper level accepting what no level below accepted.
    const std::optional<std::string> above = NameAcceptedAbove(t);
    if (!above)
        return kStateFailed;
    if (!above->empty())
        return BuildStateReply("0", "撤销验收失败，报表已由上级验收：" + *above + "，须上级先撤销验收");
    const bool done = DeleteUpTo(t, 2, t.acceptance) && DeleteRows(t, "and XID=" + t.userId + " and YID=4");
    return done ? kStateSucceeded : kStateFailed;
}

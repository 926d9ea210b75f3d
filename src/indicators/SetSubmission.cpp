#include "indicators/SetSubmission.h"

#include <cstdlib>
#include <set>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/FormDesignState.h"
#include "indicators/IndicatorDeletes.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/LogicTypeCheck.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetRights.h"
#include "indicators/SetComparison.h"
#include "indicators/SummaryCompileState.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kSubmitted = "指标提交成功";
constexpr const char* kCodeIndex = "INDEX_SET_INDICT_FK_IND";
constexpr const char* kSubmittedSetColumns =
    "ISET_CODE,ISET_CLS_CODE,ISET_NAME,ISET_VSN,BEGIN_DATE,END_DATE,STRU_DESC,ISET_TYPE,LEVELS,LAST_REFRESH,"
    "CREATOR";

bool EnsureIndex(const std::string& name, const char* table) {
    bool exists = false;
    if (!GetSysEnv().tryHasRow("select NAME from SQLITE_MASTER where TYPE='index' and NAME=?", {name},
                               exists))
        return false;
    return exists || GetSysEnv().createTable("CREATE INDEX " + name + " on " + table + "(CODE ASC)");
}

// An id as it goes into a list: the stored integer bare, anything else quoted.
std::string IdLiteral(const std::string& id) {
    return IsIntegerText(id) && id[0] != '+' ? id : QuoteSqlText(id);
}

// The form list of the submission, or false.
bool ReadFormList(const std::string& parameter, bool fromImport, std::string& workingCode, RowList& forms) {
    std::string list;
    if (fromImport) {
        workingCode = parameter;
        const std::string reply = IndicatorSetFindRelativeRptForm(
            "{\"iset_code\":" + QuoteJsonText(workingCode) + ",\"field\":[\"form_id\"]}");
        std::string state;
        if (!ReadKey(reply, "state#", state) || state == "0" || !ReadKey(reply, "value#", list))
            return false;
    } else if (!ReadKey(parameter, "iset_code#", workingCode) || workingCode.empty() ||
               !ReadKey(parameter, "form_id#", list)) {
        return false;
    }
    Json::Value root;
    return ParseJson(list, root) && root.isArray() && ParseJsonRows(forms, list);
}

}  // namespace

bool EnsureIndicatorCodeIndexes() {
    return EnsureIndex(kCodeIndex, "IN_INDICATOR") &&
           EnsureIndex(std::string(kCodeIndex) + "2", "IN_INDICATOR2");
}

bool KeepIndicatorIds(const std::string& workingCode, const std::string& oldCode) {
    if (!EnsureIndicatorCodeIndexes())
        return false;
    CGSysEnv& env = GetSysEnv();
    const std::string copy = QuoteSqlText(workingCode);
    const std::string live = QuoteSqlText(oldCode);
    // Each read below decides ids: one that fails must not pass for "nothing to renumber", or a code
    // would keep a new id and another take its old one.
    RowList survivors;
    if (!env.tryGetRows("select CODE, INDICATOR_ID from IN_INDICATOR where ISET_CODE=" + live +
                            " and exists ( select 1 from IN_INDICATOR2 where ISET_CODE=" + copy +
                            " and CODE=IN_INDICATOR.CODE and INDICATOR_ID<>IN_INDICATOR.INDICATOR_ID)",
                        survivors))
        return false;
    if (survivors.empty())
        return true;
    std::string ids, codes;
    for (const StringList& row : survivors) {
        ids += (ids.empty() ? "" : ",") + IdLiteral(row[1]);
        codes += (codes.empty() ? "" : ",") + QuoteSqlText(row[0]);
    }
    RowList clashes;
    long long largest = 0;
    if (!env.tryGetRows("select CODE from IN_INDICATOR2 where ISET_CODE=" + copy + " and INDICATOR_ID in (" +
                            ids + ") and CODE not in (" + codes + ")",
                        clashes) ||
        !env.tryGetCount("select ifnull(max(INDICATOR_ID),0) from IN_INDICATOR where ISET_CODE=" + live,
                         largest))
        return false;
    // Ids the copy keeps after the renumbering: those of its codes that neither survive nor clash. A
    // clash never takes one of them (the copy numbers new indicators from its own largest id).
    std::string clashCodes;
    for (const StringList& row : clashes)
        clashCodes += "," + QuoteSqlText(row[0]);
    RowList keptRows;
    if (!env.tryGetRows("select INDICATOR_ID from IN_INDICATOR2 where ISET_CODE=" + copy +
                            " and CODE not in (" + codes + clashCodes + ")",
                        keptRows))
        return false;
    std::set<long long> kept;
    for (const StringList& row : keptRows)
        kept.insert(std::atoll(row[0].c_str()));
    for (const StringList& row : clashes) {
        do
            ++largest;
        while (kept.count(largest));
        if (env.updateDB("update IN_INDICATOR2 set INDICATOR_ID=" + std::to_string(largest) +
                         " where ISET_CODE=" + copy + " and CODE=" + QuoteSqlText(row[0])) != 0)
            return false;
    }
    return env.updateDB(
               "update IN_INDICATOR2 set INDICATOR_ID=(select INDICATOR_ID from IN_INDICATOR where "
               "ISET_CODE=" +
               live + " and INDICATOR_ID in (" + ids + ") and CODE=IN_INDICATOR2.CODE) where ISET_CODE=" +
               copy + " and exists ( select 1 from IN_INDICATOR where ISET_CODE=" + live +
               " and INDICATOR_ID in (" + ids + ") and CODE=IN_INDICATOR2.CODE )") == 0;
}

std::string CheckStoredDataForTypeChange(const std::string& workingCode, const std::string& oldCode) {
    const std::string cells = BuildChangedLogicTypeQuery(workingCode, oldCode);
    RowList pairs;
    if (!GetSysEnv().tryGetRows("select distinct TAB_TYPE_ID,LOGIC_TYPE from (" + cells + ")", pairs))
        return BuildFailureReply(kReplyFailed);
    for (const StringList& pair : pairs) {
        const std::string reply = CheckLogicTypeChange(pair[0], pair[1], cells, 1, "", workingCode, oldCode);
        if (reply != BuildSuccessReply())
            return reply;
    }
    return BuildSuccessReply();
}

std::string IndicatorSetSubmitModify(const std::string& parameter, bool fromImport) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    std::string working;
    RowList forms;
    if (!ReadFormList(parameter, fromImport, working, forms))
        return failed;
    // Without a working copy there is nothing to submit: going on would delete the live set and put
    // nothing in its place.
    bool none = true;
    if (!GetSysEnv().tryIsCountZero(
            "select count(*) from IN_INDICATOR_SET2 where ISET_CODE=" + QuoteSqlText(working), none) ||
        none)
        return failed;
    // The rule-package import has matched its sets against the rights already.
    if (!fromImport) {
        std::string oldCode;
        if (!GetOldSetCode(working, oldCode))
            return failed;
        if (std::string refused = RefuseSetWithoutRight(oldCode); !refused.empty())
            return refused;
        // Every published form that uses the set goes back to design with its change, whichever forms
        // the page names: each must be one the session may design.
        RowList users;
        if (!GetSysEnv().tryGetRows("select distinct l.FORM_ID from RL_FORM_INDICATOR l join RE_FORM f on "
                                    "f.FORM_ID = l.FORM_ID where f.DESIGN_STATE = 1 and l.ISET_CODE=" +
                                        QuoteSqlText(oldCode) + " order by l.FORM_ID",
                                    users))
            return failed;
        for (const StringList& user : users)
            if (const std::string right = CheckRelatedFormModifyRight(user[0]); right != BuildSuccessReply())
                return right;
    }
    for (const StringList& row : forms) {
        if (row.empty())
            return failed;
        const std::string right = CheckRelatedFormModifyRight(row[0]);
        if (right != BuildSuccessReply())
            return right;
        if (!EqualsNoCaseAscii(SetFormDesignState("{\"form_id\":" + QuoteJsonText(row[0]) + "}", -1),
                               BuildSuccessReply("成功")))
            return failed;
    }
    std::string old;
    if (!GetOldSetCode(working, old))
        return failed;
    const std::string stored = CheckStoredDataForTypeChange(working, old);
    if (stored != BuildSuccessReply())
        return stored;
    if (!KeepIndicatorIds(working, old) || DeleteSetIndicators(old) != 1 ||
        DeleteIndicatorSetRecord(old) != 1)
        return failed;
    const std::string copy = QuoteSqlText(working);
    StringList statements = {std::string(" insert into IN_INDICATOR(") + kIndicatorColumns + ") select " +
                                 kIndicatorColumns + " from IN_INDICATOR2 where ISET_CODE=" + copy + " ",
                             std::string(" insert into IN_INDICATOR_SET(") + kSubmittedSetColumns +
                                 ",LAST_MODIFY) select " + kSubmittedSetColumns + "," +
                                 std::to_string(GetCurrentTimeMs()) +
                                 " from IN_INDICATOR_SET2 where ISET_CODE=" + copy + " "};
    if (working != old)
        statements.push_back(" update RL_ISET_ISYS set ISET_CODE=" + copy +
                             " where ISET_CODE=" + QuoteSqlText(old) + " ");
    if (GetSysEnv().compileDB(statements) != 0 || DeleteWorkingCopyIndicators(old, 0, "") != 1 ||
        DeleteWorkingSetByOldCode(old) != 1 || ClearSetComparison() != 1)
        return failed;
    const std::string marked = MarkSummaryTablesUncompiled(old);
    if (!marked.empty())
        return BuildFailureReply(marked);
    return BuildSuccessReply(kSubmitted);
}

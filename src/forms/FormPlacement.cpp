/*
 * Places forms within rules and answers questions about a form's period and sub-tables. Cutting
 * and pasting first checks the source link, then has ReserveFormOrderNum open a gap in the target
 * rule's ORDER_NUM sequence, and only then moves the link into it. The two read functions below
 * stand apart from that path and change nothing.
 */
#include "forms/FormPlacement.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/Text.h"

namespace {

// The one failure of the placing step that carries no message.
const std::string kNoMessageFailure = "{\"state\":\"0\"}";

}  // namespace

// The table name goes into the SQL as it is and needs the columns RULE_ID, FORM_ID and ORDER_NUM.
// Use orderNum only when the reply equals BuildSuccessReply(); the caller must then insert its row
// at that number.
std::string ReserveFormOrderNum(const std::string& table, const std::string& ruleId,
                                const std::string& previousFormId, long long& orderNum) {
    const std::string rule = QuoteSqlText(ruleId);
    const std::string ruleOrders = "select ORDER_NUM from " + table + " where RULE_ID=" + rule;
    std::string shift;
    CGSysEnv& env = GetSysEnv();
    // "-1" means there is no previous form, so the new one goes first. It takes the lowest number
    // and every row moves up by one: with 3, 4, 7 it gets 3 and the others become 4, 5, 8. A rule
    // without forms gives 1.
    if (previousFormId == "-1") {
        if (!env.tryGetCount("select ifnull(min(ORDER_NUM),1) from (" + ruleOrders + ")", orderNum))
            return kNoMessageFailure;
        shift = "update " + table + " set ORDER_NUM=ORDER_NUM+1 where RULE_ID=" + rule +
                " and ORDER_NUM in (" + ruleOrders + ")";
    } else {
        std::string cell;
        bool found = false;
        // Only a previous form that is not in the rule is the page's fault.
        if (!env.tryGetFirstCell("select ORDER_NUM from " + table + " where RULE_ID=" + rule +
                                     " and FORM_ID=" + QuoteSqlText(previousFormId),
                                 cell, found))
            return kNoMessageFailure;
        if (!found)
            return BuildFailureReply(kReplyBadParameter);
        const long long previous = std::atoll(cell.c_str());
        // The number right after the previous form, whose own row stays put. With 3, 4, 7 and the
        // previous form at 3, the new one gets 4 and the later rows become 5 and 8.
        orderNum = previous + 1;
        shift = "update " + table + " set ORDER_NUM=ORDER_NUM+1 where RULE_ID=" + rule +
                " and ORDER_NUM in (" + ruleOrders + ") and ORDER_NUM>" + std::to_string(previous);
    }
    // The shift comes after the number was read, since the reads above must see the old sequence.
    if (GetSysEnv().updateDB(shift) != 0)
        return BuildFailureReply("粘贴：处理序号失败");
    return BuildSuccessReply();
}

std::string ReportRuleCutPasteForm(const std::string& parameter) {
    std::string sourceRule, sourceForm, targetRule, previousForm;
    if (!ReadJsonId(parameter, "source_rule_id#", sourceRule) ||
        !ReadJsonId(parameter, "source_form_id#", sourceForm) ||
        !ReadJsonId(parameter, "target_rule_id#", targetRule) ||
        !ReadJsonId(parameter, "prev_form_id#", previousForm))
        return BuildBadParameterReply();
    // Only a link that exists can be cut: a repeated paste would otherwise add the form once more.
    bool linked = false;
    if (!GetSysEnv().tryHasRow("select 1 from RL_FORM_RULE where FORM_ID=" + QuoteSqlText(sourceForm) +
                                   " and RULE_ID=" + QuoteSqlText(sourceRule),
                               linked))
        return BuildFailureReply("粘贴失败");
    if (!linked)
        return BuildBadParameterReply();
    // Runs while the source link still exists, so a form pasted after itself in its own rule still
    // finds its previous form.
    long long orderNum = 0;
    const std::string reserved = ReserveFormOrderNum("RL_FORM_RULE", targetRule, previousForm, orderNum);
    if (reserved != BuildSuccessReply())
        return reserved;
    // The delete must precede the insert: when source and target are the same rule, the reverse
    // order would remove the new link as well. It matches by ids, so the shift just made does not
    // disturb it.
    CGSysEnv& env = GetSysEnv();
    if (env.compileDB("delete from RL_FORM_RULE where FORM_ID=? and RULE_ID=?", {sourceForm, sourceRule}) !=
            0 ||
        env.compileDB("insert into RL_FORM_RULE(FORM_ID, RULE_ID, ORDER_NUM) values (?, ?, ?)",
                      {sourceForm, targetRule, std::to_string(orderNum)}) != 0)
        return BuildFailureReply("粘贴失败");
    return BuildSuccessReply("粘贴成功");
}

// Gives each listed form the RPT_PERIOD of its table type. A form whose TAB_TYPE_CODE has no
// RE_TAB_TYPE row drops out through the inner join.
std::string ReportRuleFindFormPeriod(const std::string& parameter) {
    std::string codesText, fieldText;
    RowList codes, fields;
    if (!GetJsonPathValue(codesText, "form_code#", parameter, 1) ||
        !GetJsonPathValue(fieldText, "field#", parameter, 1) || !ParseJsonRows(codes, codesText) ||
        !ParseJsonRows(fields, fieldText) || codes.empty() || fields.empty())
        return BuildBadParameterReply();
    StringList quoted;
    for (const StringList& row : codes) {
        // A row without a code names no form.
        if (!row.empty())
            quoted.push_back(QuoteSqlText(row[0]));
    }
    // Rows may be present and still name no form when none has a first cell; that counts as a bad
    // parameter.
    if (quoted.empty())
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(
        " select rf.FORM_CODE,tp.RPT_PERIOD from   re_form rf  join RE_TAB_TYPE tp on "
        "rf.TAB_TYPE_CODE=tp.TAB_TYPE_CODE "
        "where rf.FORM_CODE in (" +
            JoinTexts(quoted, ",") + ") ",
        2, 0);
}

// Appends pairs of SID and type to subTables without clearing it. The SIDs come from the form's
// indicator links, the types from "sub" in its basic structure description.
bool GetFormSubTableNames(const std::string& formCode, RowList& subTables) {
    CGSysEnv& env = GetSysEnv();
    RowList forms;
    if (!env.tryGetRows(
            "select STRU_DESC_BASIC,FORM_ID from RE_FORM where FORM_CODE=" + QuoteSqlText(formCode) + " ",
            forms))
        return false;
    // An unknown form is no failure: true, with nothing appended.
    if (forms.empty())
        return true;
    std::string sub;
    GetJsonPathValue(sub, "sub#", forms[0][0], 1);
    RowList sids;
    if (!env.tryGetRows(
            "select distinct SID from RL_FORM_INDICATOR where FORM_ID=" + QuoteSqlText(forms[0][1]) + " ",
            sids))
        return false;
    for (const StringList& row : sids) {
        // Names exactly: a sub-table that "sub" does not list reads as an empty type.
        std::string type;
        // The type is the first element under the SID's name. A lookup that fails ends the walk
        // with true, keeping the pairs gathered so far.
        if (!GetJsonPathValue(type, row[0] + "#!0#", sub, 0))
            return true;
        subTables.push_back({row[0], type});
    }
    return true;
}

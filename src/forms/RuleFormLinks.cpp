#include "forms/RuleFormLinks.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

std::string ReportRuleCreateFormToRule(const std::string& parameter) {
    std::string ruleId, forms, unitsScope, fillUnits, fillMethod;
    ReadKey(parameter, "RULE_ID#", ruleId);
    ReadKey(parameter, "FORM_ID#", forms);
    ReadKey(parameter, "UNITS_SCOPE#", unitsScope);
    ReadKey(parameter, "FILL_UNITS#", fillUnits);
    ReadKey(parameter, "FILL_METHOD#", fillMethod);
    if (ruleId.empty() || forms.empty() || !IsIdText(ruleId))
        return BuildFailureReply("传入参数不正确");
    if (std::string refusal = RefuseRuleWithoutRight(ruleId); !refusal.empty())
        return refusal;
    RowList rows;
    ParseJsonRows(rows, forms);
    for (const StringList& row : rows)
        if (row.empty() || !IsIntegerText(row[0]))
            return BuildFailureReply("传入参数不正确");

    CGSysEnv& env = GetSysEnv();
    // Links to a rule or form that does not exist would be orphan rows.
    bool found = false;
    if (!env.tryHasRow("select 1 from RE_RULE where RULE_ID=" + QuoteSqlText(ruleId), found))
        return BuildFailureReply(kReplyFailed);
    if (!found)
        return BuildFailureReply("传入参数不正确");
    for (const StringList& row : rows) {
        if (!env.tryHasRow("select 1 from RE_FORM where FORM_ID=" + QuoteSqlText(row[0]), found))
            return BuildFailureReply(kReplyFailed);
        if (!found)
            return BuildFailureReply("传入参数不正确");
    }
    const std::string spec = env.GetSpecCode();
    std::string reply;
    for (const StringList& row : rows) {
        const std::string& formId = row[0];
        int written;
        bool linked = false;
        if (!env.tryHasRow("select 1 from RL_FORM_RULE where RULE_ID=" + QuoteSqlText(ruleId) +
                               " and FORM_ID = " + QuoteSqlText(formId),
                           linked))
            return BuildFailureReply(kReplyFailed);
        if (linked)
            written = compileSinDB(
                "update RL_FORM_RULE set UNITS_SCOPE = ?,FILL_UNITS = ?,FILL_METHOD = ? where "
                "RULE_ID=? and FORM_ID = ? ",
                {unitsScope, fillUnits, fillMethod, ruleId, formId});
        else
            written = compileSinDB(
                "insert into RL_FORM_RULE(FORM_ID,RULE_ID,UNITS_SCOPE,FILL_UNITS,FILL_METHOD,"
                "ORDER_NUM)values (?,?,?,?,?,(select ifnull(max(ORDER_NUM),0)+1 from "
                "RL_FORM_RULE))",
                {formId, ruleId, unitsScope, fillUnits, fillMethod});
        // One failing form ends the list: the handler then rolls every form back.
        if (written != 0)
            return BuildFailureReply(kReplyFailed);
        bool inSpeciality = false;
        if (!env.tryHasRow("select 1 from RL_FM_SPE where FORM_ID=" + QuoteSqlText(formId) +
                               " and SPE_CODE = " + QuoteSqlText(spec),
                           inSpeciality))
            return BuildFailureReply(kReplyFailed);
        if (!inSpeciality &&
            compileSinDB("insert into RL_FM_SPE(FORM_ID,SPE_CODE) values(?,?)", {formId, spec}) != 0)
            return BuildFailureReply(kReplyFailed);
        reply = BuildSuccessReply("添加成功");
    }
    return reply;
}

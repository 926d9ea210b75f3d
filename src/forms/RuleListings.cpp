#include "forms/RuleListings.h"

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// The conditions of a listing. The time is put into the statements bare (it is compared as a
// number), so one that is no number makes the statements fail instead.
struct ListingFilter {
    std::string time;
    std::string speciality;
    std::string year;
    bool valid = true;  // false for a time that is no number: the listing then fails
    // The rules the session may change and the forms it may design, each a statement of their ids;
    // empty for the keeper of the roles' rights, who changes every one.
    std::string changedRules;
    std::string designedForms;
};

// Reads which rules and forms the session may change; false when the rights cannot be read.
bool ReadListingRights(ListingFilter& filter) {
    std::string rules, forms;
    if (!TryBuildRuleCondition(rules) || !TryBuildDesignFormCondition(forms))
        return false;
    if (!rules.empty())
        filter.changedRules = "select RULE_ID from RE_RULE where " + rules;
    if (!forms.empty())
        filter.designedForms = "select FORM_ID from RE_FORM where " + forms;
    return true;
}

// A user other than the keeper sees the rules it may change with all their forms, and the forms it may
// design in the rules that hold them: " and (...)" on a rule and a form id, or nothing.
std::string RightsCondition(const ListingFilter& filter, const std::string& rule, const std::string& form) {
    if (filter.changedRules.empty() && filter.designedForms.empty())
        return std::string();
    return " and (" + rule + " in (" + filter.changedRules + ") or " + form + " in (" + filter.designedForms + "))";
}

// A column "1" where the id is among those the statement selects, else "0"; "1" throughout without a
// restriction.
std::string RightColumn(const std::string& id, const std::string& allowed, const char* name) {
    return allowed.empty() ? std::string("'1' as ") + name
                           : "case when " + id + " in (" + allowed + ") then '1' else '0' end as " + name;
}

ListingFilter ReadListingFilter(const std::string& parameter) {
    ListingFilter filter;
    std::string ifAll;
    ReadKey(parameter, "OBSERVEDTIME#", filter.time);
    if (!ReadKey(parameter, "SPE_CODE#", filter.speciality))
        filter.speciality = GetSysEnv().GetSpecCode();
    if (!ReadKey(parameter, "if_all#", ifAll))
        ifAll = "0";
    ReadKey(parameter, "year#", filter.year);
    if (ifAll == "0" && filter.time.empty())
        filter.time = GetTodayMsText();
    filter.valid = (filter.time.empty() || IsIntegerText(filter.time)) && ReadListingRights(filter);
    return filter;
}

// "rrs1.SPE_CODE= '<s>' and", or nothing for every speciality.
std::string SpecialityCondition(const ListingFilter& filter) {
    return filter.speciality.empty() ? std::string()
                                     : "rrs1.SPE_CODE= " + QuoteSqlText(filter.speciality) + " and";
}

// Rules in force at the time, or nothing without a time.
std::string RuleTimeCondition(const ListingFilter& filter) {
    if (filter.time.empty())
        return std::string();
    return "r1.BEGIN_DATE<=" + filter.time + " and r1.END_DATE >=" + filter.time + " and";
}

// Forms valid at their type's current period (or in the year), or nothing without a time.
std::string ValidFormCondition(const ListingFilter& filter) {
    if (filter.time.empty())
        return std::string();
    std::string forms;
    if (filter.year.empty())
        forms =
            "select F.FORM_ID from RE_FORM F,RE_TAB_TYPE T where F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and ( "
            "T.CUR_PERIOD is null or T.CUR_PERIOD='' or (F.BEGIN_DATE<=T.CUR_PERIOD and F.END_DATE "
            ">=T.CUR_PERIOD) )";
    else
        forms =
            "select F.FORM_ID from RE_FORM F,RE_TAB_TYPE T where F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and "
            "substr(F.BEGIN_DATE,1,4)<=" +
            QuoteSqlText(filter.year) + " and substr(F.END_DATE,1,4)>=" + QuoteSqlText(filter.year);
    return "rfr.FORM_ID in (" + forms + ") and";
}

// The rules of the filter, as the inner selection of the link and form lists.
std::string FilteredRules(const ListingFilter& filter) {
    return "(select r1.* from re_rule r1 ,RL_RULE_SPE rrs1 where " + RuleTimeCondition(filter) + " " +
           SpecialityCondition(filter) + " rrs1.RULE_ID = r1.RULE_ID) r";
}

// Splits a list {"state":"1","field":F,"value":V} into its F and V texts. Names and texts are
// escaped in the list, so the member boundary cannot occur inside them.
bool SplitList(const std::string& list, std::string& field, std::string& value) {
    const std::string head = "{\"state\":\"1\",\"field\":";
    const std::string middle = ",\"value\":";
    size_t split = list.find(middle);
    if (list.rfind(head, 0) != 0 || split == std::string::npos || list.back() != '}')
        return false;
    field = list.substr(head.size(), split - head.size());
    value = list.substr(split + middle.size(), list.size() - split - middle.size() - 1);
    return true;
}

std::string EmbedList(const std::string& field, const std::string& value) {
    return "{\"field\":" + field + ", \"value\":" + value + "}";
}

}  // namespace

std::string FindRules(const std::string& parameter) {
    ListingFilter filter = ReadListingFilter(parameter);
    if (!filter.valid)
        return std::string();
    std::string timeCondition, specCondition;
    if (!filter.time.empty())
        timeCondition = " and r1.BEGIN_DATE<=" + filter.time + " and r1.END_DATE >=" + filter.time;
    if (!filter.speciality.empty())
        specCondition = "  and rrs1.SPE_CODE= " + QuoteSqlText(filter.speciality);
    // A rule that holds a form the session may design is listed to hold it.
    const std::string rights =
        filter.changedRules.empty() && filter.designedForms.empty()
            ? std::string()
            : " and (r1.RULE_ID in (" + filter.changedRules +
                  ") or r1.RULE_ID in (select RULE_ID from RL_FORM_RULE where FORM_ID in (" + filter.designedForms +
                  ")))";
    return GetSysEnv().queryToJson(
        "select distinct r.RULE_ID as RULE_ID,r.LAYER as LAYER,r.RULE_NAME as RULE_NAME,r.RULE_VSN as "
        "RULE_VSN,r.RULE_CODE as RULE_CODE,r.BEGIN_DATE as BEGIN_DATE,r.END_DATE as END_DATE,r.ORDER_NUM as "
        "ORDER_NUM,r.CREATOR as CREATOR," +
            RightColumn("r.RULE_ID", filter.changedRules, "MAY_CHANGE") +
            " from (select r1.* from re_rule r1 ,RL_RULE_SPE rrs1 where "
            "rrs1.RULE_ID "
            "= r1.RULE_ID " +
            timeCondition + " " + specCondition + rights + ") r order by r.Order_num ",
        0, 0);
}

std::string FindRuleFormLinks(const std::string& parameter) {
    ListingFilter filter = ReadListingFilter(parameter);
    if (!filter.valid)
        return std::string();
    return GetSysEnv().queryToJson(
        "select distinct rfr.FORM_ID as FORM_ID,r.RULE_ID as RULE_ID,rfr.UNITS_SCOPE as "
        "UNITS_SCOPE,rfr.FILL_METHOD as FILL_METHOD from " +
            FilteredRules(filter) + ",RL_FORM_RULE rfr where " + ValidFormCondition(filter) +
            " r.RULE_ID = rfr.RULE_ID" + RightsCondition(filter, "rfr.RULE_ID", "rfr.FORM_ID") +
            " order by r.ORDER_NUM, rfr.ORDER_NUM",
        0, 0);
}

std::string FindFormsOfRules(const std::string& parameter) {
    ListingFilter filter = ReadListingFilter(parameter);
    if (!filter.valid)
        return std::string();
    return GetSysEnv().queryToJson(
        "select distinct rf.FORM_ID as FORM_ID,rtt.TAB_TYPE_CODE as TAB_TYPE_CODE,rf.FORM_CODE as "
        "FORM_CODE,rf.FORM_NAME as FORM_NAME,rf.BEGIN_DATE as BEGIN_DATE,rf.END_DATE as "
        "END_DATE,rf.FILE_INFO "
        "as FILE_INFO,rf.ORGAN_INFO as ORGAN_INFO,rtt.RPT_PERIOD as RPT_PERIOD,rtt.TAB_TYPE_ID as "
        "TAB_TYPE_ID,rtt.TAB_TYPE_NAME as TAB_TYPE_NAME,rf.DESIGN_STATE as DESIGN_STATE,rf.CREATOR as "
        "CREATOR,rf.FORM_NUM as FORM_NUM,rf.modify_state as modify_state," +
            RightColumn("rf.FORM_ID", filter.designedForms, "MAY_DESIGN") + " from " + FilteredRules(filter) +
            ",RL_FORM_RULE rfr,RE_FORM rf,RE_TAB_TYPE rtt where " + ValidFormCondition(filter) +
            " r.RULE_ID = rfr.RULE_ID and rfr.FORM_ID = rf.FORM_ID and rf.TAB_TYPE_CODE = rtt.TAB_TYPE_CODE" +
            RightsCondition(filter, "rfr.RULE_ID", "rfr.FORM_ID") + " order by rfr.order_num",
        0, 0);
}

std::string ReportRuleFindRuleAndForm(const std::string& parameter) {
    std::string parts[3][2];
    const std::string lists[3] = {FindRules(parameter), FindRuleFormLinks(parameter),
                                  FindFormsOfRules(parameter)};
    for (int i = 0; i < 3; ++i)
        if (!SplitList(lists[i], parts[i][0], parts[i][1]))
            return BuildFailureReply();
    return "{\"state\":\"1\", \"re_rule\":" + EmbedList(parts[0][0], parts[0][1]) +
           ", \"rl_form_rule\":" + EmbedList(parts[1][0], parts[1][1]) +
           ", \"re_form\":" + EmbedList(parts[2][0], parts[2][1]) + "}";
}

std::string ReportRuleFindRuleAndFormByForm(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const std::string today = GetTodayMsText();
    std::string ifAll;
    if (!ReadKey(parameter, "if_all#", ifAll))
        ifAll = "0";
    std::string permitted;
    if (!GetPermittedFormIds(env.GetUserRoleId(), false, permitted))
        return BuildFailureReply(kReplyFailed);
    const std::string spec = QuoteSqlText(env.GetSpecCode());
    const std::string rules =
        ifAll == "0" ? "select rule_id from re_rule where BEGIN_DATE<=" + today + " and END_DATE>=" + today
                     : std::string("select rule_id from re_rule");

    const std::string described =
        "select FORM_ID,F.TAB_TYPE_CODE "
        "tab_type_code,FORM_CODE,FORM_NAME,RPT_PERIOD,tab_type_id,tab_type_name,"
        "begin_date,end_date,design_state,form_num,creator,cur_period  From RE_FORM F,RE_TAB_TYPE T where "
        "F.TAB_TYPE_CODE=T.TAB_TYPE_CODE and F.FORM_ID in (" +
        permitted + ") and f.form_id in (select form_id from RL_FORM_RULE where rule_id in (" + rules + "))";
    const std::string descriptions = env.queryToJson(
        "select FORM_ID,TAB_TYPE_CODE,FORM_CODE,FORM_NAME,RPT_PERIOD,M.tab_type_id,tab_type_name,begin_date,"
        "end_date,design_state,N.is_cur_period_set,form_num,creator,cur_period from (" +
            described +
            ") M left join (select distinct tab_type_id,1 as is_cur_period_set from re_periods_state where "
            "state=1 or state=2) N  on M.tab_type_id=N.tab_type_id",
        3, 0);
    const std::string links = env.queryToJson(
        "select L.RULE_ID, L.FORM_ID from RL_FORM_RULE L, RL_RULE_SPE P, RE_RULE R where P.SPE_CODE=" + spec +
            " and L.FORM_ID in (" + permitted + ") and L.RULE_ID in (" + rules +
            ") and L.RULE_ID=P.RULE_ID and L.RULE_ID=R.RULE_ID order by R.ORDER_NUM, L.ORDER_NUM",
        3, 0);
    const std::string positions = env.queryToJson(
        "select ORDER_NUM from RE_RULE where RULE_ID in (select RULE_ID from RL_RULE_SPE where SPE_CODE=" +
            spec + ") and RULE_ID in (select RULE_ID from RL_FORM_RULE where form_id in(" + permitted +
            ")) and rule_id in (" + rules + ")",
        3, 0);
    StringList columns;
    RowList rows;
    if (descriptions.empty() || links.empty() || !ParseJsonTable(columns, rows, positions))
        return BuildFailureReply(kReplyFailed);
    RowList layered;
    if (!TreeBuildLayerMap(rows, layered, "RE_RULE", "ORDER_NUM", "LAYER"))
        return BuildFailureReply(kReplyFailed);
    if (layered.empty())
        return "{\"state\":\"1\",\"re_rule\":{\"field\":[],\"value\":[]},\"rl_form_rule\":{\"field\":[],"
               "\"value\":[]},\"re_fm_desc\":{\"field\":[],\"value\":[]}}";
    std::string list;
    for (const StringList& row : layered)
        if (!row.empty() && IsIntegerText(row[0]))
            list += (list.empty() ? "" : ",") + row[0];
    const std::string ruleRows = env.queryToJson(
        "select RULE_ID,RULE_CODE,RULE_NAME,RULE_VSN,LAYER FROM RE_RULE where order_num in (" + list +
            ") order by ORDER_NUM ",
        3, 0);
    if (ruleRows.empty())
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"re_fm_desc\":" + descriptions + ",\"rl_form_rule\":" + links +
           ",\"re_rule\":" + ruleRows + "}";
}

std::string ReportRuleFindNoUseForm(const std::string& parameter) {
    std::string ruleId;
    ReadKey(parameter, "rule_id#", ruleId);
    if (ruleId.empty())
        return BuildFailureReply("传入参数不正确");
    CGSysEnv& env = GetSysEnv();
    std::string permitted, design;
    if (!GetPermittedFormIds(env.GetUserRoleId(), true, permitted) || !TryBuildDesignFormCondition(design))
        return std::string();  // as the listing's statement failing
    // A form goes under a rule by those who may design it.
    const std::string designed = design.empty() ? std::string() : " and rf.FORM_ID in (select FORM_ID from RE_FORM where " + design + ")";
    return env.queryToJson(
        "select rf.FORM_ID as FORM_ID,rf.FORM_CODE as FORM_CODE,rf.FORM_NAME as FORM_NAME from RE_FORM rf "
        "where "
        "rf.FORM_ID not in (select rfr.FORM_ID from RL_FORM_RULE rfr where rfr.RULE_ID = " +
            QuoteSqlText(ruleId) +
            " ) and rf.FORM_ID in (select rfr.FORM_ID from RL_FORM_RULE rfr where rfr.RULE_ID in (select "
            "r.RULE_ID from  RL_RULE_SPE rs,US_SPECIALITY us,RE_RULE r where us.SPE_CODE = " +
            QuoteSqlText(env.GetSpecCode()) +
            " and us.SPE_CODE = rs.SPE_CODE and rs.RULE_ID = r.RULE_ID ) ) and rf.FORM_ID in (" + permitted +
            ")" + designed,
        0, 0);
}

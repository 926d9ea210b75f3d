#include "reportdata/ReportInfo.h"

#include <map>

#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "reportdata/ReportQueries.h"
#include "users/RightLookups.h"
#include "util/JsonText.h"

namespace {

// A reply is readable when its "state" can be read and is not "0".
bool IsReadable(const std::string& reply) {
    std::string state;
    return GetJsonPathValue(state, "state#", reply, 1) && state != "0";
}

// The listing reply without its "state" member.
std::string StripState(std::string reply) {
    SetJsonPathValue("state#", JsonRemove, "", reply);
    return reply;
}

// {"<type id>":[["period","state"],...],...}, the ids in text order, the periods in query order.
std::string BuildPeriodsObject(const RowList& rows) {
    std::map<std::string, std::string> periods;
    for (const StringList& row : rows) {
        if (row.empty())
            continue;
        std::string entry;
        for (size_t i = 1; i < row.size(); ++i)
            entry += (i > 1 ? "," : "") + QuoteJsonText(row[i]);
        std::string& stored = periods[row[0]];
        stored += (stored.empty() ? "[" : ",[") + entry + "]";
    }
    std::string text;
    for (const auto& [typeId, list] : periods)
        text += (text.empty() ? "" : ",") + QuoteJsonText(typeId) + ":[" + list + "]";
    return "{" + text + "}";
}

}  // namespace

std::string ReportEditFindReportInfo(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    std::string formIds;
    if (!GetPermittedFormIds(env.GetUserRoleId(), false, formIds))
        return BuildFailureReply("获取制度失败");
    if (formIds.empty())
        return BuildFailureReply("您没有可以操作的表式！");
    const std::string offered = " and rf.FORM_ID in (" + formIds + ")";
    const std::string openTypes =
        " from RE_FORM rf,RE_TAB_TYPE rtt,RE_PERIODS_STATE rps where rf.TAB_TYPE_CODE = "
        "rtt.TAB_TYPE_CODE and rtt.TAB_TYPE_ID = rps.TAB_TYPE_ID " +
        offered + " and rps.STATE <> 3";

    const std::string links =
        "select distinct rfr.rule_id as rule_id,rfr.form_id as form_id from rl_form_rule rfr,RE_FORM "
        "rf,RE_TAB_TYPE "
        "rtt,RE_PERIODS_STATE rps, re_rule tr where rfr.form_id = rf.form_id and rf.TAB_TYPE_CODE = "
        "rtt.TAB_TYPE_CODE "
        "and rtt.TAB_TYPE_ID = rps.TAB_TYPE_ID and tr.rule_id=rfr.rule_id " +
        offered + " and rps.STATE <> 3 order by tr.ORDER_NUM, rfr.ORDER_NUM";
    std::string linkList = env.queryToJson(links, 0, 0);
    if (!IsReadable(linkList))
        return BuildFailureReply("获取表式制度关联关系失败");
    linkList = StripState(linkList);

    StringList columns;
    RowList orderNums;
    if (!ParseJsonTable(
            columns, orderNums,
            env.queryToJson("select distinct rr.order_num as order_num from RL_FORM_RULE rf,RE_RULE "
                            "rr,RL_RULE_SPE rrs where rrs.RULE_ID = rr.RULE_ID and rrs.SPE_CODE = " +
                                QuoteSqlText(env.GetSpecCode()) +
                                " and rf.RULE_ID = rr.RULE_ID and rf.form_id in (select form_id from (" +
                                links + ")) order by rr.order_num",
                            0, 0)))
        return BuildFailureReply("没有任何表式信息");
    RowList withAncestors;
    if (!TreeBuildLayerMap(orderNums, withAncestors, "RE_RULE", "ORDER_NUM", "LAYER"))
        return BuildFailureReply("获取制度失败");
    if (withAncestors.empty())
        return BuildFailureReply("没有任何表式信息");
    std::string numbers;
    for (const StringList& row : withAncestors)
        numbers += (numbers.empty() ? "" : ",") + QuoteSqlText(row.empty() ? std::string() : row[0]);
    std::string rules = env.queryToJson(
        "select rr.rule_id as rule_id,rr.rule_name as rule_name,rr.layer as "
        "layer,rr.order_num as order_num from RE_RULE rr where order_num in (" +
            numbers + ") order by order_num",
        0, 0);
    if (!IsReadable(rules))
        return BuildFailureReply("获取制度失败");
    rules = StripState(rules);

    std::string forms = env.queryToJson(
        "select distinct rf.form_id as form_id,rf.form_code as form_code,rf.form_name as "
        "form_name,rf.end_date as "
        "end_date,rf.tab_type_code as tab_type_code,rf.design_state as design_state,rf.form_num as form_num" +
            openTypes,
        0, 0);
    if (!IsReadable(forms))
        return BuildFailureReply("获取表式失败");
    forms = StripState(forms);

    const std::string types = getTableToJson(
        "select rtt.TAB_TYPE_CODE as TAB_TYPE_CODE,rtt.TAB_TYPE_ID as TAB_TYPE_ID,rtt.RPT_PERIOD as "
        "RPT_PERIOD,rtt.CUR_PERIOD as CUR_PERIOD" +
            openTypes,
        0, 0);
    std::string typeRows;
    if (!GetJsonPathValue(typeRows, "value#", types, 1))
        return BuildFailureReply("获取表种失败");

    RowList periodRows;
    if (!env.tryGetRows(
            "select distinct rps.tab_type_id as tab_type_id,rps.period as period,rps.STATE as state" +
                openTypes,
            periodRows))
        return BuildFailureReply("相应报告期不存在");
    const std::string periods = BuildPeriodsObject(periodRows);
    if (periods.size() <= 2)
        return BuildFailureReply("相应报告期不存在");
    return "{\"state\":\"1\",\"rule\":" + rules + ",\"rl_form_rule\":" + linkList + ",\"tabList\":" + forms +
           ",\"tabType\":" + types + ",\"period\":" + periods + "}";
}

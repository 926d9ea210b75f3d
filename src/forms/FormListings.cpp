/*
 * Answers the form lists that pages ask for, as JSON text, each narrowed by what the session's
 * user, role or speciality may see or by codes the page names. The listings by role do not select
 * their columns themselves: they first find the form codes, then build a new request and pass it
 * down to the listing by codes, which checks the columns and keeps the order. A statement that
 * cannot be read gives a failure reply, while having nothing to look for mostly gives an empty
 * value with state 1.
 */
#include "forms/FormListings.h"

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

// The columns a page may name in the summary designer's form lists.
bool IsReportFormColumn(const std::string& name) {
    // The accepted names go into the select list unquoted, so a column missing here cannot be
    // asked for. The last two belong to the list of codes built for the request, not to a table.
    for (const char* column : {"form_id", "form_code", "tab_type_code", "form_name", "rpt_period", "form_num",
                               "tab_type_id", "spe_code", "Tmpcode", "TmpOdr"})
        if (EqualsNoCaseAscii(name, column))
            return true;
    return false;
}

// The first value of every row of a JSON array read at the key path.
StringList ReadFirstValues(const std::string& parameter, const std::string& path) {
    std::string text;
    ReadKey(parameter, path, text);
    RowList rows;
    ParseJsonRows(rows, text);
    StringList values;
    // An empty row has no first value and is passed over, so the result can be shorter than the
    // array.
    for (const StringList& row : rows)
        if (!row.empty())
            values.push_back(row[0]);
    return values;
}

}  // namespace

std::string CollectRptDesignFindReportForm(const std::string& parameter) {
    const StringList codes = ReadFirstValues(parameter, "form_code#");
    const StringList fields = ReadFirstValues(parameter, "field#");
    std::string unions;
    // Turns the codes into a small table with their positions. Codes A and B give select 'A' as
    // Tmpcode,0 as TmpOdr UNION select 'B' as Tmpcode,1 as TmpOdr. As the positions differ, UNION
    // does not merge a code given twice, and its form is listed twice.
    for (size_t i = 0; i < codes.size(); ++i)
        unions += (i ? " UNION" : "") + std::string(" select ") + QuoteSqlText(codes[i]) + " as Tmpcode," +
                  std::to_string(i) + " as TmpOdr";
    // Without codes the derived table would be an empty pair of brackets, so the reply is given
    // before a statement is built, and before the fields are checked.
    if (unions.empty())
        return "{\"state\":\"1\",\"value\":[]}";
    for (const std::string& field : fields)
        if (!IsReportFormColumn(field))
            return BuildFailureReply();
    // The inner joins drop a form that has no table type or no speciality row, and repeat a form
    // once for each of its specialities. Sorting by TmpOdr returns the forms in the order of the
    // requested codes.
    return GetSysEnv().queryToJson(
        "select " + JoinTexts(fields, ",") +
            " from (select re_form.form_id form_id,form_code,re_tab_type.tab_type_code "
            "tab_type_code,form_name,"
            "rpt_period,form_num,tab_type_id,spe_code from re_form inner join re_tab_type inner join "
            "rl_fm_spe on "
            "re_form.tab_type_code = re_tab_type.tab_type_code and rl_fm_spe.form_id = re_form.form_id),(" +
            unions + ") T where form_code=T.Tmpcode order by TmpOdr",
        2, 0);
}

namespace {

// The published forms of the roles (with their rows' related forms when asked) and those the current
// user created, as CollectRptDesignFindReportForm answers them.
std::string FindPublishedFormsOfRoles(const std::string& parameter, bool withRelated) {
    std::string roles, field;
    ReadKey(parameter, "role_id#", roles);
    std::string ids;
    RowList forms;
    // The state condition stands outside the brackets, so the user's own forms must be published
    // too. The order, latest starting year first and then by code, survives the second query
    // because the codes are handed on in this sequence.
    if (!GetPermittedFormIds(roles, withRelated, ids) ||
        !GetSysEnv().tryGetRows(
            "select form_code, substr(BEGIN_DATE,1,4) as orderdate from re_form where (form_id in (" + ids +
                ") or creator=" + QuoteSqlText(GetSysEnv().GetCurrentUserID()) +
                ") and design_state= 1 order by substr(BEGIN_DATE,1,4) DESC, form_code",
            forms))
        return BuildFailureReply();
    Json::Value request(Json::objectValue);
    request["form_code"] = Json::Value(Json::arrayValue);
    for (const StringList& row : forms)
        request["form_code"].append(row[0]);
    // The page's "field" as it came: a missing one makes no request, so no code is found.
    if (!ReadKey(parameter, "field#", field))
        return "{\"state\":\"1\",\"value\":[]}";
    Json::Value fields;
    if (!ParseJson(field, fields))
        return "{\"state\":\"1\",\"value\":[]}";
    request["field"] = fields;
    std::string text;
    WriteJsonStyled(request, text);
    // Going through the listing by codes puts the page's columns through the same name check.
    return CollectRptDesignFindReportForm(text);
}

}  // namespace

std::string CollectRptDesignFindFormsOfRoles(const std::string& parameter) {
    return FindPublishedFormsOfRoles(parameter, true);
}

std::string CollectRptDesignFindDatasources(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    RowList roles;
    bool keeper = env.GetCurrentUserID().empty();
    if ((!keeper && !TryIsRightsKeeper(keeper)) ||
        !env.tryGetRows("select role_id from rl_usr_role where usr_id=" + QuoteSqlText(env.GetCurrentUserID()), roles))
        return BuildFailureReply();
    // Any user but the keeper of the roles' rights queries and summarises the forms its session's role
    // holds, not those of its other roles nor the other forms of their types.
    if (!keeper)
        roles = env.GetUserRoleId().empty() ? RowList() : RowList{{env.GetUserRoleId()}};
    // The empty answer here holds one empty row, unlike the plain empty list of the other
    // listings.
    if (roles.empty())
        return "{\"state\":\"1\",\"value\":[[]]}";
    std::string field;
    Json::Value request(Json::objectValue);
    request["role_id"] = JoinTexts(FirstTexts(roles), ",");
    Json::Value fields;
    // An unreadable field is left out of the request, which the next function then answers with an
    // empty list.
    if (ReadKey(parameter, "field#", field) && ParseJson(field, fields))
        request["field"] = fields;
    std::string text;
    WriteJsonStyled(request, text);
    // The keeper flag also decides whether related forms are included, so other users get only the
    // forms their role holds itself.
    return FindPublishedFormsOfRoles(text, keeper);
}

std::string OneTabImportFindFormStruDesc(const std::string& parameter) {
    std::string code, desc;
    bool found = false;
    ReadKey(parameter, "form_code#", code);
    if (!GetSysEnv().tryGetFirstCell("select STRU_DESC from re_form where form_code = " + QuoteSqlText(code),
                                     desc, found))
        return BuildFailureReply(kReplyFailed);
    // Removes one level of quote escaping: {\"a\":1} becomes {"a":1}. The search resumes at the
    // quote just written, which cannot match again, so the loop moves on.
    size_t at = 0;
    while ((at = desc.find("\\\"", at)) != std::string::npos)
        desc.replace(at, 2, "\"");
    // Only a stored structure that is JSON is embedded; anything else would break the reply.
    if (desc.empty() || !IsJsonValueText(desc))
        return "{\"state\":\"1\",\"value\":{}}";
    return "{\"state\":\"1\",\"value\":" + desc + "}";
}

std::string OneTabImportFindFormsByRole(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    std::string permitted;
    if (!GetPermittedFormIds(env.GetUserRoleId(), false, permitted))
        return BuildFailureReply("当前用户没有操作报表权限!");
    const std::string forms =
        "select * from RE_FORM where form_id in (" + permitted +
        ") and form_id in (select form_id from RL_FM_SPE where SPE_CODE=" + QuoteSqlText(env.GetSpecCode()) +
        ")";
    // The left join keeps a form whose table type has no state row for the current period, with an
    // empty state. The final grouping leaves one row for each table type, however many forms it
    // has.
    std::string reply = env.queryToJson(
        " select "
        "a.form_id,a.form_code,a.tab_type_code,a.form_name,cur_period,b.state,a.rpt_period,a.form_num,"
        "a.design_state,a.tab_type_id from ( select tf.form_id as form_id,form_code,tf.tab_type_code as "
        "tab_type_code,form_name,form_num,design_state,tt.tab_type_id as tab_type_id,rpt_period,cur_period "
        "from (" +
            forms +
            ") tf, RE_TAB_TYPE tt, RL_FORM_RULE tl, RE_RULE tr where tf.tab_type_code=tt.tab_type_code and "
            "tf.form_id=tl.form_id and tl.rule_id=tr.rule_id order by tr.order_num, tl.order_num ) a left "
            "join ( "
            "select tab_type_id,period,state from RE_PERIODS_STATE ) b on a.tab_type_id=b.tab_type_id and "
            "a.cur_period=b.period group by a.tab_type_id",
        2, 0);
    // An empty reply from the query is answered with the same message as a failed rights lookup.
    return reply.empty() ? BuildFailureReply("当前用户没有操作报表权限!") : reply;
}

std::string RoleRightFindFormInfos(const std::string&) {
    std::string permitted;
    if (!GetPermittedFormIds(GetSysEnv().GetUserRoleId(), false, permitted))
        return BuildFailureReply();  // as the listing's statement failing
    return getTableToJson(
        " select form_id,tab_type_code,form_code,form_name,form_num from RE_FORM where FORM_ID in ( " +
            permitted + " ) ",
        2, 0);
}

std::string ReportDesignFindKindFormByTabTypeCode(const std::string& parameter) {
    std::string code;
    ReadKey(parameter, "tab_type_code#", code);
    // Without a code the page gets a message about its parameters instead of an empty list.
    if (code.empty())
        return BuildFailureReply("传入参数不正确");
    return GetSysEnv().queryToJson(
        "select a.form_code,a.form_name,b.rpt_period,a.tab_type_code from re_form a,"
        "RE_TAB_TYPE b where a.tab_type_code = b.tab_type_code and  a.tab_type_code = " +
            QuoteSqlText(code),
        0, 0);
}

std::string ReportDesignFindRDTabType(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    std::string rights;
    bool manager = false;
    if (!env.TryIsUserSpeManager(manager))
        return BuildFailureReply(kReplyFailed);
    // A speciality manager skips this block, so the rights condition stays empty and only the
    // speciality limits the list.
    if (!manager) {
        // Design forms of the role's class-4 rights and the user's own forms; none of either means no
        // form at all, not every form.
        std::string ids;
        RowList own;
        if (!GetPermittedDesignFormIds(ids) || !env.tryGetRows(" select FORM_ID from RE_FORM where CREATOR=" +
                                                                   QuoteSqlText(env.GetCurrentUserID()) + " ",
                                                               own))
            return BuildFailureReply(kReplyFailed);
        // The ids are joined as bare numbers, so a text that is not an integer is left out. Rights
        // on 4,9 and an own form 12 give 4,9,12.
        for (const StringList& row : own)
            if (IsIntegerText(row[0]))
                ids += (ids.empty() ? "" : ",") + row[0];
        rights = " and c.FORM_ID in (" + ids + ")";
    }
    // The speciality condition holds for managers as well: a form is listed only when it belongs
    // to a rule linked to the session's speciality.
    std::string reply = env.queryToJson(
        " select c.FORM_CODE, c.FORM_NAME, d.RPT_PERIOD, d.tab_type_code from RE_FORM c, RE_TAB_TYPE d where "
        " c.FORM_ID in (select a.FORM_ID from RL_FORM_RULE a, RL_RULE_SPE b where b.SPE_CODE=" +
            QuoteSqlText(env.GetSpecCode()) + " and a.RULE_ID=b.RULE_ID ) " + rights +
            " and c.TAB_TYPE_CODE=d.TAB_TYPE_CODE ",
        0, 0);
    return reply.empty() ? BuildFailureReply(kReplyFailed) : reply;
}

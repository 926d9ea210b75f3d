#include "forms/MainSubRelations.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kNoRows = " select * from km_vid where 1=2";

bool IsMainSubOn() {
    return GetSysEnv().prefs.isMainSubTable;
}

// The listed form codes as a list of single-quoted texts.
std::string ReadFormCodeList(const std::string& parameter) {
    std::string codes;
    ReadKey(parameter, "form_code#", codes);
    RowList rows;
    ParseJsonRows(rows, codes);
    std::string list;
    for (const StringList& row : rows)
        if (!row.empty())
            list += (list.empty() ? "" : ",") + QuoteSqlText(row[0]);
    return list;
}

}  // namespace

bool TryIsMainFormValidAtSubPeriod(const std::string& mainTabTypeCode, const std::string& subTabTypeCode,
                                   bool& valid) {
    valid = false;
    CGSysEnv& env = GetSysEnv();
    std::string period;
    bool found = false;
    if (!env.tryGetFirstCell(
            "select CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=" + QuoteSqlText(subTabTypeCode), period,
            found))
        return false;
    if (!found)
        return true;
    const std::string main = QuoteSqlText(mainTabTypeCode);
    const std::string current = QuoteSqlText(period);
    bool sameKind = false;
    if (!env.tryHasRow("select 1 from re_tab_type Tm,re_tab_type Ts where Tm.tab_type_code = " + main +
                           " and Ts.tab_type_code=" + QuoteSqlText(subTabTypeCode) +
                           " and Tm.rpt_period = Ts.rpt_period",
                       sameKind))
        return false;
    if (sameKind)
        return env.tryHasRow("select 1 from RE_FORM where TAB_TYPE_CODE=" + main +
                                 " and begin_date<=" + current + " and end_date>=" + current,
                             valid);
    return env.tryHasRow("select 1 from RE_FORM where TAB_TYPE_CODE=" + main +
                             " and substr(begin_date,1,4) <= substr(" + current +
                             ",1,4) and substr(end_date,1,4) >= substr(" + current + ",1,4)",
                         valid);
}

bool TryGetMainFormCode(const std::string& formCode, const std::string& relationInd, std::string& mainForm) {
    mainForm.clear();
    if (!IsMainSubOn())
        return true;
    CGSysEnv& env = GetSysEnv();
    std::string condition =
        relationInd.empty() ? std::string() : "and RELATION_IND=" + QuoteSqlText(relationInd);
    RowList links;
    if (!env.tryGetRows("select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF where FORM_CODE=(select "
                        "TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                            QuoteSqlText(formCode) + ") " + condition,
                        links))
        return false;
    if (links.empty() || links[0].size() < 2)
        return true;
    bool inForce = false;
    if (!TryIsMainFormValidAtSubPeriod(links[0][0], links[0][1], inForce))
        return false;
    std::string permitted;
    if (!inForce)
        return true;
    if (!TryGetCurrentRoleFormIds(permitted))
        return false;
    bool found = false;
    return env.tryGetFirstCell("select FORM_CODE from RE_FORM where FORM_ID in (" + permitted +
                                   ") and TAB_TYPE_CODE=" + QuoteSqlText(links[0][0]),
                               mainForm, found);
}

bool TryGetMainFormCodeOfFormId(const std::string& formId, const std::string& relationInd,
                                std::string& mainForm) {
    mainForm.clear();
    std::string formCode;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(" select FORM_CODE from RE_FORM where  FORM_ID=" + QuoteSqlText(formId),
                                     formCode, found))
        return false;
    return formCode.empty() || TryGetMainFormCode(formCode, relationInd, mainForm);
}

bool TryGetRelationIndOfForm(const std::string& formCode, std::string& relation) {
    bool found = false;
    return GetSysEnv().tryGetFirstCell(
        IsMainSubOn() ? "select RELATION_IND from RE_PRI_UNI_DEF where FORM_CODE=(select TAB_TYPE_CODE "
                        "from RE_FORM where FORM_CODE=" +
                            QuoteSqlText(formCode) + ")"
                      : std::string(kNoRows),
        relation, found);
}

bool GetLapsedSubTabTypeCodes(std::string& list) {
    RowList links;
    if (!GetSysEnv().tryGetRows("select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF", links))
        return false;
    for (const StringList& link : links) {
        bool inForce = false;
        if (link.size() >= 2 && !TryIsMainFormValidAtSubPeriod(link[1], link[0], inForce))
            return false;
        if (link.size() < 2 || inForce)
            continue;
        if (!list.empty())
            list += ",";
        list += QuoteSqlText(link[1]);
    }
    return true;
}

std::string ReportRuleFindRelation(const std::string& parameter) {
    const std::string codes = ReadFormCodeList(parameter);
    std::string sql = kNoRows;
    if (IsMainSubOn()) {
        // A read that fails answers as a failed listing does: the empty text.
        std::string permitted;
        RowList links;
        if (!TryGetCurrentRoleFormIds(permitted) ||
            !GetSysEnv().tryGetRows("select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF where FORM_CODE in "
                                    "(select TAB_TYPE_CODE from RE_FORM where FORM_CODE in (" +
                                        codes + ") )",
                                    links))
            return std::string();
        if (!links.empty()) {
            std::string live;
            for (const StringList& link : links) {
                bool valid = false;
                if (link.size() >= 2 && !TryIsMainFormValidAtSubPeriod(link[0], link[1], valid))
                    return std::string();
                if (valid)
                    live += (live.empty() ? "" : ",") + QuoteSqlText(link[1]);
            }
            sql =
                "select Ts.FORM_CODE as FORM_CODE,Tm.FORM_CODE as MAIN_FORM_CODE,TR.RELATION_IND as "
                "RELATION_IND "
                "from RE_PRI_UNI_DEF TR, RE_FORM Ts, RE_FORM Tm where Ts.FORM_CODE in (" +
                codes + ") and Ts.TAB_TYPE_CODE in (" + live + ") and Tm.FORM_ID in (" + permitted +
                ") and TR.FORM_CODE=Ts.TAB_TYPE_CODE and TR.MAIN_FORM_CODE=Tm.TAB_TYPE_CODE";
        }
    }
    return GetSysEnv().queryToJson(sql, 2, 0);
}

std::string ReportRuleFindRelationForEdit(const std::string& parameter) {
    const std::string codes = ReadFormCodeList(parameter);
    std::string permitted;
    if (!TryGetCurrentRoleFormIds(permitted))
        return std::string();  // as the listing's statement failing
    return GetSysEnv().queryToJson(
        "select T2.FORM_CODE as FORM_CODE,T3.FORM_CODE as MAIN_FORM_CODE,T1.RELATION_IND as RELATION_IND "
        "from "
        "RE_PRI_UNI_DEF T1, RE_FORM T2, RE_FORM T3 where T2.FORM_CODE in (" +
            codes + ") and T3.FORM_ID in (" + permitted +
            ") and T1.FORM_CODE=T2.TAB_TYPE_CODE and T1.MAIN_FORM_CODE=T3.TAB_TYPE_CODE",
        2, 0);
}

bool TryBuildLapsedSubTypesList(std::string& list) {
    std::string lapsed;
    if (!GetLapsedSubTabTypeCodes(lapsed))
        return false;
    list = lapsed.empty() ? std::string("select ''") : lapsed;
    return true;
}

namespace {

bool CollectCodesBelow(const std::string& mainTabTypeCode, StringList& codes, const std::string& relationInd,
                       StringList& path) {
    std::string sql = kNoRows;
    if (GetSysEnv().prefs.isMainSubTable) {
        std::string lapsed;
        if (!TryBuildLapsedSubTypesList(lapsed))
            return false;
        sql = "select FORM_CODE from RE_PRI_UNI_DEF where MAIN_FORM_CODE=" + QuoteSqlText(mainTabTypeCode) +
              (relationInd.empty() ? std::string() : " and RELATION_IND=" + QuoteSqlText(relationInd)) +
              " and form_code not in (" + lapsed + ")";
    }
    RowList rows;
    if (!GetSysEnv().tryGetRows(sql, rows))
        return false;
    path.push_back(mainTabTypeCode);
    for (const StringList& row : rows) {
        codes.push_back(row[0]);
        if (!row[0].empty() && std::find(path.begin(), path.end(), row[0]) == path.end() &&
            !CollectCodesBelow(row[0], codes, relationInd, path))
            return false;
    }
    path.pop_back();
    return true;
}

}  // namespace

bool CollectSubFormCodes(const std::string& mainTabTypeCode, StringList& codes,
                         const std::string& relationInd) {
    StringList path;
    return CollectCodesBelow(mainTabTypeCode, codes, relationInd, path);
}

bool CollectSubFormCodesOfTabType(const std::string& tabTypeId, const std::string& relationInd,
                                  StringList& codes) {
    std::string code;
    bool found = false;
    return IsIdText(tabTypeId) &&
           GetSysEnv().tryGetFirstCell("select TAB_TYPE_CODE from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId,
                                       code, found) &&
           !code.empty() && CollectSubFormCodes(code, codes, relationInd);
}

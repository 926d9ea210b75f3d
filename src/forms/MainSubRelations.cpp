#include "forms/MainSubRelations.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "users/RightLookups.h"
#include "users/UsersSql.h"

namespace {

constexpr const char* kNoRows = " select * from km_vid where 1=2";

bool IsMainSubOn() {
    return GetSysEnv().prefs.isMainSubTable;
}

bool HasRow(const std::string& sql) {
    return !CDatabaseHolder::getTableRows(sql).empty();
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

bool IsMainFormValidAtSubPeriod(const std::string& mainTabTypeCode, const std::string& subTabTypeCode) {
    std::string period;
    if (!QueryFirstCell(
            "select CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=" + QuoteSqlText(subTabTypeCode), period))
        return false;
    const std::string main = QuoteSqlText(mainTabTypeCode);
    const std::string current = QuoteSqlText(period);
    const bool sameKind = !GetSysEnv().isCountZero(
        "select 1 from re_tab_type Tm,re_tab_type Ts where Tm.tab_type_code = " + main +
        " and Ts.tab_type_code=" + QuoteSqlText(subTabTypeCode) + " and Tm.rpt_period = Ts.rpt_period");
    if (sameKind)
        return HasRow("select 1 from RE_FORM where TAB_TYPE_CODE=" + main + " and begin_date<=" + current +
                      " and end_date>=" + current);
    return HasRow("select 1 from RE_FORM where TAB_TYPE_CODE=" + main +
                  " and substr(begin_date,1,4) <= substr(" + current +
                  ",1,4) and substr(end_date,1,4) >= substr(" + current + ",1,4)");
}

std::string GetMainFormCode(const std::string& formCode, const std::string& relationInd) {
    if (!IsMainSubOn())
        return std::string();
    const std::string permitted = GetCurrentRoleFormIds();
    std::string condition =
        relationInd.empty() ? std::string() : "and RELATION_IND=" + QuoteSqlText(relationInd);
    RowList links = CDatabaseHolder::getTableRows(
        "select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF where FORM_CODE=(select TAB_TYPE_CODE from "
        "RE_FORM "
        "where FORM_CODE=" +
        QuoteSqlText(formCode) + ") " + condition);
    if (links.empty() || links[0].size() < 2 || !IsMainFormValidAtSubPeriod(links[0][0], links[0][1]))
        return std::string();
    std::string mainForm;
    QueryFirstCell("select FORM_CODE from RE_FORM where FORM_ID in (" + permitted +
                       ") and TAB_TYPE_CODE=" + QuoteSqlText(links[0][0]),
                   mainForm);
    return mainForm;
}

std::string GetMainFormCodeOfFormId(const std::string& formId, const std::string& relationInd) {
    const std::string formCode = GetFormCodeOfFormId(formId);
    return formCode.empty() ? std::string() : GetMainFormCode(formCode, relationInd);
}

std::string GetRelationIndOfForm(const std::string& formCode) {
    std::string relation;
    QueryFirstCell(IsMainSubOn()
                       ? "select RELATION_IND from RE_PRI_UNI_DEF where FORM_CODE=(select TAB_TYPE_CODE "
                         "from RE_FORM where FORM_CODE=" +
                             QuoteSqlText(formCode) + ")"
                       : std::string(kNoRows),
                   relation);
    return relation;
}

bool GetLapsedSubTabTypeCodes(std::string& list) {
    for (const StringList& link :
         CDatabaseHolder::getTableRows("select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF")) {
        if (link.size() < 2 || IsMainFormValidAtSubPeriod(link[1], link[0]))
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
        const std::string permitted = GetCurrentRoleFormIds();
        RowList links = CDatabaseHolder::getTableRows(
            "select MAIN_FORM_CODE,FORM_CODE from RE_PRI_UNI_DEF where FORM_CODE in (select TAB_TYPE_CODE "
            "from "
            "RE_FORM where FORM_CODE in (" +
            codes + ") )");
        if (!links.empty()) {
            std::string live;
            for (const StringList& link : links)
                if (link.size() >= 2 && IsMainFormValidAtSubPeriod(link[0], link[1]))
                    live += (live.empty() ? "" : ",") + QuoteSqlText(link[1]);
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
    return GetSysEnv().queryToJson(
        "select T2.FORM_CODE as FORM_CODE,T3.FORM_CODE as MAIN_FORM_CODE,T1.RELATION_IND as RELATION_IND "
        "from "
        "RE_PRI_UNI_DEF T1, RE_FORM T2, RE_FORM T3 where T2.FORM_CODE in (" +
            codes + ") and T3.FORM_ID in (" + GetCurrentRoleFormIds() +
            ") and T1.FORM_CODE=T2.TAB_TYPE_CODE and T1.MAIN_FORM_CODE=T3.TAB_TYPE_CODE",
        2, 0);
}

std::string BuildLapsedSubTypesList() {
    std::string lapsed;
    GetLapsedSubTabTypeCodes(lapsed);
    return lapsed.empty() ? std::string("select ''") : lapsed;
}

namespace {

bool CollectCodesBelow(const std::string& mainTabTypeCode, StringList& codes, const std::string& relationInd,
                       StringList& path) {
    std::string sql = kNoRows;
    if (GetSysEnv().prefs.isMainSubTable)
        sql = "select FORM_CODE from RE_PRI_UNI_DEF where MAIN_FORM_CODE=" + QuoteSqlText(mainTabTypeCode) +
              (relationInd.empty() ? std::string() : " and RELATION_IND=" + QuoteSqlText(relationInd)) +
              " and form_code not in (" + BuildLapsedSubTypesList() + ")";
    path.push_back(mainTabTypeCode);
    for (const StringList& row : CDatabaseHolder::getTableRows(sql)) {
        codes.push_back(row[0]);
        if (!row[0].empty() && std::find(path.begin(), path.end(), row[0]) == path.end())
            CollectCodesBelow(row[0], codes, relationInd, path);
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
    const std::string code = GetTabTypeCodeById(tabTypeId);
    return !code.empty() && CollectSubFormCodes(code, codes, relationInd);
}

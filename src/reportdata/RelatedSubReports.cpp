#include "reportdata/RelatedSubReports.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "forms/MainSubRelations.h"
#include "periods/PeriodQueries.h"
#include "periods/ReportSelection.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kDefaultRelation = "0,0,1,CCHAR";
constexpr const char* kNoRows = " select * from km_vid where 1=2";

// The sub types whose link is not in force, as an IN list ("select ''" when
// there is none).
std::string LapsedSubTypes() {
    std::string lapsed;
    GetLapsedSubTabTypeCodes(lapsed);
    return lapsed.empty() ? std::string("select ''") : lapsed;
}

bool IsListOrSelect(const std::string& codes) {
    return codes.find(',', 1) != std::string::npos ||
           ToUpperAscii(codes).find("SELECT ") != std::string::npos;
}

std::string StripQuotes(std::string code) {
    for (char quote : {'\'', '"'}) {
        while (!code.empty() && code.front() == quote)
            code.erase(0, 1);
        while (!code.empty() && code.back() == quote)
            code.pop_back();
    }
    return code;
}

// The sub reports of a link whose cell is not the report code: the reports of
// the sub type's current period, in the user's level, whose link cell holds one
// of the main codes, kept in a work table.
bool CollectCellLinkedCodes(const std::string& subTypeId, const std::string& subTypeCode,
                            const std::string& period, const std::string& relation,
                            const std::string& rptCodes, std::string& subCodes, std::string& message) {
    const std::string value = IsListOrSelect(rptCodes) ? " val in (" + rptCodes + ") "
                                                       : " val =" + QuoteSqlText(StripQuotes(rptCodes)) + " ";
    StringList parts;
    SplitByComma(relation, parts);
    for (std::string& part : parts)
        part = TrimAsciiSpace(part);
    // The cell address becomes part of the statement: three numbers and a cell
    // table's data type.
    if (parts.size() < 4 || !IsIntegerText(parts[0]) || !IsIntegerText(parts[1]) ||
        !IsIntegerText(parts[2]) ||
        !(EqualsNoCaseAscii(parts[3], "CCHAR") || EqualsNoCaseAscii(parts[3], "NINT") ||
          EqualsNoCaseAscii(parts[3], "NFLOAT"))) {
        message = "解析指标" + relation + "失败";
        return false;
    }
    const std::string level = GetSysEnv().GetManagementLevelCode();
    const std::string cells = BuildReportDataQuery(
        subTypeId, period, "", level, ToUpperAscii(parts[3]), 1, "",
        " sid=" + parts[0] + " and xid=" + parts[1] + " and yid=" + parts[2] + " and" + value, "VID", "VID");
    std::string reports;
    if (!cells.empty())
        reports = BuildReportIndexQuery(subTypeId, period, "", level, 1,
                                        "vid IN (SELECT vid FROM (" + cells + "))", "RPT_CODE", 0);
    const std::string table = QuoteSqlName("Tmp_RelaDel_RptCode_" + subTypeCode);
    CGSysEnv& env = GetSysEnv();
    if (!env.dropTable("drop table if exists " + table)) {
        message = "删除临时报表编码表失败";
        return false;
    }
    if (!env.createTable(reports.empty()
                             ? "create table " + table + "(rpt_code)"
                             : "create table " + table + " as select rpt_code from (" + reports + ")")) {
        message = "生成临时报表编码表失败";
        return false;
    }
    subCodes = "select rpt_code from " + table;
    return true;
}

// The collection with the main types met on the way down, so that a cycle of
// links ends.
bool CollectBelow(const std::string& mainTabTypeCode, const std::string& rptCodes,
                  std::vector<RelatedSubRptRow>& rows, std::string& message, int onlyCodeLinks,
                  StringList& path) {
    std::string sql = kNoRows;
    if (GetSysEnv().prefs.isMainSubTable)
        sql =
            "select T2.TAB_TYPE_ID, T1.RELATION_IND, T3.FORM_CODE, T3.FORM_ID, "
            "T2.TAB_TYPE_CODE from "
            "RE_PRI_UNI_DEF T1, RE_TAB_TYPE T2, RE_FORM T3 where "
            "T1.MAIN_FORM_CODE =" +
            QuoteSqlText(mainTabTypeCode) + " and t1.form_code not in(" + LapsedSubTypes() +
            ") and T3.FORM_ID in (" + GetCurrentRoleFormIds() +
            ") and T1.FORM_CODE = T2.TAB_TYPE_CODE and T2.TAB_TYPE_CODE = "
            "T3.TAB_TYPE_CODE";
    path.push_back(mainTabTypeCode);
    for (const StringList& link : CDatabaseHolder::getTableRows(sql)) {
        if (link.size() < 5)
            continue;
        RelatedSubRptRow row;
        row.tabTypeId = link[0];
        row.curPeriod = GetCurPeriodOfTabTypes(link[0]);
        row.relationInd = TrimAsciiSpace(link[1]);
        if (row.relationInd.empty())
            row.relationInd = kDefaultRelation;
        row.formCode = link[2];
        const std::string& subTypeCode = link[4];
        const bool codeLink = row.relationInd.find(kDefaultRelation) != std::string::npos;
        if (codeLink)
            row.rptCodes = rptCodes;
        else if (!CollectCellLinkedCodes(row.tabTypeId, subTypeCode, row.curPeriod, row.relationInd, rptCodes,
                                         row.rptCodes, message))
            return false;
        rows.push_back(row);
        if ((onlyCodeLinks && !codeLink) || std::find(path.begin(), path.end(), subTypeCode) != path.end())
            continue;
        if (!CollectBelow(subTypeCode, row.rptCodes, rows, message, onlyCodeLinks, path))
            return false;
    }
    path.pop_back();
    return true;
}

bool CollectCodesBelow(const std::string& mainTabTypeCode, StringList& codes, const std::string& relationInd,
                       StringList& path) {
    std::string sql = kNoRows;
    if (GetSysEnv().prefs.isMainSubTable)
        sql = "select FORM_CODE from RE_PRI_UNI_DEF where MAIN_FORM_CODE=" + QuoteSqlText(mainTabTypeCode) +
              (relationInd.empty() ? std::string() : " and RELATION_IND=" + QuoteSqlText(relationInd)) +
              " and form_code not in (" + LapsedSubTypes() + ")";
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

bool CollectRelatedSubRptsByTabType(const std::string& mainTabTypeCode, const std::string& rptCodes,
                                    std::vector<RelatedSubRptRow>& rows, std::string& message,
                                    int onlyCodeLinks) {
    StringList path;
    return CollectBelow(mainTabTypeCode, rptCodes, rows, message, onlyCodeLinks, path);
}

bool CollectRelatedSubRpts(const std::string& mainFormCode, const std::string& rptCodes,
                           std::vector<RelatedSubRptRow>& rows, int onlyCodeLinks, std::string& message) {
    std::string error;
    const std::string mainTabTypeCode = GetTabTypeCodeByFormCode(mainFormCode, error);
    if (!error.empty()) {
        message = error;
        return false;
    }
    return CollectRelatedSubRptsByTabType(mainTabTypeCode, rptCodes, rows, message, onlyCodeLinks);
}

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

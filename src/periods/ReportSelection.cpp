#include "periods/ReportSelection.h"

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The text without the given quote characters at either end.
std::string StripEnds(const std::string& text, char quote) {
    size_t begin = text.find_first_not_of(quote);
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(quote) - begin + 1);
}

// A single value as the builders take it: with or without single or double quotes around it.
std::string StripQuotes(const std::string& text) {
    return StripEnds(StripEnds(text, '\''), '"');
}

// Whether a report code, level or form text is a list or a sub-select rather than one value.
bool IsListText(const std::string& text) {
    size_t comma = text.find(',');
    return (comma != std::string::npos && comma >= 1) ||
           ToUpperAscii(text).find("SELECT ") != std::string::npos;
}

// Periods count as a list from the second character on: a lone code may begin with a comma-free quote.
bool IsPeriodListText(const std::string& period) {
    size_t comma = period.find(',');
    size_t select = ToUpperAscii(period).find("SELECT ");
    return (comma != std::string::npos && comma >= 2) || (select != std::string::npos && select >= 1);
}

std::string PeriodCondition(const std::string& period) {
    if (IsPeriodListText(period))
        return " PERIOD in (" + period + ") ";
    return " PERIOD=" + QuoteSqlText(StripQuotes(period)) + " ";
}

// "select CODE from RE_RPT_DIV <where> <types> <periods>", the periods' condition already made.
std::string CatalogueQuery(const std::string& tabTypeIds, const std::string& periodCondition) {
    std::string where = tabTypeIds.empty() && periodCondition.empty() ? "" : "where";
    std::string types = tabTypeIds.empty() ? "" : " TAB_TYPE_ID in (" + tabTypeIds + ") ";
    std::string periods =
        periodCondition.empty() ? "" : (tabTypeIds.empty() ? "" : " and ") + periodCondition;
    return "select CODE from RE_RPT_DIV " + where + " " + types + " " + periods;
}

// Whether a catalogue read of one build failed: the plain builders then answer kUnreadSelection, the
// Try forms false.
struct CCatalogueReads {
    bool failed = false;
};

// The codes of the partitions the query selects. A partition without a code has no tables and so
// holds no report: it names no source.
StringList StoreCodesOf(const std::string& catalogueQuery, CCatalogueReads& reads) {
    RowList rows;
    if (!GetSysEnv().tryGetRows(catalogueQuery, rows))
        reads.failed = true;
    StringList codes = FirstTexts(rows);
    std::erase_if(codes, [](const std::string& code) { return code.empty(); });
    return codes;
}

// The text a plain builder answers: its selection, or kUnreadSelection when a read failed.
std::string SelectionOrUnread(const std::string& selection, const CCatalogueReads& reads) {
    return reads.failed ? kUnreadSelection : selection;
}

std::string JoinWithAnd(const StringList& conditions) {
    return JoinTexts(conditions, " and ");
}

std::string BuildCheckTableUnion(const std::string& parameter, const std::string& tableSuffix) {
    std::string conditions, fields, formIds;
    ReadKey(parameter, "conditions#", conditions);
    ReadKey(parameter, "fields#", fields);
    ReadKey(parameter, "form_id#", formIds);
    for (std::string* text : {&fields, &formIds})
        std::erase_if(*text, [](char c) { return c == '[' || c == ']' || c == '"'; });
    // Page values: ids must be numbers and fields plain column names (or *).
    StringList ids, names;
    SplitByComma(formIds, ids);
    SplitByComma(fields, names);
    for (const std::string& id : ids)
        if (!IsIdText(TrimAsciiSpace(id)))
            return std::string();
    for (const std::string& name : names) {
        std::string trimmed = TrimAsciiSpace(name);
        if (trimmed != "*" &&
            (trimmed.empty() || trimmed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl"
                                                          "mnopqrstuvwxyz0123456789_") != std::string::npos))
            return std::string();
    }
    if (ids.empty())
        return std::string();
    RowList rows;
    if (!GetSysEnv().tryGetRows("select distinct check_code from ck_check where check_object in (select "
                                "distinct form_code from re_form where form_id in (" +
                                    formIds + "))",
                                rows))
        return kUnreadSelection;
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            text += " union all ";
        text += "select " + fields + " from CK_VID_" + rows[i][0] + tableSuffix;
        if (!conditions.empty())
            text += " where " + conditions;
    }
    return text;
}

std::string IndexQuery(std::string tabTypeIds, std::string period, std::string rptCodes, std::string mgtLevel,
                       int mgtLike, std::string extraCondition, std::string fields, int withCodeLevel,
                       CCatalogueReads& reads) {
    if (fields.empty())
        fields = " * ";
    std::string periodCondition = period.empty() ? "" : PeriodCondition(period);
    StringList rowConditions;
    // A partition may be shared after a table division: its rows of other types and periods stay out.
    if (!tabTypeIds.empty())
        rowConditions.push_back(" TAB_TYPE_ID in (" + tabTypeIds + ") ");
    if (!periodCondition.empty())
        rowConditions.push_back(periodCondition);
    if (!rptCodes.empty()) {
        if (IsListText(rptCodes))
            rowConditions.push_back(withCodeLevel
                                        ? " (RPT_CODE in (" + rptCodes +
                                              ") or RPT_CODE||':'||MGT_LEVEL in (" + rptCodes + ")) "
                                        : " RPT_CODE in (" + rptCodes + ") ");
        else {
            std::string code = QuoteSqlText(StripQuotes(rptCodes));
            rowConditions.push_back(withCodeLevel ? " (RPT_CODE=" + code +
                                                        " or RPT_CODE||':'||MGT_LEVEL =" + code + ") "
                                                  : " RPT_CODE=" + code + " ");
        }
    }
    if (!mgtLevel.empty()) {
        if (mgtLike)
            rowConditions.push_back(
                " MGT_LEVEL like " +
                QuoteSqlPattern(mgtLevel.substr(std::min(mgtLevel.find_first_not_of(' '), mgtLevel.size())) +
                                "%") +
                " ");
        else if (IsListText(mgtLevel))
            rowConditions.push_back(" MGT_LEVEL in (" + mgtLevel + ") ");
        else
            rowConditions.push_back(" MGT_LEVEL in (" + QuoteSqlText(StripQuotes(mgtLevel)) + ") ");
    }
    if (!extraCondition.empty())
        rowConditions.push_back(extraCondition);
    std::string where = rowConditions.empty() ? "" : " where " + JoinWithAnd(rowConditions);

    StringList codes = StoreCodesOf(CatalogueQuery(tabTypeIds, periodCondition), reads);
    std::string trimmedFields = TrimAsciiSpace(fields);
    bool vidOnly = EqualsNoCaseAscii(trimmedFields, "VID");
    std::string text;
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::string& code = codes[i];
        if (i)
            text += " UNION ALL ";
        text += vidOnly
                    ? "select VID from RI_" + code + " " + where + " "
                    : "select " + trimmedFields + "," + code + " as CODE from RI_" + code + " " + where + " ";
    }
    return text;
}

std::string DataQuery(std::string tabTypeIds, std::string periods, std::string rptCodes, std::string mgtLevel,
                      std::string dataType, int mgtLike, std::string vidFilter, std::string cellCondition,
                      std::string innerFields, std::string outerFields, CCatalogueReads& reads) {
    if (innerFields.empty())
        innerFields = "VID,SID,XID,YID,VAL";
    if (outerFields.empty())
        outerFields = innerFields;
    StringList codes = StoreCodesOf(
        CatalogueQuery(tabTypeIds, periods.empty() ? "" : " PERIOD in (" + periods + ") "), reads);
    if (codes.empty())
        return std::string();
    std::string where = cellCondition.empty() ? "" : " where " + cellCondition;
    std::string cells;
    for (size_t i = 0; i < codes.size(); ++i) {
        std::string source;
        if (!TryCellRowsSource(codes[i], dataType, source))
            reads.failed = true;
        cells +=
            std::string(i ? " UNION ALL " : "") + "select " + innerFields + " from " + source + " " + where;
    }
    if (vidFilter == "#")
        return "select " + outerFields + " from (" + cells + ")";
    if (vidFilter.empty()) {
        vidFilter = IndexQuery(tabTypeIds, periods, rptCodes, mgtLevel, mgtLike, "", "VID", 0, reads);
        if (vidFilter.empty())
            return std::string();
    }
    return "select " + outerFields + " from (" + cells + ")  where VID in (" + vidFilter + ")";
}

}  // namespace

std::string BuildReportIndexQuery(std::string tabTypeIds, std::string period, std::string rptCodes,
                                  std::string mgtLevel, int mgtLike, std::string extraCondition,
                                  std::string fields, int withCodeLevel) {
    CCatalogueReads reads;
    return SelectionOrUnread(IndexQuery(tabTypeIds, period, rptCodes, mgtLevel, mgtLike, extraCondition,
                                        fields, withCodeLevel, reads),
                             reads);
}

std::string BuildReportDataQuery(std::string tabTypeIds, std::string periods, std::string rptCodes,
                                 std::string mgtLevel, std::string dataType, int mgtLike,
                                 std::string vidFilter, std::string cellCondition, std::string innerFields,
                                 std::string outerFields) {
    CCatalogueReads reads;
    return SelectionOrUnread(DataQuery(tabTypeIds, periods, rptCodes, mgtLevel, dataType, mgtLike, vidFilter,
                                       cellCondition, innerFields, outerFields, reads),
                             reads);
}

bool TryBuildReportDataQuery(const std::string& tabTypeIds, const std::string& periods,
                             const std::string& dataType, std::string& query) {
    CCatalogueReads reads;
    query = DataQuery(tabTypeIds, periods, "", "", dataType, 0, "", "", "", "", reads);
    return !reads.failed;
}

std::string BuildVidsByRptCodesQuery(std::string tabTypeIds, std::string period, std::string rptCodes) {
    std::string index = BuildReportIndexQuery(tabTypeIds, period, "", "", 0, "", "", 0);
    if (index.empty())
        return std::string();
    return "select VID as vid from (" + index + ") where RPT_CODE in (" + rptCodes + ")";
}

bool GetStoreCodeByRptCode(std::string tabTypeIds, std::string period, std::string rptCode,
                           std::string& code) {
    code.clear();
    std::string index = BuildReportIndexQuery(tabTypeIds, period, "", "", 0, "", "", 0);
    bool found = false;
    return index.empty() ||
           GetSysEnv().tryGetFirstCell(
               "select CODE from (" + index + ") where RPT_CODE = " + QuoteSqlText(rptCode), code, found);
}

std::string BuildRptCodesByMgtLevelQuery(std::string tabTypeIds, std::string period,
                                         std::string mgtLevelPattern, std::string vids) {
    std::string index = BuildReportIndexQuery(tabTypeIds, period, "", "", 0, "", "", 0);
    if (index.empty())
        return std::string();
    if (!vids.empty())
        index = "select * from (" + index + ") where vid in (" + vids + ")";
    return "select RPT_CODE from (" + index + ") where MGT_LEVEL like " + QuoteSqlPattern(mgtLevelPattern);
}

std::string BuildReportStateQuery(std::string tabTypeIds, std::string periods, std::string rptCodes,
                                  std::string mgtLevel) {
    CCatalogueReads reads;
    StringList codes = StoreCodesOf(
        CatalogueQuery(tabTypeIds, periods.empty() ? "" : " PERIOD in (" + periods + ") "), reads);
    if (reads.failed)
        return kUnreadSelection;
    if (codes.empty())
        return std::string();
    std::string states;
    for (size_t i = 0; i < codes.size(); ++i)
        states += std::string(i ? " UNION ALL " : "") + "select * from " + StateRowsSource(codes[i]) + " ";
    std::string index = BuildReportIndexQuery(tabTypeIds, periods, rptCodes, mgtLevel, 1, "", "VID", 0);
    if (index.empty())
        return std::string();
    // The reply writer escapes every text itself, so VAL goes out as stored.
    return "select VID,SID,XID,YID,VAL from (" + states + ")  where VID in (select VID from (" + index + "))";
}

std::string BuildReportIndexQueryForForms(std::string formCodes, std::string period, std::string rptCodes,
                                          std::string mgtLevel, int mgtLike, std::string extraCondition,
                                          std::string fields, int withCodeLevel) {
    std::string condition = IsListText(formCodes)
                                ? " FORM_CODE in (" + formCodes + ") "
                                : " FORM_CODE=" + QuoteSqlText(StripQuotes(formCodes)) + " ";
    RowList rows;
    if (!GetSysEnv().tryGetRows("select rtt.TAB_TYPE_ID as TAB_TYPE_ID from RE_FORM rf,RE_TAB_TYPE rtt where "
                                "rf.TAB_TYPE_CODE = rtt.TAB_TYPE_CODE and rf." +
                                    condition,
                                rows))
        return kUnreadSelection;
    StringList ids;
    for (const StringList& row : rows)
        if (!row[0].empty())
            ids.push_back(QuoteSqlText(row[0]));
    return BuildReportIndexQuery(JoinTexts(ids, ","), period, rptCodes, mgtLevel, mgtLike, extraCondition,
                                 fields, withCodeLevel);
}

std::string BuildReportStateQueryForForms(std::string formCodes, std::string periods, std::string rptCodes,
                                          std::string mgtLevel) {
    return BuildReportStateQuery(
        "select rtt.TAB_TYPE_ID as TAB_TYPE_ID from RE_FORM rf,RE_TAB_TYPE rtt where "
        "rf.TAB_TYPE_CODE = rtt.TAB_TYPE_CODE and rf.FORM_code in (" +
            formCodes + ")",
        periods, rptCodes, mgtLevel);
}

std::string BuildCheckListQueryForForms(const std::string& parameter) {
    return BuildCheckTableUnion(parameter, "");
}

std::string BuildCheckErrorQueryForForms(const std::string& parameter) {
    return BuildCheckTableUnion(parameter, "_content");
}

std::string GetTabTypeAndCurPeriodOfForm(const std::string& formCondition, std::string& tabTypeId,
                                         std::string& curPeriod) {
    tabTypeId.clear();
    curPeriod.clear();
    RowList rows;
    if (!GetSysEnv().tryGetRows("select TAB_TYPE_ID,CUR_PERIOD from RE_TAB_TYPE T1, RE_FORM T2 where T2." +
                                    formCondition + " and T1.TAB_TYPE_CODE=T2.TAB_TYPE_CODE",
                                rows))
        return BuildFailureReply(kReplyFailed);
    if (!rows.empty()) {
        tabTypeId = TrimAsciiSpace(rows.back()[0]);
        curPeriod = TrimAsciiSpace(rows.back()[1]);
    }
    if (!tabTypeId.empty() && !curPeriod.empty())
        return R"({"state":"1"})";
    return R"({"state":"0","value":"当前表式未设置当前报告期"})";
}

bool CheckFormsSamePeriodKind(const std::string& formCode, std::string& otherForms,
                              const StringList& formCodes, bool& same) {
    same = false;
    RowList kind;
    if (!GetSysEnv().tryGetRows("select T.RPT_PERIOD from RE_TAB_TYPE T, RE_FORM R where "
                                "T.TAB_TYPE_CODE=R.TAB_TYPE_CODE and R.FORM_CODE=" +
                                    QuoteSqlText(formCode),
                                kind))
        return false;
    if (kind.empty())
        return true;
    StringList quoted;
    for (const std::string& code : formCodes)
        quoted.push_back(QuoteSqlText(code));
    RowList others;
    if (!GetSysEnv().tryGetRows("select distinct R.FORM_CODE from RE_TAB_TYPE T, RE_FORM R where "
                                "T.TAB_TYPE_CODE=R.TAB_TYPE_CODE and R.FORM_CODE in (" +
                                    JoinTexts(quoted, ",") + ") and T.RPT_PERIOD<>" +
                                    QuoteSqlText(kind.back()[0]),
                                others))
        return false;
    same = others.empty();
    for (const StringList& row : others)
        otherForms += (otherForms.empty() ? "" : ",") + row[0];
    return true;
}

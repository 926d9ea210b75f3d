#pragma once
// The list condition of the report lists: the [field, operator, value] triples of a list request read
// into the report type, period, management level, report code, filter choice and one cell test, and the
// SQL texts made of them. The list, the report position and the record count read the triples alike
// but for how "like" values are written (`ConditionStyle`).
//
// Nothing of a page reaches SQL unchecked: operators come from the fixed set of the list builders, the
// report type id and cell addresses must be integers, the cell type one of CCHAR, NINT, NFLOAT, codes
// must be plain (IsPlainSqlCode) and values go in as quoted literals.

#include <json/json.h>

#include <string>

#include "util/Text.h"

// How "like" values of the report code and of the cell are written.
struct ConditionStyle {
    bool escapeUnderscore;  // "_" written "\_" with an escape clause
    bool wrapCodeLike;      // a report-code LIKE value gets "%" on each side
    bool wrapCellLike;      // a cell LIKE value gets "%" on each side
    bool trimCellValue;     // the cell value is trimmed
};
inline constexpr ConditionStyle kListStyle{true, true, true, false};
inline constexpr ConditionStyle kPositionStyle{false, true, false, false};
inline constexpr ConditionStyle kCountStyle{false, false, true, true};

struct ReportListCondition {
    std::string tabTypeId;
    std::string period;
    std::string mgtLevel;  // trimmed; a prefix of the listed levels
    std::string formCode;
    std::string queryId;
    std::string queryType;
    std::string queryUserId;
    std::string tabTypeCondition;
    std::string periodCondition;
    std::string rptCodeCondition;
    bool hasCell = false;
    bool cellIsNull = false;
    std::string cellSid;
    std::string cellXid;
    std::string cellYid;
    std::string cellType;
    std::string cellTest;  // " and val <op> <value> <escape>", empty for "is null"
};

// A comparison or LIKE operator of the fixed set, upper-cased into `out`; lists (IN, NOT IN) are no
// values of these triples.
bool CheckConditionOperator(const std::string& op, std::string& out);
// "<column> <op> '<value>'": a LIKE value wrapped in "%" when asked, "_" escaped when asked.
std::string BuildConditionValueTest(const std::string& column, const std::string& op,
                                    const std::string& value, bool wrapLike, bool escapeUnderscore);

// Reads the "condition" triples of the request. False when a triple breaks the rules above.
bool ReadReportListCondition(const std::string& request, const ConditionStyle& style,
                             ReportListCondition& condition);

// A cell address "sid,xid,yid,type" (double quotes in the type dropped), or the sort item
// "sid#xid#yid#type", split and checked. False when it does not hold three integers and a cell type.
bool SplitCellAddress(const std::string& address, char separator, std::string& sid, std::string& xid,
                      std::string& yid, std::string& type);

// The period as the store builders take it: a quoted literal, or the empty text.
std::string QuotedPeriod(const ReportListCondition& condition);

// The index selection of the condition's report type and period with `listCondition` on its rows.
std::string SelectListedReports(const ReportListCondition& condition, const std::string& listCondition,
                                const std::string& fields);
// The cell selection of the condition's report type and period for one cell type.
std::string SelectListedCells(const ReportListCondition& condition, const std::string& cellType,
                              const std::string& cellCondition, const std::string& fields);

// The VID selections of the cell test: the reports whose cell passes it, or (for "is null") those
// holding the cell at all. Empty without a cell test.
std::string SelectCellTestVids(const ReportListCondition& condition);

// The list condition joined by " and ": report type, period, report code, the predefined filter, the
// saved-query filter and the cell test, each when present.
std::string JoinListCondition(const ReportListCondition& condition, const std::string& filter,
                              const std::string& savedFilter);

// The failure of a report list whose reads failed.
inline constexpr const char* kReportListFailed = "获取报表列表失败";

// The predefined filter of the condition (BuildQueryTypeFilter), or with query type "3" and
// `allowSavedQuery` the saved-query filter in `savedFilter`. False with the saved query's error text,
// or with kReportListFailed when the predefined filter cannot be read.
[[nodiscard]] bool BuildListFilters(const ReportListCondition& condition, bool allowSavedQuery,
                                    std::string& filter, std::string& savedFilter, std::string& errorText);

// The request without its "condition" member (any case), so the list builders never see it.
std::string RemoveRequestMember(const std::string& request, const std::string& name);
// The request with `name` (any case) set to the JSON value text.
std::string ReplaceRequestMember(const std::string& request, const std::string& name,
                                 const std::string& json);
// The request with `name` (any case) set to `value` and without the member `removed` (any case), in one
// edit.
std::string ReplaceRequestMember(const std::string& request, const std::string& name,
                                 const Json::Value& value, const std::string& removed);

#include "reportdata/ReportListCondition.h"

#include <json/json.h>

#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "periods/ReportSelection.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/QueryTypeFilter.h"
#include "reportdata/SavedQueryFilter.h"
#include "util/AsciiText.h"

namespace {

bool IsCellType(const std::string& type) {
    return type == "CCHAR" || type == "NINT" || type == "NFLOAT";
}

}  // namespace

bool CheckConditionOperator(const std::string& op, std::string& out) {
    std::optional<std::string> checked = CheckListOperator(op);
    if (!checked)
        return false;
    out = ToUpperAscii(*checked);
    return out != "IN" && out != "NOT IN";
}

namespace {

bool IsLike(const std::string& op) {
    return op == "LIKE" || op == "NOT LIKE";
}

// The value with every "_" written "\_"; `escaped` tells whether there was one.
std::string EscapeUnderscores(const std::string& value, bool& escaped) {
    std::string out;
    escaped = false;
    for (char c : value) {
        if (c == '_') {
            out += '\\';
            escaped = true;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string BuildConditionValueTest(const std::string& column, const std::string& op,
                                    const std::string& value, bool wrapLike, bool escapeUnderscore) {
    if (!IsLike(op))
        return column + " " + op + " " + QuoteSqlText(value);
    bool escaped = false;
    const std::string text = escapeUnderscore ? EscapeUnderscores(value, escaped) : value;
    return column + " " + op + " " + QuoteSqlPattern(wrapLike ? "%" + text + "%" : text) +
           (escaped ? " escape '\\'" : "");
}

namespace {

std::string CellAddressCondition(const ReportListCondition& c) {
    return " sid=" + c.cellSid + " and xid=" + c.cellXid + " and yid=" + c.cellYid;
}

// The request without the members named `name` or `removed` (without regard to case), `value` set as
// `name` when given, written out once.
bool EditRequest(const std::string& request, const std::string& name, const Json::Value* value,
                 std::string& out, const std::string& removed = std::string()) {
    Json::Value root;
    // A copy of the kept parse: the request was most likely read just before.
    if (!ReadParsedJson(request,
                        [&](const Json::Value& parsed) {
                            root = parsed;
                            return true;
                        }) ||
        !root.isObject())
        return false;
    for (const std::string& member : root.getMemberNames())
        if (EqualsNoCaseAscii(member, name) || (!removed.empty() && EqualsNoCaseAscii(member, removed)))
            root.removeMember(member);
    if (value)
        root[name] = *value;
    return WriteJsonStyled(root, out);
}

}  // namespace

bool SplitCellAddress(const std::string& address, char separator, std::string& sid, std::string& xid,
                      std::string& yid, std::string& type) {
    StringList parts;
    SplitBySeparator(address, std::string(1, separator).c_str(), parts);
    if (parts.size() != 4)
        return false;
    sid = TrimAsciiSpace(parts[0]);
    xid = TrimAsciiSpace(parts[1]);
    yid = TrimAsciiSpace(parts[2]);
    type.clear();
    for (char c : parts[3])
        if (c != '"')
            type += c;
    type = ToUpperAscii(TrimAsciiSpace(type));
    return IsIdText(sid) && IsIdText(xid) && IsIdText(yid) && IsCellType(type);
}

bool ReadReportListCondition(const std::string& request, const ConditionStyle& style,
                             ReportListCondition& c) {
    QuerySpec spec;
    ParseQuerySpec(spec, request);
    for (const QueryCondition& triple : spec.conditions) {
        const std::string field = ToLowerAscii(TrimAsciiSpace(triple.field));
        const std::string& value = triple.value;
        std::string op;
        if (field == "tab_type_id") {
            c.tabTypeId = TrimAsciiSpace(value);
            if (!IsIdText(c.tabTypeId) || !CheckConditionOperator(triple.op, op))
                return false;
            c.tabTypeCondition = "tab_type_id " + op + " " + c.tabTypeId;
        } else if (field == "period") {
            c.period = value;
            if (c.period.empty() || !IsPlainSqlCode(c.period) || !CheckConditionOperator(triple.op, op))
                return false;
            c.periodCondition = "period " + op + " " + QuoteSqlText(c.period);
        } else if (field == "mgt_level") {
            c.mgtLevel = TrimAsciiSpace(value);
            if (!IsPlainSqlCode(c.mgtLevel))
                return false;
        } else if (field == "rpt_code") {
            if (!CheckConditionOperator(triple.op, op))
                return false;
            c.rptCodeCondition =
                BuildConditionValueTest("rpt_code", op, value, style.wrapCodeLike, style.escapeUnderscore);
        } else if (field == "form_code") {
            c.formCode = value;
            if (!IsPlainSqlCode(c.formCode))
                return false;
        } else if (field == "queryid") {
            c.queryId = value;
        } else if (field == "query_type") {
            c.queryType = value;
        } else if (field == "query_usr_id") {
            c.queryUserId = value;
        } else if (field.find(',', 1) != std::string::npos) {
            if (!SplitCellAddress(triple.field, ',', c.cellSid, c.cellXid, c.cellYid, c.cellType))
                return false;
            c.hasCell = true;
            c.cellIsNull = EqualsNoCaseAscii(TrimAsciiSpace(triple.op), "is null");
            c.cellTest.clear();
            if (!c.cellIsNull) {
                if (!CheckConditionOperator(triple.op, op))
                    return false;
                c.cellTest = " and " + BuildConditionValueTest(
                                           "val", op, style.trimCellValue ? TrimAsciiSpace(value) : value,
                                           style.wrapCellLike, style.escapeUnderscore);
            }
        }
    }
    return true;
}

std::string QuotedPeriod(const ReportListCondition& c) {
    return c.period.empty() ? std::string() : QuoteSqlText(c.period);
}

std::string SelectListedReports(const ReportListCondition& c, const std::string& listCondition,
                                const std::string& fields) {
    // The page's conditions only narrow the session's own reports.
    const std::string own = BuildOwnReportsCondition();
    const std::string condition = own.empty()                          ? listCondition
                                  : TrimAsciiSpace(listCondition).empty() ? own
                                                                          : "(" + listCondition + ") and " + own;
    return BuildReportIndexQuery(c.tabTypeId, QuotedPeriod(c), "", c.mgtLevel, 1, condition, fields, 0);
}

std::string SelectListedCells(const ReportListCondition& c, const std::string& cellType,
                              const std::string& cellCondition, const std::string& fields) {
    return BuildReportDataQuery(c.tabTypeId, QuotedPeriod(c), "", c.mgtLevel, cellType, 1, "#", cellCondition,
                                fields, "");
}

std::string SelectCellTestVids(const ReportListCondition& c) {
    if (!c.hasCell)
        return std::string();
    return SelectListedCells(c, c.cellType, CellAddressCondition(c) + c.cellTest, "VID");
}

std::string JoinListCondition(const ReportListCondition& c, const std::string& filter,
                              const std::string& savedFilter) {
    StringList parts = {c.tabTypeCondition, c.periodCondition, c.rptCodeCondition};
    if (!filter.empty())
        parts.push_back("vid in (select vid from (" + filter + ")) ");
    if (!savedFilter.empty())
        parts.push_back("rpt_code in (" + savedFilter + ") ");
    const std::string cells = SelectCellTestVids(c);
    if (c.hasCell)
        // With no partition there is no cell either: every report lacks it, none holds it.
        parts.push_back(
            c.cellIsNull ? (cells.empty() ? std::string() : "vid NOT in (select vid from (" + cells + ")) ")
                         : (cells.empty() ? std::string("0") : "vid in (select vid from (" + cells + ")) "));
    std::string joined;
    for (const std::string& part : parts)
        if (!part.empty())
            joined += (joined.empty() ? "" : " and ") + part;
    return joined;
}

bool BuildListFilters(const ReportListCondition& c, bool allowSavedQuery, std::string& filter,
                      std::string& savedFilter, std::string& errorText) {
    filter.clear();
    savedFilter.clear();
    if (allowSavedQuery && c.queryType == "3") {
        std::string error;
        savedFilter = RunRegisteredSavedQueryFilter(c.queryId, c.queryUserId, c.queryType, error);
        if (!error.empty()) {
            errorText = error;
            return false;
        }
        return true;
    }
    if (IsFilteringQueryType(c.queryId) &&
        !BuildQueryTypeFilter(BuildQueryTypeCondition(c.tabTypeId, c.formCode, c.mgtLevel, c.period),
                              c.queryId, filter)) {
        errorText = kReportListFailed;
        return false;
    }
    return true;
}

std::string RemoveRequestMember(const std::string& request, const std::string& name) {
    std::string out;
    return EditRequest(request, name, nullptr, out) ? out : request;
}

std::string ReplaceRequestMember(const std::string& request, const std::string& name,
                                 const std::string& json) {
    Json::Value value;
    std::string out;
    if (!ParseJson(json, value) || !EditRequest(request, name, &value, out))
        return request;
    return out;
}

std::string ReplaceRequestMember(const std::string& request, const std::string& name,
                                 const Json::Value& value, const std::string& removed) {
    std::string out;
    return EditRequest(request, name, &value, out, removed) ? out : request;
}

#include "query/HistoryData.h"

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/StoredDataChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "query/SavedQueryFilter.h"
#include "reportdata/ReportListCondition.h"
#include "reportdata/ReportQueries.h"
#include "users/SessionRights.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/TextReplace.h"

namespace {

constexpr const char* kNoDataTypes = "获取表种支持的数据类型失败!";
constexpr const char* kEmptyCells = "{\"state\":\"1\",\"value\":{}}";

// A list of whole numbers as the page sends it: a JSON array, or a text such as "[1,2]" or "1, 2".
// The ids joined by commas; false when an item is no whole number or there is none.
bool ReadIdList(const Json::Value& value, std::string& joined) {
    StringList items;
    if (value.isArray()) {
        for (const Json::Value& item : value) {
            std::string text;
            FormatJsonValue(text, item);
            items.push_back(text);
        }
    } else {
        std::string text;
        FormatJsonValue(text, value);
        text = TrimAsciiSpace(text);
        if (!text.empty() && text.front() == '[')
            text.erase(0, 1);
        if (!text.empty() && text.back() == ']')
            text.pop_back();
        if (!TrimAsciiSpace(text).empty())
            SplitBySeparator(text, ",", items);
    }
    joined.clear();
    for (const std::string& item : items) {
        long long id = 0;
        if (!ReadIdText(item, id))
            return false;
        joined += (joined.empty() ? "" : ",") + std::to_string(id);
    }
    return !joined.empty();
}

long long ReadCellNumber(const std::string& text) {
    long long value = 0;
    return ReadIdText(text, value) ? value : 0;
}

// The conditions of a history list, each checked as it is read.
struct HistoryCondition {
    std::string formId;
    std::string period;
    std::string reportTests;  // " <test> and" for each report condition
    std::string cellTable;    // the data type of the value filter's cell table
    std::string cellFilter;   // " where SID=.. and XID=.. and YID=.. and VAL <op> '<value>'"
    std::string subTable;     // " SID <op> <number> and"
    std::string existQuery, queryNum, queryUser, queryType;
};

// "[sid],[xid],[yid],\"TYPE\"": each a plain JSON value or an array whose first member counts.
bool ReadCellField(const std::string& field, std::string& sid, std::string& xid, std::string& yid,
                   std::string& type) {
    RowList rows;
    if (!ParseJsonRows(rows, "[" + ReplaceAllText(field, "\\\"", "\"") + "]") || rows.size() != 4)
        return false;
    StringList first;
    for (const StringList& row : rows)
        first.push_back(row.empty() ? std::string() : TrimAsciiSpace(row[0]));
    sid = first[0];
    xid = first[1];
    yid = first[2];
    type = ToUpperAscii(first[3]);
    return IsIdText(sid) && IsIdText(xid) && IsIdText(yid) && IsDataTypeName(type);
}

bool ReadHistoryCondition(const std::string& parameter, HistoryCondition& c) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string mgtLevelTest, rptCodeTest;
    for (const QueryCondition& triple : spec.conditions) {
        const std::string field = ToLowerAscii(TrimAsciiSpace(triple.field));
        std::string op;
        long long number = 0;
        if (field == "form_id") {
            if (!ReadIdText(triple.value, number))
                return false;
            c.formId = std::to_string(number);
        } else if (field == "period") {
            if (!IsPlainSqlCode(triple.value))
                return false;
            c.period = triple.value;
        } else if (field == "mgt_level") {
            if (!CheckConditionOperator(triple.op, op))
                return false;
            mgtLevelTest =
                " " + BuildConditionValueTest("MGT_LEVEL", op, triple.value, false, false) + " and";
        } else if (field == "rpt_code") {
            if (!CheckConditionOperator(triple.op, op))
                return false;
            rptCodeTest = " " + BuildConditionValueTest("RPT_CODE", op, triple.value, false, true) + " and";
        } else if (field.find(',', 1) != std::string::npos) {
            std::string sid, xid, yid;
            if (!ReadCellField(triple.field, sid, xid, yid, c.cellTable) ||
                !CheckConditionOperator(triple.op, op))
                return false;
            c.cellFilter = " where SID=" + sid + " and XID=" + xid + " and YID=" + yid + " and " +
                           BuildConditionValueTest("VAL", op, triple.value, false, true);
        } else if (field == "exist_query") {
            c.existQuery = triple.value;
        } else if (field == "query_num") {
            c.queryNum = triple.value;
        } else if (field == "query_user") {
            c.queryUser = triple.value;
        } else if (field == "query_type") {
            c.queryType = triple.value;
        } else if (field == "sid") {
            // The sub-table is a number: it goes into the statement unquoted.
            if (!CheckConditionOperator(triple.op, op) || !ReadIdText(triple.value, number))
                return false;
            c.subTable = " SID " + op + " " + std::to_string(number) + " and";
        }
    }
    if (!c.period.empty())
        c.reportTests += " PERIOD=" + QuoteSqlText(c.period) + " and";
    c.reportTests += mgtLevelTest + rptCodeTest;
    // Only the reports at the session's level or below it, whatever the page asks.
    c.reportTests += " " + BuildLevelWithinSql("MGT_LEVEL", GetSysEnv().GetManagementLevelCode()) + " and";
    return true;
}

// The text without its last " UNION ALL" and the blanks before it.
std::string DropLastUnion(std::string text) {
    const std::string tail = " UNION ALL";
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        text.erase(text.size() - tail.size());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// " where <tests>" without the last "and" (its blank kept), or the empty text.
std::string BuildWhereText(const std::string& tests) {
    if (tests.empty())
        return std::string();
    return "where " + tests.substr(0, tests.size() - 3);
}

}  // namespace

bool BuildHistoryRptQuery(const std::string& parameter, std::string& selection, std::string& errorText) {
    selection.clear();
    HistoryCondition c;
    if (!ReadHistoryCondition(parameter, c)) {
        errorText = kReplyBadParameter;
        return false;
    }
    std::string partitionTests;
    if (!c.period.empty())
        partitionTests += " a.PERIOD=" + QuoteSqlText(c.period) + " and";
    if (!c.formId.empty())
        partitionTests += " c.FORM_ID=" + c.formId + " and";
    // Each partition and table type once, however many forms the type has; a partition that serves
    // several types lists each type's reports in that type's branch.
    RowList partitions;
    if (!GetMainDatabase().tryGetRows(
            "select distinct CODE,a.TAB_TYPE_ID from RE_RPT_DIV a, RE_TAB_TYPE b, RE_FORM c where" +
                partitionTests +
                " a.TAB_TYPE_ID=b.TAB_TYPE_ID and b.TAB_TYPE_CODE=c.TAB_TYPE_CODE order by CODE",
            partitions)) {
        errorText = kReplyFailed;
        return false;
    }
    std::string reportTests = c.reportTests;
    if (c.existQuery == "1") {
        std::string error;
        const std::string saved = RunSavedQueryAsFilter(c.queryNum, c.queryUser, c.queryType, error);
        if (!error.empty()) {
            errorText = error;
            return false;
        }
        if (!saved.empty())
            reportTests += " RPT_CODE in (" + saved + ") and";
    }
    for (const StringList& partition : partitions) {
        if (partition.size() < 2 || !IsIdText(partition[0]) || !IsIdText(partition[1]))
            continue;
        const std::string& code = partition[0];
        StringList types;
        if (!GetTabTypeFieldTypes(partition[1], types) || types.empty()) {
            errorText = kNoDataTypes;
            return false;
        }
        std::string ownTests = reportTests + " TAB_TYPE_ID=" + partition[1] + " and";
        std::string joinedTests = reportTests + " R.TAB_TYPE_ID=" + partition[1] + " and";
        if (!c.cellFilter.empty()) {
            // A value filter on a data type the partition does not store matches no report.
            const std::string cells =
                "(select VID from " + CellRowsSource(code, c.cellTable) + c.cellFilter + ") and";
            ownTests += " VID in " + cells;
            joinedTests += " R.VID in " + cells;
        }
        const std::string where = BuildWhereText(ownTests);
        if (c.subTable.empty()) {
            selection +=
                " select VID,RPT_CODE," + code + " as CODE from RI_" + code + " " + where + " UNION ALL";
            continue;
        }
        std::string cells;
        for (const std::string& type : types)
            if (IsDataTypeName(type))
                cells += " select VID, XID from DA_" + code + "_" + type + " where" + c.subTable +
                         " VID in (select VID from RI_" + code + " " + where + ") UNION ALL";
        selection += " select R.VID as VID,RPT_CODE," + code + " as CODE,XID from RI_" + code +
                     " R, (select distinct VID, XID from (" + DropLastUnion(cells) + ")) D where" +
                     joinedTests + " R.VID=D.VID UNION ALL";
    }
    selection = DropLastUnion(selection);
    return true;
}

namespace {

// The selection of the parameter's conditions, or the reply that answers instead: an empty page when no
// partition matches, the failure of a refused condition or of the saved-query filter.
bool PrepareHistoryList(const std::string& parameter, std::string& source, std::string& request,
                        std::string& reply) {
    std::string selection, error;
    if (!BuildHistoryRptQuery(parameter, selection, error)) {
        reply = BuildFailureReply(error);
        return false;
    }
    request = ReplaceRequestMember(parameter, "condition", "[]");
    if (selection.empty()) {
        reply = BuildPagedReply("\"value\":[]", "0", ReadJsonPathText(request, "topRow#"));
        return false;
    }
    source = "(" + selection + ")";
    return true;
}

}  // namespace

std::string FindHistoryRpts(const std::string& parameter) {
    std::string source, request, reply;
    if (!PrepareHistoryList(parameter, source, request, reply))
        return reply;
    return AnswerListPage(request, source, {"RPT_CODE"});
}

std::string FindHistoryRptsByCode(const std::string& parameter) {
    std::string source, request, reply;
    if (!PrepareHistoryList(parameter, source, request, reply))
        return reply;
    std::string count, firstRow;
    StringList columns;
    std::optional<std::string> page;
    if (!ReadListColumns(source, columns) ||
        !BuildKeyedSelectSql(request, source, {}, columns, page, count, firstRow))
        return BuildFailureReply(kReplyFailed);
    if (!page)
        return BuildBadParameterReply();
    const std::string value = GetMainDatabase().queryToJson(*page, 8, 0);
    if (value.empty())
        return BuildFailureReply(kReplyFailed);
    return BuildPagedReply(value, count, firstRow);
}

std::string FindHistoryDatas(const std::string& parameter, int dimension) {
    std::string formId;
    Json::Value root, rpt, sid;
    if (!ReadJsonId(parameter, "form_id#", formId) || !ParseJson(parameter, root) ||
        !GetJsonMemberNoCase(rpt, root, "rpt") || !GetJsonMemberNoCase(sid, root, "sid"))
        return BuildBadParameterReply();
    std::string rptText;
    FormatJsonValue(rptText, rpt);
    if (rptText.empty())
        return BuildBadParameterReply();
    std::string sids;
    if (!ReadIdList(sid, sids) || (dimension == 2 && sids.find(',') != std::string::npos)) {
        // One sub-table in two dimensions; an empty list names none.
        std::string text;
        FormatJsonValue(text, sid);
        if (TrimAsciiSpace(text).empty() || TrimAsciiSpace(text) == "[]")
            return BuildBadParameterReply();
        return kEmptyCells;
    }
    if (dimension == 2 && sid.isArray())
        return kEmptyCells;  // a list where one sub-table belongs selects nothing
    RowList tabType;
    if (!GetMainDatabase().tryGetRows("select b.TAB_TYPE_ID from RE_TAB_TYPE b, RE_FORM c where c.FORM_ID=" +
                                          formId + " and b.TAB_TYPE_CODE=c.TAB_TYPE_CODE",
                                      tabType))
        return BuildFailureReply(kReplyFailed);
    if (tabType.empty() || tabType[0].empty())
        return BuildBadParameterReply();
    StringList types;
    if (!GetTabTypeFieldTypes(tabType[0][0], types) || types.empty())
        return BuildFailureReply(kNoDataTypes);
    if (!rpt.isObject())
        return kEmptyCells;

    std::string selection;
    for (const std::string& code : rpt.getMemberNames()) {
        const Json::Value& partition = rpt[code];
        if (!IsIdText(code) || !partition.isObject())
            return kEmptyCells;
        std::string reports;
        if (dimension == 1) {
            Json::Value vids;
            if (!GetJsonMemberNoCase(vids, partition, "vid") || !ReadIdList(vids, reports))
                return kEmptyCells;
            reports = "R.VID in (" + reports + ") and SID in (" + sids + ") and R.VID=D.VID";
        } else {
            std::string groups;
            for (const std::string& vid : partition.getMemberNames()) {
                Json::Value xids;
                std::string xidList;
                if (!IsIdText(vid) || !GetJsonMemberNoCase(xids, partition[vid], "xid") ||
                    !ReadIdList(xids, xidList))
                    return kEmptyCells;
                groups += (groups.empty() ? "" : " or") + std::string(" ( D.VID=") + vid + " and XID in (" +
                          xidList + ") and R.VID=D.VID )";
            }
            // A partition naming no report is left out rather than read whole.
            if (groups.empty())
                continue;
            reports = "(" + groups + ") and SID=" + sids;
        }
        // A partition without its tables holds no cells.
        bool indexed = false;
        if (!TryHasTableNamed("RI_" + code, indexed))
            return BuildFailureReply(kReplyFailed);
        for (const std::string& type : types) {
            if (!IsDataTypeName(type) || !indexed)
                continue;
            bool stored = false;
            if (!TryHasTableNamed("DA_" + code + "_" + type, stored))
                return BuildFailureReply(kReplyFailed);
            if (!stored)
                continue;
            selection += (selection.empty() ? "" : " UNION ALL") +
                         std::string(" select RPT_CODE,R.VID as VID,SID,XID,YID,VAL from RI_") + code +
                         " R, DA_" + code + "_" + type + " D where " + reports;
        }
    }
    if (selection.empty())
        return kEmptyCells;
    return FormatHistoryDatasJson(selection);
}

std::string HistoryDataFindOneDemDatas(const std::string& parameter) {
    return FindHistoryDatas(parameter, 1);
}

std::string HistoryDataFindTwoDemDatas(const std::string& parameter) {
    return FindHistoryDatas(parameter, 2);
}

std::string FormatHistoryDatasJson(const std::string& selection) {
    RowList rows;
    if (!GetMainDatabase().tryGetRows(
            "select RPT_CODE,VID,SID,XID,YID,VAL from (" + selection + ") order by RPT_CODE,VID,SID,XID,YID",
            rows))
        return BuildFailureReply(kReplyFailed);
    if (rows.empty())
        return kEmptyCells;
    std::string reply = "{\"state\":\"1\",\"value\":{";
    const StringList* previous = nullptr;
    long long lastVid = 0, lastSid = 0, lastXid = 0;
    for (const StringList& row : rows) {
        if (row.size() < 6)
            return kEmptyCells;
        const long long vid = ReadCellNumber(row[1]), sid = ReadCellNumber(row[2]),
                        xid = ReadCellNumber(row[3]);
        const std::string yidValue = std::to_string(ReadCellNumber(row[4])) + ":" + QuoteJsonText(row[5]);
        const std::string fromXid = std::to_string(xid) + ":{" + yidValue;
        const std::string fromSid = std::to_string(sid) + ":{" + fromXid;
        const std::string fromVid = std::to_string(vid) + ":{" + fromSid;
        const std::string fromCode = QuoteJsonText(row[0]) + ":{" + fromVid;
        if (!previous)
            reply += fromCode;
        else if (row[0] != (*previous)[0])
            reply += "}}}}," + fromCode;
        else if (vid != lastVid)
            reply += "}}}," + fromVid;
        else if (sid != lastSid)
            reply += "}}," + fromSid;
        else if (xid != lastXid)
            reply += "}," + fromXid;
        else
            reply += "," + yidValue;
        previous = &row;
        lastVid = vid;
        lastSid = sid;
        lastXid = xid;
    }
    return reply + "}}}} }}";
}

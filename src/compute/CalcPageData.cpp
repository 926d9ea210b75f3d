#include "compute/CalcPageData.h"

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/PeriodText.h"
#include "periods/RelativePeriods.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kExecFailed = "计算执行失败";

// The first value of a data row; empty when the row is missing.
std::string RowValue(const RowList& rows, size_t index) {
    return index < rows.size() && !rows[index].empty() ? rows[index][0] : std::string();
}

bool IsWholeNumber(const std::string& text) {
    long long value = 0;
    return ReadIdText(text, value);
}

// The period of the source data: kind 2 the N-th period before the edited report's, of the edited
// report's table type; kind 3 the same of the source table type; kind 4 the period as written. Empty
// when it cannot be resolved; false when a read fails.
bool ResolveCalcDataPeriod(int kind, const std::string& sourceTabTypeId, const std::string& rowTabTypeId,
                           const std::string& periodText, const std::string& rowPeriod, std::string& period) {
    period.clear();
    if (kind == 4) {
        if (IsPeriodCodeText(periodText))
            period = periodText;
        return true;
    }
    if (kind != 2 && kind != 3)
        return true;
    const std::string tabTypeId = kind == 2 ? rowTabTypeId : sourceTabTypeId;
    std::string n = periodText;
    n.erase(0, n.find_first_not_of('-'));
    n.erase(n.find_last_not_of('-') + 1);
    if (!IsWholeNumber(tabTypeId) || !IsIntegerText(n) || !IsPeriodCodeText(rowPeriod))
        return true;
    bool found = false;
    std::string periodKind;
    if (!GetSysEnv().tryGetFirstCell("select RPT_PERIOD from RE_TAB_TYPE where TAB_TYPE_ID=" + tabTypeId,
                                     periodKind, found))
        return false;
    return !found || TryGetPreviousPeriodCode(periodKind, rowPeriod, n, tabTypeId, true, period);
}

std::string PickCalcUnitCode(const std::string& rowValue, const std::string& fixedCode,
                             const std::string& type) {
    return type == "0" ? fixedCode : type == "1" ? rowValue : "";
}

// The report's cells of the source table type and period, [[SID,XID,YID,VAL],...] ordered by address; a
// filter per data type when `select` (an object keyed by data type) is given. False when the table
// type's data types cannot be read or an address is no whole number.
bool ReadReportCells(const std::string& tabTypeId, const std::string& period, const std::string& vid,
                     const std::string* select, std::string& list) {
    StringList types;
    if (!IsWholeNumber(tabTypeId) || !GetTabTypeFieldTypes(tabTypeId, types))
        return false;
    // The partition and cell look-ups take a failed read for "no cell": the cells would be missing.
    const CMainReadWatch watch;
    std::string parts;
    for (const std::string& type : types) {
        std::string filter;
        if (select) {
            RowList cells;
            std::string text;
            if (GetJsonPathValue(text, type + "#", *select, 1))
                ParseJsonRows(cells, text);
            for (const StringList& cell : cells) {
                if (cell.empty() || cell[0].empty())
                    continue;
                if (cell.size() < 3 || !IsWholeNumber(cell[0]) || !IsWholeNumber(cell[1]) ||
                    !IsWholeNumber(cell[2]))
                    return false;
                filter += (filter.empty() ? "" : " or ") + std::string(" (sid=") + cell[0] +
                          " and xid=" + cell[1] + " and yid=" + cell[2] + ") ";
            }
            // The page asked for these cells only: a data type it does not name gives none.
            if (filter.empty())
                continue;
        }
        const std::string inner = EqualsNoCaseAscii(type, "CCHAR") ? "VID,SID,XID,YID,ifnull(VAL,'null') val"
                                                                   : "VID,SID,XID,YID,VAL";
        const std::string part = BuildReportDataQuery(tabTypeId, QuoteSqlText(period), "", "", type, 0, vid,
                                                      filter, inner, "SID,XID,YID,VAL");
        if (!part.empty())
            parts += (parts.empty() ? "" : " UNION ") + part;
    }
    if (watch.failed())
        return false;
    if (parts.empty()) {
        list = "[]";
        return true;
    }
    const std::string reply = queryToJsonByCursor(
        "select SID,XID,YID,VAL from (" + parts + ") order by sid asc,xid asc,yid asc", 8, 0);
    const std::string prefix = "\"value\":";
    if (reply.compare(0, prefix.size(), prefix) != 0)
        return false;
    list = reply.substr(prefix.size());
    return true;
}

// One summary value of the current user's results: field ORDER_NUM of the unit's row; `found` false
// when the row or the column has no result (also when the user has no result tables yet). False when
// they cannot be read.
bool ReadSummaryValue(const std::string& userId, const std::string& tableCode, const std::string& unitCode,
                      const std::string& row, const std::string& column, bool& found, std::string& value) {
    CGSysEnv& env = GetSysEnv();
    found = false;
    value.clear();
    const std::string dataTable = "SUMMARY_TABLE_DATA_" + userId;
    const std::string orderTable = "SUMMARY_RESULT_X_" + userId;
    bool hasData = false;
    bool hasOrder = false;
    if (!TryHasTableNamed(dataTable, hasData) || !TryHasTableNamed(orderTable, hasOrder))
        return false;
    if (!hasData || !hasOrder)
        return true;
    RowList data;
    RowList order;
    if (!env.tryGetRows(
            "select ROW_DATA from " + dataTable + " where TABLE_CODE = " + QuoteSqlText(tableCode) +
                " and UNIT_CODE = " + QuoteSqlText(unitCode) + " and COMB_CODE = " + QuoteSqlText(row),
            data) ||
        !env.tryGetRows("select ORDER_NUM from " + orderTable + " where TABLE_CODE = " +
                            QuoteSqlText(tableCode) + " and COMB_CODE = " + QuoteSqlText(column),
                        order))
        return false;
    if (data.empty() || data[0].empty() || order.empty() || order[0].empty())
        return true;
    found = true;
    long long position = 0;
    if (!ReadIdText(order[0][0], position) || position < 1)
        return true;
    // The summary execution stores a row as a JSON array: read as one, a text holding a comma stays
    // whole. Other rows are the plain comma-separated values.
    const std::string& rowData = data[0][0];
    Json::Value array, item;
    if (!rowData.empty() && rowData.front() == '[' && ParseJson(rowData, array) && array.isArray()) {
        if (position <= static_cast<long long>(array.size()) &&
            GetJsonArrayItem(item, array, static_cast<int>(position - 1)))
            value = WriteJsonCompact(item);
        return true;
    }
    StringList fields;
    SplitByComma(rowData, fields);
    if (position <= static_cast<long long>(fields.size()))
        value = fields[position - 1];
    return true;
}

// The summary entries [1,"R","C",V] of the requested items; with `strict` a missing item fails. False
// also when the results cannot be read.
bool ReadSummaryItems(const std::string& tableCode, const std::string& unitCode,
                      const std::string& selectText, bool strict, std::string& list) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    RowList items;
    ParseJsonRows(items, selectText);
    std::string entries;
    for (const StringList& item : items) {
        const std::string row = item.empty() ? "" : item[0], column = item.size() > 1 ? item[1] : "";
        std::string value;
        bool found = false;
        if (IsWholeNumber(userId) &&
            !ReadSummaryValue(userId, tableCode, unitCode, row, column, found, value))
            return false;
        if (!found) {
            if (strict)
                return false;
            continue;
        }
        entries += (entries.empty() ? "" : ",") + std::string("[1,") + QuoteJsonText(row) + "," +
                   QuoteJsonText(column) + "," + value + "]";
    }
    list = "[" + entries + "]";
    return true;
}

std::string CalcDataReply(const std::string& list, const std::string& put) {
    return "ReturnDATA=" + list + ";CalcDATA=" + put;
}

}  // namespace

bool CheckSourceSummariesCompiled(const StringList& codes, std::string& message) {
    std::string list;
    for (const std::string& code : codes)
        list += (list.empty() ? "" : ",") + QuoteSqlText(code);
    if (list.empty())
        return true;
    RowList rows;
    if (!GetSysEnv().tryGetRows(
            "select table_code from SUMMARY_TABLE where compile_state<>1 and table_code in (" + list + ")",
            rows)) {
        message = kExecFailed;
        return false;
    }
    std::string found;
    for (const StringList& row : rows)
        found += (found.empty() ? "" : ",") + (row.empty() ? "" : row[0]);
    if (found.empty())
        return true;
    message = "计算公式数据源：汇总表" + found + "编译未通过，不能执行计算 ";
    return false;
}

std::string ComputeGetComputedData(const std::string& parameter) {
    if (!IsJsonObjectText(parameter))
        return BuildBadParameterReply();
    RowList data;
    ParseJsonRows(data, ReadJsonPathText(parameter, "cal_data#"));
    const std::string from = ReadJsonPathText(parameter, "cal_desc#from#");
    if (from == "2") {
        if (data.empty())
            return BuildBadParameterReply();
        const std::string tableCode = ReadJsonPathText(parameter, "cal_desc#tabcode#");
        std::string message, list;
        if (!CheckSourceSummariesCompiled({tableCode}, message))
            return BuildFailureReply(message);
        const std::string unit =
            PickCalcUnitCode(RowValue(data, 0), ReadJsonPathText(parameter, "cal_desc#unitcode#code#"),
                             ReadJsonPathText(parameter, "cal_desc#unitcode#type#"));
        if (!ReadSummaryItems(tableCode, unit, ReadJsonPathText(parameter, "cal_desc#select#"), false, list))
            return BuildFailureReply(kExecFailed);
        return BuildSuccessReply(CalcDataReply(list, ReadJsonPathText(parameter, "cal_desc#put#")));
    }
    if (from != "1")
        return BuildFailureReply(kExecFailed);
    long long kind = 0;
    ReadIdText(ReadJsonPathText(parameter, "cal_desc#report#type#"), kind);
    const std::string tabTypeId = ReadJsonPathText(parameter, "cal_desc#tabid#");
    std::string period;
    if (!ResolveCalcDataPeriod(static_cast<int>(kind), tabTypeId, RowValue(data, 1),
                               ReadJsonPathText(parameter, "cal_desc#report#period#"), RowValue(data, 2),
                               period))
        return BuildFailureReply(kExecFailed);
    const std::string vidType = ReadJsonPathText(parameter, "cal_desc#vid#type#");
    const std::string vid = vidType == "1" ? RowValue(data, 0) : vidType == "2" ? RowValue(data, 3) : "";
    if (!IsWholeNumber(vid))
        return BuildBadParameterReply();
    const std::string select = ReadJsonPathText(parameter, "cal_desc#select#");
    std::string list;
    if (!ReadReportCells(tabTypeId, period, vid, &select, list))
        return BuildFailureReply(kExecFailed);
    std::string put;
    if (!GetJsonPathValue(put, "put#", parameter, 1))
        put = "[]";
    return BuildSuccessReply(CalcDataReply(list, put));
}

std::string ComputeExecute(const std::string& parameter) {
    std::string code;
    RowList data;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(code, "calc_formula_code#", parameter, 1))
        return BuildFailureReply("传入参数不正确");
    ParseJsonRows(data, ReadJsonPathText(parameter, "caldata#"));
    RowList rows;
    if (!GetSysEnv().tryGetRows("select ifnull(PARA_DESC,''),ifnull(CALC_COMPILE,''),ifnull(EXEC_TYPE,'') "
                                "from CALC_FORMULA where CALC_FORMULA_CODE=" +
                                    QuoteSqlText(code),
                                rows) ||
        rows.empty() || rows[0].size() < 3 || data.size() < 3 || data.size() > 4)
        return BuildFailureReply("传入参数不正确");
    const std::string& paraDesc = rows[0][0];
    const std::string& description = rows[0][1];
    if (!paraDesc.empty() && data.size() == 3)
        return "{\"state\":1,\"value\":{\"need_arg\":1,\"arg\":" + QuoteJsonText("[" + paraDesc + "]") + "}}";
    if (rows[0][2] != "1" && rows[0][2] != "2" && rows[0][2] != "3")
        return BuildFailureReply(kExecFailed);
    const std::string from = ReadJsonPathText(description, "from#");
    std::string list, put;
    if (from == "1") {
        long long kind = 0;
        ReadIdText(ReadJsonPathText(description, "report#type#"), kind);
        const std::string tabTypeId = ReadJsonPathText(description, "tabid#");
        std::string period;
        if (!ResolveCalcDataPeriod(static_cast<int>(kind), tabTypeId, RowValue(data, 1),
                                   ReadJsonPathText(description, "report#period#"), RowValue(data, 2),
                                   period))
            return BuildFailureReply(kExecFailed);
        if (!IsWholeNumber(RowValue(data, 0)))
            return BuildFailureReply("传入参数不正确");
        // The page's report, read for its own formula: at the user's level or below.
        if (std::string refusal = RefuseVidsOutsideUser(tabTypeId, period, {RowValue(data, 0)}); !refusal.empty())
            return refusal;
        // A table type without data types has no cell to give; cells that cannot be read are no such case.
        StringList types;
        bool typesRead = true;
        GetTabTypeFieldTypes(tabTypeId, types, typesRead);
        if (!typesRead)
            return BuildFailureReply(kExecFailed);
        if (!types.empty() && !ReadReportCells(tabTypeId, period, RowValue(data, 0), nullptr, list))
            return BuildFailureReply(kExecFailed);
        if (!GetJsonPathValue(put, "put#", description, 1))
            put = "[]";
    } else if (from == "2") {
        const std::string unit =
            PickCalcUnitCode(RowValue(data, 3), ReadJsonPathText(description, "unitcode#code#"),
                             ReadJsonPathText(description, "unitcode#type#"));
        if (!ReadSummaryItems(ReadJsonPathText(description, "tabcode#"), unit,
                              ReadJsonPathText(description, "select#"), true, list))
            return BuildFailureReply("获得汇总数据失败");
        put = ReadJsonPathText(description, "put#");
    } else {
        return BuildFailureReply(kExecFailed);
    }
    return "{\"state\":\"1\",\"value\":{\"need_arg\":0, \"arg\":\"\",\"returnData\":" +
           QuoteJsonText(CalcDataReply(list, put)) + "}}";
}

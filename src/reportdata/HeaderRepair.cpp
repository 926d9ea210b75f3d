#include "reportdata/HeaderRepair.h"

#include <algorithm>
#include <map>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/FormLookups.h"
#include "json/JsonPath.h"
#include "periods/PeriodQueries.h"
#include "periods/StorePartitions.h"
#include "reportdata/CidRepair.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

using TabTypePeriods = std::map<std::string, StringList>;

constexpr const char* kCountFailed = "统计子表0数据失败";

// A header cell and the index column whose value it repeats. Every header, the type id and the period
// included, is compared with the report's own index row: a partition shared after a table division holds
// reports of other types and periods, whose cells are right as they are.
struct HeaderField {
    int yid;
    const char* dataType;
    const char* column;
};
constexpr HeaderField kRptCode = {1, "CCHAR", "RPT_CODE"};
constexpr HeaderField kTabTypeId = {2, "NINT", "TAB_TYPE_ID"};
constexpr HeaderField kPeriod = {3, "CCHAR", "PERIOD"};
constexpr HeaderField kMgtLevel = {4, "CCHAR", "MGT_LEVEL"};

std::string IndexTable(const std::string& code) {
    return "RI_" + code;
}

std::string CellTable(const std::string& code, const std::string& dataType) {
    return "DA_" + code + "_" + dataType;
}

std::string GetHeaderWorkTableName(const std::string& code) {
    return "DA_" + code + "_0_tmp";
}

// -1 when the count cannot be read.
int CountOf(const std::string& sql) {
    long long count = 0;
    if (!GetSysEnv().tryGetCount(sql, count))
        return -1;
    return static_cast<int>(count);
}

// -1 when that cannot be read, else whether the query gives a row.
int HasRow(const std::string& sql) {
    bool has = false;
    if (!GetSysEnv().tryHasRow(sql + " limit 1", has))
        return -1;
    return has ? 1 : 0;
}

// False when the table types or their periods cannot be read.
bool CollectTabTypePeriods(TabTypePeriods& scope, const std::string& parameter) {
    std::string formCode, period;
    ReadKey(parameter, "form_id#", formCode);
    ReadKey(parameter, "period#", period);
    // Every form is those the session reaches: an administrator's own speciality's, a role's own.
    bool all = false;
    std::string forms;
    if (formCode == "*" && !TryReadSessionForms(all, forms))
        return false;
    std::string condition =
        formCode != "*" ? "= " + QuoteSqlText(formCode)
        : all           ? std::string("in (select FORM_CODE from RE_FORM)")
                        : "in (select FORM_CODE from RE_FORM where FORM_ID in (" + (forms.empty() ? "null" : forms) + "))";
    RowList types;
    if (!GetSysEnv().tryGetRows("select TAB_TYPE_ID from RE_TAB_TYPE where TAB_TYPE_CODE in (select "
                                "TAB_TYPE_CODE from RE_FORM where "
                                "FORM_CODE  " +
                                    condition + " )",
                                types))
        return false;
    for (const StringList& row : types) {
        StringList& periods = scope[row[0]];
        if (period != "*")
            periods.push_back(period);
        else if (!ListOpenPeriods(periods, row[0], true))
            return false;
    }
    return true;
}

void DropHeaderWorkTable(const std::string& code, std::string& status) {
    if (GetSysEnv().updateDB("drop table if exists " + GetHeaderWorkTableName(code)) != 0)
        status = "删除子表0临时表失败";
}

void CreateHeaderWorkTable(std::string& status, const std::string& code, const std::string& dataType) {
    DropHeaderWorkTable(code, status);
    if (!status.empty())
        return;
    std::string work = GetHeaderWorkTableName(code);
    if (GetSysEnv().updateDB("create table " + work + " as select vid, yid, val from " +
                             CellTable(code, dataType) + " where sid=0 and xid=0") != 0 ||
        GetSysEnv().updateDB("create index Index_tmp_" + work + " on " + work + "(vid)") != 0)
        status = "创建子表0临时表失败";
}

int CountHeaderFieldIssues(const HeaderField& field, const std::string& code) {
    std::string work = GetHeaderWorkTableName(code);
    std::string yid = std::to_string(field.yid);
    int missing = CountOf("select count(*) from " + IndexTable(code) + " where VID not in (select VID from " +
                          work + " where YID=" + yid + ")");
    int wrong = CountOf("select count(*) from " + IndexTable(code) + " tr," + work +
                        " d0 where d0.yid=" + yid + " and tr.vid=d0.vid and d0.val<>tr." + field.column);
    return missing < 0 || wrong < 0 ? -1 : missing + wrong;
}

// The cells read for a table type (`checked`): text (the headers) and integer cells, and decimal ones
// when the type has them. A type without integer cells has neither their table nor a place for the type
// id header. False when the type's data types cannot be read.
bool IsCheckedDataType(const std::string& tabTypeId, const std::string& dataType, bool& checked) {
    checked = dataType == "CCHAR";
    if (checked)
        return true;
    StringList types;
    bool ran = true;
    GetTabTypeFieldTypes(tabTypeId, types, ran);
    checked = std::find(types.begin(), types.end(), dataType) != types.end();
    return ran;
}

void CountHeaderIssues(std::vector<int>& counts, const std::string& tabTypeId, const std::string& code,
                       std::string& status) {
    int byYid[5] = {0, 0, 0, 0, 0};
    for (const char* dataType : {"CCHAR", "NINT"}) {
        bool checked = false;
        if (!IsCheckedDataType(tabTypeId, dataType, checked)) {
            status = kCountFailed;
            return;
        }
        if (!checked)
            continue;
        CreateHeaderWorkTable(status, code, dataType);
        if (!status.empty())
            return;
        for (const HeaderField& field : {kRptCode, kTabTypeId, kPeriod, kMgtLevel})
            if (std::string(field.dataType) == dataType)
                byYid[field.yid] = CountHeaderFieldIssues(field, code);
        DropHeaderWorkTable(code, status);
        if (!status.empty())
            return;
    }
    if (std::any_of(std::begin(byYid), std::end(byYid), [](int count) { return count < 0; })) {
        status = kCountFailed;
        return;
    }
    counts.insert(counts.end(), {byYid[1], byYid[2], byYid[3], byYid[4], 0});
}

std::string OrphanCells(const std::string& code, const std::string& dataType) {
    return CellTable(code, dataType) + " where VID not in (select VID from " + IndexTable(code) + ")";
}

void AnalysePartitionHeaders(RowList& rows, const std::string& tabTypeId, const std::string& period,
                             const std::string& code, std::string& status) {
    std::vector<int> counts;
    CountHeaderIssues(counts, tabTypeId, code, status);
    if (!status.empty())
        return;
    for (const char* type : {"CCHAR", "NINT", "NFLOAT"}) {
        bool checked = false;
        if (!IsCheckedDataType(tabTypeId, type, checked)) {
            status = kCountFailed;
            return;
        }
        counts.push_back(checked ? CountOf("select count(*) from " + OrphanCells(code, type)) : 0);
        if (counts.back() < 0) {
            status = kCountFailed;
            return;
        }
    }
    std::string tabTypeCode;
    if (!GetTabTypeCodeById(tabTypeId, tabTypeCode)) {
        status = kCountFailed;
        return;
    }
    StringList row = {tabTypeCode, period, code};
    for (int count : counts)
        row.push_back(std::to_string(count));
    rows.push_back(row);
}

// 0 when done or nothing to do, -1 when a statement failed.
int FixWrongHeaderCells(const std::string& code, const HeaderField& field) {
    std::string cells = CellTable(code, field.dataType);
    std::string yid = std::to_string(field.yid);
    std::string column = field.column;
    std::string wrong = "select tr.vid from " + IndexTable(code) + " tr," + cells +
                        " d0 where d0.SID=0 and d0.XID=0 and d0.yid=" + yid +
                        " and tr.vid=d0.vid and d0.val<>tr." + column;
    const int has = HasRow(wrong);
    if (has <= 0)
        return has;
    return GetSysEnv().updateDB("update " + cells + " set val=(select " + column + " from " +
                                IndexTable(code) + " where vid=" + cells + ".vid and " + column + "<>" +
                                cells + ".val) where SID=0 and XID=0 and yid=" + yid + " and vid in (" +
                                wrong + ")");
}

int AddMissingHeaderCells(const std::string& code, const HeaderField& field) {
    std::string yid = std::to_string(field.yid);
    std::string missing = "select VID, 0 as SID, 0 as XID, " + yid + " as YID, " + field.column +
                          " as VAL from " + IndexTable(code) + " where VID not in (select VID from " +
                          CellTable(code, field.dataType) + " where SID=0 and XID=0 and YID=" + yid + ")";
    const int has = HasRow(missing);
    if (has <= 0)
        return has;
    return GetSysEnv().insertDB("insert into " + CellTable(code, field.dataType) + " " + missing);
}

void RepairPartitionHeaders(const std::string& tabTypeId, const std::string& period, const std::string& code,
                            std::string& status) {
    std::string place = "表种" + tabTypeId + "报告期" + period;
    bool failed = false;
    for (const HeaderField& field : {kRptCode, kMgtLevel, kPeriod, kTabTypeId}) {
        bool checked = false;
        failed |=
            !IsCheckedDataType(tabTypeId, field.dataType, checked) ||
            (checked && (FixWrongHeaderCells(code, field) != 0 || AddMissingHeaderCells(code, field) != 0));
    }
    if (failed) {
        status = "修复子表0失败：" + place;
        return;
    }
    for (const char* type : {"CCHAR", "NINT", "NFLOAT"}) {
        bool checked = false;
        failed |= !IsCheckedDataType(tabTypeId, type, checked) ||
                  (checked && GetSysEnv().deleteDB("delete from " + OrphanCells(code, type)) != 0);
    }
    if (failed) {
        status = "删除多余数据项失败：" + place;
        return;
    }
    StringList types;
    bool typesRead = true;
    GetTabTypeFieldTypes(tabTypeId, types, typesRead);
    if (!typesRead) {
        status = "修复cid数据项失败：" + place;
        return;
    }
    std::string forms =
        "select FORM_ID from RE_FORM where TAB_TYPE_CODE=(select TAB_TYPE_CODE from RE_TAB_TYPE "
        "where TAB_TYPE_ID=" +
        tabTypeId + ")";
    for (const std::string& type : types) {
        std::string error;
        if (!RepairCidItems(CellTable(code, type), CellTable(code, "CCHAR"), forms, error)) {
            status = "修复cid数据项失败：" + place;
            return;
        }
    }
}

std::string RowsToJson(const RowList& rows) {
    std::string text;
    for (const StringList& row : rows) {
        StringList cells;
        for (const std::string& cell : row)
            cells.push_back(QuoteJsonText(cell));
        text += (text.empty() ? "[" : ",[") + JoinTexts(cells, ",") + "]";
    }
    return "[" + text + "]";
}

}  // namespace

std::string AnalyseSubTable0(const std::string& parameter, int mode) {
    TabTypePeriods scope;
    if (!CollectTabTypePeriods(scope, parameter))
        return "{\"state\":\"0\",\"value\":" + QuoteJsonText(kCountFailed) + "}";
    RowList rows;
    for (const auto& [tabTypeId, periods] : scope) {
        for (const std::string& period : periods) {
            StringList codes;
            // A type id that is no number has no partition; a failed read is no such case.
            if (IsIdText(tabTypeId) && !TryGetStoreCodes(tabTypeId, QuoteSqlText(period), codes))
                return "{\"state\":\"0\",\"value\":" + QuoteJsonText(kCountFailed) + "}";
            for (const std::string& code : codes) {
                std::string status;
                if (mode == 2)
                    RepairPartitionHeaders(tabTypeId, period, code, status);
                if (status.empty())
                    AnalysePartitionHeaders(rows, tabTypeId, period, code, status);
                if (!status.empty())
                    return "{\"state\":\"0\",\"value\":" + QuoteJsonText(status) + "}";
            }
        }
    }
    return "{\"state\":\"1\",\"value\":" + RowsToJson(rows) + "}";
}

std::string ConfigAnayAllDataPart(const std::string& parameter) {
    return AnalyseSubTable0(parameter, 1);
}

std::string ConfigAnayAllDataPartModify(const std::string& parameter) {
    return AnalyseSubTable0(parameter, 2);
}

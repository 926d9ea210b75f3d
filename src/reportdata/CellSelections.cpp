#include "reportdata/CellSelections.h"

#include <cctype>

#include "env/SysEnv.h"
#include "forms/StoredDataChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportDataText.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kReadFailed = "获取数据失败";

// The "value" member of a full-shape result in the styled layout; [] when there is nothing. False when
// the statement fails.
bool ReadValueRows(const std::string& sql, std::string& rows) {
    rows = "[]";
    if (sql.empty())
        return true;
    const std::string json = GetSysEnv().queryToJson(sql, 0, 0);
    if (json.empty())
        return false;
    const std::string value = ReadJsonPathText(json, "value#");
    if (!value.empty())
        rows = value;
    return true;
}

// The full-shape result of the statement, or the failure reply when it cannot run.
std::string FullResultOrFailure(const std::string& sql, const std::string& message) {
    std::string json = sql.empty() ? std::string() : GetSysEnv().queryToJson(sql, 0, 0);
    return json.empty() ? BuildFailureReply(message) : json;
}

bool IsCellAddress(const std::string& sid, const std::string& xid, const std::string& yid) {
    return IsIdText(sid) && IsIdText(xid) && IsIdText(yid);
}

// The index column a cell address (SID, XID, YID, type) stands for: 0,0,4 MGT_LEVEL, 0,0,5
// LAST_MODIFY, 0,0,6 CREAT_TIME; nullptr for a cell.
const char* IndexColumn(const StringList& spec) {
    if (spec.size() < 3 || spec[0] != "0" || spec[1] != "0")
        return nullptr;
    return spec[2] == "4"   ? "MGT_LEVEL"
           : spec[2] == "5" ? "LAST_MODIFY"
           : spec[2] == "6" ? "CREAT_TIME"
                            : nullptr;
}

}  // namespace

std::string ReportEditSumValue(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::string layer = ReadJsonPathText(parameter, "layer#");
    if (formId.empty() || period.empty() || layer.empty() || !IsIdText(formId) || !IsIdText(layer))
        return BuildFailureReply("传入参数不正确");
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    const bool subtree = layer == "-1";
    const std::string levels = subtree ? level
                                       : "select MGT_LEVEL_CODE from US_MGT_LEVEL where LAYER = " + layer +
                                             " and mgt_level_code like " + QuoteSqlPattern(level + "%");
    const std::string types =
        "select b.TAB_TYPE_ID from RE_FORM a,RE_TAB_TYPE b where a.TAB_TYPE_CODE = b.TAB_TYPE_CODE and "
        "a.FORM_ID = " +
        formId;
    const auto cells = [&](const char* type) {
        return BuildReportDataQuery(types, QuoteSqlText(period), "", levels, type, subtree ? 1 : 0, "", "",
                                    "", "");
    };
    // A part whose reads fail is no part without cells: the sums fail.
    const CMainReadWatch watch;
    std::string sums[2];
    int i = 0;
    for (const char* type : {"NINT", "NFLOAT"}) {
        const std::string data = cells(type);
        if (!ReadValueRows(
                data.empty() ? data : "select SID,XID,YID,sum(VAL) from (" + data + ") group by SID,XID,YID",
                sums[i++]))
            return BuildFailureReply(kReadFailed);
    }
    const std::string texts = cells("CCHAR");
    std::string textRows;
    if (!ReadValueRows(
            texts.empty() ? texts : "select distinct SID,XID,YID, VAL from (" + texts + ") where yid = 0",
            textRows) ||
        watch.failed())
        return BuildFailureReply(kReadFailed);
    return R"({"state":"1","value":{"NINT":)" + sums[0] + R"(,"NFLOAT":)" + sums[1] + R"(,"CCHAR":)" +
           textRows + "}}";
}

std::string DataEditGetTableData(const std::string& parameter) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::string sid = ReadJsonPathText(parameter, "sid#");
    const std::string xid = ReadJsonPathText(parameter, "xid#");
    const std::string yid = ReadJsonPathText(parameter, "yid#");
    const std::string val = ReadJsonPathText(parameter, "val#");
    StringList dataTypes;
    if (!IsIdText(tabTypeId) || !GetTabTypeFieldTypes(tabTypeId, dataTypes))
        return BuildFailureReply(kReadFailed);
    for (const std::string& type : dataTypes)
        if (!IsDataTypeName(type))
            return BuildFailureReply(kReadFailed);
    const std::string periods = QuoteSqlText(period);
    // The partition and cell look-ups take a failed read for "none": it fails the listing instead.
    const CMainReadWatch watch;
    std::string sql;
    if (sid == "-2" || sid == "-1") {
        // The reports listed are those of a level's subtree: the user's own level ("-2") or the one
        // given ("-1"; none given lists every report of the type and period).
        std::string level = val;
        if (sid == "-2") {
            bool known = false;
            if (!GetSysEnv().tryGetFirstCell("select mgt_level from us_user where usr_id=" +
                                                 QuoteSqlText(GetSysEnv().GetCurrentUserID()),
                                             level, known) ||
                !known)
                return BuildFailureReply(kReadFailed);
        }
        level = TrimAsciiSpace(level);
        for (const unsigned char c : level)
            if (!std::isalnum(c))
                return BuildFailureReply(kReadFailed);
        for (const std::string& type : dataTypes) {
            std::string cells = BuildReportDataQuery(tabTypeId, periods, "", level, type, 1, level.empty() ? "#" : "",
                                                     "", "vid,sid,xid,yid,val", "sid,xid,yid,val");
            if (!cells.empty())
                sql += (sql.empty() ? "" : " union ") + cells;
        }
    } else {
        if (!IsCellAddress(sid, xid, yid))
            return BuildFailureReply(kReadFailed);
        const std::string condition =
            "sid=" + sid + " and xid=" + xid + " and yid=" + yid + " and val=" + QuoteSqlText(val) + " ";
        const std::string matching =
            BuildReportDataQuery(tabTypeId, periods, "", "", "CCHAR", 1, "#", condition, "VID", "");
        if (matching.empty())
            return BuildFailureReply(kReadFailed);
        const std::string vids = "vid in (" + matching + ")";
        const std::string level = GetSysEnv().GetManagementLevelCode();
        for (const std::string& type : dataTypes) {
            const std::string index =
                BuildReportIndexQuery(tabTypeId, period, "", level, 1, vids, "vid,rpt_code", 0);
            const std::string data = BuildReportDataQuery(tabTypeId, periods, "", "", type, 1, "#", vids,
                                                          "vid,sid,xid,yid,val", "");
            if (index.empty() || data.empty())
                continue;
            sql += std::string(sql.empty() ? "" : " union ") + "select rpt_code uid,sid,xid,yid,val from (" +
                   index + ") tri left join (" + data + ") tdata on tri.vid=tdata.vid";
        }
    }
    if (watch.failed())
        return BuildFailureReply(kReadFailed);
    return FullResultOrFailure(sql, kReadFailed);
}

std::string DataEditFindDataByIndicator(const std::string& parameter) {
    std::string formCode, vidsText, valText;
    const bool read = GetJsonPathValue(formCode, "form_code#", parameter, 1) &&
                      GetJsonPathValue(vidsText, "vids#", parameter, 1) &&
                      GetJsonPathValue(valText, "val#", parameter, 1);
    RowList vidRows, specs;
    StringList columns;
    if (!read || !ParseJsonRows(vidRows, vidsText) || !ParseJsonTable(columns, specs, valText))
        return BuildBadParameterReply();
    StringList vids;
    for (const StringList& row : vidRows) {
        if (row.empty() || !IsIntegerText(row[0]))
            return BuildBadParameterReply();
        vids.push_back(row[0]);
    }
    std::string tabTypeId, period;
    const std::string found =
        GetTabTypeAndCurPeriodOfForm("FORM_CODE=" + QuoteSqlText(formCode), tabTypeId, period);
    if (ReadJsonPathText(found, "state#") != "1")
        return found;
    StringList storeCodes, dataTypes;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), storeCodes) || storeCodes.empty())
        return BuildFailureReply("获取存储区号失败");
    bool typesRead = true;
    GetTabTypeFieldTypes(tabTypeId, dataTypes, typesRead);
    if (!typesRead)
        return BuildFailureReply(kReadFailed);
    for (const std::string& code : storeCodes)
        if (!IsIntegerText(code))
            return BuildFailureReply("获取存储区号失败");
    // Every cell address names one of the three index columns or a cell of the type's data types.
    for (const StringList& spec : specs) {
        if (spec.size() < 4 || !IsCellAddress(spec[0], spec[1], spec[2]))
            return BuildBadParameterReply();
        bool known = IndexColumn(spec) != nullptr;
        for (const std::string& type : dataTypes)
            known = known || (spec[3] == type && IsDataTypeName(type));
        if (!known)
            return BuildBadParameterReply();
    }

    CGSysEnv& env = GetSysEnv();
    std::string vidList, vidUnion;
    for (const std::string& vid : vids) {
        vidList += (vidList.empty() ? "" : ",") + vid;
        vidUnion += (vidUnion.empty() ? "" : " UNION ") + ("select " + vid);
    }
    env.dropTable("drop table if exists TMP_VID ");
    if (!env.createTable("create temp table TMP_VID(VID)"))
        return BuildFailureReply("创建索引临时表失败");
    if (env.insertDB("insert into TMP_VID(VID) " + vidUnion) != 0)
        return BuildFailureReply("往索引临时表插入数据失败");

    std::string select = "T0.VID", sources, join;
    for (size_t i = 0; i < specs.size(); ++i) {
        const StringList& spec = specs[i];
        const std::string alias = "T" + std::to_string(i);
        select += "," + alias + ".VAL";
        if (i)
            join += std::string(i > 1 ? " and " : " where ") + "T0.VID=" + alias + ".VID";
        const char* column = IndexColumn(spec);
        std::string unionText;
        for (const std::string& code : storeCodes) {
            unionText += unionText.empty() ? "" : " UNION ";
            unionText += column ? "select VID," + std::string(column) + " as VAL from RI_" + code +
                                      " where VID in (" + vidList + ")"
                                : "select VID, VAL as VAL from DA_" + code + "_" + spec[3] +
                                      " where VID in (" + vidList + ") and SID=" + spec[0] +
                                      " and XID=" + spec[1] + " and YID=" + spec[2];
        }
        sources += (sources.empty() ? "" : ",") +
                   (column ? "(" + unionText + ") " + alias
                           : "(select R.VID as VID, T.VAL as VAL from TMP_VID R left join (" + unionText +
                                 ") T on R.VID=T.VID) " + alias);
    }
    std::string json = env.queryToJson("select " + select + " from " + sources + join, 2, 0);
    return json.empty() ? BuildFailureReply(kReadFailed) : json;
}

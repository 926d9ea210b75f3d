#include "reportdata/CellSelections.h"

#include <cctype>
#include <cstdlib>
#include <map>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "forms/StoredDataChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/FormDataRights.h"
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

// A member as text: a string or a number as written, anything else the empty text.
std::string ValueText(const Json::Value& value) {
    return value.isString() || value.isNumeric() ? value.asString() : std::string();
}

// The column that names the rows of each floating sub-table (kind "4") of the form: its first text
// column (by its place in the form, else the text column of the smallest id), or the row code column 0
// when it has none. False when the form cannot be read.
bool ReadFloatingKeys(const std::string& formId, std::map<std::string, std::string>& keys) {
    keys.clear();
    std::string structure;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select STRU_DESC from RE_FORM where FORM_ID = " + formId, structure,
                                     found))
        return false;
    Json::Value des;
    if (!found || !ParseJson(structure, des) || !des.isObject() || !des["sub"].isObject())
        return true;
    for (const std::string& sid : des["sub"].getMemberNames()) {
        const Json::Value& entry = des["sub"][sid];
        if (!IsIdText(sid) || !entry.isArray() || entry.empty() || TrimAsciiSpace(ValueText(entry[0])) != "4")
            continue;
        std::string key = "0";
        long long place = -1;
        // Cells: [sid, column id, row id, type, column code, row code, row, column].
        for (const Json::Value& cell : des["Cells"]) {
            if (!cell.isArray() || cell.size() < 8 || ValueText(cell[0]) != sid || ValueText(cell[3]) != "CCHAR" ||
                !IsIdText(ValueText(cell[1])) || !IsIntegerText(ValueText(cell[7])))
                continue;
            const long long column = std::atoll(ValueText(cell[7]).c_str());
            if (place < 0 || column < place) {
                place = column;
                key = ValueText(cell[1]);
            }
        }
        const std::string colSet = entry.size() > 1 && entry[1].isString() ? entry[1].asString() : std::string();
        if (place < 0 && !colSet.empty() && des["Norm"].isObject() && des["Norm"][colSet].isObject()) {
            // Norm members: [name, id, axis, "", type].
            long long smallest = -1;
            for (const Json::Value& member : des["Norm"][colSet]) {
                if (!member.isArray() || member.size() < 5 || ValueText(member[4]) != "CCHAR" ||
                    !member[1].isIntegral() || member[1].asInt64() <= 0)
                    continue;
                if (smallest < 0 || member[1].asInt64() < smallest)
                    smallest = member[1].asInt64();
            }
            if (smallest > 0)
                key = std::to_string(smallest);
        }
        keys[sid] = key;
    }
    return true;
}

// The row keys of floating rows: per sub-table, each distinct text of its key column gets the row
// number of its place in text order. Rows without one have no key.
std::string BuildFloatingKeys(const std::string& texts, const std::map<std::string, std::string>& keys) {
    std::string columns;
    for (const auto& [sid, yid] : keys)
        columns += std::string(columns.empty() ? "" : " or ") + "(SID = " + sid + " and YID = " + yid + ")";
    return "C as (" + texts + "), KEYS as (select VID, SID, XID, YID, trim(VAL) as CODE from C where (" + columns +
           ") and trim(ifnull(VAL,'')) <> ''), N as (select SID, YID, CODE, dense_rank() over (partition by SID "
           "order by CODE) as X from (select distinct SID, YID, CODE from KEYS))";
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
    std::map<std::string, std::string> floatingKeys;
    if (!ReadFloatingKeys(formId, floatingKeys))
        return BuildFailureReply(kReadFailed);
    std::string floatingSids;
    for (const auto& key : floatingKeys)
        floatingSids += (floatingSids.empty() ? "" : ",") + key.first;
    // Fixed rows add up cell by cell. A floating row's number is only its place in its report, so
    // floating rows add up by the text that names them, and rows without one are left out.
    const std::string texts = cells("CCHAR");
    const std::string keys = texts.empty() || floatingKeys.empty() ? std::string()
                                                                    : BuildFloatingKeys(texts, floatingKeys);
    const std::string notFloating = floatingSids.empty() ? "" : " where SID not in (" + floatingSids + ")";
    std::string sums[2];
    int i = 0;
    for (const char* type : {"NINT", "NFLOAT"}) {
        const std::string data = cells(type);
        std::string sql;
        if (!data.empty() && keys.empty())
            sql = "select SID,XID,YID,sum(VAL) from (" + data + ")" + notFloating + " group by SID,XID,YID";
        else if (!data.empty())
            sql = "with D as (" + data + "), " + keys +
                  " select SID,XID,YID,sum(VAL) from D" + notFloating +
                  " group by SID,XID,YID union all select d.SID,n.X,d.YID,sum(d.VAL) from D d join KEYS k on "
                  "k.VID = d.VID and k.SID = d.SID and k.XID = d.XID join N n on n.SID = k.SID and n.CODE = "
                  "k.CODE group by d.SID,n.X,d.YID order by 1,2,3";
        if (!ReadValueRows(sql, sums[i++]))
            return BuildFailureReply(kReadFailed);
    }
    std::string textRows;
    if (!ReadValueRows(keys.empty() ? keys : "with " + keys + " select SID,X,YID,CODE from N order by 1,2",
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
    const std::string own = BuildOwnReportsCondition();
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
        // The session's own reports only, whatever level the page names.
        std::string reports = level.empty() ? "#" : "";
        if (!own.empty()) {
            reports = BuildReportIndexQuery(tabTypeId, periods, "", level, 1, own, "VID", 0);
            if (reports.empty())
                return FullResultOrFailure(sql, kReadFailed);
        }
        for (const std::string& type : dataTypes) {
            std::string cells = BuildReportDataQuery(tabTypeId, periods, "", level, type, 1, reports,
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
        // The cells join the session's own reports only.
        const std::string reports = vids + (own.empty() ? "" : " and " + own);
        const std::string level = GetSysEnv().GetManagementLevelCode();
        for (const std::string& type : dataTypes) {
            const std::string index =
                BuildReportIndexQuery(tabTypeId, period, "", level, 1, reports, "vid,rpt_code", 0);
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
    // Of the numbers the page sends, only the session's own reports of the form's type and period
    // are answered: another's reads as no report.
    const std::string bound = BuildOwnReportsCondition();
    if (!vids.empty() && !bound.empty()) {
        const std::string own = BuildReportIndexQuery(tabTypeId, QuoteSqlText(period), "", "", 0,
                                                      " VID in (" + JoinTexts(vids, ",") + ") and " + bound, "VID", 0);
        RowList kept;
        if (own.empty() || !QueryRows("select distinct VID from (" + own + ")", kept))
            return BuildFailureReply(kReadFailed);
        vids = FirstTexts(kept);
    }
    if (vids.empty())
        return R"({"state":"1","value":[]})";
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

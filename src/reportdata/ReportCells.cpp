#include "reportdata/ReportCells.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"
#include "forms/StoredDataChange.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/ReportSelection.h"
#include "periods/StorePartitions.h"
#include "reportdata/DeclaredPlaces.h"
#include "reportdata/FormDataRights.h"
#include "reportdata/ReportDataText.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kBadParameter = "传入参数不正确";

// The level code of the session as the store matches it: leading blanks removed, so that the top
// level (" ") is the prefix of every level.
std::string SessionLevelPrefix() {
    std::string level = GetSysEnv().GetManagementLevelCode();
    size_t begin = level.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : level.substr(begin);
}

// The cells of one report in one data type over every partition, as a JSON array of rows of four
// strings ([] when the type has no cell). A partition without the type's table has none of its cells;
// false when that or the cells cannot be read.
bool ReadReportCellsJson(const StringList& storeCodes, const std::string& dataType, const std::string& vid,
                         std::string& rows) {
    std::string sql;
    for (const std::string& code : storeCodes) {
        std::string source;
        if (!TryCellRowsSource(code, dataType, source))
            return false;
        sql += std::string(sql.empty() ? "" : " UNION ALL") + " select SID,XID,YID,VAL from " + source +
               " where vid=" + vid;
    }
    rows = "[]";
    if (sql.empty())
        return true;
    const std::string json = GetSysEnv().queryToJson(sql, 8, 0);
    if (json.empty())
        return false;
    // Shape 8 is "value":[...]; the array follows its first eight characters.
    if (json.size() > 8)
        rows = json.substr(8);
    return true;
}

std::string TimeStampText() {
    return std::to_string(GetCurrentTimeMs());
}

// Stages rows of one data type with one prepared statement: values (SID, XID, YID, VAL) into CA_DA_,
// removals (SID, XID, YID) into DE_DA_. A row of the wrong width, or a type that cannot name a table,
// fails the staging.
bool StageRows(const std::string& prefix, const std::string& storeCode, const std::string& type,
               const std::string& vid, const RowList& rows) {
    const bool values = prefix == "CA_DA_";
    const size_t width = values ? 4 : 3;
    if (!IsDataTypeName(type))
        return false;
    for (const StringList& row : rows)
        if (row.size() != width)
            return false;
    const std::string sql = "insert into " + prefix + storeCode + "_" + type +
                            (values ? "(VID,SID,XID,YID,VAL,FLG,OPT) values(" + vid + ",?,?,?,?,0,"
                                    : "(VID,SID,XID,YID,FLG,OPT) values(" + vid + ",?,?,?,0,") +
                            TimeStampText() + ")";
    return rows.empty() || GetSysEnv().compileMulDB(sql, rows) == 0;
}

// The first value of the number tables that is no number of its type, in words; empty when all fit. The
// page never sends one, but a value sent another way would be stored as it came and go up with the data.
std::string FindMisfitCellValue(const CellRowMap& replaceRows) {
    for (const auto& [type, rows] : replaceRows) {
        if (type != "NINT" && type != "NFLOAT")
            continue;
        for (const StringList& row : rows) {
            if (row.size() < 4)
                continue;
            const std::string& value = row[3];
            bool fits = false;
            if (type == "NINT") {
                fits = IsIntegerText(value);
            } else if (!value.empty() && value.find_first_of(" \t\r\n") == std::string::npos) {
                char* end = nullptr;
                const double number = std::strtod(value.c_str(), &end);
                fits = end == value.c_str() + value.size() && std::isfinite(number);
            }
            if (!fits)
                return "单元格（子表" + row[0] + "，主栏" + row[1] + "，宾栏" + row[2] + "）的值“" + value + "”不是" +
                       (type == "NINT" ? "整数" : "数字");
        }
    }
    return std::string();
}

}  // namespace

std::string DataEditGetTabData(const std::string& parameter) {
    const std::string formId = ReadJsonPathText(parameter, "form_id#");
    const std::string tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::string rptCode = ReadJsonPathText(parameter, "rpt_code#");
    if (!IsIdText(formId) || period.empty() || rptCode.empty() || !IsIdText(tabTypeId))
        return BuildFailureReply(kBadParameter);
    // The form's right reads only the form's own type: another type's report is another form's.
    bool otherType = false;
    if (!GetSysEnv().tryHasRow("select 1 from RE_FORM f where f.FORM_ID = " + formId +
                                   " and not exists (select 1 from RE_TAB_TYPE t where t.TAB_TYPE_CODE = "
                                   "f.TAB_TYPE_CODE and t.TAB_TYPE_ID = " + tabTypeId + ")",
                               otherType))
        return BuildFailureReply(kReplyFailed);
    if (otherType)
        return BuildFailureReply("这张报表不属于所选的表种");
    StringList storeCodes;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), storeCodes))
        return BuildFailureReply(kReplyFailed);
    if (storeCodes.empty())
        return BuildFailureReply("该表种没有" + period + "报告期的数据");
    StringList dataTypes;
    if (!GetTabTypeFieldTypes(tabTypeId, dataTypes))
        return BuildFailureReply("获取表种下的数据类型失败");
    for (const std::string& code : storeCodes)
        if (!IsIntegerText(code))
            return BuildFailureReply("该表种没有" + period + "报告期的数据");

    // The partitions were read: an index selection without one means its own read of them failed.
    // Only the session's own reports: another's reads as no report.
    const std::string index = BuildReportIndexQuery(tabTypeId, period, QuoteSqlText(rptCode), "", 0,
                                                    BuildOwnReportsCondition(), "VID,LAST_MODIFY", 0);
    RowList found;
    if (index.empty() || !QueryRows("select VID,LAST_MODIFY,CODE from (" + index + ")", found))
        return BuildFailureReply(kReplyFailed);
    if (found.empty() || found[0].size() < 3 || !IsIntegerText(found[0][0]))
        return R"({"state":"1","getStatus":"0","value":{}})";
    const std::string& vid = found[0][0];
    std::string cells;
    bool anyCell = false;
    for (const std::string& type : dataTypes) {
        if (!IsDataTypeName(type))
            continue;
        std::string rows;
        if (!ReadReportCellsJson(storeCodes, type, vid, rows))
            return BuildFailureReply(kReplyFailed);
        if (rows.find(',', 1) != std::string::npos)
            anyCell = true;
        cells += (cells.empty() ? "" : ",") + QuoteJsonText(type) + ":" + rows;
    }
    // The index columns go out as the database renders them (LAST_MODIFY is a FLOAT: "….0").
    const std::string lastModify = found[0][1].empty() ? "null" : found[0][1];
    const std::string code = IsIntegerText(found[0][2]) ? found[0][2] : QuoteJsonText(found[0][2]);
    return std::string(R"({"state":"1","getStatus":")") + (anyCell ? "1" : "0") + R"(","value":{)" + cells +
           R"(},"property":{"vid":)" + vid + R"(,"code":)" + code + R"(,"last_modify":)" + lastModify +
           R"(,"isAffirmed":0}})";
}

namespace {

void AddDataType(StringList& dataTypes, const std::string& name) {
    for (const std::string& type : dataTypes)
        if (type == name)
            return;
    dataTypes.push_back(name);
}

// The rows of one data type's member: its text (a text member's own, an array's as written out) with
// one character stripped from either side, read again as an array of rows. An array's rows are read from
// its values: that text begins with its first item (the rest of the text is ignored).
RowList ReadWrappedRows(const Json::Value& member) {
    RowList rows;
    if (member.isArray()) {
        if (!member.empty())
            ReadJsonRows(rows, member[0u]);
        return rows;
    }
    const std::string& text = member.asString();
    Json::Value parsed;
    if (text.size() >= 2 && ParseJson(text.substr(1, text.size() - 2), parsed))
        ReadJsonRows(rows, parsed);
    return rows;
}

// ParseCellChanges for a parameter whose changes are objects of arrays or texts, as the pages send
// them, read once from the parsed parameter; false, nothing added, for any other shape, which the road
// through the texts reads.
bool ReadCellChangeObjects(CellRowMap& replaceRows, CellRowMap& deleteRows, const std::string& parameter,
                           StringList& dataTypes) {
    return ReadParsedJson(parameter, [&](const Json::Value& root) {
        const Json::Value* changes[2] = {FindJsonMemberNoCase(root, "delete"), FindJsonMemberNoCase(root, "replace")};
        for (const Json::Value* value : changes) {
            if (!value)
                continue;
            if (!value->isObject())
                return false;
            for (const Json::Value& member : *value)
                if (!member.isArray() && !member.isString())
                    return false;
        }
        for (int side = 0; side < 2; ++side) {
            if (!changes[side])
                continue;
            CellRowMap& target = side == 0 ? deleteRows : replaceRows;
            for (auto member = changes[side]->begin(); member != changes[side]->end(); ++member) {
                const std::string name = member.name();
                AddDataType(dataTypes, name);
                // A name holding "#" cannot be addressed: its member gives no rows.
                target[name] = name.find('#') == std::string::npos ? ReadWrappedRows(*member) : RowList();
            }
        }
        return true;
    });
}

}  // namespace

void ParseCellChanges(CellRowMap& replaceRows, CellRowMap& deleteRows, const std::string& parameter,
                      StringList& dataTypes) {
    // A save's thousands of cells are read once, not written out and read again per data type.
    if (ReadCellChangeObjects(replaceRows, deleteRows, parameter, dataTypes))
        return;
    for (const char* key : {"delete#", "replace#"}) {
        CellRowMap& target = key[0] == 'd' ? deleteRows : replaceRows;
        const std::string changes = ReadJsonPathText(parameter, key);
        if (changes.empty())
            continue;
        JsonNodeInfo info;
        if (!GetJsonPathNodeInfo("", changes, info))
            continue;
        for (const std::string& name : info.names) {
            AddDataType(dataTypes, name);
            // Member names holding "#" cannot be addressed; such a member contributes no rows.
            std::string member;
            if (name.find('#') == std::string::npos)
                GetJsonPathValue(member, name + "#", changes, 0);
            // The pages wrap each rows array in one extra character on either side.
            RowList rows;
            if (member.size() >= 2)
                ParseJsonRows(rows, member.substr(1, member.size() - 2));
            target[name] = std::move(rows);
        }
    }
}

bool ClearStagingTables(const std::string& tabTypeId, const std::string& period) {
    StringList codes, types;
    if (!TryGetStoreCodes(tabTypeId, QuoteSqlText(period), codes) || codes.empty() ||
        !GetTabTypeFieldTypes(tabTypeId, types))
        return false;
    CGSysEnv& env = GetSysEnv();
    for (const std::string& code : codes)
        for (const std::string& type : types) {
            if (!IsIntegerText(code) || !IsDataTypeName(type))
                return false;
            if (env.deleteDB("delete from CA_DA_" + code + "_" + type) != 0 ||
                env.deleteDB("delete from DE_DA_" + code + "_" + type) != 0)
                return false;
        }
    return true;
}

int StageReportChanges(CellRowMap replaceRows, const CellRowMap& deleteRows, const std::string& storeCode,
                       std::string& vid, const std::string& tabTypeId, const std::string& period,
                       const std::string& rptCode, const std::string& mgtLevel) {
    CGSysEnv& env = GetSysEnv();
    // Header cells come from the command, never from the page.
    RowList headerRows;
    if (auto found = replaceRows.find("CCHAR"); found != replaceRows.end()) {
        for (const StringList& row : found->second) {
            const bool header = row.size() >= 3 && row[0] == "0" && row[1] == "0" &&
                                (row[2] == "1" || row[2] == "3" || row[2] == "4");
            if (!header)
                headerRows.push_back(row);
        }
        replaceRows.erase(found);
    }
    std::string level = mgtLevel;
    if (!vid.empty()) {
        // The stored level header stays: a failed read must not put the page's in its place.
        RowList rows;
        if (!QueryRows("select MGT_LEVEL from Ri_" + storeCode + " where vid = " + vid, rows))
            return 0;
        if (!rows.empty())
            level = rows[0][0];
    }
    headerRows.push_back({"0", "0", "1", rptCode});
    headerRows.push_back({"0", "0", "3", period});
    headerRows.push_back({"0", "0", "4", level});

    long long number = vid.empty() ? 0 : std::atoll(vid.c_str());
    if (vid.empty()) {
        // A failed read leaves no number: the save fails below.
        if (!GetSysEnv().tryGetCount("select ifnull(MAX(MAX_VALUE),0)+1 from KM_VID ", number))
            number = 0;
    }
    if (number <= 0)
        return 0;
    const std::string vidNumber = std::to_string(number);

    // Every save starts from empty staging tables of its type and period.
    if (!ClearStagingTables(tabTypeId, period))
        return 0;

    bool ok = StageRows("CA_DA_", storeCode, "CCHAR", vidNumber, headerRows);
    for (const auto& [type, rows] : replaceRows)
        ok = StageRows("CA_DA_", storeCode, type, vidNumber, rows) && ok;
    // Removals only mean something for a report that has a VID already.
    if (!vid.empty())
        for (const auto& [type, rows] : deleteRows)
            ok = StageRows("DE_DA_", storeCode, type, vidNumber, rows) && ok;
    vid = vidNumber;
    ok = env.updateDB("update KM_VID set MAX_VALUE = " + vidNumber + " where MAX_VALUE < " + vidNumber +
                      " ") == 0 &&
         ok;
    return ok ? 1 : 0;
}

int ApplyStagedChanges(const std::string& storeCode, const StringList& dataTypes, int reportExists,
                       const std::string& vid, const std::string& tabTypeId, const std::string& period,
                       const std::string& rptCode, const std::string& mgtLevel,
                       const std::string& timeStamp) {
    StringList statements;
    const std::string ri = "RI_" + storeCode;
    if (reportExists)
        statements.push_back("update " + ri + " set LAST_MODIFY = " + timeStamp + " where VID = " + vid);
    else
        statements.push_back("insert into " + ri +
                             "(VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL,LAST_MODIFY,CREAT_TIME) values(" +
                             vid + "," + tabTypeId + "," + QuoteSqlText(rptCode) + "," +
                             QuoteSqlText(period) + "," + QuoteSqlText(mgtLevel) + "," + timeStamp + "," +
                             timeStamp + ")");
    for (const std::string& type : dataTypes) {
        if (!IsDataTypeName(type))
            return 0;
        const std::string da = "DA_" + storeCode + "_" + type;
        const std::string de = "DE_DA_" + storeCode + "_" + type;
        statements.push_back("update " + de + " set FLG = 1  where FLG = 0");
        // The staging tables have no index: the removed keys are looked up as a set, not row by row.
        statements.push_back("delete from " + da + " where vid=" + vid +
                             " and (SID, XID, YID) in (select SID, XID, YID from " + de +
                             " where FLG = 1 and VID = " + vid + ")");
        statements.push_back("update " + de + " set FLG = 3  where FLG = 1");
    }
    for (const std::string& type : dataTypes) {
        const std::string da = "DA_" + storeCode + "_" + type;
        const std::string ca = "CA_DA_" + storeCode + "_" + type;
        statements.push_back("update " + ca + " set FLG = 1  where FLG = 0");
        // Each stored cell takes the first value staged for it, found by a join (a look-up of each cell
        // in the unindexed staging table would cost the square of the cells).
        statements.push_back("update " + da + " set VAL = b.VAL from (select SID, XID, YID, VAL from " + ca +
                             " where rowid in (select min(rowid) from " + ca + " where FLG = 1 and VID = " +
                             vid + " group by SID, XID, YID)) b where " + da + ".VID = " + vid + " and " +
                             da + ".SID = b.SID and " + da + ".XID = b.XID and " + da + ".YID = b.YID");
        // Rows whose cell exists were used to overwrite it: mark them before the insert of new cells.
        statements.push_back("update " + ca + " set FLG = 2 where FLG = 1 and exists (select " + ca +
                             ".sid from " + da + " c where  " + ca + ".VID = c.VID and " + ca +
                             ".SID = c.SID and " + ca + ".XID = c.XID and " + ca + ".YID = c.YID)");
        statements.push_back(
            "insert into " + da + " select VID,SID,XID,YID,VAL from " + ca + " where vid=" + vid +
            " and not exists (select b.*  from " + da + " a," + ca +
            " b where b.FLG = 1 and a.VID = b.VID and a.SID = b.SID and a.XID = b.XID and a.YID = "
            "b.YID)\tand FLG = 1");
        statements.push_back("update " + ca + " set FLG = 3  where FLG = 1 or FLG = 2");
    }
    return GetSysEnv().compileDB(statements) == 0 ? 1 : 0;
}

std::string DataEditSaveData(const std::string& parameter) {
    const std::string tabTypeId = ReadJsonPathText(parameter, "tab_type_id#");
    const std::string period = ReadJsonPathText(parameter, "period#");
    const std::string rptCode = ReadJsonPathText(parameter, "rpt_code#");
    std::string vid = ReadJsonPathText(parameter, "vid#");
    const std::string mgtLevel = ReadJsonPathText(parameter, "mgt_level_code#");
    StringList dataTypes{"CCHAR"};
    CellRowMap replaceRows, deleteRows;
    ParseCellChanges(replaceRows, deleteRows, parameter, dataTypes);
    if (tabTypeId.empty() || period.empty() || rptCode.empty() || !IsIdText(tabTypeId) ||
        (!vid.empty() && !IsDigitsText(vid)))
        return BuildFailureReply(kBadParameter);
    if (std::string refusal = RefuseTabTypeWithoutFormRight(tabTypeId); !refusal.empty())
        return refusal;
    if (const std::string misfit = FindMisfitCellValue(replaceRows); !misfit.empty())
        return BuildFailureReply(misfit);

    std::string storeCode;
    int reportExists = 0;
    const std::string index =
        BuildReportIndexQuery(tabTypeId, period, QuoteSqlText(rptCode), "", 0, "", "", 0);
    RowList found;
    // A lookup that fails must not make the report new: it would be stored a second time, at a new VID.
    if (!index.empty() && !QueryRows("select CODE,vid from (" + index + ")", found))
        return BuildFailureReply(kReplyFailed);
    CGSysEnv& env = GetSysEnv();
    if (!found.empty()) {
        storeCode = found[0][0];
        vid = found[0][1];
        if (storeCode.empty())
            return BuildFailureReply("发现报表，但分区号错误!");
        if (!IsIntegerText(storeCode) || !IsIdText(vid))
            return BuildFailureReply("该报表没有设置存储区！");
        // An existing report is saved only by users whose level is a prefix of its level header.
        long long count = 0;
        if (!env.tryGetCount("select count(*) from (select vid from RI_" + storeCode +
                                 " where TAB_TYPE_ID = " + tabTypeId +
                                 " and RPT_CODE = " + QuoteSqlText(rptCode) +
                                 " and PERIOD = " + QuoteSqlText(period) + ") a,(select vid from da_" +
                                 storeCode + "_cchar where sid=0 and xid=0 and yid=4 and val like " +
                                 QuoteSqlPattern(SessionLevelPrefix() + "%") + ") b where a.vid = b.vid",
                             count))
            return BuildFailureReply(kReplyFailed);
        if (count == 0)
            return BuildFailureReply("此表已被上级管理级别用户创建，您无权创建该表");
        reportExists = 1;
    } else {
        RowList partitions;
        if (!QueryRows("select CODE from RE_RPT_DIV where TAB_TYPE_ID = " + tabTypeId +
                           " and PERIOD = " + QuoteSqlText(period) + " and NEW_FLAG = 1",
                       partitions))
            return BuildFailureReply(kReplyFailed);
        if (partitions.empty())
            return BuildFailureReply("该报表没有设置存储区！");
        storeCode = partitions[0][0];
        if (storeCode.empty())
            return BuildFailureReply("该表种没有设置默认存储分区号!");
        // The index selection is empty only for a type and period without partitions: with one here,
        // its read of them failed, and the report may well exist.
        if (index.empty())
            return BuildFailureReply(kReplyFailed);
    }
    if (!IsIntegerText(storeCode) || std::atoll(storeCode.c_str()) <= 0)
        return BuildFailureReply("该报表没有设置存储区！");
    storeCode = std::to_string(std::atoll(storeCode.c_str()));
    // Confirmed reports (state rows SID 99, YID 1 or 3) stay as they are. A report without a VID has
    // no state, nor has a partition without a state table; a count that cannot run refuses rather than
    // passes.
    if (!vid.empty()) {
        std::string source;
        long long states = 0;
        if (!TryStateRowsSource(storeCode, source) ||
            !env.tryGetCount(
                "select count(*) from " + source + " where VID in (" + vid + ") and SID=99 and YID in (1,3)",
                states))
            return BuildFailureReply(kReplyFailed);
        if (states != 0)
            return BuildFailureReply("报表已确认，不能修改");
    }
    // A real number is kept at the places its indicator declares; the page marks a value with more, and
    // one that comes another way is rounded to them, as an integer cell keeps a whole number.
    const auto reals = replaceRows.find("NFLOAT");
    if (reals != replaceRows.end() && !reals->second.empty()) {
        CCellPlaces places;
        if (!places.ReadForTabType(tabTypeId, period))
            return BuildFailureReply(kReplyFailed);
        // A real is kept with every digit it is shown with, or refused.
        const std::string refusal = places.RefuseBeyondPrecision(reals->second);
        if (!refusal.empty())
            return BuildFailureReply(refusal);
        places.RoundRows(reals->second);
    }
    if (!StageReportChanges(replaceRows, deleteRows, storeCode, vid, tabTypeId, period, rptCode, mgtLevel))
        return BuildFailureReply(kReplyFailed);
    const std::string timeStamp = TimeStampText();
    if (!ApplyStagedChanges(storeCode, dataTypes, reportExists, vid, tabTypeId, period, rptCode, mgtLevel,
                            timeStamp))
        return BuildFailureReply(kReplyFailed);
    return R"({"state":"1","value":{"vid":)" + vid + R"(,"code":)" + storeCode + R"(,"last_modify":)" +
           timeStamp + "}}";
}

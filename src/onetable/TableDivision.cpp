/*
 * Lists, exports, counts and rebuilds the storage partitions recorded in RE_RPT_DIV. List and
 * export share one path: column names in the parameter are qualified, QueryDivisionRows selects
 * the rows the session reaches, and each row gets its report count from the partition's RI_ table.
 * The rebuild works the other way, deriving RE_RPT_DIV from the RI_ tables that exist. The
 * export's state lives in the SpliteExp row of TASK_STATUS and in SplitInfo.txt; the export
 * updates that row without inserting it, so TableDivideFindStatus has to create it first, and
 * clearing removes row and file together.
 */
#include "onetable/TableDivision.h"

#include <json/json.h>

#include <algorithm>

#include "db/DatabaseHolder.h"
#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

// The left join keeps division rows whose type is missing from RE_TAB_TYPE, with null in the b
// columns. The aliases a and b must stay, since the field list, the qualified names and the
// export's sort items use them.
constexpr const char* kDivisionTable =
    " RE_RPT_DIV a LEFT OUTER JOIN RE_TAB_TYPE b ON  a.TAB_TYPE_ID = b.TAB_TYPE_ID ";

// The division rows the session reaches: the whole installation's for the system user and the command
// line, else those of the session's speciality's table types (another speciality's types, periods and
// counts are not its to see). Empty when the reach cannot be read.
std::string ChooseDivisionTable() {
    KeeperReach reach = KeeperReach::kNone;
    if (!TryGetKeeperReach(reach))
        return std::string();
    if (reach == KeeperReach::kWhole)
        return kDivisionTable;
    // The filter sits in a subselect that again bears the alias a, so the same fields, conditions
    // and sort items work on the narrowed rows.
    return " (select * from RE_RPT_DIV where TAB_TYPE_ID in (" + SelectSpecialityTabTypeIds() +
           ")) a LEFT OUTER JOIN RE_TAB_TYPE b ON  a.TAB_TYPE_ID = b.TAB_TYPE_ID ";
}
// The order matters: QueryDivisionRows reads the type id at index 0, the partition number at 4 and
// LAST_MODIFY at 6.
constexpr const char* kDivisionFields =
    "a.TAB_TYPE_ID as TAB_TYPE_ID,b.TAB_TYPE_CODE as TAB_TYPE_CODE,b.TAB_TYPE_NAME as TAB_TYPE_NAME,"
    "a.PERIOD as PERIOD,a.CODE as CODE,a.NEW_FLAG as NEW_FLAG,b.LAST_MODIFY as LAST_MODIFY";
// The status and clear functions write this name as a literal in their SQL, so a change here has
// to be made there too.
constexpr const char* kExportState = "SpliteExp";

std::string SplitInfoPath() {
    return CGSysEnv::GetAppPath() + "/SplitInfo.txt";
}

// The dot counts as part of a name so that an already qualified A.CODE is read as one word,
// matches no bare column name and is not qualified twice.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The list parameter in upper case with each whole column name qualified by its table's alias: a name
// inside a longer one (CODE in TAB_TYPE_CODE) stays as it is.
std::string QualifyDivisionColumns(const std::string& parameter) {
    static const std::pair<const char*, const char*> names[] = {
        {"TAB_TYPE_ID", "A."}, {"TAB_TYPE_CODE", "B."}, {"TAB_TYPE_NAME", "B."}, {"PERIOD", "A."},
        {"CODE", "A."},        {"NEW_FLAG", "A."},      {"LAST_MODIFY", "B."}};
    // The whole text goes to upper case, values included: {"code":"ab"} becomes {"A.CODE":"AB"}.
    const std::string upper = ToUpperAscii(parameter);
    std::string out;
    size_t i = 0;
    while (i < upper.size()) {
        if (!IsNameChar(upper[i])) {
            out += upper[i++];
            continue;
        }
        size_t end = i;
        while (end < upper.size() && IsNameChar(upper[end]))
            ++end;
        const std::string word = upper.substr(i, end - i);
        std::string qualified = word;
        for (const auto& [name, alias] : names)
            if (word == name)
                qualified = std::string(alias) + name;
        out += qualified;
        i = end;
    }
    return out;
}

// The rows of a table that may be missing (a partition's tables), 0 without it; false when a read
// fails.
bool CountTableRows(const std::string& table, const std::string& condition, long long& count) {
    bool has = false;
    count = 0;
    // A missing table short-circuits to true with count still 0. The condition is appended as it
    // stands, so callers must pass text they have checked.
    return TryHasTableNamed(table, has) &&
           (!has ||
            GetSysEnv().tryGetCount("select count(*) from " + QuoteSqlName(table) + condition, count));
}

// A partition whose tables are missing counts 0.
bool CountPartitionReports(const std::string& code, const std::string& tabTypeId, long long& count) {
    count = 0;
    // One text becomes part of a table name and the other goes into the SQL unquoted, so anything
    // but an id counts 0 without a query.
    if (!IsIdText(code) || !IsIdText(tabTypeId))
        return true;
    return CountTableRows("RI_" + code, " where tab_type_id = " + tabTypeId, count);
}

// Refused means the parameter gave no usable query tail, Failed that a read did not succeed. The
// list answers them with different replies, the export with the same one.
enum class EDivisionRows { Read, Refused, Failed };

// The division rows, each a JSON array of eight texts, for a prepared list parameter.
EDivisionRows QueryDivisionRows(const std::string& prepared, StringList& rows) {
    rows.clear();
    CGSysEnv& env = GetSysEnv();
    std::string where, order, limit;
    StringList columns;
    // An empty text means the session's reach could not be read, which must not look like an empty
    // list.
    const std::string table = ChooseDivisionTable();
    if (table.empty() || !ReadListColumns(table, columns))
        return EDivisionRows::Failed;
    if (!BuildQueryTail(prepared, {"B.TAB_TYPE_CODE", "B.TAB_TYPE_NAME", "A.PERIOD", "A.CODE"}, false, columns,
                        where, order, limit))
        return EDivisionRows::Refused;
    RowList found;
    if (!env.tryGetRows(std::string("SELECT ") + kDivisionFields + " FROM " + table + where + " " +
                            order + " " + limit,
                        found))
        return EDivisionRows::Failed;
    for (const StringList& row : found) {
        if (row.size() < 7)
            continue;
        long long reports = 0;
        if (!CountPartitionReports(row[4], row[0], reports))
            return EDivisionRows::Failed;
        // Six fields, then the count, then the last field: this is the order of the export's field
        // array, where TABLE_COUNT stands before LAST_MODIFY.
        std::string text = "[";
        for (size_t i = 0; i < 6; ++i)
            text += QuoteJsonText(row[i]) + ",";
        text += QuoteJsonText(std::to_string(reports)) + ",";
        rows.push_back(text + QuoteJsonText(row[6]) + "]");
    }
    return EDivisionRows::Read;
}

std::string JoinRows(const StringList& rows) {
    return JoinTexts(rows, ",");
}

std::string ReplyEmptyValue(bool success) {
    return success ? R"({"state":"1","value":""})" : R"({"state":"0","value":""})";
}

// The result alone cannot tell a missing key from one that is not "1", so present reports that
// separately. The value is trimmed, so " 1 " counts as set.
bool IsOneFlag(const std::string& parameter, const std::string& path, bool& present) {
    std::string value;
    present = ReadKey(parameter, path, value);
    return present && EqualsNoCaseAscii(TrimAsciiSpace(value), "1");
}

// The numbers n of the existing report index tables RI_<n>, ascending; false when they cannot be read.
bool TryExistingPartitions(std::vector<long long>& codes) {
    codes.clear();
    RowList tables;
    // The underscore is escaped because LIKE would otherwise take it for any character. LIKE also
    // ignores ASCII case in SQLite by default, hence the exact prefix check below: RI_12 gives 12,
    // while ri_12 and a bare RI_ are skipped.
    if (!GetSysEnv().tryGetRows(
            "select name from sqlite_master where type='table' and name like 'RI\\_%' escape '\\'", tables))
        return false;
    for (const StringList& row : tables) {
        long long code = 0;
        if (!row.empty() && row[0].size() > 3 && row[0].compare(0, 3, "RI_") == 0 &&
            IsIdText(row[0].substr(3)) && ReadIdText(row[0].substr(3), code) && code > 0)
            codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    return true;
}

}  // namespace

bool RebuildPartitionTable() {
    CGSysEnv& env = GetSysEnv();
    // A failed read is no "no partitions": the rebuild would answer success with nothing rebuilt.
    std::vector<long long> codes;
    if (!TryExistingPartitions(codes))
        return false;
    if (codes.empty())
        return true;
    std::string list;
    for (long long code : codes)
        list += (list.empty() ? "" : ",") + std::to_string(code);
    // A temp table left on the same connection would make the create fail, so it is dropped first.
    StringList statements = {
        "drop table if exists temp.tmp_RptDivRebuild",
        "create temp table tmp_RptDivRebuild (TAB_TYPE_ID INTEGER, PERIOD TEXT, CODE INTEGER, WAS_NEW "
        "INTEGER)",
        // Pairs without reports keep their partitions: rows of partitions that still exist stay.
        "insert into temp.tmp_RptDivRebuild select TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG from RE_RPT_DIV "
        "where CODE in (" +
            list + ")"};
    // These rows carry WAS_NEW 0. Where the same row was also copied from RE_RPT_DIV, the grouping
    // below merges the two and max keeps the old flag.
    for (long long code : codes)
        statements.push_back("insert into temp.tmp_RptDivRebuild select distinct TAB_TYPE_ID, PERIOD, " +
                             std::to_string(code) + ", 0 from RI_" + std::to_string(code));
    // The delete must follow the copy above, which still reads the old rows. In the insert below,
    // a pair held in partitions 2 and 5 with the old flag on 2 gets NEW_CODE 2, so row 2 has
    // NEW_FLAG 1 and row 5 has 0; without an old flag NEW_CODE is 5. The join uses IS because =
    // would drop pairs whose type or period is null.
    statements.push_back("delete from RE_RPT_DIV");
    // One NEW_FLAG 1 row per pair: where new reports went before, else the highest partition.
    statements.push_back(
        "insert into RE_RPT_DIV(TAB_TYPE_ID,PERIOD,CODE,NEW_FLAG,DIV_TIME) "
        "with g as (select TAB_TYPE_ID, PERIOD, CODE, max(ifnull(WAS_NEW,0)=1) as W from "
        "temp.tmp_RptDivRebuild "
        "group by TAB_TYPE_ID, PERIOD, CODE), "
        "n as (select TAB_TYPE_ID, PERIOD, coalesce(max(case when W=1 then CODE end), max(CODE)) as NEW_CODE "
        "from g group by TAB_TYPE_ID, PERIOD) "
        "select g.TAB_TYPE_ID, g.PERIOD, g.CODE, g.CODE=n.NEW_CODE, " +
        std::to_string(GetCurrentTimeMs()) +
        " from g join n on g.TAB_TYPE_ID is n.TAB_TYPE_ID and g.PERIOD is n.PERIOD order by g.CODE, "
        "g.TAB_TYPE_ID, "
        "g.PERIOD");
    statements.push_back("drop table temp.tmp_RptDivRebuild");
    if (env.compileDB(statements) == 0)
        return true;
    // The batch may have stopped before its own drop, so the temp table is removed here.
    env.updateDB("drop table if exists temp.tmp_RptDivRebuild");
    return false;
}

std::string TableDivideFindDivideInfo(const std::string& parameter) {
    StringList rows;
    switch (QueryDivisionRows(QualifyDivisionColumns(parameter), rows)) {
        case EDivisionRows::Refused:
            return BuildBadParameterReply();
        case EDivisionRows::Failed:
            return BuildFailureReply(kReplyFailed);
        case EDivisionRows::Read:
            break;
    }
    return "{\"state\":\"1\",\"value\":[" + JoinRows(rows) + "]}";
}

std::string TableDivideExport(const std::string& parameter) {
    Json::Value conditions;
    if (!ParseJson(QualifyDivisionColumns(parameter), conditions) || !conditions.isArray())
        return ReplyEmptyValue(false);
    Json::Value query(Json::objectValue);
    query["CONDITION"] = conditions;
    // These names carry their alias already, because QueryDivisionRows takes a prepared parameter
    // and qualifies nothing itself.
    query["SORTITEM"]["A.TAB_TYPE_ID"] = "";
    query["SORTITEM"]["A.CODE"] = "";
    query["DESC"] = 0;
    query["GETALL"] = 1;
    CGSysEnv& env = GetSysEnv();
    StringList rows;
    if (QueryDivisionRows(WriteJsonCompact(query), rows) != EDivisionRows::Read)
        return ReplyEmptyValue(false);
    const std::string text =
        "{\"field\":[\"TAB_TYPE_ID\",\"TAB_TYPE_CODE\",\"TAB_TYPE_NAME\",\"PERIOD\",\"CODE\",\"NEW_FLAG\","
        "\"TABLE_COUNT\",\"LAST_MODIFY\"], \"value\":[" +
        JoinRows(rows) + "]}";
    // INFO receives the path that TableDivideFindStatus later returns as url.
    if (!env.WriteFileForCommit(SplitInfoPath(), "wb", ConvertWideToNarrow(text)) ||
        env.compileDB("update TASK_STATUS set STATUS = '1', INFO = ? where TASK_NAME = ?",
                      {SplitInfoPath(), kExportState}) != 0)
        return ReplyEmptyValue(false);
    return ReplyEmptyValue(true);
}

std::string TableDivideDivideStat(const std::string& parameter) {
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    StringList codes;
    RowList found;
    if (!GetSysEnv().tryGetRows("select distinct code from RE_RPT_DIV order by code", found))
        return BuildFailureReply(kReplyFailed);
    for (const StringList& row : found)
        if (!row.empty() && IsIdText(row[0]))
            codes.push_back(row[0]);
    // The key is only compared with the codes read from the table and does not enter the SQL
    // itself. A key that matches none leaves the list empty, and the reply is then a success
    // without rows.
    if (EqualsNoCaseAscii(spec.getAll, "0")) {
        StringList chosen;
        for (const std::string& code : codes)
            if (chosen.empty() && code == TrimAsciiSpace(spec.keyValue))
                chosen.push_back(code);
        codes = chosen;
    }
    StringList rows;
    for (const std::string& code : codes) {
        long long integers = 0, texts = 0;
        if (!CountTableRows("DA_" + code + "_NINT", "", integers) ||
            !CountTableRows("DA_" + code + "_CCHAR", "", texts))
            return BuildFailureReply(kReplyFailed);
        rows.push_back("[" + QuoteJsonText(code) + "," + QuoteJsonText(std::to_string(integers)) + "," +
                       QuoteJsonText(std::to_string(texts)) + "]");
    }
    return "{\"state\":\"1\",\"value\":[" + JoinRows(rows) + "]}";
}

// A missing flag ends the loop with the reply reached so far: failure if nothing was rebuilt,
// success if an earlier flag already led to a rebuild. With all three present and none set, the
// reply is the failure too.
std::string TableDivideDivideData(const std::string& parameter) {
    std::string reply = BuildFailureReply(kReplyFailed);
    for (const char* path : {"isAuto#", "mergeddata#selected#", "moveddata#selected#"}) {
        bool present = false;
        const bool selected = IsOneFlag(parameter, path, present);
        if (!present)
            return reply;
        if (!selected)
            continue;
        // A failed rebuild ends the command: its transaction rolls back what came before.
        if (!RebuildPartitionTable())
            return BuildFailureReply(kReplyFailed);
        reply = BuildSuccessReply("成功");
    }
    return reply;
}

std::string TableDivideFindStatus(const std::string&) {
    // A failed read is no missing row: a second row would be added.
    RowList rows;
    if (!GetSysEnv().tryGetRows("select STATUS, INFO from TASK_STATUS where TASK_NAME = 'SpliteExp'", rows))
        return R"({"state":"0", "exportStatus":"-1", "url":""})";
    // The first asking answers -1 although the new row stores 0, so the next one answers 0; after
    // an export it is 1 with the file's path. The insert names no columns and so relies on the
    // table having exactly four.
    if (rows.empty() || rows[0].size() < 2) {
        bool inserted = GetSysEnv().insertDB("insert into TASK_STATUS values('SpliteExp', '0', '', '')") == 0;
        return inserted ? R"({"state":"1", "exportStatus":"-1", "url":""})"
                        : R"({"state":"0", "exportStatus":"-1", "url":""})";
    }
    return "{\"state\":\"1\", \"exportStatus\":" + QuoteJsonText(rows[0][0]) +
           ", \"url\":" + QuoteJsonText(rows[0][1]) + "}";
}

std::string ClearTableDivideExport(const std::string&) {
    // The file goes with the row, at the commit: a failed commit keeps both.
    if (GetSysEnv().deleteDB("delete from TASK_STATUS where TASK_NAME = 'SpliteExp'") != 0 ||
        !GetSysEnv().RemoveFileAtCommit(SplitInfoPath()))
        return ReplyEmptyValue(false);
    return ReplyEmptyValue(true);
}

std::string TableDivideFinishExport(const std::string& parameter) {
    return ClearTableDivideExport(parameter);
}

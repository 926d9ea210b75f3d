#include "indicators/IndicatorImportLoad.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/PageCache.h"
#include "db/SqlFunctions.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorImport.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/SetCheckOut.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kMergedColumns = "CODE,INDICATOR_NAME,SEQ_NUM,LAYER,INDICATOR_GUID,OTHERS,LOGIC_TYPE";
constexpr int kMergePageCacheKib = 32768;
constexpr const char* kLoadFailedReport = "指标导入报告: 从临时表导至目标表失败";

bool Succeeded(int result) {
    return result == 0;
}

void RecordImportFailure(CDatabaseHolder& database, const CTaskKey& key) {
    EndTaskRecordAsFailed(database, key, kTaskStateLoadFailed, kLoadFailedReport);
}

constexpr const char* kMergedValueColumns[] = {"INDICATOR_NAME", "SEQ_NUM", "LAYER",
                                               "INDICATOR_GUID", "OTHERS",  "LOGIC_TYPE"};

// A row as the merge reads it in one value: value_record(rowid, CODE, the values it writes). A line of
// the file gives a missing value as the empty text, which the merge stores.
std::string SelectMergeRecord(bool missingAsEmpty) {
    std::string select = "select value_record(rowid,CODE";
    for (const char* column : kMergedValueColumns)
        select += missingAsEmpty ? std::string(",ifnull(") + column + ",'')" : std::string(",") + column;
    return select + ")";
}

// The parts of a merge record: the rowid, the code (its element, as the key it is matched by) and
// the values (equal exactly when the values are the same). False when the record is not one.
bool SplitMergeRecord(std::string_view record, long long& rowid, std::string_view& code,
                      std::string_view& values) {
    const size_t rowidSize = MeasureValueRecordElement(record, 0);
    if (rowidSize != 1 + sizeof rowid || record[0] != SQLITE_INTEGER)
        return false;
    std::memcpy(&rowid, record.data() + 1, sizeof rowid);
    const size_t codeSize = MeasureValueRecordElement(record, rowidSize);
    if (codeSize == 0)
        return false;
    code = record.substr(rowidSize, codeSize);
    values = record.substr(rowidSize + codeSize);
    return true;
}

std::string JsonIntegerList(const std::vector<long long>& values) {
    std::string list = "[";
    for (long long value : values)
        list += (list.size() > 1 ? "," : "") + std::to_string(value);
    return list + "]";
}

// The pairs of rowids as a JSON array for json_each, with the expressions that give back each pair's
// two rowids from its element p: each pair one number when both fit in it (a number is read far faster
// than an array), else each pair an array.
std::string ListMergePairs(const std::vector<std::pair<long long, long long>>& pairs, std::string& first,
                           std::string& second) {
    constexpr long long kLowBits = 32;
    const bool fit = std::all_of(pairs.begin(), pairs.end(), [](const std::pair<long long, long long>& pair) {
        return pair.first >= 0 && pair.first < (1LL << (62 - kLowBits)) && pair.second >= 0 &&
               pair.second < (1LL << kLowBits);
    });
    std::string list = "[";
    for (const auto& [one, other] : pairs) {
        if (list.size() > 1)
            list += ',';
        list += fit ? std::to_string((one << kLowBits) | other)
                    : "[" + std::to_string(one) + "," + std::to_string(other) + "]";
    }
    first = fit ? "(p.value>>" + std::to_string(kLowBits) + ")" : "(p.value->>0)";
    second = fit ? "(p.value&" + std::to_string((1LL << kLowBits) - 1) + ")" : "(p.value->>1)";
    return list + "]";
}

void RunWithText(CppSQLite3DB& connection, const std::string& sql, const StringList& texts) {
    CppSQLite3Statement statement = connection.PrepareStatement(sql);
    for (size_t i = 0; i < texts.size(); ++i)
        statement.BindText(static_cast<int>(i + 1), texts[i]);
    statement.Execute();
}

// The coded rows of the working copy as the merge reads them: each row's record (the code's element,
// then the values) in one text, and a table of the rows by their codes' hash (open addressing), so that
// a large set costs little more memory than its records.
class CStoredRows {
  public:
    struct CRow {
        long long rowid = 0;
        size_t offset = 0;
        uint32_t codeSize = 0;
        uint32_t size = 0;
        bool matched = false;
    };

    void Add(long long rowid, std::string_view code, std::string_view values) {
        rows.push_back({rowid, records.size(), static_cast<uint32_t>(code.size()),
                        static_cast<uint32_t>(code.size() + values.size()), false});
        records.append(code);
        records.append(values);
    }
    // Once every row is in.
    void MakeTable() {
        size_t slots = 16;
        while (slots < rows.size() * 2)
            slots *= 2;
        table.assign(slots, kEmpty);
        for (uint32_t row = 0; row < rows.size(); ++row)
            table[FreeSlot(Code(rows[row]))] = row;
    }
    // Calls `onRow` for each row of the code.
    template <typename OnRow>
    void ForEachOfCode(std::string_view code, OnRow onRow) {
        for (size_t slot = Hash(code);; slot = (slot + 1) & (table.size() - 1)) {
            if (table[slot] == kEmpty)
                return;
            CRow& row = rows[table[slot]];
            if (Code(row) == code)
                onRow(row);
        }
    }
    std::string_view Code(const CRow& row) const {
        return std::string_view(records).substr(row.offset, row.codeSize);
    }
    std::string_view Values(const CRow& row) const {
        return std::string_view(records).substr(row.offset + row.codeSize, row.size - row.codeSize);
    }
    bool empty() const { return rows.empty(); }
    const std::vector<CRow>& All() const { return rows; }

  private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    size_t Hash(std::string_view code) const {
        return std::hash<std::string_view>()(code) & (table.size() - 1);
    }
    size_t FreeSlot(std::string_view code) const {
        size_t slot = Hash(code);
        while (table[slot] != kEmpty)
            slot = (slot + 1) & (table.size() - 1);
        return slot;
    }

    std::vector<CRow> rows;
    std::string records;
    std::vector<uint32_t> table;
};

// The merge proper (see MergeIndicatorImport). Both sides are read once, in one pass each, and matched
// in memory by code (its class and bytes, as the engine compares two texts): only the rows that
// change are written. Raises what the engine raises.
bool MergeImportTable(const std::string& setCode, const std::string& importTable, CppSQLite3DB& connection) {
    const std::string table = QuoteSqlName(importTable);
    const std::string columns = kMergedColumns;
    CStoredRows stored;
    std::string_view code, values;
    {
        CppSQLite3Statement select = connection.PrepareStatement(
            SelectMergeRecord(false) + " from IN_INDICATOR2 where ISET_CODE=?1 and CODE is not null");
        select.BindText(1, setCode);
        for (CppSQLite3Query row = select.ExecuteQuery(); !row.IsEof(); row.StepNext()) {
            long long rowid = 0;
            if (!SplitMergeRecord(row.GetFieldBlobView(0), rowid, code, values))
                return false;
            stored.Add(rowid, code, values);
        }
    }
    stored.MakeTable();
    const std::string insertLines =
        "insert into IN_INDICATOR2(" + columns + ",INDICATOR_ID,ISET_CODE) select " + columns + ",";
    // Without a coded row, no code can match: the file's rows come with the file's ids.
    if (stored.empty()) {
        RunWithText(connection, insertLines + "INDICATOR_ID,?1 from " + table, {setCode});
        return true;
    }
    std::vector<long long> added;                          // the file's rows of new codes, in order
    std::vector<std::pair<long long, long long>> changed;  // the stored row and the file's row that differ
    bool anyMatched = false;
    {
        CppSQLite3Statement select = connection.PrepareStatement(SelectMergeRecord(true) + " from " + table +
                                                                 " where CODE is not null order by rowid");
        for (CppSQLite3Query row = select.ExecuteQuery(); !row.IsEof(); row.StepNext()) {
            long long line = 0;
            if (!SplitMergeRecord(row.GetFieldBlobView(0), line, code, values))
                return false;
            bool matched = false;
            stored.ForEachOfCode(code, [&](CStoredRows::CRow& match) {
                matched = true;
                // A second line of the same code changes nothing more: the first one stands.
                if (match.matched)
                    return;
                match.matched = true;
                if (stored.Values(match) != values)
                    changed.emplace_back(match.rowid, line);
            });
            if (matched)
                anyMatched = true;
            else
                added.push_back(line);
        }
    }
    if (!anyMatched) {
        // None of the file's codes is kept: the coded rows go, and the file's rows (with or without a
        // code) come with the file's ids.
        RunWithText(connection, "delete from IN_INDICATOR2 where ISET_CODE=?1 and CODE is not null",
                    {setCode});
        RunWithText(connection, insertLines + "INDICATOR_ID,?1 from " + table, {setCode});
        return true;
    }
    if (!changed.empty()) {
        // Each pair takes the file's values, a missing one as the empty text; they are compared again
        // exactly, so a pair the pass could not tell unchanged is written only when it differs.
        std::string assignments, differs;
        for (const char* column : kMergedValueColumns) {
            const std::string value = std::string("ifnull(t.") + column + ",'')";
            assignments += std::string(assignments.empty() ? "" : ",") + column + "=" + value;
            differs +=
                std::string(differs.empty() ? "" : " or ") + "IN_INDICATOR2." + column + " is not " + value;
        }
        std::string rowOfPair, lineOfPair;
        const std::string pairs = ListMergePairs(changed, rowOfPair, lineOfPair);
        RunWithText(
            connection,
            "update IN_INDICATOR2 set " + assignments + " from json_each(?1) p, (select rowid as LINE_," +
                JoinTexts(StringList(std::begin(kMergedValueColumns), std::end(kMergedValueColumns)), ",") +
                " from " + table + ") t where IN_INDICATOR2.rowid=" + rowOfPair +
                " and t.LINE_=" + lineOfPair + " and (" + differs + ")",
            {pairs});
    }
    // The working copy keeps only the codes of the file (a row without a code stays, as a file that
    // holds codes never names it).
    std::vector<long long> removed;
    for (const CStoredRows::CRow& row : stored.All())
        if (!row.matched)
            removed.push_back(row.rowid);
    if (!removed.empty())
        RunWithText(connection, "delete from IN_INDICATOR2 where rowid in (select value from json_each(?1))",
                    {JsonIntegerList(removed)});
    // The file's new codes after the largest id kept, read once by the one statement that adds them all.
    if (!added.empty())
        RunWithText(
            connection,
            insertLines +
                "rowid+(select ifnull(max(INDICATOR_ID),0) from IN_INDICATOR2 where ISET_CODE=?1),?1 from " +
                table + " where rowid in (select value from json_each(?2))",
            {setCode, JsonIntegerList(added)});
    return true;
}

}  // namespace

bool MergeIndicatorImport(const std::string& setCode, const std::string& option, CDatabaseHolder& database,
                          const std::string& userId) {
    const int editor = CheckIndicatorSetEditorOnDb(setCode, 1, database, userId);
    if (editor < 0 || (editor == 0 && CheckOutIndicatorSetOnDb(setCode, database, userId) != 1))
        return false;
    if (option != "1")
        return true;
    // The merge writes the working copy's table and index pages all at once: in the default cache a set
    // of 20,000 indicators spills them into the file part-way, after a sync of the journal.
    const CLargerPageCache cache(database, kMergePageCacheKib);
    // The working copies' index comes with the schema; a store made before it gets it here.
    if (!Succeeded(database.updateDB(
            "create index if not exists INDEX_IN_INDICATOR2_SET_CODE on IN_INDICATOR2 (ISET_CODE, CODE)")))
        return false;
    try {
        return MergeImportTable(setCode, GetIndicatorImportTable(userId), database.connection);
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

bool DropIndicatorImportTable(CDatabaseHolder& database, const std::string& userId) {
    return database.dropTable("drop table if exists " + QuoteSqlName(GetIndicatorImportTable(userId)) + ";");
}

void CImportIndWork::Run(CWorkDesc* desc) {
    const CTaskKey key{desc->GetUserId(), kTaskImport, kTaskIndicators, desc->GetSpecCode()};
    CDatabaseHolder database;
    if (!database.openDB(desc->GetDbPath())) {
        std::fprintf(stderr, "tabron: indicator import: the database %s does not open\n",
                     desc->GetDbPath().c_str());
        return;
    }
    const std::string parameter = desc->GetParameter();
    std::string setCode, relation, option;
    RowList relationRows;
    if (!ReadKey(parameter, "ISET_CODE#", setCode) || !ReadKey(parameter, "FIELDRELATION#VALUE#", relation) ||
        !ReadKey(parameter, "option#", option) || !ParseJsonRows(relationRows, relation)) {
        RecordImportFailure(database, key);
        database.closeDB();
        return;
    }
    if (keepRunning.load() == 0) {
        // A row that cannot go is ended as failed rather than left running.
        if (DeleteTaskRecord(database, key) != 0)
            RecordImportFailure(database, key);
        database.closeDB();
        return;
    }
    bool done = false;
    if (database.beginTransaction() == 0) {
        done = MergeIndicatorImport(setCode, option, database, key.userId) &&
               DropIndicatorImportTable(database, key.userId) &&
               UpdateTaskRecord(database, key, kTaskStateFinished, kTaskSucceeded,
                                "指标导入报告:导入目标集编码:" + setCode + " 导入成功") == 0 &&
               database.commitTransaction() == 0;
        if (!done)
            database.rollbackTransaction();
    }
    if (!done)
        RecordImportFailure(database, key);
    database.closeDB();
}

std::string IndicatorImportLoadData(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    const CTaskKey key = CurrentTaskKey(kTaskImport, kTaskIndicators);
    bool failedBefore = false;
    if (!HasTaskRecordWithExeState(env, key, kTaskFailed, failedBefore) || failedBefore)
        return BuildFailureReply("失败");
    auto desc = std::make_unique<CWorkDesc>();
    desc->SetParameter(parameter);
    desc->SetDbPath(CGSysEnv::GetAppPath() + "/DB/tabron.db");
    desc->SetUserId(key.userId);
    desc->SetSpecCode(key.specCode);
    if (!env.pool ||
        !env.pool->Post(kImportIndicatorWork, std::make_shared<CImportIndWork>(), std::move(desc)))
        return BuildFailureReply("失败");
    return BuildSuccessReply("成功");
}

std::string IndicatorImportFindImportStatus(const std::string& parameter) {
    StringList values;
    bool found = false;
    if (!ReadTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators),
                        "EXE_STATE,STATE,UPLOAD_FILE", values, found))
        return BuildFailureReply("失败");
    if (!found)
        return R"({"state":"1","value":{"exe_state":"-1","state":"-1" }})";
    return "{\"state\":\"1\",\"value\":{\"exe_state\":" + QuoteJsonText(values[0]) +
           ",\"state\":" + QuoteJsonText(values[1]) + ",\"url\":" + QuoteJsonText(values[2]) + "}}";
}

std::string IndicatorImportCancelImport(const std::string& parameter) {
    return CancelTaskJob(kImportIndicatorWork, kTaskImport, kTaskIndicators);
}

std::string IndicatorImportCompleteImport(const std::string& parameter) {
    if (DeleteTaskRecord(GetSysEnv(), CurrentTaskKey(kTaskImport, kTaskIndicators)) != 0)
        return BuildFailureReply("失败");
    return BuildSuccessReply("成功");
}

std::string IndicatorImportFindImportSetting(const std::string& parameter) {
    std::string setting;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select TASK_PARA from TASK_STATUS where TASK_NAME='baseMetadata_importIndicator'", setting,
            found) ||
        !found)
        return BuildFailureReply("失败");
    return BuildSuccessReplyJson(setting.empty() ? "\"\"" : EmbedJsonText(setting));
}

std::string IndicatorImportFindDataCount(const std::string& parameter) {
    std::string count;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(" select count(*) from IN_INDICATOR_TEMPT ", count, found) || !found)
        return BuildFailureReply("失败");
    return BuildSuccessReply(count);
}

#include "indicators/IndicatorImportLoad.h"

#include <cstdio>
#include <memory>

#include "db/DatabaseHolder.h"
#include "db/PageCache.h"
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
    const std::string table = QuoteSqlName(GetIndicatorImportTable(userId));
    const std::string set = QuoteSqlText(setCode);
    const std::string columns = kMergedColumns;
    // Set-based statements over an index on each side's codes: the cost follows the rows, not their
    // square. The working copies' index comes with the schema; a store made before it gets it here.
    if (!Succeeded(database.updateDB(
            "create index if not exists INDEX_IN_INDICATOR2_SET_CODE on IN_INDICATOR2 (ISET_CODE, CODE)")) ||
        !Succeeded(database.updateDB("create index if not exists " +
                                     QuoteSqlName("INDEX_IN_INDICATOR_IMP_CODE_" + userId) + " on " + table +
                                     " (CODE)")))
        return false;
    // Whether codes match decides how ids are given: a failed read is no answer.
    bool anyMatched = false;
    if (!database.tryHasRow("select 1 from " + table + " t, IN_INDICATOR2 i where i.ISET_CODE=" + set +
                                " and i.CODE=t.CODE limit 1",
                            anyMatched))
        return false;
    // The file's values, a missing one as the empty text (as a bound update of each matched row stored
    // them); a row that holds them already is not written again.
    std::string assignments, differs;
    for (const char* column :
         {"INDICATOR_NAME", "SEQ_NUM", "LAYER", "INDICATOR_GUID", "OTHERS", "LOGIC_TYPE"}) {
        const std::string value = std::string("ifnull(t.") + column + ",'')";
        assignments += std::string(assignments.empty() ? "" : ", ") + column + "=" + value;
        differs +=
            std::string(differs.empty() ? "" : " or ") + "IN_INDICATOR2." + column + " is not " + value;
    }
    if (anyMatched && !Succeeded(database.updateDB("update IN_INDICATOR2 set " + assignments + " from " +
                                                   table + " t where IN_INDICATOR2.ISET_CODE=" + set +
                                                   " and IN_INDICATOR2.CODE=t.CODE and (" + differs + ")")))
        return false;
    // The working copy keeps only the codes of the file (a row without a code stays, as a file that holds
    // codes never names it).
    if (!Succeeded(database.deleteDB("delete from IN_INDICATOR2 where ISET_CODE=" + set +
                                     " and CODE is not null and not exists (select 1 from " + table +
                                     " t where t.CODE=IN_INDICATOR2.CODE)")))
        return false;
    if (anyMatched) {
        // The file's new codes after the largest id kept, read only when a new code comes (the statement
        // reads its source whole before it writes).
        return Succeeded(database.insertDB(
            "insert into IN_INDICATOR2(" + columns + ",INDICATOR_ID,ISET_CODE) select " + columns +
            ",rowid+(select ifnull(max(INDICATOR_ID),0) from IN_INDICATOR2 where ISET_CODE=" + set + ")," + set +
            " from " + table +
            " t where CODE is not null and not exists (select 1 from IN_INDICATOR2 i where i.ISET_CODE=" + set +
            " and i.CODE=t.CODE)"));
    }
    return Succeeded(database.insertDB("insert into IN_INDICATOR2(" + columns +
                                       ",INDICATOR_ID,ISET_CODE) select " + columns + ",INDICATOR_ID," + set +
                                       " from " + table));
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

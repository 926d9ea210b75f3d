/*
 * Keeps the execution states and the result tables of the current user's summary runs.
 * InitSummaryExecIndex queues tables in the index, EnsureSummaryResultTables makes room for new
 * results, and SetSummaryExecState moves the index rows from state to state. Their table names
 * come from UserSummaryTable, and an empty name stops the work before any SQL is run.
 * EndSummaryRunAsFailed opens a transaction of its own; the other functions open none, so their
 * partial work is undone just when the caller rolls back. EndInterruptedSummaryRuns goes over the
 * indexes of all users.
 */
#include "summary/SummaryResultTables.h"

#include "db/OwnTransaction.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/TaskRecord.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

// One mark per value, so the caller must bind as many values as it counts here: 3 gives "?,?,?"
// and 0 the empty text.
std::string Marks(size_t count) {
    std::string marks;
    for (size_t i = 0; i < count; ++i)
        marks += i ? ",?" : "?";
    return marks;
}

}  // namespace

std::string UserSummaryTable(const std::string& prefix) {
    const std::string user = GetSysEnv().GetCurrentUserID();
    return IsIntegerText(user) ? prefix + user : std::string();
}

bool InitSummaryExecIndex(const StringList& clearIds, const StringList& queueIds) {
    CGSysEnv& env = GetSysEnv();
    const std::string index = UserSummaryTable("SUMMARY_TABLE_INDEX_");
    if (index.empty() || queueIds.empty())
        return false;
    bool existed = false;
    if (!TryHasTableNamed(index, existed))
        return false;
    if (!existed &&
        env.updateDB(
            "create table " + index +
            " (TABLE_CODE           VARCHAR(20)                    not null,TABLE_NAME           "
            "VARCHAR(100)                   not null,SUM_TIME             BIGINT,INDIV_DESC           "
            "VARCHAR(4000),EXEC_STATE           INTEGER           check (EXEC_STATE is null or "
            "(EXEC_STATE in (0,1,2,3,-3,4))),CREATE_TIME          BIGINT,ERROR_MSG            LONG "
            "VARBINARY);") != 0)
        return false;
    RowList user;
    if (!env.tryGetRows("select mgt_level from us_user where usr_id=" + QuoteSqlText(env.GetCurrentUserID()),
                        user) ||
        user.empty() || user[0].empty())
        return false;
    std::string suffix;
    const std::string level = env.GetManagementLevelCode();
    // When the management level in use differs from the user's own, its name is appended to the
    // queued names, so a table T is listed as T(level name).
    if (level != user[0][0]) {
        RowList name;
        if (!env.tryGetRows(
                "select MGT_LEVEL_NAME from US_MGT_LEVEL where MGT_LEVEL_CODE=" + QuoteSqlText(level),
                name) ||
            name.empty() || name[0].empty())
            return false;
        suffix = "(" + name[0][0] + ")";
    }
    std::string list;
    for (const std::string& id : queueIds)
        list += (list.empty() ? "" : ",") + QuoteSqlText(id);
    RowList tables;
    // The names are read before the old rows go. An id without a definition is dropped silently as
    // long as another one matches; when none does, nothing is queued.
    if (!env.tryGetRows("select TABLE_CODE,TABLE_NAME from SUMMARY_TABLE where TABLE_ID in (" + list + ")",
                        tables) ||
        tables.empty())
        return false;
    // The index is created without a unique key, so a queued table whose earlier row is not
    // covered by clearIds would end up with two rows. A newly made index has nothing to delete.
    if (existed && !clearIds.empty() &&
        env.compileDB("delete from " + index +
                          " where TABLE_CODE in ( select TABLE_CODE from SUMMARY_TABLE where "
                          "TABLE_ID in (" +
                          Marks(clearIds.size()) + ") )",
                      clearIds) != 0)
        return false;
    RowList rows;
    for (const StringList& table : tables)
        rows.push_back({table[0], table[1] + suffix});
    return env.compileMulDB("insert into " + index +
                                "(TABLE_CODE,TABLE_NAME,EXEC_STATE,CREATE_TIME) values(?,?,0," +
                                std::to_string(GetCurrentTimeMs()) + ")",
                            rows) == 0;
}

std::string EnsureSummaryResultTables(const StringList& tableIds) {
    CGSysEnv& env = GetSysEnv();
    const std::string x = UserSummaryTable("SUMMARY_RESULT_X_"),
                      data = UserSummaryTable("SUMMARY_TABLE_DATA_"),
                      unit = UserSummaryTable("SUMMARY_UNIT_INDEX_");
    if (x.empty())
        return BuildFailureReply("当前用户缺少汇总数据表");
    int count = 0;
    for (const std::string* table : {&x, &data, &unit}) {
        bool has = false;
        if (!TryHasTableNamed(*table, has))
            return BuildFailureReply("汇总运行结果存入数据库：创建汇总结果表失败");
        count += has;
    }
    // The three tables count as one set: with 0 found they are created, with 3 the present ones
    // are used, and with 1 or 2 the call is refused instead of filling the gap.
    if (count == 0) {
        if (env.compileDB(StringList{
                "create table " + x +
                    " (TABLE_CODE           VARCHAR(20)                    not null,COMB_CODE            "
                    "VARCHAR(300)                   not null,ORDER_NUM            INTEGER                    "
                    "    not "
                    "null,primary key (TABLE_CODE, COMB_CODE))",
                "create table " + data +
                    " (TABLE_CODE           VARCHAR(20)                    not null,UNIT_CODE            "
                    "VARCHAR(20),COMB_CODE            VARCHAR(300),GROUP_NUM            INTEGER,ROW_DATA     "
                    "        "
                    "LONG VARCHAR)",
                "create table " + unit +
                    " (TABLE_CODE           VARCHAR(20)                    not null,UNIT_CODE            "
                    "VARCHAR(20),UNIT_NAME            VARCHAR(120),START_PAGE           INTEGER,END_PAGE     "
                    "        "
                    "INTEGER,ROWS_TOTAL           INTEGER)",
                "create index index_" + data + "_code on " + data + "(COMB_CODE)"}) != 0)
            return BuildFailureReply("汇总运行结果存入数据库：创建汇总结果表失败");
    } else if (count != 3) {
        return BuildFailureReply("当前用户缺少汇总数据表");
    }
    // The result tables are keyed by code while the caller holds ids, so a subquery translates
    // them. SUMMARY_TABLE must still hold the codes under which the results were stored.
    const std::string codes =
        "select TABLE_CODE from SUMMARY_TABLE where TABLE_ID in (" + Marks(tableIds.size()) + ")";
    for (const std::string& table : {x, data, unit})
        if (env.compileDB("delete from " + table + " where TABLE_CODE in (" + codes + ")", tableIds) != 0)
            return BuildFailureReply("汇总运行结果存入数据库：清空旧数据失败");
    return BuildSuccessReply();
}

bool SetSummaryExecState(int state, const std::string& error, bool byId, const StringList& tables,
                         const int* onlyState) {
    const std::string index = UserSummaryTable("SUMMARY_TABLE_INDEX_");
    if (index.empty() || tables.empty())
        return false;
    std::string message = error;
    if (state == -3)
        message = ReadJsonPathText(error, "value#");
    // The message goes first because ERROR_MSG=? stands before the marks of the condition: for
    // codes A and B the bound values are message, A, B.
    StringList parameters{message};
    parameters.insert(parameters.end(), tables.begin(), tables.end());
    std::string condition =
        byId ? "where TABLE_CODE in (select TABLE_CODE from SUMMARY_TABLE where TABLE_ID in (" +
                   Marks(tables.size()) + "))"
             : "where TABLE_CODE in (" + Marks(tables.size()) + ")";
    if (onlyState)
        condition += " and EXEC_STATE=" + std::to_string(*onlyState);
    return GetSysEnv().compileDB("update " + index + " set EXEC_STATE=" + std::to_string(state) +
                                     ",SUM_TIME=" + std::to_string(GetCurrentTimeMs()) + ",ERROR_MSG=? " +
                                     condition,
                                 parameters) == 0;
}

bool EndSummaryRunAsFailed(const StringList& tables, bool byId, const std::string& failure) {
    const int queued = 0, running = 2;
    // Two passes, because onlyState takes a single state. Rows that ended in another state keep
    // it, and the second pass cannot touch the rows of the first, which are at -3 by then.
    return WriteInOwnTransaction(GetSysEnv(), [&] {
        return SetSummaryExecState(-3, failure, byId, tables, &queued) &&
               SetSummaryExecState(-3, failure, byId, tables, &running);
    });
}

int EndInterruptedSummaryRuns(CDatabaseHolder& database) {
    constexpr const char* kPrefix = "SUMMARY_TABLE_INDEX_";
    RowList names;
    // GLOB takes the underscores of the prefix literally, where LIKE would read each as a
    // wildcard. The match also guarantees the length that the substr below cuts off:
    // SUMMARY_TABLE_INDEX_7 leaves 7.
    if (!database.tryGetRows(
            std::string("select name from sqlite_master where type='table' and name glob '") + kPrefix + "*'",
            names))
        return -1;
    const std::string now = std::to_string(GetCurrentTimeMs());
    for (const StringList& row : names) {
        // Only the indexes the run makes, named by a user id.
        if (row.empty() || !IsIntegerText(std::string_view(row[0]).substr(std::string_view(kPrefix).size())))
            continue;
        // The first failure ends the loop with -1; indexes updated before it keep their change
        // unless the caller undoes it.
        if (database.compileDB("update " + QuoteSqlName(row[0]) + " set EXEC_STATE=-3,SUM_TIME=" + now +
                                   ",ERROR_MSG=? where EXEC_STATE=2",
                               {kTaskInterrupted}) != 0)
            return -1;
    }
    return 0;
}

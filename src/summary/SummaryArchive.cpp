#include "summary/SummaryArchive.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryArchiveTables.h"
#include "summary/SummaryPages.h"
#include "summary/SummaryResultAddress.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kLinkFailed = "增加归档表-归档分类关联表失败";
constexpr const char* kInsertLink =
    "insert into RL_SARC_TABLE_CLASS(TABLE_ID,CLASS_ID,ORDER_NUM) values (?,?,(select "
    "ifnull(max(ORDER_NUM),0)+1 "
    "from RL_SARC_TABLE_CLASS))";

std::string QuotedList(const StringList& texts) {
    std::string list;
    for (const std::string& text : texts)
        list += (list.empty() ? "" : ",") + QuoteSqlText(text);
    return list;
}

std::string UserCondition(const std::string& alias) {
    CGSysEnv& env = GetSysEnv();
    return alias + "USR_ID=" + QuoteSqlText(env.GetCurrentUserID()) + " and " + alias +
           "SPE_CODE=" + QuoteSqlText(env.GetSpecCode());
}

long long ReadStamp(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool IsSuccess(const std::string& reply) {
    return ReadJsonPathText(reply, "state#") == "1";
}

// Removes archive entries with their result rows and links.
bool DeleteArchiveEntries(const StringList& ids) {
    if (ids.empty())
        return true;
    const std::string condition = "TABLE_ID in (" + JoinTexts(ids, ",") + ")";
    return DeleteArchivedResultRows(condition) == 0 && DeleteArchivedTableRows(condition) == 0 &&
           DeleteArchivedTableLinks(condition) == 0;
}

void SetDefaultArchivePeriod(std::string& kind, std::string& period) {
    kind = "Y";
    period = FormatMsCompact(GetCurrentTimeMs()).substr(0, 6);
}

}  // namespace

bool TryDeriveArchivePeriod(const std::string& tableCode, std::string& kind, std::string& period) {
    SetDefaultArchivePeriod(kind, period);
    CGSysEnv& env = GetSysEnv();
    std::string style, sources;
    bool found = false;
    RowList rows;
    if (!env.tryGetFirstCell("select STYLE from SUMMARY_TABLE where TABLE_CODE=" + QuoteSqlText(tableCode),
                             style, found))
        return false;
    if (!found || !IsJsonObjectText(style) ||
        !GetJsonPathValue(sources, "setting#1#data_source#", style, 1) || !ParseJsonRows(rows, sources) ||
        rows.empty())
        return true;
    std::string form;
    for (const StringList& row : rows) {
        if (row.size() < 2)
            return true;
        if (EqualsNoCaseAscii(row[0], "A")) {
            form = row[1];
            break;
        }
    }
    RowList types;
    if (!env.tryGetRows("select RPT_PERIOD,CUR_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE=(select "
                        "TAB_TYPE_CODE from RE_FORM where FORM_CODE=" +
                            QuoteSqlText(form) + ")",
                        types))
        return false;
    if (types.empty() || types[0].size() < 2)
        return true;
    const std::string code = TrimAsciiSpace(types[0][1]);
    if (code.empty() || types[0][0].empty())
        return true;
    kind = types[0][0] == "QT" ? "Z" : types[0][0].substr(0, 1);
    period = code;
    return true;
}

std::string CollectRptBrowsePublishCollect(const std::string& parameter) {
    StringList codes;
    if (!ReadJsonFirstTexts(parameter, "table_code#", codes) || codes.empty())
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    const std::string userId = env.GetCurrentUserID();
    if (!IsIdText(userId))
        return BuildBadParameterReply();
    const std::string codeList = QuotedList(codes);
    const std::string index = "SUMMARY_TABLE_INDEX_" + userId;
    const bool hasIndex = env.hasTable(index);
    if (hasIndex) {
        // Executed results are split into pages before they are archived.
        RowList executedRows;
        if (!env.tryGetRows("select TABLE_CODE from " + index + " where EXEC_STATE=3 and TABLE_CODE in (" +
                                codeList + ")",
                            executedRows))
            return BuildFailureReply(kReplyFailed);
        const StringList executed = FirstTexts(executedRows);
        if (!executed.empty()) {
            std::string array;
            for (const std::string& code : executed)
                array += (array.empty() ? "" : ",") + QuoteJsonText(code);
            std::string reply = SplitSummaryPages("{\"table_code\":[" + array + "]}");
            if (!IsSuccess(reply))
                return reply;
        }
    }
    std::string sql =
        "select TABLE_CODE,TABLE_NAME,STYLE from SUMMARY_TABLE where TABLE_CODE in (" + codeList + ")";
    if (hasIndex)
        sql = "select T1.TABLE_CODE,T2.TABLE_NAME,T1.STYLE from SUMMARY_TABLE T1," + index +
              " T2 where T1.TABLE_CODE in (" + codeList + ") and T1.TABLE_CODE=T2.TABLE_CODE UNION " + sql +
              " and TABLE_CODE not in (select TABLE_CODE from " + index + ")";
    RowList tables;
    if (!env.tryGetRows(sql, tables))
        return BuildFailureReply(kReplyFailed);
    if (tables.empty())
        return BuildBadParameterReply();
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    const std::string specCode = env.GetSpecCode();
    EnsureArchiveResultTables(userId);
    std::set<std::string> done;
    for (const StringList& table : tables) {
        if (table.size() < 3 || !done.insert(table[0]).second)
            continue;  // a code the index holds twice is archived once
        std::string newId, kind, period;
        bool found = false;
        if (!env.tryGetFirstCell("select ifnull(max(TABLE_ID),0)+1 from SARC_TABLE", newId, found) ||
            !TryDeriveArchivePeriod(table[0], kind, period))
            return BuildFailureReply("汇总表归档表不存在");
        if (CopySummaryResultToArchive(newId, table[0], userId) != 0)
            return BuildFailureReply("将汇总表数据拷贝至归档数据表失败");
        if (compileSinDB(
                "insert into SARC_TABLE(TABLE_ID,TABLE_CODE,TABLE_NAME,STYLE,USR_ID,ARCHIVE_PERIOD,"
                "TABLE_TYPE,PUBLISH_USR,PUBLISH_TIME,SPE_CODE) values(?,?,?,?,?,?,?,?,?,?)",
                {newId, table[0], table[1], table[2], userId, period, kind, userId, stamp, specCode}) != 0)
            return BuildFailureReply("往汇总表归档表中添加记录失败");
    }
    return BuildSuccessReply("发布汇总表成功");
}

std::string BuildPublishResultMessage(const std::string& parameter) {
    StringList codes;
    ReadJsonFirstTexts(parameter, "table_code#", codes);
    // A failed read fails the publication rather than leave out the note on unclassified tables.
    RowList rows;
    if (!codes.empty() &&
        !GetSysEnv().tryGetRows("select distinct TABLE_CODE from SARC_TABLE where " + UserCondition("") +
                                    " and TABLE_CODE in (" + QuotedList(codes) +
                                    ") and TABLE_ID not in (select TABLE_ID from RL_SARC_TABLE_CLASS)",
                                rows))
        return BuildFailureReply(kReplyFailed);
    const StringList unclassified = FirstTexts(rows);
    if (unclassified.empty())
        return BuildSuccessReply("发布汇总表、自动分类成功");
    return BuildSuccessReply("发布汇总表、自动分类成功；请注意：汇总表[" + JoinTexts(unclassified, ",") +
                             "]此前没有分类，请手动分类");
}

std::string KeepLatestArchiveTables(StringList& ids, const std::string& classId) {
    const std::string failure = BuildFailureReply("添加汇总表失败");
    if (ids.empty())
        return BuildSuccessReply();
    CGSysEnv& env = GetSysEnv();
    std::string list = JoinTexts(ids, ",");
    // Of new entries alike in code, kind and period only the latest published stays.
    StringList doomed;
    RowList groups;
    if (!env.tryGetRows("select TABLE_CODE,TABLE_TYPE,ARCHIVE_PERIOD from SARC_TABLE where TABLE_ID in (" +
                            list + ") group by TABLE_CODE,TABLE_TYPE,ARCHIVE_PERIOD having count(*)>1",
                        groups))
        return failure;
    for (const StringList& group : groups) {
        if (group.size() < 3)
            return failure;
        RowList members;
        if (!env.tryGetRows("select TABLE_ID from SARC_TABLE where TABLE_CODE=" + QuoteSqlText(group[0]) +
                                " and TABLE_TYPE=" + QuoteSqlText(group[1]) +
                                " and ARCHIVE_PERIOD=" + QuoteSqlText(group[2]) + " and TABLE_ID in (" +
                                list + ") order by PUBLISH_TIME desc, TABLE_ID",
                            members) ||
            members.size() < 2)
            return failure;
        const StringList memberIds = FirstTexts(members);
        doomed.insert(doomed.end(), memberIds.begin() + 1, memberIds.end());
    }
    if (!doomed.empty()) {
        RowList kept;
        if (!DeleteArchiveEntries(doomed) ||
            !env.tryGetRows("select TABLE_ID from SARC_TABLE where TABLE_ID in (" + list + ")", kept))
            return failure;
        ids = FirstTexts(kept);
        list = JoinTexts(ids, ",");
    }
    // Classified entries of the user alike in code, kind and period are replaced.
    RowList pairs;
    if (!env.tryGetRows("select T1.TABLE_ID,S.TABLE_ID,R.CLASS_ID from SARC_TABLE T1, SARC_TABLE S, "
                        "RL_SARC_TABLE_CLASS R "
                        "where T1.TABLE_ID in (" +
                            list + ") and " + UserCondition("S.") + " and S.TABLE_ID not in (" + list +
                            ") and S.TABLE_ID=R.TABLE_ID and T1.TABLE_CODE=S.TABLE_CODE and "
                            "T1.TABLE_TYPE=S.TABLE_TYPE and "
                            "T1.ARCHIVE_PERIOD=S.ARCHIVE_PERIOD",
                        pairs))
        return failure;
    if (pairs.empty())
        return BuildSuccessReply();
    StringList oldIds, newIds;
    RowList links;
    for (const StringList& pair : pairs) {
        if (pair.size() < 3)
            return failure;
        oldIds.push_back(pair[1]);
        newIds.push_back(pair[0]);
        links.push_back({pair[0], classId.empty() ? pair[2] : classId});
    }
    if (!DeleteArchiveEntries(oldIds))
        return failure;
    if (env.compileMulDB(kInsertLink, links) != 0)
        return BuildFailureReply(kLinkFailed);
    RowList unlinked;
    if (!env.tryGetRows("select TABLE_ID from SARC_TABLE where TABLE_ID in (" + list +
                            ") and TABLE_ID not in (" + JoinTexts(newIds, ",") + ")",
                        unlinked))
        return failure;
    ids = FirstTexts(unlinked);
    return BuildSuccessReply();
}

std::string AutoAddCollectRpt(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    const std::string unclassified = "select TABLE_ID from SARC_TABLE where " + UserCondition("") +
                                     " and TABLE_ID not in (select TABLE_ID from RL_SARC_TABLE_CLASS)";
    // The pairs are read once, before any replacement changes the archive. A failed read is no
    // "nothing to file": it fails the filing.
    RowList pairs;
    if (!env.tryGetRows(
            "select distinct T1.TABLE_ID,S.TABLE_ID,S.PUBLISH_TIME from SARC_TABLE T1, SARC_TABLE S, "
            "RL_SARC_TABLE_CLASS R where T1.TABLE_ID in (" +
                unclassified + ") and " + UserCondition("S.") + " and S.TABLE_ID not in (" + unclassified +
                ") and S.TABLE_ID=R.TABLE_ID and T1.TABLE_CODE=S.TABLE_CODE and "
                "T1.TABLE_TYPE=S.TABLE_TYPE",
            pairs))
        return BuildFailureReply(kLinkFailed);
    if (pairs.empty())
        return BuildFailureReply("没有可以自动分类的汇总表");
    StringList ids;
    std::map<std::string, long long> latest;
    for (const StringList& pair : pairs) {
        if (pair.size() < 3)
            continue;
        if (std::find(ids.begin(), ids.end(), pair[0]) == ids.end())
            ids.push_back(pair[0]);
        auto found = latest.find(pair[0]);
        if (found == latest.end() || ReadStamp(pair[2]) > found->second)
            latest[pair[0]] = ReadStamp(pair[2]);
    }
    std::string reply = KeepLatestArchiveTables(ids, "");
    if (reply != BuildSuccessReply())
        return reply;
    RowList links;
    for (const std::string& id : ids) {
        std::set<std::string> matched;
        for (const StringList& pair : pairs)
            if (pair.size() >= 3 && pair[0] == id && ReadStamp(pair[2]) == latest[id])
                matched.insert(pair[1]);
        for (const std::string& object : matched) {
            RowList classes;
            if (!env.tryGetRows("select CLASS_ID from RL_SARC_TABLE_CLASS where TABLE_ID=" + object +
                                    " order by ORDER_NUM",
                                classes))
                return BuildFailureReply(kLinkFailed);
            for (const std::string& classId : FirstTexts(classes))
                links.push_back({id, classId});
        }
    }
    if (!links.empty() && env.compileMulDB(kInsertLink, links) != 0)
        return BuildFailureReply(kLinkFailed);
    return BuildSuccessReply("自动分类成功");
}

std::string CollectRptManageFindCollectInfo(const std::string& parameter) {
    std::string kind, period;
    ReadKey(parameter, "table_type#", kind);
    ReadKey(parameter, "archive_period#", period);
    CGSysEnv& env = GetSysEnv();
    const std::string spec = QuoteSqlText(env.GetSpecCode());
    const std::string links =
        "select CLASS_ID, TABLE_ID, ORDER_NUM from RL_SARC_TABLE_CLASS where CLASS_ID in (select CLASS_ID "
        "from "
        "SARC_CLASS where SPE_CODE=" +
        spec + ") and TABLE_ID in (select TABLE_ID from SARC_TABLE where " + UserCondition("") +
        " and TABLE_TYPE=" + QuoteSqlText(kind) + " and ARCHIVE_PERIOD=" + QuoteSqlText(period) +
        ") order by ORDER_NUM";
    const std::string classes = env.queryToJson(
        "select CLASS_ID,CLASS_CODE,CLASS_NAME,LAYER,USR_ID from SARC_CLASS where SPE_CODE=" + spec +
            " order by ORDER_NUM",
        4, 0);
    const std::string tables = env.queryToJson(
        "select T1.TABLE_ID as TABLE_ID,TABLE_CODE,TABLE_NAME,ARCHIVE_PERIOD,"
        "USR_ID from SARC_TABLE T1, (" +
            links + ") T2 where T1.TABLE_ID=T2.TABLE_ID order by T2.ORDER_NUM",
        4, 0);
    const std::string linked = env.queryToJson(links, 4, 0);
    // A part that cannot be read fails the whole answer rather than show as empty.
    if (classes.empty() || tables.empty() || linked.empty())
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"class\":{" + classes + "},\"table\":{" + tables + "},\"rl\":{" + linked + "}}";
}

std::string CollectRptManageFindPublishCollectRpt(const std::string& parameter) {
    StringList fields;
    if (!ReadJsonFirstTexts(parameter, "field#", fields) || fields.empty())
        return BuildBadParameterReply();
    // The page names SARC_TABLE's own columns, or "publish_name" for the publisher's name.
    std::string columns;
    for (const std::string& field : fields) {
        std::string column;
        bool known = false;
        if (EqualsNoCaseAscii(field, "publish_name"))
            column = "T2.USR_NAME";
        else if (!CheckTableColumns("SARC_TABLE", {field}, known))
            return std::string();  // as a statement that fails
        else if (known)
            column = "T1." + QuoteSqlName(field);
        else
            return BuildBadParameterReply();
        columns += (columns.empty() ? "" : ",") + column;
    }
    return GetSysEnv().queryToJson(
        "select " + columns + " from SARC_TABLE T1, US_USER T2 where " + UserCondition("T1.") +
            " and T1.TABLE_ID not in (select TABLE_ID from RL_SARC_TABLE_CLASS) and "
            "T1.PUBLISH_USR=T2.USR_ID",
        2, 0);
}

std::string CollectRptManageAddCollectRpt(const std::string& parameter) {
    std::string classId;
    StringList columns;
    RowList rows;
    if (!ReadJsonId(parameter, "class_id#", classId) ||
        !ParseJsonTableWithoutColumns(columns, rows, parameter, {}, {"table_id"}) || columns.empty() ||
        !EqualsNoCaseAscii(columns[0], "table_id") || rows.empty())
        return BuildBadParameterReply();
    constexpr const char* kUpdateFailed = "更新汇总表归档表失败";
    // The names become SQL text: each must be a column of the entry table.
    bool named = false;
    if (!CheckTableColumns("SARC_TABLE", columns, named))
        return BuildFailureReply(kUpdateFailed);
    if (!named)
        return BuildBadParameterReply();
    StringList assigned = columns;
    CGSysEnv& env = GetSysEnv();
    bool known = false;
    if (!env.tryHasRow("select 1 from SARC_CLASS where CLASS_ID=" + classId, known))
        return BuildFailureReply(kUpdateFailed);
    if (!known)
        return BuildBadParameterReply();
    StringList ids;
    for (StringList& row : rows) {
        long long id = 0;
        if (row.size() < 2 || !ReadIdText(row[0], id))
            return BuildBadParameterReply();
        ids.push_back(std::to_string(id));
        row.front() = row.back() = ids.back();
    }
    // Entries of another user are not the current user's to file.
    bool foreign = false;
    if (!env.tryHasRow("select 1 from SARC_TABLE where TABLE_ID in (" + JoinTexts(ids, ",") + ") and not (" +
                           UserCondition("") + ")",
                       foreign))
        return BuildFailureReply(kUpdateFailed);
    if (foreign)
        return BuildBadParameterReply();
    for (std::string& column : assigned)
        column = QuoteSqlName(column);
    if (env.compileMulDB("update SARC_TABLE set " + JoinAssignments(assigned) + " where TABLE_ID=?", rows) !=
        0)
        return BuildFailureReply(kUpdateFailed);
    std::string reply = KeepLatestArchiveTables(ids, classId);
    if (reply != BuildSuccessReply())
        return reply;
    RowList links;
    for (const std::string& id : ids)
        links.push_back({id, classId});
    if (!links.empty() && env.compileMulDB(kInsertLink, links) != 0)
        return BuildFailureReply(kLinkFailed);
    return BuildSuccessReply("添加汇总表成功");
}

namespace {

// Whether every id names a row of the table (its condition, when given, holding too); false when the
// read fails.
bool TryAreAllKnown(const char* table, const char* idColumn, const StringList& ids,
                    const std::string& condition, bool& known) {
    known = true;
    if (ids.empty())
        return true;
    long long count = 0;
    if (!GetSysEnv().tryGetCount(std::string("select count(*) from ") + table + " where " + idColumn +
                                     " in (" + JoinTexts(ids, ",") + ")" +
                                     (condition.empty() ? "" : " and " + condition),
                                 count))
        return false;
    known = count == static_cast<long long>(std::set<std::string>(ids.begin(), ids.end()).size());
    return true;
}

// Whether every id names an entry of the current user in the current speciality; false when the read
// fails.
bool TryAreOwnEntries(const StringList& ids, bool& own) {
    return TryAreAllKnown("SARC_TABLE", "TABLE_ID", ids, UserCondition(""), own);
}

// The ids of the array at the path, each a whole number; false for anything else.
bool ReadIdArray(const std::string& parameter, const std::string& path, StringList& ids) {
    StringList texts;
    if (!ReadJsonFirstTexts(parameter, path, texts))
        return false;
    ids.clear();
    for (const std::string& text : texts) {
        long long id = 0;
        if (!ReadIdText(text, id))
            return false;
        ids.push_back(std::to_string(id));
    }
    return true;
}

}  // namespace

std::string CollectRptManageModifyCollectRpt(const std::string& parameter) {
    std::string tableId, name, kind, period;
    bool own = false;
    if (!ReadJsonId(parameter, "table_id#", tableId))
        return BuildBadParameterReply();
    if (!TryAreOwnEntries({tableId}, own))
        return BuildFailureReply(kReplyModifyFailed);
    if (!own)
        return BuildBadParameterReply();
    ReadKey(parameter, "table_name#", name);
    ReadKey(parameter, "table_type#", kind);
    ReadKey(parameter, "archive_period#", period);
    if (compileSinDB(
            "update SARC_TABLE set TABLE_NAME=?,TABLE_TYPE=?,ARCHIVE_PERIOD=? where TABLE_ID=" + tableId,
            {name, kind, period}) != 0)
        return BuildFailureReply(kReplyModifyFailed);
    return BuildSuccessReply("修改成功");
}

std::string CollectRptManageDeleteCollectRpt(const std::string& parameter) {
    std::string tableId;
    bool own = false;
    if (!ReadJsonId(parameter, "table_id#", tableId))
        return BuildBadParameterReply();
    if (!TryAreOwnEntries({tableId}, own))
        return BuildFailureReply(kReplyDeleteFailed);
    if (!own)
        return BuildBadParameterReply();
    if (!DeleteArchiveEntries({tableId}))
        return BuildFailureReply(kReplyDeleteFailed);
    return BuildSuccessReply("删除成功");
}

std::string CollectRptManageClearPublishCollectRpt(const std::string&) {
    RowList rows;
    if (!GetSysEnv().tryGetRows("select TABLE_ID from SARC_TABLE where " + UserCondition("") +
                                    " and TABLE_ID not in (select TABLE_ID from RL_SARC_TABLE_CLASS)",
                                rows))
        return BuildFailureReply(kReplyFailed);
    const StringList ids = FirstTexts(rows);
    if (ids.empty())
        return BuildFailureReply("没有待发布的汇总表");
    const std::string condition = "TABLE_ID in (" + JoinTexts(ids, ",") + ")";
    if (DeleteArchivedResultRows(condition) != 0 || DeleteArchivedTableRows(condition) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string CollectRptManageShareCollectRpt(const std::string& parameter) {
    StringList entries, users;
    if (!ReadIdArray(parameter, "table_id#", entries) || !ReadIdArray(parameter, "usr_id#", users))
        return BuildBadParameterReply();
    CGSysEnv& env = GetSysEnv();
    // Archive tables are made only for users that exist.
    bool own = false, known = false;
    if (!TryAreOwnEntries(entries, own) || !TryAreAllKnown("US_USER", "USR_ID", users, "", known))
        return BuildFailureReply("共享汇总表失败");
    if (!own || !known)
        return BuildBadParameterReply();
    const std::string sharer = env.GetCurrentUserID();
    const std::string stamp = std::to_string(GetCurrentTimeMs());
    std::string next;
    bool found = false;
    if (!env.tryGetFirstCell("select ifnull(max(TABLE_ID),0)+1 from SARC_TABLE", next, found))
        return BuildFailureReply("共享汇总表失败");
    long long nextId = std::atoll(next.c_str());
    StringList statements;
    for (const std::string& user : users)
        for (const std::string& entry : entries) {
            EnsureArchiveResultTables(user);
            const std::string newId = std::to_string(nextId++);
            AppendArchiveCopyStatements(newId, entry, user, statements);
            statements.push_back(
                "insert into SARC_TABLE(TABLE_ID,TABLE_CODE,TABLE_NAME,STYLE,USR_ID,ARCHIVE_PERIOD,"
                "TABLE_TYPE,PUBLISH_USR,PUBLISH_TIME,SPE_CODE) select " +
                newId + ",TABLE_CODE,TABLE_NAME,STYLE," + user + ",ARCHIVE_PERIOD,TABLE_TYPE," +
                QuoteSqlText(sharer) + "," + stamp + ",SPE_CODE from SARC_TABLE where TABLE_ID=" + entry);
        }
    if (env.compileDB(statements) != 0)
        return BuildFailureReply("共享汇总表失败");
    return BuildSuccessReply("共享汇总表成功");
}

/*
 * Creates, edits, deletes and reads the definitions of summary tables, their links to classes and
 * their style text. Creating and modifying pass the same checks first: the code and the name must
 * be free and the period must lie within that of the class. They then adjust the copied or stored
 * style through SetStyleName and SetStyleTabNum and write the rows. ReserveLinkOrder opens a gap
 * in a class's order for a table about to be linked. The writes follow one another without a
 * transaction opened here, so after a failure reply it is up to the caller to roll back.
 */
#include "summary/SummaryTables.h"

#include <cstdlib>

#include "db/CppSQLite3.h"
#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "summary/SummaryClasses.h"
#include "summary/SummaryCompile.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kCodeTaken = "汇总表编码重复！";
constexpr const char* kNameTaken = "汇总表名称重复！";

// Whether a table other than excludedId has the value in the column; false when the read fails.
bool TryIsTableValueTaken(const char* column, const std::string& value, const std::string& excludedId,
                          bool& taken) {
    // The column name goes into the statement as it is, so it must be a constant of the code; the
    // value is quoted.
    std::string sql = std::string("select 1 from SUMMARY_TABLE where ") + column + "=" + QuoteSqlText(value);
    // When a table is edited its own id is left out, or keeping its code or name would count as a
    // duplicate.
    if (!excludedId.empty())
        sql += " and TABLE_ID<>" + excludedId;
    return GetSysEnv().tryHasRow(sql, taken);
}

// The refusal of a code or name another table holds; the failure when the read fails; empty when free.
std::string TakenValueRefusal(const std::string& code, const std::string& name,
                              const std::string& excludedId) {
    // Code before name: when both are taken, the refusal names the code. A failed read must not
    // pass as free, hence its own reply.
    bool taken = false;
    if (!TryIsTableValueTaken("TABLE_CODE", code, excludedId, taken))
        return BuildFailureReply(kReplyFailed);
    if (taken)
        return BuildFailureReply(kCodeTaken);
    if (!TryIsTableValueTaken("TABLE_NAME", name, excludedId, taken))
        return BuildFailureReply(kReplyFailed);
    if (taken)
        return BuildFailureReply(kNameTaken);
    return std::string();
}

std::string ClassRangeRefusal(int result) {
    if (result == kClassRangeReadFailed)
        return BuildFailureReply(kReplyFailed);
    if (result == 1)
        return BuildFailureReply("起始时间不能小于上级分类的起始时间！");
    if (result == 2)
        return BuildFailureReply("结束时间不能大于上级分类的结束时间！");
    return std::string();
}

// Replaces the member `leaf` of "base" of every setting by the text as a JSON string.
std::string SetStyleBaseMember(std::string& style, const char* leaf, const std::string& text,
                               const std::string& failure) {
    std::string setting;
    StringList values, names;
    if (!IsJsonObjectText(style) || !GetJsonPathValue(setting, "setting#", style, 1) ||
        !GetJsonObjectMembers(values, names, setting))
        return BuildFailureReply(failure);
    // For a setting named s1 and the leaf Name the path is setting#s1#base#Name#. Quoting turns
    // the text into a JSON string, so a quote mark in a table name does not break the style.
    for (const std::string& name : names)
        SetJsonPathValue("setting#" + name + "#base#" + leaf + "#", JsonReplace, QuoteJsonText(text), style);
    return BuildSuccessReply();
}

bool IsSuccess(const std::string& reply) {
    return ReadJsonPathText(reply, "state#") == "1";
}

// The period keys; false when one is no time stamp.
bool ReadPeriod(const std::string& parameter, std::string& start, std::string& end) {
    ReadKey(parameter, "start_time#", start);
    ReadKey(parameter, "end_time#", end);
    return IsTimeStampText(start) && IsTimeStampText(end);
}

}  // namespace

std::string SetStyleTabNum(std::string& style, const std::string& sourceCode, const std::string& newCode) {
    return SetStyleBaseMember(style, "TabNum", newCode, "汇总表" + sourceCode + "的表样不满足Json格式");
}

std::string SetStyleName(std::string& style, const std::string& newName) {
    return SetStyleBaseMember(style, "Name", newName, "当前汇总表的表样不满足Json格式");
}

// Fixes the position first and shifts the links after it, so the caller can insert its own link
// there without a clash. The link table's name goes into the SQL unquoted and must come from the
// code. With orders 3, 4 and 7, a prevTableId of -1 gives position 3 and moves the links to 4, 5
// and 8; the table at 4 gives position 5 and moves just 7 to 8.
std::string ReserveLinkOrder(const std::string& linkTable, const std::string& classId,
                             const std::string& prevTableId, int& position) {
    if (!IsIdText(classId))
        return BuildBadParameterReply();
    const std::string classLinks = linkTable + " where CLASS_ID=" + classId;
    // Only this class's links move: the positions of other classes are their own.
    std::string moved = "update " + linkTable + " set ORDER_NUM=ORDER_NUM+1 where CLASS_ID=" + classId;
    std::string cell;
    bool found = false;
    if (prevTableId == "-1") {
        // An empty class gives position 1, and the update then moves nothing.
        if (!GetSysEnv().tryGetFirstCell("select ifnull(min(ORDER_NUM),1) from " + classLinks, cell, found))
            return BuildFailureReply("粘贴：处理序号失败");
        position = std::atoi(cell.c_str());
    } else {
        if (!IsIdText(prevTableId))
            return BuildBadParameterReply();
        if (!GetSysEnv().tryGetFirstCell(
                "select ORDER_NUM from " + classLinks + " and TABLE_ID=" + prevTableId, cell, found))
            return BuildFailureReply("粘贴：处理序号失败");
        // The predecessor must be linked in this same class; one from another class is refused.
        if (!found)
            return BuildBadParameterReply();
        const int previous = std::atoi(cell.c_str());
        position = previous + 1;
        moved += " and ORDER_NUM>" + std::to_string(previous);
    }
    if (GetSysEnv().updateDB(moved) != 0)
        return BuildFailureReply("粘贴：处理序号失败");
    return BuildSuccessReply();
}

std::string CollectRptBrowseCreateCollectRpt(const std::string& parameter) {
    std::string classId, code, name, start, end, refCode, prevTableId;
    ReadKey(parameter, "table_code#", code);
    ReadKey(parameter, "table_name#", name);
    ReadKey(parameter, "ref_table_code#", refCode);
    ReadKey(parameter, "prev_table_id#", prevTableId);
    if (!ReadJsonId(parameter, "class_id#", classId) || !ReadPeriod(parameter, start, end))
        return BuildBadParameterReply();
    std::string refusal = TakenValueRefusal(code, name, "");
    if (!refusal.empty())
        return refusal;
    refusal = ClassRangeRefusal(CheckClassTimeRange(start, end, classId, "CLASS_ID"));
    if (!refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    std::string tableId;
    bool found = false;
    // The id is read here and used by the inserts further down, so no other creation may come
    // between them. The first table gets 1.
    if (!env.tryGetFirstCell("select ifnull(max(TABLE_ID),0)+1 from SUMMARY_TABLE", tableId, found))
        return BuildFailureReply(kReplyFailed);

    std::string style;
    int position = 0;
    // Without a source table the link goes behind the links of all classes, so no existing
    // position moves: a highest order of 12 gives 13. A copy instead starts from the source's
    // style and is placed by prevTableId.
    if (refCode.empty()) {
        std::string last;
        if (!env.tryGetFirstCell("select ifnull(max(ORDER_NUM),0)+1 from RL_SUMMARY_TABLE_CLASS", last,
                                 found))
            return BuildFailureReply(kReplyFailed);
        position = std::atoi(last.c_str());
    } else {
        if (!env.tryGetFirstCell("select STYLE from SUMMARY_TABLE where TABLE_CODE=" + QuoteSqlText(refCode),
                                 style, found) ||
            !found)
            return BuildFailureReply(kReplyFailed);
        style = TrimAsciiSpace(style);
        // A source whose style is blank gives a table without one, which skips both edits here and
        // the compile at the end.
        if (!style.empty()) {
            std::string reply = SetStyleName(style, name);
            if (!IsSuccess(reply))
                return reply;
            reply = SetStyleTabNum(style, refCode, code);
            if (!IsSuccess(reply))
                return reply;
        }
        if (prevTableId.empty())
            return BuildBadParameterReply();
        std::string reply = ReserveLinkOrder("RL_SUMMARY_TABLE_CLASS", classId, prevTableId, position);
        if (!IsSuccess(reply))
            return reply;
    }
    // The table starts at COMPILE_STATE 0. Its row has to be written before the compile below,
    // which is told the table by its id.
    if (compileSinDB("insert into SUMMARY_TABLE (TABLE_ID,TABLE_CODE,TABLE_NAME,CREATOR,CREATE_TIME,STYLE,"
                     "START_TIME,END_TIME,COMPILE_STATE) values (?,?,?,?,?,?,?,?,0)",
                     {tableId, code, name, env.GetCurrentUserID(), std::to_string(GetCurrentTimeMs()), style,
                      start, end}) != 0 ||
        compileSinDB("insert into RL_SUMMARY_TABLE_CLASS (TABLE_ID,CLASS_ID,ORDER_NUM) values (?,?,?)",
                     {tableId, classId, std::to_string(position)}) != 0)
        return BuildFailureReply(kReplyFailed);
    if (!style.empty()) {
        // The compile marks the table compiled or failed for its style; the creation stands either way.
        // A fault beneath it (a database's, a file's) is no verdict on the style: it fails the creation.
        const CFaultMark fault(GetSysEnv());
        std::string answer;
        // The style goes in unquoted as a nested object; SetStyleName has already refused text
        // that is not a JSON object. The answer is not looked at, just the fault mark.
        CompileSummaryStyle(answer, "{\"table_id\":\"" + tableId + "\",\"style\":" + style + "}");
        if (fault.faulted())
            return BuildFailureReply(kReplyFailed);
    }
    return "{\"state\":\"1\",\"value\":\"成功\",\"table_id\":\"" + tableId + "\"}";
}

std::string CollectRptBrowseModifyCollectRpt(const std::string& parameter) {
    std::string tableId, code, name, start, end;
    ReadKey(parameter, "table_code#", code);
    ReadKey(parameter, "table_name#", name);
    if (!ReadJsonId(parameter, "table_id#", tableId) || !ReadPeriod(parameter, start, end))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseSummaryTableWithoutRight(tableId); !refusal.empty())
        return refusal;
    // Another table's code would make two tables share their results and items.
    std::string refusal = TakenValueRefusal(code, name, tableId);
    if (!refusal.empty())
        return refusal;
    std::string classId;
    bool found = false;
    // One class link decides: with limit 1, a table linked to several classes is checked against
    // whichever row comes first.
    if (!GetSysEnv().tryGetFirstCell(
            "select CLASS_ID from RL_SUMMARY_TABLE_CLASS where TABLE_ID=" + tableId + " limit 1", classId,
            found) ||
        !found)
        return BuildFailureReply(kReplyFailed);
    refusal = ClassRangeRefusal(CheckClassTimeRange(start, end, classId, "CLASS_ID"));
    if (!refusal.empty())
        return refusal;
    RowList rows;
    if (!GetSysEnv().tryGetRows("select STYLE, TABLE_CODE from SUMMARY_TABLE where TABLE_ID=" + tableId,
                                rows) ||
        rows.empty() || rows[0].size() < 2)
        return BuildFailureReply(kReplyFailed);
    std::string style = TrimAsciiSpace(rows[0][0]);
    const std::string oldCode = rows[0][1];
    // The code is held in the style as well, so a change rewrites TabNum there and sets
    // COMPILE_STATE to 3. A new name or period alone leaves the state as it is.
    const bool codeChanged = oldCode != code;
    if (!style.empty()) {
        std::string reply = SetStyleName(style, name);
        if (!IsSuccess(reply))
            return reply;
        if (codeChanged) {
            reply = SetStyleTabNum(style, oldCode, code);
            if (!IsSuccess(reply))
                return reply;
        }
    }
    // A new code leaves the compiled items under the old one: the table must be compiled again.
    if (compileSinDB("update SUMMARY_TABLE set TABLE_CODE=?,TABLE_NAME=?,START_TIME=?,END_TIME=?,STYLE=?" +
                         std::string(codeChanged ? ",COMPILE_STATE=3" : "") + " where TABLE_ID=" + tableId,
                     {code, name, start, end, style}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string CollectRptBrowseRemoveCollectRpt(const std::string& parameter) {
    std::string tableId, code;
    if (!ReadJsonId(parameter, "table_id#", tableId))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseSummaryTableWithoutRight(tableId); !refusal.empty())
        return refusal;
    CGSysEnv& env = GetSysEnv();
    bool found = false;
    // Read before the deletes: the tables below are keyed by code, which can no longer be looked
    // up once the definition row is gone.
    if (!env.tryGetFirstCell("select TABLE_CODE from SUMMARY_TABLE where TABLE_ID=" + tableId, code, found))
        return BuildFailureReply(kReplyFailed);
    if (!found)
        return BuildBadParameterReply();
    StringList byCode = {"SUMMARY_TABLE_XY_DESC"};
    // The user id becomes part of table names, so it has to pass IsIdText. Tables this user does
    // not have are left out, because a failed delete would fail the whole removal. Result tables
    // of other users are not touched.
    const std::string userId = env.GetCurrentUserID();
    if (IsIdText(userId))
        for (const char* prefix : {"SUMMARY_TABLE_INDEX_", "SUMMARY_RESULT_X_", "SUMMARY_TABLE_DATA_",
                                   "SUMMARY_UNIT_INDEX_", "SUMMARY_TABLE_SHOW_"})
            if (env.hasTable(prefix + userId))
                byCode.push_back(prefix + userId);
    if (env.deleteDB("delete from SUMMARY_TABLE where TABLE_ID=" + tableId) != 0 ||
        env.deleteDB("delete from RL_SUMMARY_TABLE_CLASS where TABLE_ID=" + tableId) != 0)
        return BuildFailureReply(kReplyFailed);
    for (const std::string& table : byCode)
        if (compileSinDB("delete from " + table + " where TABLE_CODE=?", {code}) != 0)
            return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string CollectRptBrowseFindCollectRptForm(const std::string& parameter) {
    std::string tableId, style;
    if (!ReadJsonId(parameter, "table_id#", tableId))
        return BuildBadParameterReply();
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell("select STYLE from SUMMARY_TABLE where TABLE_ID=" + tableId, style,
                                     found))
        return BuildFailureReply(kReplyFailed);
    // The style goes out as a JSON string, not as a nested object, so the reply does not depend on
    // the stored text being valid JSON. An id without a table is not reported as an error.
    return "{\"state\":\"1\",\"style\":" + QuoteJsonText(style) + "}";
}

std::string CollectRptBrowseFindCollectDataSource(const std::string&) {
    CGSysEnv& env = GetSysEnv();
    // User 4 gets the tables open to the roles of users 1, 2 and 3; others go by their own id. The
    // fixed list is placed as it is, while a session id is quoted.
    std::string users = env.GetCurrentUserID();
    if (users == "4")
        users = "1,2,3";
    else
        users = QuoteSqlText(users);
    // The class decides what is listed: a table appears when a class it is linked to has a
    // SPE_CODE among those roles. Linked to two such classes it appears twice, while several roles
    // with the same code add no rows.
    return env.queryToJson(
        "select T.TABLE_CODE, T.TABLE_NAME, C.SPE_CODE as spe_code from RL_SUMMARY_TABLE_CLASS L "
        "join SUMMARY_TABLE_CLASS C on C.CLASS_ID=L.CLASS_ID join SUMMARY_TABLE T on "
        "T.TABLE_ID=L.TABLE_ID where C.SPE_CODE in (select SPE_CODE from US_ROLE where USR_ID in (" +
            users + "))",
        0, 0);
}

#include "query/QueryCatalogue.h"

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kClassTable = "Query_TABLE_CLASS";
// The catalogue's own spelling, with a blank after the first comma.
constexpr const char* kReplyCreateFailed = "{\"state\":\"0\", \"value\":\"添加失败\"}";

// A member of the parameter that must be a whole number (an id or a moment in milliseconds).
bool ReadWhole(const std::string& parameter, const char* path, long long& value) {
    return ReadIdText(ReadJsonPathText(parameter, path), value);
}

// The largest value of the column plus 1, 1 in an empty table; false when it cannot be read.
bool ReadNextId(const std::string& sql, long long& id) {
    RowList rows;
    if (!GetMainDatabase().tryGetRows(sql, rows) || rows.empty() || rows[0].empty())
        return false;
    long long largest = 0;
    if (rows[0][0].empty())
        id = 1;
    else if (ReadIdText(rows[0][0], largest))
        id = largest + 1;
    else
        return false;
    return true;
}

// The class's order number; `found` false when there is no such class. False when it cannot be read.
bool ReadClassOrder(long long classId, int& order, bool& found) {
    RowList rows;
    found = false;
    if (!GetMainDatabase().tryGetRows(
            "select ORDER_NUM from Query_TABLE_CLASS where class_id = " + std::to_string(classId), rows))
        return false;
    long long value = 0;
    if (rows.empty() || rows[0].empty() || !ReadIdText(rows[0][0], value))
        return true;
    order = static_cast<int>(value);
    found = true;
    return true;
}

}  // namespace

std::string QueryBrowseFindQueryInfo(const std::string& parameter) {
    long long moment = 0;
    if (!ReadWhole(parameter, "observedTime#", moment))
        return BuildBadParameterReply();
    const std::string t = std::to_string(moment);
    CDatabaseHolder& db = GetMainDatabase();
    const std::string queries = db.queryToJson(
        "select class_id, table_id,table_code,table_name,start_time,end_time "
        "from Query_TABLE where start_time <= " +
            t + " and end_time>= " + t,
        3, 0);
    const std::string classes = db.queryToJson(
        "select class_id,class_code,class_name,layer,start_time,end_time "
        "from Query_TABLE_CLASS where start_time <= " +
            t + " and end_time>= " + t + " order by order_num",
        3, 0);
    if (queries.empty() || classes.empty())
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"query_class\":" + classes + ",\"query\":" + queries + "}";
}

std::string QueryBrowseFindClassInfo(const std::string& parameter) {
    StringList columns;
    if (!ReadListColumns(kClassTable, columns))
        return BuildFailureReply(kReplyFailed);
    const std::optional<std::string> sql = BuildSelectSql(parameter, kClassTable, {}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetMainDatabase().queryToJson(*sql, 0, 0);
}

std::string QueryBrowseFindQueryForm(const std::string& parameter) {
    long long tableId = 0;
    bool exists = false;
    if (ReadWhole(parameter, "table_id#", tableId) &&
        !GetMainDatabase().tryHasRow(
            "select style from Query_TABLE where table_id = " + std::to_string(tableId), exists))
        return BuildFailureReply(kReplyFailed);
    if (exists)
        return "{\"state\":\"1\",\"style\":" +
               QuoteJsonText(CGSysEnv::GetAppPath() + "/WEBAPP/velmo/H401.htm") + "}";
    return "{\"state\":\"1\",\"collect_look\":\"\"}";
}

std::string QueryBrowseCreateQuery(const std::string& parameter) {
    long long classId = 0, start = 0, end = 0, tableId = 0;
    if (!ReadWhole(parameter, "class_id#", classId) || !ReadWhole(parameter, "start_time#", start) ||
        !ReadWhole(parameter, "end_time#", end))
        return BuildBadParameterReply();
    if (!ReadNextId("select max(table_id) as maxid from Query_TABLE", tableId))
        return kReplyCreateFailed;
    if (GetMainDatabase().compileDB(
            "insert into Query_TABLE(TABLE_ID, CLASS_ID, TABLE_CODE, TABLE_NAME, CREATOR_ID, "
            "CREATE_TIME,STYLE,START_TIME,END_TIME) values (?,?,?,?,0,0,'',?,?)",
            {std::to_string(tableId), std::to_string(classId), ReadJsonPathText(parameter, "table_code#"),
             ReadJsonPathText(parameter, "table_name#"), std::to_string(start), std::to_string(end)}) != 0)
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"value\":\"成功\",\"table_id\":\"" + std::to_string(tableId) + "\"}";
}

std::string QueryBrowseModifyQuery(const std::string& parameter) {
    long long tableId = 0, start = 0, end = 0;
    if (!ReadWhole(parameter, "table_id#", tableId) || !ReadWhole(parameter, "start_time#", start) ||
        !ReadWhole(parameter, "end_time#", end))
        return BuildBadParameterReply();
    if (GetMainDatabase().compileDB(
            "update Query_TABLE set table_code = ?, table_name = ?, start_time = ?, end_time = ? where "
            "table_id = ?",
            {ReadJsonPathText(parameter, "table_code#"), ReadJsonPathText(parameter, "table_name#"),
             std::to_string(start), std::to_string(end), std::to_string(tableId)}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string QueryBrowseRemoveQuery(const std::string& parameter) {
    long long tableId = 0;
    if (!ReadWhole(parameter, "table_id#", tableId))
        return BuildBadParameterReply();
    if (GetMainDatabase().deleteDB("delete from Query_TABLE where table_id = " + std::to_string(tableId)) !=
        0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string QueryBrowseCreateClass(const std::string& parameter) {
    long long start = 0, end = 0, classId = 0;
    if (!ReadWhole(parameter, "start_time#", start) || !ReadWhole(parameter, "end_time#", end))
        return BuildBadParameterReply();
    if (!ReadNextId("select max(class_id) as maxid from Query_TABLE_CLASS", classId))
        return kReplyCreateFailed;
    int position = 1, layer = 1;
    long long parentId = 0;
    int parentOrder = 0;
    bool parentFound = false;
    if (classId != 1 && ReadWhole(parameter, "parent_class_id#", parentId) &&
        !ReadClassOrder(parentId, parentOrder, parentFound))
        return BuildFailureReply(kReplyFailed);
    if (classId == 1) {
        // The first class: at the top whatever parent was named.
    } else if (parentFound) {
        int parentLayer = 0;
        bool parentListed = false;
        if (!TreeInsertPosition(parentOrder, parentListed, parentLayer, position, kClassTable, "ORDER_NUM",
                                "LAYER") ||
            !parentListed)
            return BuildFailureReply(kReplyFailed);
        layer = parentLayer + 1;
    } else {
        long long last = 0;
        if (!ReadNextId("select max(ORDER_NUM) as maxnum from Query_TABLE_CLASS", last))
            return kReplyCreateFailed;
        position = static_cast<int>(last);
    }
    CDatabaseHolder& db = GetMainDatabase();
    if (db.updateDB("update Query_TABLE_CLASS set order_num = order_num + 1 where order_num >= " +
                    std::to_string(position)) != 0 ||
        db.compileDB(
            "insert into Query_TABLE_CLASS(class_id, class_code, class_name, order_num, layer, start_time, "
            "end_time) values (?,?,?,?,?,?,?)",
            {std::to_string(classId), ReadJsonPathText(parameter, "Class_code#"),
             ReadJsonPathText(parameter, "Class_name#"), std::to_string(position), std::to_string(layer),
             std::to_string(start), std::to_string(end)}) != 0)
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"value\":\"成功\",\"class_id\":\"" + std::to_string(classId) + "\"}";
}

std::string QueryBrowseModifyClass(const std::string& parameter) {
    long long classId = 0, start = 0, end = 0;
    if (!ReadWhole(parameter, "class_id#", classId) || !ReadWhole(parameter, "start_time#", start) ||
        !ReadWhole(parameter, "end_time#", end))
        return BuildBadParameterReply();
    if (GetMainDatabase().compileDB(
            "update Query_TABLE_CLASS set class_code = ?, class_name = ?, start_time = ?, "
            "end_time = ? where class_id = ?",
            {ReadJsonPathText(parameter, "class_code#"), ReadJsonPathText(parameter, "class_name#"),
             std::to_string(start), std::to_string(end), std::to_string(classId)}) != 0)
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string QueryBrowseRemoveClass(const std::string& parameter) {
    long long classId = 0;
    if (!ReadWhole(parameter, "class_id#", classId))
        return BuildBadParameterReply();
    int first = 0, layer = 0, last = 0;
    bool found = false;
    bool listed = false;
    if (!ReadClassOrder(classId, first, found) || !found ||
        !TreeSubtreeEnd(first, listed, layer, last, kClassTable, "ORDER_NUM", "LAYER") || !listed)
        return BuildFailureReply(kReplyFailed);
    // The tables of every class of the subtree go with it.
    if (GetMainDatabase().deleteDB("delete from Query_TABLE where class_id in (select class_id from "
                                   "Query_TABLE_CLASS where order_num >= " +
                                   std::to_string(first) + " and order_num <= " + std::to_string(last) +
                                   ")") != 0 ||
        !TreeDeleteSubtree(first, last, kClassTable, "ORDER_NUM"))
        return BuildFailureReply(kReplyFailed);
    return BuildSuccessReply("成功");
}

std::string QueryBrowseFindQueryStatus(const std::string&) {
    return "{\"state\":\"1\",\"Field\":[\"query_id\",\"execStatus\"],\"value\":[]}";
}

std::string QueryBrowseFindQueryResult(const std::string&) {
    return "{\"state\":\"1\",\"value\":[]}";
}

#include "db/PreorderTree.h"

#include "db/DatabaseHolder.h"

#include <set>

#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "util/Text.h"

namespace {

// Runs a SELECT of one row on the main database and reads one column of it as an integer. False when
// the query fails or the row (or its value) is missing.
bool ReadTreeValue(const std::string& sql, const std::string& column, int& value) {
    const std::string reply = GetMainDatabase().queryToJson(sql, 2, 1);
    std::string state;
    std::string text;
    if (!GetJsonPathValue(state, "state#", reply, 1) || state != "1")
        return false;
    if (!GetJsonPathValue(text, "value#" + column + "#", reply, 1) || text.empty())
        return false;
    value = static_cast<int>(ReadLeadingInteger(text));
    return true;
}

std::string Number(int value) {
    return std::to_string(value);
}

}  // namespace

int TreeSubtreeEnd(int order, int& layer, int& subtreeEnd, const std::string& table,
                   const std::string& orderColumn, const std::string& layerColumn) {
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    int nodeLayer = 0;
    if (!ReadTreeValue("select " + lc + " from " + t + " where " + oc + "=" + Number(order) + " ",
                       layerColumn, nodeLayer))
        return 0;
    // One less than the first later node that is not below this one; the last order number when the
    // subtree runs to the end.
    const std::string endSql = "select ifnull( (select r1." + oc + "-1 from " + t + " r1,(select " + lc +
                               "," + oc + " from " + t + " where " + oc + "=" + Number(order) +
                               ") r2 where r1." + oc + ">r2." + oc + " and r1." + lc + " <= r2." + lc +
                               "  order by r1." + oc + " limit 1),(select ifnull(Max(" + oc + "),1) from " +
                               t + ") ) as " + oc;
    int end = 0;
    if (!ReadTreeValue(endSql, orderColumn, end))
        return 0;
    layer = nodeLayer;
    subtreeEnd = end;
    return 1;
}

int TreeInsertPosition(int parentOrder, int& layer, int& insertPosition, const std::string& table,
                       const std::string& orderColumn, const std::string& layerColumn) {
    int end = 0;
    if (!TreeSubtreeEnd(parentOrder, layer, end, table, orderColumn, layerColumn))
        return 0;
    insertPosition = end + 1;
    return 1;
}

int TreeParentOrder(int order, int& parentOrder, const std::string& table, const std::string& orderColumn,
                    const std::string& layerColumn) {
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    const std::string sql = "select ifnull( (select r1." + oc + " from " + t + " r1,(select " + oc + "," +
                            lc + " from " + t + " where " + oc + " = " + Number(order) + ") r2 where r1." +
                            oc + " < r2." + oc + " and r1." + lc + " <r2." + lc + " order by r1." + oc +
                            " desc limit 1),0) as ParentOrder";
    int parent = 0;
    if (!ReadTreeValue(sql, "ParentOrder", parent) || parent <= 0)
        return 0;
    parentOrder = parent;
    return 1;
}

int TreeDeleteSubtree(int first, int last, const std::string& table, const std::string& orderColumn) {
    CDatabaseHolder& main = GetMainDatabase();
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string range = " where " + oc + " >= " + Number(first) + " and " + oc + " <= " + Number(last);
    // The gap is closed by the nodes really deleted: shifting by the width of an empty range would
    // break the numbering of every later node.
    CppSQLite3Table counted = main.getTable("select count(*) from " + t + range);
    if (counted.GetRowCountOrZero() < 1)
        return 0;
    const int deleted = counted.GetCellInt(0);
    if (deleted == 0)
        return 1;
    if (main.deleteDB("delete from " + t + range) != 0)
        return 0;
    if (main.updateDB("update " + t + " set " + oc + " =  " + oc + " -" + Number(deleted) + " where " + oc +
                      " > " + Number(last)) < 0)
        return 0;
    return 1;
}

int TreeLayerNodes(int order, std::vector<int>& children, const std::string& table,
                   const std::string& orderColumn, const std::string& layerColumn) {
    int layer = 0;
    int end = 0;
    if (!TreeSubtreeEnd(order, layer, end, table, orderColumn, layerColumn))
        return 0;
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    const std::string reply = GetMainDatabase().queryToJson(
        "select " + oc + " from " + QuoteSqlName(table) + " where " + oc + " >= " + Number(order) + " and " +
            oc + "<= " + Number(end) + " and " + lc + " = " + Number(layer + 1) + " order by " + oc,
        0, 0);
    StringList columns;
    RowList rows;
    ParseJsonTable(columns, rows, reply);
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty())
            children.push_back(static_cast<int>(ReadLeadingInteger(row[0])));
    return 1;
}

int TreeCountLayer(int order, RowList& path, const std::string& table, const std::string& orderColumn,
                   const std::string& layerColumn) {
    const std::string oc = QuoteSqlName(orderColumn);
    if (GetMainDatabase().isCountZero("select count(*) from " + QuoteSqlName(table) + " where " + oc + " = " +
                                      Number(order)))
        return 0;
    std::vector<int> upward = {order};
    int parent = 0;
    while (TreeParentOrder(upward.back(), parent, table, orderColumn, layerColumn))
        upward.push_back(parent);
    for (auto it = upward.rbegin(); it != upward.rend(); ++it)
        path.push_back({Number(*it)});
    return 1;
}

int TreeBuildLayerMap(const RowList& nodes, RowList& out, const std::string& table,
                      const std::string& orderColumn, const std::string& layerColumn) {
    std::set<std::string> seen;
    for (const StringList& node : nodes) {
        RowList path;
        TreeCountLayer(static_cast<int>(ReadLeadingInteger(node.empty() ? "" : node[0])), path, table,
                       orderColumn, layerColumn);
        for (const StringList& step : path)
            if (seen.insert(step[0]).second)
                out.push_back(step);
    }
    return out.empty() ? 0 : 1;
}

#include "db/PreorderTree.h"

#include "db/DatabaseHolder.h"

#include <set>

#include "db/SqlText.h"
#include "util/Text.h"

namespace {

// Reads the first cell of a SELECT on the main database as an integer. False when the query fails;
// `found` false when it gives no row or an empty (NULL) cell.
bool ReadTreeValue(const std::string& sql, bool& found, int& value) {
    std::string text;
    if (!GetMainDatabase().tryGetFirstCell(sql, text, found))
        return false;
    found = found && !text.empty();
    if (found)
        value = static_cast<int>(ReadLeadingInteger(text));
    return true;
}

std::string Number(int value) {
    return std::to_string(value);
}

}  // namespace

bool TreeSubtreeEnd(int order, bool& found, int& layer, int& subtreeEnd, const std::string& table,
                    const std::string& orderColumn, const std::string& layerColumn) {
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    int nodeLayer = 0;
    if (!ReadTreeValue("select " + lc + " from " + t + " where " + oc + "=" + Number(order) + " ", found,
                       nodeLayer))
        return false;
    if (!found)
        return true;
    // One less than the first later node that is not below this one; the last order number when the
    // subtree runs to the end.
    const std::string endSql = "select ifnull( (select r1." + oc + "-1 from " + t + " r1,(select " + lc +
                               "," + oc + " from " + t + " where " + oc + "=" + Number(order) +
                               ") r2 where r1." + oc + ">r2." + oc + " and r1." + lc + " <= r2." + lc +
                               "  order by r1." + oc + " limit 1),(select ifnull(Max(" + oc + "),1) from " +
                               t + ") ) as " + oc;
    int end = 0;
    if (!ReadTreeValue(endSql, found, end))
        return false;
    if (!found)
        return true;
    layer = nodeLayer;
    subtreeEnd = end;
    return true;
}

bool TreeInsertPosition(int parentOrder, bool& found, int& layer, int& insertPosition,
                        const std::string& table, const std::string& orderColumn,
                        const std::string& layerColumn) {
    int end = 0;
    if (!TreeSubtreeEnd(parentOrder, found, layer, end, table, orderColumn, layerColumn))
        return false;
    if (found)
        insertPosition = end + 1;
    return true;
}

bool TreeParentOrder(int order, int& parentOrder, const std::string& table, const std::string& orderColumn,
                     const std::string& layerColumn) {
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    const std::string sql = "select ifnull( (select r1." + oc + " from " + t + " r1,(select " + oc + "," +
                            lc + " from " + t + " where " + oc + " = " + Number(order) + ") r2 where r1." +
                            oc + " < r2." + oc + " and r1." + lc + " <r2." + lc + " order by r1." + oc +
                            " desc limit 1),0) as ParentOrder";
    bool found = false;
    int parent = 0;
    if (!ReadTreeValue(sql, found, parent))
        return false;
    parentOrder = found && parent > 0 ? parent : 0;
    return true;
}

bool TreeDeleteSubtree(int first, int last, const std::string& table, const std::string& orderColumn) {
    CDatabaseHolder& main = GetMainDatabase();
    const std::string t = QuoteSqlName(table);
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string range = " where " + oc + " >= " + Number(first) + " and " + oc + " <= " + Number(last);
    // The gap is closed by the nodes really deleted: shifting by the width of an empty range would
    // break the numbering of every later node.
    long long deleted = 0;
    if (!main.tryGetCount("select count(*) from " + t + range, deleted))
        return false;
    if (deleted == 0)
        return true;
    if (main.deleteDB("delete from " + t + range) != 0)
        return false;
    return main.updateDB("update " + t + " set " + oc + " =  " + oc + " -" + std::to_string(deleted) +
                         " where " + oc + " > " + Number(last)) >= 0;
}

bool TreeLayerNodes(int order, bool& found, std::vector<int>& children, const std::string& table,
                    const std::string& orderColumn, const std::string& layerColumn) {
    int layer = 0;
    int end = 0;
    if (!TreeSubtreeEnd(order, found, layer, end, table, orderColumn, layerColumn))
        return false;
    if (!found)
        return true;
    const std::string oc = QuoteSqlName(orderColumn);
    const std::string lc = QuoteSqlName(layerColumn);
    RowList rows;
    if (!GetMainDatabase().tryGetRows("select " + oc + " from " + QuoteSqlName(table) + " where " + oc +
                                          " >= " + Number(order) + " and " + oc + "<= " + Number(end) +
                                          " and " + lc + " = " + Number(layer + 1) + " order by " + oc,
                                      rows))
        return false;
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty())
            children.push_back(static_cast<int>(ReadLeadingInteger(row[0])));
    return true;
}

bool TreeCountLayer(int order, bool& found, RowList& path, const std::string& table,
                    const std::string& orderColumn, const std::string& layerColumn) {
    const std::string oc = QuoteSqlName(orderColumn);
    if (!GetMainDatabase().tryHasRow(
            "select 1 from " + QuoteSqlName(table) + " where " + oc + " = " + Number(order), found))
        return false;
    if (!found)
        return true;
    std::vector<int> upward = {order};
    while (true) {
        int parent = 0;
        if (!TreeParentOrder(upward.back(), parent, table, orderColumn, layerColumn))
            return false;
        if (parent == 0)
            break;
        upward.push_back(parent);
    }
    for (auto it = upward.rbegin(); it != upward.rend(); ++it)
        path.push_back({Number(*it)});
    return true;
}

bool TreeBuildLayerMap(const RowList& nodes, RowList& out, const std::string& table,
                       const std::string& orderColumn, const std::string& layerColumn) {
    std::set<std::string> seen;
    RowList map;
    for (const StringList& node : nodes) {
        RowList path;
        bool found = false;
        if (!TreeCountLayer(static_cast<int>(ReadLeadingInteger(node.empty() ? "" : node[0])), found, path,
                            table, orderColumn, layerColumn))
            return false;
        for (const StringList& step : path)
            if (seen.insert(step[0]).second)
                map.push_back(step);
    }
    out.insert(out.end(), map.begin(), map.end());
    return true;
}

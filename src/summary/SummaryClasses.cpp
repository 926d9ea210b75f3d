#include "summary/SummaryClasses.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "users/SpecialityScope.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kCodeTaken = "分类编码重复！";
constexpr const char* kNameTaken = "分类名称重复！";
constexpr const char* kStartBeforeParent = "起始时间不能小于上一级分类的起始时间！";
constexpr const char* kEndAfterParent = "结束时间不能大于上一级分类的结束时间！";

struct TreeTables {
    const char* classes;
    const char* links;
};

TreeTables TablesOf(ESummaryTree tree) {
    if (tree == ESummaryTree::Archive)
        return {"SARC_CLASS", "RL_SARC_TABLE_CLASS"};
    return {"SUMMARY_TABLE_CLASS", "RL_SUMMARY_TABLE_CLASS"};
}

double ReadNumber(const std::string& cell) {
    return std::strtod(cell.c_str(), nullptr);
}

// The class's ORDER_NUM (an empty one as 0), `found` false when there is no such class; false when the
// read fails.
bool TryReadClassOrder(const char* table, const std::string& classId, int& order, bool& found) {
    std::string cell;
    if (!GetSysEnv().tryGetFirstCell(
            std::string("select ORDER_NUM from ") + table + " where CLASS_ID=" + classId, cell, found))
        return false;
    order = std::atoi(cell.c_str());
    return true;
}

// Whether a class other than excludedId (of the speciality, when one is given) has the value; false
// when the read fails.
bool TryIsClassValueTaken(const char* table, const char* column, const std::string& value,
                          const std::string& excludedId, const std::string& specCode, bool& taken) {
    std::string sql = std::string("select 1 from ") + table + " where " + column + "=" + QuoteSqlText(value);
    if (!excludedId.empty())
        sql += " and CLASS_ID<>" + excludedId;
    if (!specCode.empty())
        sql += " and SPE_CODE=" + QuoteSqlText(specCode);
    return GetSysEnv().tryHasRow(sql, taken);
}

// The refusal of a code or name another class holds, `failure` when the read fails; empty when free.
std::string TakenClassValueRefusal(const char* table, const std::string& code, const std::string& name,
                                   const std::string& excludedId, const std::string& specCode,
                                   const char* failure) {
    bool taken = false;
    if (!TryIsClassValueTaken(table, "CLASS_CODE", code, excludedId, specCode, taken))
        return BuildFailureReply(failure);
    if (taken)
        return BuildFailureReply(kCodeTaken);
    if (!TryIsClassValueTaken(table, "CLASS_NAME", name, excludedId, specCode, taken))
        return BuildFailureReply(failure);
    if (taken)
        return BuildFailureReply(kNameTaken);
    return std::string();
}

std::string ParentRangeRefusal(int result, const char* failure) {
    if (result == kClassRangeReadFailed)
        return BuildFailureReply(failure);
    if (result == 1)
        return BuildFailureReply(kStartBeforeParent);
    if (result == 2)
        return BuildFailureReply(kEndAfterParent);
    return std::string();
}

// The four keys of a class: code, name and a period of two time stamps; false when a time is no
// whole number.
bool ReadClassKeys(const std::string& parameter, std::string& code, std::string& name, std::string& start,
                   std::string& end) {
    ReadKey(parameter, "class_code#", code);
    ReadKey(parameter, "class_name#", name);
    ReadKey(parameter, "start_time#", start);
    ReadKey(parameter, "end_time#", end);
    return IsTimeStampText(start) && IsTimeStampText(end);
}

}  // namespace

bool IsTimeStampText(const std::string& text) {
    return IsIdText(text);
}

int CheckClassTimeRange(const std::string& start, const std::string& end, const std::string& key,
                        const std::string& keyColumn, ESummaryTree tree) {
    if (!IsTimeStampText(start) || !IsTimeStampText(end) || !IsIntegerText(key))
        return -1;
    const char* column = keyColumn == "CLASS_ID" ? "CLASS_ID" : "ORDER_NUM";
    RowList rows;
    if (!GetSysEnv().tryGetRows("select " + start + "-START_TIME, END_TIME-" + end + " from " +
                                    TablesOf(tree).classes + " where " + column + "=" + key,
                                rows))
        return kClassRangeReadFailed;
    if (rows.empty() || rows[0].size() < 2)
        return -1;
    if (!rows[0][0].empty() && ReadNumber(rows[0][0]) < 0)
        return 1;
    if (!rows[0][1].empty() && ReadNumber(rows[0][1]) < 0)
        return 2;
    return 0;
}

int CheckClassContentsTimeRange(const std::string& start, const std::string& end, const std::string& classId,
                                int classOrder, ESummaryTree tree) {
    if (!IsTimeStampText(start) || !IsTimeStampText(end) || !IsIntegerText(classId))
        return 0;
    const char* classes = TablesOf(tree).classes;
    std::vector<int> children;
    bool classFound = false;
    if (!TreeLayerNodes(classOrder, classFound, children, classes, "ORDER_NUM", "LAYER"))
        return kClassRangeReadFailed;
    const std::string differences = "select " + start + "-START_TIME, END_TIME-" + end;
    // The first positive difference decides, start before end, sub-classes before tables.
    auto firstClash = [](const RowList& rows, int startClash, int endClash) {
        for (const StringList& row : rows) {
            if (row.size() < 2)
                continue;
            if (!row[0].empty() && ReadNumber(row[0]) > 0)
                return startClash;
            if (!row[1].empty() && ReadNumber(row[1]) > 0)
                return endClash;
        }
        return 0;
    };
    if (!children.empty()) {
        std::string list;
        for (int child : children)
            list += (list.empty() ? "" : ",") + std::to_string(child);
        RowList rows;
        if (!GetSysEnv().tryGetRows(differences + " from " + classes + " where ORDER_NUM in (" + list + ")",
                                    rows))
            return kClassRangeReadFailed;
        int clash = firstClash(rows, 1, 2);
        if (clash != 0)
            return clash;
    }
    if (tree == ESummaryTree::Archive)
        return 0;  // archived tables carry no period
    RowList rows;
    if (!GetSysEnv().tryGetRows(differences +
                                    " from SUMMARY_TABLE where TABLE_ID in (select TABLE_ID from "
                                    "RL_SUMMARY_TABLE_CLASS where CLASS_ID=" +
                                    classId + ")",
                                rows))
        return kClassRangeReadFailed;
    return firstClash(rows, 3, 4);
}

bool TryBuildSummaryTableRightCondition(std::string& condition) {
    CGSysEnv& env = GetSysEnv();
    KeeperReach reach = KeeperReach::kNone;
    if (!TryGetKeeperReach(reach))
        return false;
    condition.clear();
    if (reach == KeeperReach::kSpeciality)
        condition = "TABLE_ID in (" + SelectSpecialitySummaryTableIds() + ")";
    if (reach != KeeperReach::kNone)
        return true;
    std::string granted;
    if (!GetCurrentRoleSummaryTableIds(granted))
        return false;
    condition = "(CREATOR=" + QuoteSqlText(env.GetCurrentUserID());
    if (!granted.empty())
        condition += " or TABLE_ID in (" + granted + ")";
    condition += ")";
    return true;
}

std::string RefuseSummaryTableWithoutRight(const std::string& tableId) {
    return RefuseRowOutsideRights("SUMMARY_TABLE", "TABLE_ID", tableId, TryBuildSummaryTableRightCondition,
                                  ChooseRefusalByReach("这个汇总表", "您的角色没有这个汇总表的权限").c_str(),
                                  "读不出角色的汇总表权限");
}

std::string RefuseSummaryTableCodeWithoutRight(const std::string& tableCode) {
    return RefuseRowOutsideRights("SUMMARY_TABLE", "TABLE_CODE", tableCode, TryBuildSummaryTableRightCondition,
                                  ChooseRefusalByReach("这个汇总表", "您的角色没有这个汇总表的权限").c_str(),
                                  "读不出角色的汇总表权限");
}

std::string CollectRptBrowseFindCollectRptInfo(const std::string& parameter) {
    std::string ifAll;
    if (!ReadKey(parameter, "if_all#", ifAll))
        ifAll = "0";
    CGSysEnv& env = GetSysEnv();
    std::string timeCondition;
    if (ifAll == "0") {
        const std::string today = GetTodayMsText();
        timeCondition = " and START_TIME<=" + today + " and END_TIME>=" + today;
    }
    const std::string classes =
        "select CLASS_ID from SUMMARY_TABLE_CLASS where SPE_CODE=" + QuoteSqlText(env.GetSpecCode()) +
        timeCondition;
    std::string tableFilter;
    if (!TryBuildSummaryTableRightCondition(tableFilter))
        return BuildFailureReply(kReplyFailed);
    if (!tableFilter.empty())
        tableFilter = " and " + tableFilter;
    const std::string classList = env.queryToJson(
        "select CLASS_ID as class_id, LAYER as layer, CLASS_NAME as class_name, CLASS_CODE as "
        "class_code, START_TIME as start_time, END_TIME as end_time from SUMMARY_TABLE_CLASS "
        "where SPE_CODE=" +
            QuoteSqlText(env.GetSpecCode()) + timeCondition + " order by ORDER_NUM",
        4, 0);
    const std::string tableList = env.queryToJson(
        "select TABLE_ID as table_id, TABLE_NAME as table_name, TABLE_CODE as table_code, START_TIME as "
        "start_time, END_TIME as end_time, CREATOR from SUMMARY_TABLE where TABLE_ID in (select TABLE_ID "
        "from "
        "RL_SUMMARY_TABLE_CLASS where CLASS_ID in (" +
            classes + "))" + timeCondition + tableFilter,
        4, 0);
    const std::string linkList = env.queryToJson(
        "select CLASS_ID as class_id, TABLE_ID as table_id from "
        "RL_SUMMARY_TABLE_CLASS where CLASS_ID in (" +
            classes + ") order by ORDER_NUM",
        4, 0);
    // A part that cannot be read fails the whole answer rather than show as empty.
    if (classList.empty() || tableList.empty() || linkList.empty())
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"collect_class\":{" + classList + "},\"collect\":{" + tableList +
           "},\"rl_collect_class\":{" + linkList + "}}";
}

std::string CollectRptBrowseCreateClass(const std::string& parameter) {
    return CreateSummaryClass(parameter, ESummaryTree::Live);
}

std::string CollectRptManageAddCollectRptClass(const std::string& parameter) {
    return CreateSummaryClass(parameter, ESummaryTree::Archive);
}

std::string CreateSummaryClass(const std::string& parameter, ESummaryTree tree) {
    std::string parentText, code, name, start, end;
    ReadKey(parameter, "parent_class_id#", parentText);
    if (!ReadClassKeys(parameter, code, name, start, end))
        return BuildBadParameterReply();
    std::string parentId;
    if (!parentText.empty() && !ReadJsonId(parameter, "parent_class_id#", parentId))
        return BuildBadParameterReply();
    const char* table = TablesOf(tree).classes;
    std::string refusal = TakenClassValueRefusal(table, code, name, "", "", kReplyFailed);
    if (!refusal.empty())
        return refusal;

    int position = 1;
    int layer = 1;
    int parentOrder = 0;
    bool parentFound = false;
    if (!parentId.empty() && parentId != "0" && !TryReadClassOrder(table, parentId, parentOrder, parentFound))
        return BuildFailureReply(kReplyFailed);
    CGSysEnv& env = GetSysEnv();
    bool found = false;
    if (parentFound) {
        refusal = ParentRangeRefusal(
            CheckClassTimeRange(start, end, std::to_string(parentOrder), "ORDER_NUM", tree), kReplyFailed);
        if (!refusal.empty())
            return refusal;
        int parentLayer = 0;
        bool parentInTree = false;
        if (!TreeInsertPosition(parentOrder, parentInTree, parentLayer, position, table, "ORDER_NUM",
                                "LAYER") ||
            !parentInTree)
            return BuildFailureReply(kReplyFailed);
        layer = parentLayer + 1;
    } else {
        std::string last;
        if (!env.tryGetFirstCell(std::string("select ifnull(max(ORDER_NUM),0) from ") + table, last, found))
            return BuildFailureReply(kReplyFailed);
        // An order beyond an integer leaves no place after it.
        const long long lastOrder = ReadLeadingInteger(last);
        if (lastOrder < std::numeric_limits<int>::min() || lastOrder >= std::numeric_limits<int>::max())
            return BuildFailureReply(kReplyFailed);
        position = static_cast<int>(lastOrder) + 1;
    }
    std::string newId;
    if (!env.tryGetFirstCell(std::string("select ifnull(max(CLASS_ID),0)+1 from ") + table, newId, found))
        return BuildFailureReply(kReplyFailed);
    StringList values = {
        newId, env.GetSpecCode(), code, name, std::to_string(position), std::to_string(layer), start, end};
    // An archive class records who made it.
    const bool archived = tree == ESummaryTree::Archive;
    if (archived)
        values.push_back(env.GetCurrentUserID());
    if (env.updateDB(std::string("update ") + table +
                     " set ORDER_NUM=ORDER_NUM+1 where ORDER_NUM>=" + std::to_string(position)) != 0 ||
        compileSinDB(std::string("insert into ") + table +
                         " (CLASS_ID,SPE_CODE,CLASS_CODE,CLASS_NAME,ORDER_NUM,LAYER,START_TIME,END_TIME" +
                         (archived ? ",USR_ID) values (?,?,?,?,?,?,?,?,?)" : ") values (?,?,?,?,?,?,?,?)"),
                     values) != 0)
        return BuildFailureReply(kReplyFailed);
    return "{\"state\":\"1\",\"value\":\"成功\",\"class_id\":\"" + newId + "\"}";
}

std::string CollectRptModifyClass(const std::string& parameter, ESummaryTree tree) {
    std::string classId, code, name, start, end;
    if (!ReadJsonId(parameter, "class_id#", classId) || !ReadClassKeys(parameter, code, name, start, end))
        return BuildBadParameterReply();
    const char* table = TablesOf(tree).classes;
    const std::string specCode = GetSysEnv().GetSpecCode();
    std::string refusal = TakenClassValueRefusal(table, code, name, classId, specCode, kReplyModifyFailed);
    if (!refusal.empty())
        return refusal;
    int order = 0;
    bool found = false;
    if (!TryReadClassOrder(table, classId, order, found) || !found)
        return BuildFailureReply(kReplyModifyFailed);
    int parentOrder = 0;
    if (!TreeParentOrder(order, parentOrder, table, "ORDER_NUM", "LAYER"))
        return BuildFailureReply(kReplyModifyFailed);
    if (parentOrder > 0) {
        refusal = ParentRangeRefusal(
            CheckClassTimeRange(start, end, std::to_string(parentOrder), "ORDER_NUM", tree),
            kReplyModifyFailed);
        if (!refusal.empty())
            return refusal;
    }
    switch (CheckClassContentsTimeRange(start, end, classId, order, tree)) {
        case kClassRangeReadFailed:
            return BuildFailureReply(kReplyModifyFailed);
        case 1:
            return BuildFailureReply("起始时间不能大于下一级分类的起始时间！");
        case 2:
            return BuildFailureReply("结束时间不能小于下一级分类的结束时间！");
        case 3:
            return BuildFailureReply("起始时间不能大于下一级汇总表的起始时间！");
        case 4:
            return BuildFailureReply("结束时间不能小于下一级汇总表的结束时间！");
        default:
            break;
    }
    if (compileSinDB(std::string("update ") + table +
                         " set CLASS_CODE=?,CLASS_NAME=?,START_TIME=?,END_TIME=? where CLASS_ID=" + classId,
                     {code, name, start, end}) != 0)
        return BuildFailureReply(kReplyModifyFailed);
    return BuildSuccessReply("修改成功");
}

std::string CollectRptRemoveClass(const std::string& parameter, ESummaryTree tree) {
    std::string classId;
    if (!ReadJsonId(parameter, "class_id#", classId))
        return BuildBadParameterReply();
    const TreeTables tables = TablesOf(tree);
    int order = 0;
    bool found = false;
    if (!TryReadClassOrder(tables.classes, classId, order, found) || !found)
        return BuildFailureReply(kReplyDeleteFailed);
    std::vector<int> children;
    if (!TreeLayerNodes(order, found, children, tables.classes, "ORDER_NUM", "LAYER"))
        return BuildFailureReply(kReplyDeleteFailed);
    if (!children.empty())
        return BuildFailureReply("请先删除下级分类！");
    bool hasTables = false;
    if (!GetSysEnv().tryHasRow(std::string("select 1 from ") + tables.links + " where CLASS_ID=" + classId,
                               hasTables))
        return BuildFailureReply(kReplyDeleteFailed);
    if (hasTables)
        return BuildFailureReply("请先删除下级汇总表！");
    if (!TreeDeleteSubtree(order, order, tables.classes, "ORDER_NUM"))
        return BuildFailureReply(kReplyDeleteFailed);
    return BuildSuccessReply("删除成功");
}

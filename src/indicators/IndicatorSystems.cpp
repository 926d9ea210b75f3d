/*
 * Lists, creates, changes and deletes indicator systems, the rows of IN_ISYS, which form a tree
 * stored in preorder: ORDER_NUM is the place in the walk and LAYER the depth. Inserting below a
 * parent therefore moves later rows up by one and deleting closes the gap, so a place is read
 * afresh in each command and must not be kept. The commands take JSON text, run their right, date
 * and tree checks and then write. The listing functions signal failure with an empty text, the
 * commands with a failure reply.
 */
#include "indicators/IndicatorSystems.h"

#include <cstdlib>
#include <vector>

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorSets.h"
#include "indicators/IndicatorSystemServices.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kAddFailed = "添加失败";
constexpr const char* kModifyFailed = "修改失败";

// The speciality condition of the system list, over IN_ISYS alone.
std::string SystemSpecialityCondition(const std::string& curSpecFlag, bool forUpdate) {
    const std::string linked = "ISYS_CODE in (select distinct ISYS_CODE from RL_SPE_ISYS where SPE_CODE=" +
                               QuoteSqlText(GetSysEnv().GetSpecCode()) + ")";
    if (curSpecFlag == "1")
        return forUpdate ? linked + " and IF_PUBLIC<>1" : linked;
    // The parentheses matter, since the caller joins this with "and": without them the "or" would
    // let public systems of any type and date through.
    return forUpdate ? linked : "(" + linked + " or IF_PUBLIC=1)";
}

std::string DateFilter(const std::string& date, const std::string& prefix) {
    // No date means no limit. The text begins with "and", so a condition must stand before it; the
    // prefix, such as "a.", names the table in a join. Both ends of the period count as inside.
    if (date.empty())
        return {};
    return " and " + prefix + "BEGIN_DATE<=" + QuoteSqlText(date) + " and " + prefix +
           "END_DATE>=" + QuoteSqlText(date) + " ";
}

// The two differences of a period against the rows of a query's condition: begin-BEGIN_DATE and
// END_DATE-end per row (empty cells as empty texts). False when the read fails.
bool ReadPeriodDifferences(const std::string& begin, const std::string& end, const std::string& from,
                           RowList& rows) {
    // The dates are pasted in unquoted, so callers must have tested them as numbers. The
    // parentheses keep a minus sign in the end date from joining the one before it into "--",
    // which starts an SQL comment.
    return GetSysEnv().tryGetRows(" select (" + begin + ")-BEGIN_DATE, END_DATE-(" + end + ") from " + from,
                                  rows);
}

// An empty cell, where a stored date is null, counts as no breach.
bool Positive(const std::string& cell) {
    return !cell.empty() && std::strtod(cell.c_str(), nullptr) > 0;
}

// The refusal of CheckDatesInsideSystem's result; `failed` when the parent could not be read.
std::string ParentDateRefusal(int result, const std::string& failed) {
    if (result < 0)
        return failed;
    if (result == 1)
        return BuildFailureReply("指标体系的起始时间不能小于上一级指标体系的起始时间！");
    if (result == 2)
        return BuildFailureReply("指标体系的结束时间不能大于上一级指标体系的结束时间！");
    return {};
}

}  // namespace

std::string FindIndicatorSystems(const std::string& date, const std::string& curSpecFlag,
                                 const std::string& systemType, const std::string& mode) {
    const bool forUpdate = mode == "ForUpdate";
    std::string rights;
    if (forUpdate) {
        std::string condition;
        if (!GetIndicatorSystemRightCondition(condition))
            return std::string();  // as the listing's statement failing
        if (!condition.empty())
            rights = " and " + condition;
    }
    // Sorting by ORDER_NUM puts a parent before its children, which together with LAYER is enough
    // to rebuild the tree.
    return GetSysEnv().queryToJson(
        " select ISYS_CODE, LAYER, ISYS_NAME, ISYS_VSN, ISYS_TYPE, BEGIN_DATE, END_DATE, IF_PUBLIC from "
        "IN_ISYS "
        "where ISYS_TYPE=" +
            QuoteSqlText(systemType) + " " + DateFilter(date, "") + " and " +
            SystemSpecialityCondition(curSpecFlag, forUpdate) + " " + rights + " order by ORDER_NUM",
        3, 0);
}

std::string FindSystemSetRelations(const std::string& date, const std::string& curSpecFlag,
                                   const std::string& systemType, const std::string& mode) {
    const bool forUpdate = mode == "ForUpdate";
    const std::string sets = SystemSetsQuery(systemType, SpecialityFilter(curSpecFlag, forUpdate), true);
    const std::string columns =
        "b.ISYS_CODE as ISYS_CODE, a.ISET_CODE as ISET_CODE, b.ORDER_NUM as ORDER_NUM";
    std::string sql;
    if (!forUpdate) {
        sql = " select " + columns + " from IN_INDICATOR_SET a, RL_ISET_ISYS b where a.ISET_CODE in (" +
              sets + ") " + DateFilter(date, "a.") + " and a.ISET_CODE=b.ISET_CODE ";
    } else {
        std::string systemRight;
        std::string setRight;
        if (!GetIndicatorSystemRightCondition(systemRight) || !GetIndicatorSetRightList(setRight))
            return std::string();  // as the listing's statement failing
        // The right condition has to start with a bare column name, since "b." is put in front to
        // tie it to RL_ISET_ISYS.
        const std::string systemRights = systemRight.empty() ? "" : " and b." + systemRight;
        // In update mode a set that has a row in IN_INDICATOR_SET2 is shown by that row. If S9
        // there has ISET_CODE_OLD S1, the first half of the union leaves S1 out and the second
        // returns S9 with the systems of S1, because the links are looked up under the old code.
        sql = "select " + columns +
              " from IN_INDICATOR_SET a, RL_ISET_ISYS b where not exists (select * from IN_INDICATOR_SET2 "
              "where "
              "ISET_CODE_OLD=a.ISET_CODE) " +
              DateFilter(date, "a.") + " and a.ISET_CODE in (" + sets + ") " + systemRights +
              (setRight.empty() ? "" : " and a.ISET_CODE in " + setRight) +
              " and a.ISET_CODE=b.ISET_CODE union select " + columns +
              " from IN_INDICATOR_SET2 a, RL_ISET_ISYS b where a.ISET_CODE_OLD in (" + sets + ") " +
              systemRights + (setRight.empty() ? "" : " and a.ISET_CODE_OLD in " + setRight) +
              " and a.ISET_CODE_OLD=b.ISET_CODE";
    }
    // ORDER_NUM comes out of the inner query only to sort the outer one and is not part of the
    // result.
    return GetSysEnv().queryToJson(" select ISYS_CODE,ISET_CODE from (" + sql + ") ORDER BY ORDER_NUM ", 3,
                                   0);
}

std::string IndicatorSysFindIndicatorTree(const std::string& parameter, const std::string& systemType,
                                          const std::string& mode) {
    Json::Value root;
    if (!ParseJson(parameter, root))
        return BuildFailureReply();
    std::string curSpec, ifAll;
    ReadKey(parameter, "ISCURSPEC#", curSpec);
    ReadKey(parameter, "if_all#", ifAll);
    // Only "0" limits the tree to what is valid today; with any other value all periods are
    // listed.
    const std::string date = ifAll == "0" ? GetTodayMsText() : std::string();
    // The three listings get the same date, flag, type and mode, so that the links match the
    // systems and sets listed beside them.
    const std::string systems = FindIndicatorSystems(date, curSpec, systemType, mode);
    const std::string sets = FindTreeIndicatorSets(date, curSpec, systemType, mode);
    const std::string links = FindSystemSetRelations(date, curSpec, systemType, mode);
    // An empty text is a failed listing. In the reply it would leave a key without a value, so one
    // failure refuses the whole tree.
    if (systems.empty() || sets.empty() || links.empty())
        return BuildFailureReply();
    return "{\"state\":\"1\",\"indSys\":" + systems + ",\"indCollect\":" + sets +
           ",\"indRelation\":" + links + "}";
}

// The right to the parent, a free code and name, known column names and the parent's period are
// tested before rows are moved, the system is inserted and its speciality link is added. A parent
// code with no row in IN_ISYS gives a root.
std::string IndicatorSysCreateIndicatorSys(const std::string& parameter, const std::string& systemType) {
    const std::string failed = BuildFailureReply(kAddFailed);
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject())
        return failed;
    std::string parent, code, name, specCode, ifPublic, begin, end;
    ReadKey(parameter, "P_ISYS_CODE#", parent);
    ReadKey(parameter, "ISYS_CODE#", code);
    ReadKey(parameter, "isys_name#", name);
    ReadKey(parameter, "spe_code#", specCode);
    ReadKey(parameter, "IF_PUBLIC#", ifPublic);
    ReadKey(parameter, "begin_date#", begin);
    ReadKey(parameter, "end_date#", end);
    if (!parent.empty())
        if (std::string refused = RefuseSystemWithoutRight(parent); !refused.empty())
            return refused;

    CGSysEnv& env = GetSysEnv();
    RowList taken;
    // A code clash comes back as 1, a name clash as 2. Sorted, the code comes first, so it is the
    // one reported when both are taken.
    if (!env.tryGetRows(
            " select 1 from IN_ISYS where ISYS_CODE=? union select 2 from IN_ISYS where ISYS_NAME=? "
            "order by 1",
            {code, name}, taken))
        return failed;
    if (!taken.empty())
        return BuildFailureReply(taken[0][0] == "1" ? "指标体系编码已经被使用，请重新指定！"
                                                    : "指标体系名称已经被使用，请重新指定！");

    // The control members (matched exactly) leave; every other member is a column of the new row.
    for (const char* control : {"p_isys_code", "spe_code", "if_public"})
        root.removeMember(control);
    std::string remaining = WriteJsonCompact(root);
    StringList values, names;
    bool known = false;
    // The names become part of the insert statement, where placeholders cannot stand, so they are
    // checked against the columns of IN_ISYS; the values are bound.
    if (!GetJsonObjectMembers(values, names, remaining) || names.empty() ||
        !CheckTableColumns("IN_ISYS", names, known) || !known)
        return failed;
    // These five columns are added to the insert below; one of them from the request would stand
    // in the column list twice.
    for (const std::string& column : names)
        for (const char* fixed : {"ORDER_NUM", "LAYER", "ISYS_TYPE", "IF_PUBLIC", "CREATOR"})
            if (EqualsNoCaseAscii(column, fixed))
                return failed;

    int orderNum = 0, layer = 1;
    // A parent that cannot be read would make the system a root.
    RowList parentRow;
    if (!env.tryGetRows(" select ORDER_NUM,LAYER from IN_ISYS where ISYS_CODE=? ", {parent}, parentRow))
        return failed;
    if (parentRow.empty()) {
        // A root goes to the end: after a highest ORDER_NUM of 12 it gets 13, in an empty table 1.
        // Its LAYER stays 1.
        long long next = 0;
        if (!env.tryGetCount(" select ifnull(max(ORDER_NUM),0)+1 from IN_ISYS", next))
            return failed;
        orderNum = static_cast<int>(next);
    } else {
        std::string refusal =
            ParentDateRefusal(CheckDatesInsideSystem(begin, end, parent, "ISYS_CODE"), failed);
        if (!refusal.empty())
            return refusal;
        int parentLayer = 0, position = 0;
        bool parentFound = false;
        // With position 6 and parent layer 2, rows from 6 on move up by one and the new system
        // takes ORDER_NUM 6 and LAYER 3. The move must come before the insert, or two rows would
        // hold 6.
        if (!TreeInsertPosition(std::atoi(parentRow[0][0].c_str()), parentFound, parentLayer, position,
                                "IN_ISYS", "ORDER_NUM", "LAYER") ||
            !parentFound ||
            env.updateDB(" update IN_ISYS set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                         std::to_string(position)) != 0)
            return failed;
        RowList inherited;
        if (!env.tryGetRows("select a.IF_PUBLIC,b.SPE_CODE from IN_ISYS a, RL_SPE_ISYS b where a.ISYS_CODE=" +
                                QuoteSqlText(parent) + " and b.ISYS_CODE=" + QuoteSqlText(parent),
                            inherited) ||
            inherited.empty())
            return failed;
        // A child takes its public flag and speciality from the parent, whatever the request says.
        ifPublic = inherited[0][0];
        specCode = inherited[0][1];
        orderNum = position;
        layer = parentLayer + 1;
    }
    // The order must follow the placeholders: first the request's columns, then type, public flag
    // and creator. Order number and layer are integers and stand in the statement directly.
    StringList parameters = values;
    parameters.insert(parameters.end(), {systemType, ifPublic, env.GetCurrentUserID()});
    if (compileSinDB(" insert into IN_ISYS( " + JoinTexts(names, ",") +
                         ", ORDER_NUM, LAYER, ISYS_TYPE, IF_PUBLIC,CREATOR ) values ( " +
                         JoinPlaceholders(names.size()) + ", " + std::to_string(orderNum) + ", " +
                         std::to_string(layer) + ", ?, ?, ? ) ",
                     parameters) != 0)
        return failed;
    // SystemSpecialityCondition finds systems through this link; without it a system that is not
    // public would never be listed by FindIndicatorSystems.
    if (compileSinDB(" insert into RL_SPE_ISYS( SPE_CODE, ISYS_CODE ) values ( ?, ? ) ", {specCode, code}) !=
        0)
        return failed;
    return BuildSuccessReply("添加成功");
}

// Compares the new period with the child systems first, then with the sets linked to the system,
// and returns at the first breach: 1 or 2 for a child that begins earlier or ends later, 3 or 4
// for such a set, -1 for a failed read. For a child from 1000 to 2000, a new begin of 1200 gives
// 200, above zero, and so 1.
int CheckDatesAroundChildren(const std::string& begin, const std::string& end, const std::string& systemCode,
                             int orderNum) {
    if (!IsIntegerOrDecimalText(begin) || !IsIntegerOrDecimalText(end))
        return 0;
    std::vector<int> children;
    bool found = false;
    if (!TreeLayerNodes(orderNum, found, children, "IN_ISYS", "ORDER_NUM", "LAYER"))
        return -1;
    RowList rows;
    if (!children.empty()) {
        std::string list;
        for (int child : children)
            list += (list.empty() ? "" : ",") + std::to_string(child);
        if (!ReadPeriodDifferences(begin, end, "IN_ISYS where ORDER_NUM in (" + list + ") ", rows))
            return -1;
        for (const StringList& row : rows) {
            if (Positive(row[0]))
                return 1;
            if (Positive(row[1]))
                return 2;
        }
    }
    if (!ReadPeriodDifferences(
            begin, end,
            "IN_INDICATOR_SET where ISET_CODE in (select ISET_CODE from RL_ISET_ISYS where ISYS_CODE=" +
                QuoteSqlText(systemCode) + ") ",
            rows))
        return -1;
    for (const StringList& row : rows) {
        if (Positive(row[0]))
            return 3;
        if (Positive(row[1]))
            return 4;
    }
    return 0;
}

// Tests format, right, the parent's period and then children and sets before the first write. A
// change of the public flag goes to the whole subtree in a second statement. The code, type and
// place in the tree are not changed here.
std::string IndicatorSysModifyIndicatorSys(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kModifyFailed);
    Json::Value root;
    if (!ParseJson(parameter, root))
        return BuildBadParameterReply();
    std::string code, begin, end, ifPublic, name, version;
    ReadKey(parameter, "ISYS_CODE#", code);
    ReadKey(parameter, "begin_date#", begin);
    ReadKey(parameter, "end_date#", end);
    ReadKey(parameter, "if_public#", ifPublic);
    ReadKey(parameter, "isys_name#", name);
    ReadKey(parameter, "isys_vsn#", version);
    // The dates are stored as numbers: anything else cannot be written.
    if (!IsIntegerOrDecimalText(begin) || !IsIntegerOrDecimalText(end))
        return failed;
    if (std::string refused = RefuseSystemWithoutRight(code); !refused.empty())
        return refused;
    bool publicChanges = false;
    // The flag is compared by subtraction in the database: stored 1 and requested 0 give 1, not
    // zero, so it changes. An empty flag leaves the stored one alone.
    if (!ifPublic.empty()) {
        if (!IsIntegerText(ifPublic))
            return failed;
        std::string stored;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell(" select IF_PUBLIC-(" + ifPublic +
                                             ") from IN_ISYS where ISYS_CODE=" + QuoteSqlText(code) + " ",
                                         stored, found))
            return failed;
        publicChanges = found && std::strtod(stored.c_str(), nullptr) != 0;
    }
    std::string orderText;
    bool orderFound = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ORDER_NUM from IN_ISYS where ISYS_CODE=" + QuoteSqlText(code) + " ", orderText,
            orderFound) ||
        !orderFound)
        return failed;
    const int orderNum = std::atoi(orderText.c_str());
    int parentOrder = 0;
    if (!TreeParentOrder(orderNum, parentOrder, "IN_ISYS", "ORDER_NUM", "LAYER"))
        return failed;
    if (parentOrder > 0) {
        // "ISYS_ORDERNUM" is simply not "ISYS_CODE", which makes CheckDatesInsideSystem look the
        // parent up by ORDER_NUM.
        std::string refusal = ParentDateRefusal(
            CheckDatesInsideSystem(begin, end, std::to_string(parentOrder), "ISYS_ORDERNUM"), failed);
        if (!refusal.empty())
            return refusal;
    }
    switch (CheckDatesAroundChildren(begin, end, code, orderNum)) {
        case -1:
            return failed;
        case 1:
            return BuildFailureReply("指标体系的起始时间不能大于下一级指标体系的起始时间！");
        case 2:
            return BuildFailureReply("指标体系的结束时间不能小于下一级指标体系的结束时间！");
        case 3:
            return BuildFailureReply("指标体系的起始时间不能大于下一级指标集的起始时间！");
        case 4:
            return BuildFailureReply("指标体系的结束时间不能小于下一级指标集的结束时间！");
        default:
            break;
    }
    if (compileSinDB(
            " update IN_ISYS set begin_date=?, end_date=?, isys_name=?,isys_vsn=? where ISYS_CODE=? ",
            {begin, end, name, version, code}) != 0)
        return failed;
    if (publicChanges) {
        // In preorder a subtree is an unbroken range: for a system at 4 whose subtree ends at 7,
        // rows 4 to 7 take the flag. Children thus get the parent's flag, as they do on creation.
        int layer = 0, subtreeEnd = 0;
        bool found = false;
        if (!TreeSubtreeEnd(orderNum, found, layer, subtreeEnd, "IN_ISYS", "ORDER_NUM", "LAYER") || !found ||
            GetSysEnv().updateDB(" update IN_ISYS set IF_PUBLIC=" + ifPublic +
                                 " where ORDER_NUM>=" + std::to_string(orderNum) +
                                 " and ORDER_NUM<=" + std::to_string(subtreeEnd) + " ") != 0)
            return BuildFailureReply("修改子指标体系的公共属性失败！");
    }
    return BuildSuccessReply("修改成功");
}

int UnlinkSystemSpeciality(const std::string& systemCode) {
    return GetSysEnv().deleteDB(" delete from RL_SPE_ISYS where ISYS_CODE=" + QuoteSqlText(systemCode) +
                                " ") == 0
               ? 1
               : 0;
}

// Does not look at rights: IndicatorSysRemove does so before the call, and another caller must
// too. Only a system without linked sets and without child systems is deleted.
std::string RemoveIndicatorSystem(const std::string& systemCode) {
    const std::string failed = BuildFailureReply(kModifyFailed);
    bool holdsSets = false;
    if (!GetSysEnv().tryHasRow(" select 1 from RL_ISET_ISYS where ISYS_CODE=? ", {systemCode}, holdsSets))
        return failed;
    if (holdsSets)
        return BuildFailureReply("当前指标体系下存在指标集，请先删除指标集");
    std::string orderText;
    bool orderFound = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select ORDER_NUM from IN_ISYS where ISYS_CODE=" + QuoteSqlText(systemCode) + " ", orderText,
            orderFound) ||
        !orderFound)
        return failed;
    const int orderNum = std::atoi(orderText.c_str());
    int layer = 0, subtreeEnd = 0;
    bool found = false;
    if (!TreeSubtreeEnd(orderNum, found, layer, subtreeEnd, "IN_ISYS", "ORDER_NUM", "LAYER") || !found)
        return failed;
    // A subtree that ends at the system itself, such as 5 to 5, holds no children.
    if (subtreeEnd > orderNum)
        return BuildFailureReply("当前指标体系下存在下级指标体系，请先删除下级指标体系");
    // The delete must come first. With 5 gone, the rows from 6 on move down by one; the other way
    // round, row 6 would become 5 and be deleted too.
    if (GetSysEnv().compileDB(StringList{
            " delete from IN_ISYS where ORDER_NUM=" + std::to_string(orderNum) + " ",
            " update IN_ISYS set ORDER_NUM=ORDER_NUM-1 where ORDER_NUM>" + std::to_string(orderNum)}) != 0)
        return failed;
    if (UnlinkSystemSpeciality(systemCode) != 1)
        return failed;
    return BuildSuccessReply("删除成功");
}

std::string IndicatorSysRemove(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "isys_code#", code) || code.empty())
        return BuildFailureReply("删除指标体系失败！");
    if (std::string refused = RefuseSystemWithoutRight(code); !refused.empty())
        return refused;
    return RemoveIndicatorSystem(code);
}

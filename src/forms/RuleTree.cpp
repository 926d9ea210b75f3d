/*
 * Keeps the single pre-order tree of report rules in RE_RULE in order while rules are created,
 * modified and removed. Each command reads its values from the JSON text, tests rights, codes,
 * names, dates or contents with queries, and writes only after those tests have passed. ORDER_NUM
 * is a place in the tree and shifts with insertions, so each command reads it anew and identifies
 * a rule by RULE_ID. The writes of one command depend on each other and are not undone here: the
 * caller has to roll back on a failure reply.
 */
#include "forms/RuleTree.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "forms/DesignRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kRuleTable = "RE_RULE";
constexpr const char* kOrderColumn = "ORDER_NUM";
constexpr const char* kLayerColumn = "LAYER";

constexpr const char* kBadParameter = "传入参数不正确";
constexpr const char* kCodeTaken = "制度编码已存在";
constexpr const char* kNameTaken = "制度名称已存在";
constexpr const char* kBeginBeforeParent = "起始时间不能小于上一级制度的起始时间！";
constexpr const char* kEndAfterParent = "结束时间不能大于上一级制度的结束时间！";
constexpr const char* kBeginAfterChild = "起始时间不能大于下一级制度的起始时间！";
constexpr const char* kEndBeforeChild = "结束时间不能小于下一级制度的结束时间！";
constexpr const char* kInsertRootFailed = "插入报表制度失败";
constexpr const char* kInsertSubFailed = "插入子报表制度失败";
constexpr const char* kModifyFailed = "修改报表制度失败";
constexpr const char* kRemoveFailed = "删除报表制度失败";

// An empty cell reads as 0, which the date tests take as no violation because they look for a
// strict sign.
double ReadNumber(const std::string& cell) {
    return cell.empty() ? 0 : std::strtod(cell.c_str(), nullptr);
}

// The columns a rule's own statements set: a page member of that name never becomes a column.
bool IsOwnColumn(const std::string& name) {
    // Names are compared without case because SQL column names are: a page member "Layer" would
    // otherwise pass and set LAYER a second time beside the statement's own value.
    for (const char* column : {"RULE_ID", "ORDER_NUM", "LAYER", "CREATOR", "MODIFY_TIME"})
        if (EqualsNoCaseAscii(name, column))
            return true;
    return false;
}

// The page's members, less the dropped ones (names compared exactly), as RE_RULE columns and their
// values; false when one names no column of the table or a column the statements set themselves
// (RULE_ID may stand where the caller keeps it: a modification writes it to itself).
bool ReadRuleColumns(const std::string& object, const StringList& dropped, bool keepRuleId, StringList& names,
                     StringList& values) {
    // Names and values are parallel lists. The filter below must push to both, or a placeholder
    // would get the value of another column.
    StringList allNames, allValues;
    if (!GetJsonObjectMembers(allValues, allNames, object))
        return false;
    for (size_t i = 0; i < allNames.size(); ++i) {
        if (std::find(dropped.begin(), dropped.end(), allNames[i]) != dropped.end())
            continue;
        names.push_back(allNames[i]);
        values.push_back(allValues[i]);
    }
    // Column names are joined into the SQL text, where only values can be bound, so the whole list
    // has to consist of known columns before a statement is built from it.
    bool known = false;
    if (!CheckTableColumns(kRuleTable, names, known) || !known)
        return false;
    for (const std::string& name : names)
        if (IsOwnColumn(name) && !(keepRuleId && EqualsNoCaseAscii(name, "RULE_ID")))
            return false;
    return true;
}

// Whether another rule (not excludedId) already has the value in the column; false when that cannot
// be read.
bool ReadRuleValueTaken(const char* column, const std::string& value, const std::string& excludedId,
                        bool& taken) {
    // The column comes from the caller as a literal and only the value is quoted. An empty
    // excludedId means a creation, where no existing rule is to be left out.
    std::string sql = std::string("select 1 from RE_RULE where ") + column + " = " + QuoteSqlText(value);
    if (!excludedId.empty())
        sql += " and RULE_ID <> " + QuoteSqlText(excludedId);
    return GetSysEnv().tryHasRow(sql, taken);
}

// The refusal when another rule has the code or name (either may be absent), the failure reply when
// that cannot be read, "" when neither is taken.
std::string RuleValueRefusal(const std::string* code, const std::string* name, const std::string& excludedId,
                             const char* failure) {
    // The code goes first, so a rule that clashes in both is refused for its code. A null pointer
    // stands for a member the page did not send and leaves `taken` false.
    const std::pair<const char*, const std::string*> values[] = {{"RULE_CODE", code}, {"RULE_NAME", name}};
    for (const auto& [column, value] : values) {
        bool taken = false;
        if (value && !ReadRuleValueTaken(column, *value, excludedId, taken))
            return BuildFailureReply(failure);
        // This compares the pointers, not the texts, so a rule whose code and name read the same
        // still gets the message for the right column.
        if (taken)
            return BuildFailureReply(value == code ? kCodeTaken : kNameTaken);
    }
    return std::string();
}

// The refusal for a date test result against the parent (`failure` when the parent could not be read),
// or the empty text.
std::string ParentDateRefusal(int result, const char* failure) {
    if (result == kRuleDatesUnread)
        return BuildFailureReply(failure);
    if (result == 1)
        return BuildFailureReply(kBeginBeforeParent);
    if (result == 2)
        return BuildFailureReply(kEndAfterParent);
    return std::string();
}

// Plain digits, so the result can be joined into a statement as a number without quotes.
std::string NowText() {
    return std::to_string(GetCurrentTimeMs());
}

// The value of the member named (without regard to case) in the lists, or nullptr.
const std::string* FindMember(const StringList& names, const StringList& values, const char* name) {
    // The first match wins. The result points into `values` and is no longer valid once that list
    // grows, so use it before appending anything.
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsNoCaseAscii(names[i], name))
            return &values[i];
    return nullptr;
}

// The rule's ORDER_NUM; `found` false when there is no such rule. False when the read fails.
bool ReadPosition(const std::string& sql, int& position, bool& found) {
    std::string cell;
    if (!GetSysEnv().tryGetFirstCell(sql, cell, found))
        return false;
    // A row whose ORDER_NUM is not an integer counts as no rule, so atoi is not given text that it
    // would silently turn into 0.
    found = found && IsIntegerText(cell);
    if (found)
        position = std::atoi(cell.c_str());
    return true;
}

}  // namespace

int CheckDatesWithinRule(const std::string& begin, const std::string& end, const std::string& key,
                         const std::string& keyColumn) {
    // Both dates are joined into the select unquoted, to be subtracted there, so they must be
    // known to be numbers first.
    if (!IsIntegerOrDecimalText(begin) || !IsIntegerOrDecimalText(end))
        return -1;
    // The column in the statement is one of these two literals, never the argument's own text.
    const char* column = keyColumn == "RULE_ID" ? "RULE_ID" : "ORDER_NUM";
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select " + begin + "-BEGIN_DATE, END_DATE-" + end + " from RE_RULE where " +
                                    column + "=" + QuoteSqlText(key) + " ",
                                rows))
        return kRuleDatesUnread;
    if (rows.empty() || rows[0].size() < 2)
        return -1;
    // A date outside the rule makes its difference negative: begin 100 against BEGIN_DATE 200
    // gives -100 and the result 1, end 950 against END_DATE 900 gives -50 and the result 2. Equal
    // dates give 0 and pass. When both lie outside, begin is the one reported.
    if (ReadNumber(rows[0][0]) < 0)
        return 1;
    if (ReadNumber(rows[0][1]) < 0)
        return 2;
    return 0;
}

int CheckChildRuleDates(const std::string& begin, const std::string& end, int position) {
    std::vector<int> children;
    bool found = false;
    // The direct children are enough: deeper rules lie within their own parents, so dates that
    // enclose the children enclose them too.
    if (!TreeLayerNodes(position, found, children, kRuleTable, kOrderColumn, kLayerColumn))
        return kRuleDatesUnread;
    // A leaf has nothing to test, and its empty list would leave "in ()" in the statement.
    if (children.empty() || !IsIntegerOrDecimalText(begin) || !IsIntegerOrDecimalText(end))
        return 0;
    std::string list;
    for (int child : children)
        list += (list.empty() ? "" : ",") + std::to_string(child);
    RowList rows;
    if (!GetSysEnv().tryGetRows(" select " + begin + "-BEGIN_DATE, END_DATE-" + end +
                                    " from RE_RULE where ORDER_NUM in (" + list + ") ",
                                rows))
        return kRuleDatesUnread;
    for (const StringList& row : rows) {
        if (row.size() < 2)
            continue;
        // These are the differences of CheckDatesWithinRule read with the opposite sign, because
        // here the new dates must enclose the row. Begin 100 against a child's 90 gives 10 and the
        // result 1; a child's END_DATE 500 against end 450 gives 50 and the result 2. The first
        // offending row decides.
        if (!row[0].empty() && ReadNumber(row[0]) > 0)
            return 1;
        if (!row[1].empty() && ReadNumber(row[1]) > 0)
            return 2;
    }
    return 0;
}

std::string ReportRuleCreateSubrule(const std::string& parameter) {
    std::string specCode, parentId, ruleCode, ruleName, begin, end;
    ReadKey(parameter, "spe_code#", specCode);
    ReadKey(parameter, "PARENT_ID#", parentId);
    ReadKey(parameter, "RULE_CODE#", ruleCode);
    ReadKey(parameter, "RULE_NAME#", ruleName);
    ReadKey(parameter, "BEGIN_DATE#", begin);
    ReadKey(parameter, "END_DATE#", end);
    const std::string taken =
        RuleValueRefusal(&ruleCode, &ruleName, "", parentId == "0" ? kInsertRootFailed : kInsertSubFailed);
    // A free code matters beyond the refusal: the link to the speciality at the end finds the new
    // row by it.
    if (!taken.empty())
        return taken;
    // parentId is joined unquoted into the position query further down, so it has to be an id text
    // by then.
    if (parentId.empty() || ruleCode.empty() || !IsIdText(parentId))
        return BuildFailureReply(kBadParameter);
    // The right asked for is the one to the parent, since the new rule does not exist yet.
    if (parentId != "0")
        if (std::string refusal = RefuseRuleWithoutRight(parentId); !refusal.empty())
            return refusal;

    // The members the command reads for itself go (names compared exactly); every other one must be
    // a column of the table that the statement does not set itself.
    StringList names, values;
    const bool isRoot = parentId == "0";
    if (!ReadRuleColumns(parameter, {"PARENT_ID", "layer", "order_num", "spe_code"}, false, names, values) ||
        names.empty())
        return BuildFailureReply(isRoot ? kInsertRootFailed : kInsertSubFailed);
    CGSysEnv& env = GetSysEnv();
    // The creator and the time are joined in as text while the page's values are bound, so the
    // placeholders number exactly names.size().
    const std::string creator = QuoteSqlText(env.GetCurrentUserID());
    const std::string now = NowText();
    const std::string columns = JoinTexts(names, ",");

    if (isRoot) {
        // A root goes behind the whole tree, at the highest ORDER_NUM plus 1 and layer 1, so no
        // row has to move. In an empty table MAX is NULL; ifnull makes it 0, and the first rule
        // gets RULE_ID 1 and ORDER_NUM 1.
        if (compileSinDB("insert into RE_RULE(RULE_ID,ORDER_NUM,LAYER," + columns +
                             ",CREATOR,MODIFY_TIME) values((select ifnull(MAX(RULE_ID),0)+1 from RE_RULE),"
                             "(select ifnull(MAX(ORDER_NUM),0)+1 from RE_RULE),1," +
                             JoinPlaceholders(names.size()) + "," + creator + "," + now + ")",
                         values) != 0)
            return BuildFailureReply(kInsertRootFailed);
    } else {
        int parentPosition = 0;
        bool parentFound = false;
        if (!ReadPosition("select ORDER_NUM from RE_RULE where RULE_ID = " + parentId, parentPosition,
                          parentFound))
            return BuildFailureReply(kInsertSubFailed);
        // For a missing parent the date test is skipped, and `!parentFound` in the chain below
        // gives the refusal.
        if (parentFound) {
            std::string refusal =
                ParentDateRefusal(CheckDatesWithinRule(begin, end, parentId, "RULE_ID"), kInsertSubFailed);
            if (!refusal.empty())
                return refusal;
        }
        int layer = 0;
        int position = 0;
        // The order of this chain is fixed: find the place, open a gap, fill it. With position 5
        // in a tree of 7 rows, rows 5, 6 and 7 become 6, 7 and 8 and the new rule takes 5;
        // inserted before the shift, it would be moved along with them. A parent on layer 2 gives
        // the child layer 3. MAX(RULE_ID) needs no ifnull, as the parent's row exists. If the
        // insert fails, the gap stays until the caller rolls back.
        if (!TreeInsertPosition(parentPosition, parentFound, layer, position, kRuleTable, kOrderColumn,
                                kLayerColumn) ||
            !parentFound ||
            env.updateDB("update RE_RULE set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " +
                         std::to_string(position)) != 0 ||
            compileSinDB("insert into RE_RULE(RULE_ID,ORDER_NUM,LAYER," + columns +
                             ",CREATOR,MODIFY_TIME) values((select MAX(RULE_ID)+1 from RE_RULE)," +
                             std::to_string(position) + "," + std::to_string(layer + 1) + "," +
                             JoinPlaceholders(names.size()) + "," + creator + "," + now + ")",
                         values) != 0)
            return BuildFailureReply(kInsertSubFailed);
    }
    // The insert worked out the new RULE_ID inside its own statement, so the row is found again by
    // its code.
    if (compileSinDB("insert into RL_RULE_SPE(SPE_CODE,RULE_ID)values (?, (select MAX(RULE_ID) from RE_RULE "
                     "where RULE_CODE = ?))",
                     {specCode, ruleCode}) != 0)
        return BuildFailureReply("插入专业和制度关系失败");
    return BuildSuccessReply("成功");
}

std::string ReportRuleModifyRule(const std::string& parameter) {
    std::string ruleId, begin, end;
    ReadKey(parameter, "RULE_ID#", ruleId);
    ReadKey(parameter, "begin_date#", begin);
    ReadKey(parameter, "end_date#", end);
    if (ruleId.empty() || !IsIdText(ruleId))
        return BuildFailureReply(kBadParameter);
    if (std::string refusal = RefuseRuleWithoutRight(ruleId); !refusal.empty())
        return refusal;

    // The rule's place in the tree never changes here: "layer" and "order_num" are dropped, and a tree
    // column under another spelling is refused like any column the statement sets itself.
    StringList names, values;
    if (!ReadRuleColumns(parameter, {"layer", "order_num"}, true, names, values))
        return BuildFailureReply(kModifyFailed);

    // The position serves the tree tests below and also proves that the rule exists; the update
    // alone would simply match no row.
    int position = 0;
    bool found = false;
    if (!ReadPosition(" select ORDER_NUM from RE_RULE where RULE_ID=" + QuoteSqlText(ruleId) + " ", position,
                      found) ||
        !found)
        return BuildFailureReply(kModifyFailed);
    // A code or name is unique over all rules, as at creation.
    const std::string taken = RuleValueRefusal(FindMember(names, values, "RULE_CODE"),
                                               FindMember(names, values, "RULE_NAME"), ruleId, kModifyFailed);
    // The rule itself was left out of that search, so saving it with its code and name unchanged
    // is no clash.
    if (!taken.empty())
        return taken;

    int parentPosition = 0;
    if (!TreeParentOrder(position, parentPosition, kRuleTable, kOrderColumn, kLayerColumn))
        return BuildFailureReply(kModifyFailed);
    // Positions start at 1, so 0 means that there is no rule above and the parent test falls away.
    if (parentPosition > 0) {
        std::string refusal = ParentDateRefusal(
            CheckDatesWithinRule(begin, end, std::to_string(parentPosition), "ORDER_NUM"), kModifyFailed);
        if (!refusal.empty())
            return refusal;
    }
    // Narrowing a rule can push a child outside it. A rule 100 to 900 with a child 200 to 800 may
    // shrink to 150 to 850, but 250 to 900 gives the result 1 and is refused.
    int childResult = CheckChildRuleDates(begin, end, position);
    if (childResult == kRuleDatesUnread)
        return BuildFailureReply(kModifyFailed);
    if (childResult == 1)
        return BuildFailureReply(kBeginAfterChild);
    if (childResult == 2)
        return BuildFailureReply(kEndBeforeChild);

    // Without a column the statement would have nothing between "set" and the comma before
    // CREATOR.
    if (names.empty())
        return BuildFailureReply(kModifyFailed);
    CGSysEnv& env = GetSysEnv();
    // A modification overwrites CREATOR with the id found for the login name, so afterwards the
    // column names the last user to modify the rule.
    std::string creator;
    if (!env.TryGetUserIDByUserName(env.GetLoginName(), creator))
        return BuildFailureReply(kModifyFailed);
    // The where clause holds the last placeholder, so ruleId has to follow all the column values.
    values.push_back(ruleId);
    if (compileSinDB("update RE_RULE set " + JoinAssignments(names) + ",CREATOR = " + QuoteSqlText(creator) +
                         ",MODIFY_TIME = " + NowText() + " where RULE_ID = ?",
                     values) != 0)
        return BuildFailureReply(kModifyFailed);
    return BuildSuccessReply("成功");
}

std::string ReportRuleRemoveRule(const std::string& parameter) {
    std::string ruleId;
    ReadKey(parameter, "RULE_ID#", ruleId);
    // The right is looked up only for an id text; anything else falls through to the failure reply
    // below.
    if (IsIdText(ruleId))
        if (std::string refusal = RefuseRuleWithoutRight(ruleId); !refusal.empty())
            return refusal;
    int position = 0;
    bool found = false;
    if (!IsIdText(ruleId) ||
        !ReadPosition("select ORDER_NUM from RE_RULE where RULE_ID = " + QuoteSqlText(ruleId), position,
                      found) ||
        !found)
        return BuildFailureReply(kRemoveFailed);
    int layer = 0;
    int subtreeEnd = 0;
    if (!TreeSubtreeEnd(position, found, layer, subtreeEnd, kRuleTable, kOrderColumn, kLayerColumn) || !found)
        return BuildFailureReply(kRemoveFailed);
    // A rule without sub-rules ends its own subtree: position 5, end 5. An end of 7 would mean
    // that the rules at 6 and 7 lie beneath it.
    if (subtreeEnd != position)
        return BuildFailureReply("包含子制度不能删除");
    // This is a subquery, evaluated afresh by each statement that contains it. After the test
    // above it selects just the one rule.
    const std::string range = "(select RULE_ID from RE_RULE where ORDER_NUM >= " + std::to_string(position) +
                              " and ORDER_NUM<= " + std::to_string(subtreeEnd) + ")";
    long long count = 0;
    if (!GetSysEnv().tryGetCount("select count(*) from RL_FORM_RULE where RULE_ID in " + range, count))
        return BuildFailureReply(kRemoveFailed);
    if (count > 0)
        return BuildFailureReply("包含表式不能删除");
    CGSysEnv& env = GetSysEnv();
    // The links must go before the rule: `range` finds the rule through its row in RE_RULE, and
    // once that row is deleted it would no longer select it, leaving the RL_RULE_SPE rows behind.
    if (env.deleteDB("delete from RL_RULE_SPE where RULE_ID in " + range) != 0 ||
        !TreeDeleteSubtree(position, subtreeEnd, kRuleTable, kOrderColumn))
        return BuildFailureReply(kRemoveFailed);
    return BuildSuccessReply("删除制度成功");
}

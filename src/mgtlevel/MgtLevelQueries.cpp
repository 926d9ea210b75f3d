/*
 * Answers questions about the management-level tree by building SELECT statements over
 * US_MGT_LEVEL and returning the rows as JSON text. Both list commands drop the any-layer
 * conditions first and then share one builder, which narrows the table to a code prefix: the
 * user's stored level for one command, the session's current level for the other. Codes are
 * trimmed before they serve as a prefix, because membership in a subtree is judged by how a code
 * begins.
 */
#include "mgtlevel/MgtLevelQueries.h"

#include <optional>

#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "users/LoginCheck.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"

namespace {

constexpr const char* kNoUserLevel = "获取当前用户管理级别失败！";

// The list parameter without its conditions ["layer", <op>, "-1"] (field in any letter case), which
// stand for any layer.
std::string DropAnyLayerConditions(std::string parameter) {
    JsonNodeInfo conditions;
    if (!GetJsonPathNodeInfo("condition#", parameter, conditions) || !conditions.isArray)
        return parameter;
    // Runs from the last condition down, so a removal shifts only elements already examined.
    // Counting up with conditions 1 and 2 both to be dropped, removing 1 would move 2 into its
    // place and the loop would pass it by.
    for (int i = conditions.count - 1; i >= 0; --i) {
        const std::string item = "condition#!" + std::to_string(i) + "#";
        std::string field;
        std::string value;
        if (GetJsonPathValue(field, item + "!0#", parameter, 1) && EqualsNoCaseAscii(field, "layer") &&
            GetJsonPathValue(value, item + "!2#", parameter, 1) && value == "-1")
            SetJsonPathValue(item, JsonRemove, "", parameter);
    }
    return parameter;
}

// The list query over the levels whose codes begin with the prefix.
std::string ListLevelsUnder(const std::string& prefix, const std::string& parameter) {
    // The same derived table serves to read the column names and as the source of the list query,
    // so both see the same four columns.
    const std::string table =
        "(select mgt_level_code,mgt_level_name,order_num,layer from US_MGT_LEVEL t where " +
        BuildCodePrefixCondition("t.MGT_LEVEL_CODE", prefix) + ")";
    StringList columns;
    if (!ReadListColumns(table, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql =
        BuildSelectSql(parameter, table, {"mgt_level_code", "mgt_level_name"}, columns);
    // No statement means that the list parameter was refused, which gets a reply of its own,
    // unlike the empty text of a failed statement.
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 0, 0);
}

}  // namespace

std::string MgtlevelFindMgtLevelsByLoginUser(const std::string& parameter) {
    const std::string edited = DropAnyLayerConditions(parameter);
    std::string level;
    if (!ReadCurrentUserMgtLevel(level))
        return BuildFailureReply("获取当前用户管理级别失败！");
    return ListLevelsUnder(TrimAsciiSpace(level), edited);
}

std::string MgtlevelFindMgtLevelByCurMgtLevel(const std::string& parameter) {
    return ListLevelsUnder(TrimAsciiSpace(GetSysEnv().GetManagementLevelCode()),
                           DropAnyLayerConditions(parameter));
}

std::string MgtLevelCheckAndGetMgt(const std::string& parameter) {
    std::string code;
    GetJsonPathValue(code, "mgt_level_code#", parameter, 1);
    if (code.empty())
        return BuildFailureReply("传入参数不正确");
    // Tested before trimming: a current level made of blanks passes here and becomes an empty
    // prefix below, with which every code begins.
    const std::string current = GetSysEnv().GetManagementLevelCode();
    if (current.empty())
        return std::string();
    CppSQLite3Table level;
    if (!GetSysEnv().tryGetTable(
            "select uml.MGT_LEVEL_CODE as MGT_LEVEL_CODE,uml.MGT_LEVEL_NAME as MGT_LEVEL_NAME, uml.layer as "
            "layer, "
            "uml.order_num as order_num, uml.smgt_level_code as smgt_level_code from US_MGT_LEVEL uml where  "
            "uml.MGT_LEVEL_CODE = " +
                QuoteSqlText(code),
            level))
        return BuildFailureReply(kReplyFailed);
    if (level.GetRowCountOrZero() < 1)
        return "{\"state\":\"1\",\"isRight\":\"0\",\"mgt_level_code\":\"\",\"mgt_level_name\":\"\",\"layer\":"
               "\"\","
               "\"order_num\":\"\",\"smgt_level_code\":\"\"}";
    // Searching backwards from position 0 can match only at the start. With the current level
    // "01", code "0102" gives "1" and code "0201" gives "0", although "01" also stands inside the
    // latter.
    const bool isRight = code.rfind(TrimAsciiSpace(current), 0) == 0;
    // Cells are taken by position, so their order here must follow the select list above.
    return std::string("{\"state\":\"1\",\"isRight\":\"") + (isRight ? "1" : "0") +
           "\",\"mgt_level_code\":" + QuoteJsonText(level.GetCellText(0)) +
           ",\"mgt_level_name\":" + QuoteJsonText(level.GetCellText(1)) +
           ",\"layer\":" + QuoteJsonText(level.GetCellText(2)) +
           ",\"order_num\":" + QuoteJsonText(level.GetCellText(3)) +
           ",\"smgt_level_code\":" + QuoteJsonText(level.GetCellText(4)) + "}";
}

std::string MainPageIsSystemInIntial(const std::string& parameter) {
    bool initialized = false;
    if (!TryIsMgtLevelInitialized(initialized))
        return BuildFailureReply();
    return BuildSuccessReply(initialized ? "1" : "0");
}

std::string MgtlevelFindMgtLevels(const std::string& parameter) {
    // A read that fails answers as a failed listing does: the empty text.
    std::string level;
    std::string sql;
    if (!ReadUserMgtLevel(GetSysEnv().GetCurrentUserID(), level) || !BuildMgtLevelSubtreeQuery(level, sql))
        return std::string();
    return GetSysEnv().queryToJson(sql, 0, 0);
}

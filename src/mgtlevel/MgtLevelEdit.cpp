/*
 * Adds, renames and removes single management levels, keeping two tables in step: the tree
 * US_MGT_LEVEL and its mirror, the 'MGT_LEVEL' rows of IN_INDICATOR. Each operation reads its keys
 * from the JSON parameter, checks them, writes the tree, repeats the change on the mirror and then
 * calls FinishMgtLevelChange. Adding and removing rely on ORDER_NUM in the tree and SEQ_NUM in the
 * mirror being the same number for the same level, since one position or range computed from the
 * tree is applied to both. A removal that leaves no level goes on to restore the default levels
 * through the file import.
 */
#include "mgtlevel/MgtLevelEdit.h"

#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "db/PreorderTree.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "mgtlevel/MgtLevelCode.h"
#include "mgtlevel/MgtLevelFile.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/TextRecords.h"

namespace {

// The level file separates code and name by a comma, unquoted, as peers read it.
constexpr const char* kNameWithComma = "管理级别名称不能含逗号（,）";

constexpr const char* kBadParameter = "传入参数不正确";
constexpr const char* kCreateFailed = "添加管理级别失败";
constexpr const char* kModifyFailed = "修改管理级别失败";
constexpr const char* kRemoveFailed = "删除管理级别失败";
// Compared with the import's whole reply, so it must stay character for character what
// BuildSuccessReply("成功") returns there; a difference in spacing alone would turn a good reset
// into a failure.
constexpr const char* kImportSucceeded = R"({"state":"1","value":"成功"})";

// The definition of the level set that a reset writes.
constexpr const char* kDefaultSetSql =
    "insert into IN_INDICATOR_SET(iset_code,iset_cls_code,iset_name,iset_vsn,begin_date,end_date,stru_desc,"
    "iset_type,levels,last_modify,last_refresh,creator) values('MGT_LEVEL','','管理级别','V2007',10,"
    "3819410140562,'["
    R"({"typeName":"N","width":"6","orders":"-1","fields":"indicator_id","name":"内部编码","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"-1","fields":"logic_type","name":"逻辑类型","dot":"0"},)"
    R"({"typeName":"N","width":"6","orders":"-1","fields":"seq_num","name":"顺序号","dot":"0"},)"
    R"({"typeName":"N","width":"2","orders":"-1","fields":"layer","name":"层次号","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"1","fields":"code","name":"指标集内编码","dot":"0"},)"
    R"({"typeName":"C","width":"20","orders":"2","fields":"indicator_name","name":"指标名称","dot":"0"},)"
    R"({"typeName":"C","width":"40","orders":"3","fields":"indicator_guid","name":"统一编码","dot":"0"})"
    "]',1,'国家级,省级,市级,县级,乡镇,街道',0,0,0)";

// A missing key and an empty value both come back as the empty text, so callers need only the one
// test for empty.
std::string ReadKey(const std::string& key, const std::string& parameter) {
    std::string value;
    // A parameter that is no object has no members (a walk would read a string root as any of them).
    if (IsJsonObjectText(parameter))
        GetJsonPathValue(value, key + "#", parameter, 1);
    return value;
}

// Where a new level goes among its parent's subtree: before the row with the smallest code above the
// new one among the parent, its subtree and the row after the subtree; else after the last row.
int FindInsertPosition(const std::string& parent, const std::string& code) {
    const std::string p = QuoteSqlText(parent);
    // The position just past the parent's subtree: the first later row that is no deeper than the
    // parent, or one more than the highest ORDER_NUM when the subtree reaches the end of the
    // table.
    const std::string after =
        "select ifnull( (select r1.ORDER_NUM from US_MGT_LEVEL r1,(select LAYER,ORDER_NUM from US_MGT_LEVEL "
        "where MGT_LEVEL_CODE = " +
        p +
        ") r2 where r1.ORDER_NUM>r2.ORDER_NUM and r1.LAYER <= r2.LAYER  order by r1.ORDER_NUM limit 1), "
        "(select ifnull(Max(ORDER_NUM),0) +1 from US_MGT_LEVEL) )";
    // Codes compare as text. Take " " at 1, "11" at 2, "1101" at 3, "1103" at 4 and "12" at 5. For
    // a new "1102" the smallest greater code is "1103", so it goes in at 4. For "1104" no child is
    // greater, but "12", the row after the subtree, is, which gives 5. That is why the range
    // includes that row.
    const std::string sql =
        "select ifnull((select ORDER_NUM from US_MGT_LEVEL where order_num >=(select ORDER_NUM from "
        "US_MGT_LEVEL where MGT_LEVEL_CODE = " +
        p + ") and order_num <= (" + after + ") and MGT_LEVEL_CODE > " + QuoteSqlText(code) +
        " order by MGT_LEVEL_CODE limit 1),(select ifnull(Max(ORDER_NUM),0) +1 from US_MGT_LEVEL))";
    long long position = 0;
    // 0 stands for a failed query; the caller refuses any position that is not positive.
    if (!GetSysEnv().tryGetCount(sql, position))
        return 0;
    return static_cast<int>(position);
}

// Back to the installation's default levels once the last level is gone.
std::string ResetMgtLevels() {
    CGSysEnv& env = GetSysEnv();
    // The order matters: the import reads the widths from km_system to check the file's codes, so
    // the default widths must be stored before it runs. The administrators are put at " " here,
    // and the import then moves them to the code of the file's LAYER 1 row.
    if (env.deleteDB("DELETE FROM km_system WHERE id = 'MGT_LEVEL_INIT'") != 0 ||
        env.insertDB("insert into km_system(id, value) values( 'MGT_LEVEL_INIT','0,2,2,2,3,3')") != 0 ||
        env.deleteDB("delete from in_indicator where ISET_CODE = 'MGT_LEVEL'") != 0 ||
        env.deleteDB("delete from in_indicator_set where ISET_CODE = 'MGT_LEVEL'") != 0 ||
        env.insertDB(kDefaultSetSql) != 0 || !MoveMgtLevelAdministrators("' '"))
        return BuildFailureReply(kRemoveFailed);
    const std::string file = CGSysEnv::GetAppPath() + "/WEBAPP/initdata/mgt_level.txt";
    // The path is quoted as JSON because the import takes a JSON parameter. Passing true skips the
    // comparison with the present top level, as no level is left to compare with.
    const std::string imported = MgtlevelImportMgtLevel("{\"url\":" + QuoteJsonText(file) + "}", true);
    if (imported != kImportSucceeded) {
        std::string message;
        GetJsonPathValue(message, "value#", imported, 1);
        return BuildFailureReply("重置管理级别失败：" + message);
    }
    // Reached only after the import succeeded, so a failed reset does not change the session's
    // level here.
    env.SetManagementLevelCode(" ");
    return BuildSuccessReply("删除管理级别成功");
}

}  // namespace

std::string MgtlevelCreateMgtLevel(const std::string& parameter) {
    const std::string code = ReadKey("mgt_level_code", parameter);
    // Blanks around the name are no part of it, as the level file reads it.
    const std::string name = TrimFieldBlanks(ReadKey("mgt_level_name", parameter));
    if (code.empty() || name.empty())
        return BuildFailureReply(kBadParameter);
    if (name.find(',') != std::string::npos)
        return BuildFailureReply(kNameWithComma);
    std::string widths;
    if (!ReadMgtLevelWidths(widths))
        return BuildFailureReply(kCreateFailed);
    if (widths.empty())
        return BuildFailureReply("管理级别没有初始化");
    CGSysEnv& env = GetSysEnv();
    bool taken = false;
    if (!env.tryHasRow("select mgt_level_name from us_mgt_level where mgt_level_code=" + QuoteSqlText(code),
                       taken))
        return BuildFailureReply(kCreateFailed);
    if (taken)
        return BuildFailureReply("管理级别编码重复，请重新输入管理级别编码");
    int layer = 0;
    if (!ValidateMgtLevelCode(code, widths, layer))
        return BuildFailureReply("管理级别编码不符合编码规则");
    // The parent's length is the sum of the widths above the code's own layer. With "022233",
    // "110102" is at layer 3, so 0+2+2 = 4 and the parent is "1101"; "11" is at layer 1, the sum
    // is 0 and the parent is " ".
    size_t parentLength = 0;
    for (int k = 0; k < layer; ++k)
        parentLength += static_cast<size_t>(widths[k] - '0');
    const std::string parent = parentLength == 0 ? std::string(" ") : code.substr(0, parentLength);
    const std::string p = QuoteSqlText(parent);
    bool parentFound = false;
    if (!env.tryHasRow("select 1 from US_MGT_LEVEL where MGT_LEVEL_CODE = " + p, parentFound))
        return BuildFailureReply(kCreateFailed);
    // Also refuses " " itself: its parent works out as " ", which the check for a taken code has
    // just found absent. Likewise a tree whose top is "11" takes no "12", as it has no " " row.
    if (!parentFound)
        return BuildFailureReply("找不到父管理级别编码：" + parent);
    const int position = FindInsertPosition(parent, code);
    if (position <= 0)
        return BuildFailureReply(kCreateFailed);
    const std::string at = std::to_string(position);
    const std::string c = QuoteSqlText(code);
    const std::string n = QuoteSqlText(name);
    // Read from the tree for both inserts, so the mirror gets the same layer. Shifting ORDER_NUM
    // does not affect it, because the parent is found by its code.
    const std::string childLayer = "(select LAYER+1 from US_MGT_LEVEL where MGT_LEVEL_CODE = " + p + ")";
    // The gap is opened before the row goes in; the other way round the new row would be shifted
    // too. At position 4, rows 4 and 5 become 5 and 6 and the new level takes 4, and the mirror
    // repeats this on SEQ_NUM. INDICATOR_ID is no position but the set's highest id plus one. The
    // chain stops at the first statement that fails.
    if (env.updateDB("update US_MGT_LEVEL set ORDER_NUM = ORDER_NUM+1 where ORDER_NUM >= " + at) != 0 ||
        env.insertDB(
            "insert into US_MGT_LEVEL(MGT_LEVEL_CODE,MGT_LEVEL_NAME,SMGT_LEVEL_CODE,ORDER_NUM,LAYER) "
            "values (" +
            c + "," + n + "," + p + "," + at + "," + childLayer + ")") != 0 ||
        env.updateDB(
            "update IN_INDICATOR set SEQ_NUM = SEQ_NUM+1 where ISET_CODE='MGT_LEVEL' and SEQ_NUM >= " + at) !=
            0 ||
        env.insertDB("insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,CODE,INDICATOR_NAME,SEQ_NUM,LAYER) "
                     "values('MGT_LEVEL',(select ifnull(max(INDICATOR_ID),0)+1 from IN_INDICATOR where "
                     "ISET_CODE='MGT_LEVEL')," +
                     c + "," + n + "," + at + "," + childLayer + ")") != 0)
        return BuildFailureReply(kCreateFailed);
    const std::string closing = FinishMgtLevelChange(kCreateFailed);
    return closing.empty() ? BuildSuccessReply("添加管理级别成功") : closing;
}

std::string MgtlevelModifyMgtLevel(const std::string& parameter) {
    const std::string code = ReadKey("mgt_level_code", parameter);
    // Blanks around the name are no part of it, as the level file reads it.
    const std::string name = TrimFieldBlanks(ReadKey("mgt_level_name", parameter));
    if (code.empty() || name.empty())
        return BuildFailureReply(kBadParameter);
    if (name.find(',') != std::string::npos)
        return BuildFailureReply(kNameWithComma);
    CGSysEnv& env = GetSysEnv();
    const std::string c = QuoteSqlText(code);
    const std::string n = QuoteSqlText(name);
    // Both tables are matched by code, not by position, and only the name is written, so order and
    // layer stay as they are.
    if (env.updateDB("update US_MGT_LEVEL set MGT_LEVEL_NAME = " + n + " where MGT_LEVEL_CODE = " + c) != 0 ||
        env.updateDB("update IN_INDICATOR set INDICATOR_NAME = " + n +
                     " where ISET_CODE='MGT_LEVEL' and CODE = " + c) != 0)
        return BuildFailureReply(kModifyFailed);
    const std::string closing = FinishMgtLevelChange(kModifyFailed);
    return closing.empty() ? BuildSuccessReply("修改管理级别成功") : closing;
}

std::string MgtlevelRemoveMgtLevelAndChildren(const std::string& parameter) {
    const std::string code = ReadKey("mgt_level_code", parameter);
    if (code.empty())
        return BuildFailureReply(kBadParameter);
    CGSysEnv& env = GetSysEnv();
    // Any code of blanks alone clears both tables without a lookup, so it works whatever code the
    // top level has.
    if (TrimAsciiSpace(code).empty()) {
        if (env.deleteDB("delete from US_MGT_LEVEL") != 0 ||
            env.deleteDB("delete from IN_INDICATOR where ISET_CODE='MGT_LEVEL'") != 0)
            return BuildFailureReply(kRemoveFailed);
    } else {
        std::string start;
        bool found = false;
        // An unknown code is refused here, unlike in a rename: without its ORDER_NUM there is no
        // range to delete.
        if (!env.tryGetFirstCell(
                "select ORDER_NUM from US_MGT_LEVEL where MGT_LEVEL_CODE = " + QuoteSqlText(code), start,
                found) ||
            !found)
            return BuildFailureReply(kRemoveFailed);
        const int first = std::atoi(start.c_str());
        int layer = 0;
        int last = 0;
        if (!TreeSubtreeEnd(first, found, layer, last, "US_MGT_LEVEL", "ORDER_NUM", "LAYER") || !found ||
            !TreeDeleteSubtree(first, last, "US_MGT_LEVEL", "ORDER_NUM"))
            return BuildFailureReply(kRemoveFailed);
        // The mirror follows the same range, shifted by the same count, so both stay without gaps.
        const std::string from = std::to_string(first);
        const std::string to = std::to_string(last);
        // Delete first, then shift. For a subtree at 3 to 5, those rows go and row 6 becomes 3;
        // shifting first would move later rows into 3 to 5, where the delete would take them as
        // well.
        if (env.deleteDB("delete from IN_INDICATOR where ISET_CODE='MGT_LEVEL' and SEQ_NUM >= " + from +
                         " and SEQ_NUM <= " + to) != 0 ||
            env.updateDB("update IN_INDICATOR set SEQ_NUM = SEQ_NUM-" + std::to_string(last - first + 1) +
                         " where ISET_CODE='MGT_LEVEL' and SEQ_NUM > " + to) != 0)
            return BuildFailureReply(kRemoveFailed);
    }
    // Runs before the count, so the summaries are marked on the reset path too. There the time
    // written here is replaced by the default definition's last_modify of 0.
    const std::string closing = FinishMgtLevelChange(kRemoveFailed);
    if (!closing.empty())
        return closing;
    // The rows are counted instead of relying on the blank code, because removing a top level such
    // as "11" by its own code can empty the tree as well.
    long long remaining = 0;
    if (!env.tryGetCount("select count(*) from US_MGT_LEVEL", remaining))
        return BuildFailureReply(kRemoveFailed);
    if (remaining != 0)
        return BuildSuccessReply("删除管理级别成功");
    return ResetMgtLevels();
}

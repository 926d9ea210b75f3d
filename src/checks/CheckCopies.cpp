#include "checks/CheckCopies.h"

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

namespace {

constexpr const char* kCopyFailed = "审核公式复制失败";

// A column of the check's row: `found` false when the check does not exist; false when the read failed.
bool ReadCheckColumn(const std::string& code, const char* column, std::string& value, bool& found) {
    return GetSysEnv().tryGetFirstCell(
        std::string("select ") + column + " from ck_check where check_code=" + QuoteSqlText(code), value,
        found);
}

}  // namespace

bool CopyCheckDefinition(const std::string& formCode, const std::string& defaultFlag,
                         const std::string& sourceCode, const std::string& givenCode,
                         const std::string& givenName, std::string& message) {
    const bool asDefault = defaultFlag == "1";
    const std::string targetCode = asDefault ? formCode : givenCode;
    std::string targetName = TrimAsciiSpace(asDefault ? std::string("默认审核公式") : givenName);
    // Copying a check onto itself would delete it before reading it; a missing source would leave the
    // target's tables without a definition; the code names two tables.
    if (!IsCheckCodeText(targetCode) || EqualsNoCaseAscii(sourceCode, targetCode)) {
        message = "审核公式不能复制到其自身或无效的编号上";
        return false;
    }
    CGSysEnv& env = GetSysEnv();
    // Every read here decides what is deleted and written: one that fails ends the copy.
    std::string sourceName, ownName;
    bool sourceFound = false, targetFound = false, sameTables = false;
    if (!ReadCheckColumn(sourceCode, "check_name", sourceName, sourceFound) ||
        !ReadCheckColumn(targetCode, "check_name", ownName, targetFound) ||
        !env.tryHasRow("select 1 from ck_check where lower(check_code)=lower(?) and check_code<>?",
                       {targetCode, targetCode}, sameTables)) {
        message = kCopyFailed;
        return false;
    }
    if (!sourceFound) {
        message = "被复制的审核公式不存在";
        return false;
    }
    // A check whose code differs from the target's only by case owns the same two tables.
    if (sameTables) {
        message = "审核公式编号已经存在";
        return false;
    }
    if (targetName.empty())
        targetName = ownName;
    if (targetName.empty())
        targetName = sourceName;
    if (env.compileDB("delete from ck_check where check_code=?", {targetCode}) != 0) {
        message = "覆盖新审核公式时出错";
        return false;
    }
    if (!env.dropTable("drop table if exists " + CheckListTableName(targetCode)) ||
        !env.dropTable("drop table if exists " + CheckContentTableName(targetCode))) {
        message = "覆盖新审核公式待审列表l时出错";
        return false;
    }
    if (env.compileDB(
            "insert into ck_check (check_code,check_name,check_object,check_txt,BEGIN_DATE,END_DATE,"
            "SUSPEND_FLAG,CHECK_ACT_FLG,CHECK_STATE,PERIOD_NUM,PERIODS,ORDER_NUM,DATASOURCE,CREATOR,"
            "SPE_CODE,TAB_TYPE_CODE) select ?,?,?,check_txt,BEGIN_DATE,END_DATE,SUSPEND_FLAG,CHECK_ACT_FLG,"
            "0,PERIOD_NUM,PERIODS,ORDER_NUM,DATASOURCE,CREATOR,SPE_CODE,TAB_TYPE_CODE from ck_check where "
            "check_code=?",
            {targetCode, targetName, formCode, sourceCode}) != 0) {
        message = "新增审核公式时出错";
        return false;
    }
    if (!CreateCheckResultTables(targetCode)) {
        message = "建立公式待审核列表出错";
        return false;
    }
    if (env.compileDB("delete from ck_formula where check_code=?", {targetCode}) != 0) {
        message = "覆盖新审核公式细目时出错";
        return false;
    }
    // New ids follow the table's largest, in the order of the source's formulas; the largest is read by
    // the insert itself (once, before its first row), so no failed read can restart the ids.
    if (env.compileDB(
            "insert into ck_formula (FORMULA_ID,CHECK_CODE,FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,"
            "FORMULA_ERRMSG,FORMULA_ERRDATA,FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,SHAREDCODE) select "
            "(select ifnull(max(formula_id),0) from ck_formula) + row_number() over (order by rowid),?,"
            "FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,FORMULA_ERRMSG,FORMULA_ERRDATA,FORMULA_EXCEPTION,"
            "IF_USED,FORMULA_TYPE,SHAREDCODE from ck_formula where check_code=? order by rowid",
            {targetCode, sourceCode}) != 0) {
        message = "新增审核公式细目时出错";
        return false;
    }
    return true;
}

std::string CheckCopyOneCheck(const std::string& parameter) {
    const std::string targetCode = ReadJsonPathText(parameter, "tar_check_code#");
    const std::string sourceCode = ReadJsonPathText(parameter, "src_check_code#");
    const std::string targetName = ReadJsonPathText(parameter, "tar_check_name#");
    std::string formCode;
    bool found = false;
    if (!IsJsonObjectText(parameter) || !ReadCheckColumn(targetCode, "check_object", formCode, found) ||
        !found)
        return BuildFailureReply(kCopyFailed);
    std::string message;
    if (!CopyCheckDefinition(formCode, "", sourceCode, targetCode, targetName, message))
        return BuildFailureReply(message);
    return BuildSuccessReply("审核公式复制成功");
}

std::string CheckCopyMultiChecks(const std::string& parameter) {
    if (!IsJsonObjectText(parameter))
        return BuildBadParameterReply();
    const std::string formCode = ReadJsonPathText(parameter, "form_code#");
    RowList relations;
    ParseJsonRows(relations, ReadJsonPathText(parameter, "relation#"));
    for (const StringList& row : relations) {
        if (row.size() < 4)
            return BuildBadParameterReply();
        std::string message;
        if (!CopyCheckDefinition(formCode, row[0], row[1], row[2], row[3], message))
            return BuildFailureReply(message);
    }
    return BuildSuccessReply("复制成功");
}

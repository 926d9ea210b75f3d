#include "checks/CheckCopies.h"

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"

namespace {

// The first cell of the first row of a query; the empty text when there is none.
std::string ReadFirstCell(const std::string& sql) {
    const RowList rows = GetSysEnv().getRows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

bool HasCheck(const std::string& code) {
    return !GetSysEnv().getRows("select 1 from ck_check where check_code=" + QuoteSqlText(code)).empty();
}

std::string ReadCheckName(const std::string& code) {
    return ReadFirstCell("select check_name from ck_check where check_code=" + QuoteSqlText(code));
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
    if (!HasCheck(sourceCode)) {
        message = "被复制的审核公式不存在";
        return false;
    }
    // A check whose code differs from the target's only by case owns the same two tables.
    if (!GetSysEnv()
             .getRows("select 1 from ck_check where lower(check_code)=lower(" + QuoteSqlText(targetCode) +
                      ") and check_code<>" + QuoteSqlText(targetCode))
             .empty()) {
        message = "审核公式编号已经存在";
        return false;
    }
    if (targetName.empty())
        targetName = ReadCheckName(targetCode);
    if (targetName.empty())
        targetName = ReadCheckName(sourceCode);
    CGSysEnv& env = GetSysEnv();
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
    // New ids follow the table's largest, in the order of the source's formulas.
    const std::string largest = ReadFirstCell("select ifnull(max(formula_id),0) from ck_formula");
    if (env.compileDB(
            "insert into ck_formula (FORMULA_ID,CHECK_CODE,FORMULA_NUM,IF_ROW_CHECK,FORMULA_EXPRESSIONS,"
            "FORMULA_ERRMSG,FORMULA_ERRDATA,FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,SHAREDCODE) select "
            "cast(? as integer) + row_number() over (order by rowid),?,FORMULA_NUM,IF_ROW_CHECK,"
            "FORMULA_EXPRESSIONS,FORMULA_ERRMSG,FORMULA_ERRDATA,FORMULA_EXCEPTION,IF_USED,FORMULA_TYPE,"
            "SHAREDCODE from ck_formula where check_code=? order by rowid",
            {largest.empty() ? "0" : largest, targetCode, sourceCode}) != 0) {
        message = "新增审核公式细目时出错";
        return false;
    }
    return true;
}

std::string CheckCopyOneCheck(const std::string& parameter) {
    const std::string targetCode = ReadJsonPathText(parameter, "tar_check_code#");
    const std::string sourceCode = ReadJsonPathText(parameter, "src_check_code#");
    const std::string targetName = ReadJsonPathText(parameter, "tar_check_name#");
    const std::string formCode =
        ReadFirstCell("select check_object from ck_check where check_code=" + QuoteSqlText(targetCode));
    if (!IsJsonObjectText(parameter) || !HasCheck(targetCode))
        return BuildFailureReply("审核公式复制失败");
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

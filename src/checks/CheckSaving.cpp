#include "checks/CheckSaving.h"

#include <algorithm>

#include "checks/CheckDefinitions.h"
#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/TextReplace.h"

namespace {

// The columns of CK_FORMULA a page may send besides FORMULA_ID (which every save renews).
constexpr const char* kFormulaColumns[] = {"FORMULA_NUM",    "IF_ROW_CHECK",    "FORMULA_EXPRESSIONS",
                                           "FORMULA_ERRMSG", "FORMULA_ERRDATA", "FORMULA_EXCEPTION",
                                           "IF_USED",        "FORMULA_TYPE",    "SHAREDCODE"};

int FindColumn(const StringList& columns, const char* name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (EqualsNoCaseAscii(columns[i], name))
            return static_cast<int>(i);
    return -1;
}

bool IsFormulaColumn(const std::string& name) {
    return std::any_of(std::begin(kFormulaColumns), std::end(kFormulaColumns),
                       [&](const char* column) { return EqualsNoCaseAscii(name, column); });
}

}  // namespace

std::string CheckModifyCheckObject(const std::string& parameter, int& inUse) {
    inUse = 0;
    std::string code, dataSource, list;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(code, "CHECK_CODE#", parameter, 1) ||
        !GetJsonPathValue(dataSource, "check_object#datasource#", parameter, 1) ||
        !GetJsonPathValue(list, "check_object#list#", parameter, 1) || !IsJsonObjectText(dataSource))
        return BuildBadParameterReply();
    if (std::string refusal = RefuseCheckWithoutRight(code); !refusal.empty()) {
        inUse = -1;
        return refusal;
    }
    StringList columns;
    RowList rows;
    if (!IsJsonObjectText(list) || !ParseJsonTableWithoutColumns(columns, rows, list, {"FORMULA_ID"}))
        return BuildBadParameterReply();
    const int expressions = FindColumn(columns, "formula_expressions");
    const int message = FindColumn(columns, "formula_errmsg");
    const int errorData = FindColumn(columns, "formula_errdata");
    const int used = FindColumn(columns, "IF_USED");
    if (columns.empty() || expressions < 0 || message < 0 || errorData < 0 || used < 0)
        return BuildBadParameterReply();
    for (const StringList& row : rows)
        if (row.size() != columns.size())
            return BuildBadParameterReply();
    // In use as the compilation counts them, so that a check compiles exactly when the save finds some.
    inUse = static_cast<int>(std::count_if(
        rows.begin(), rows.end(), [&](const StringList& row) { return TrimAsciiSpace(row[used]) == "1"; }));
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i][0] == rows[j][0])
                return BuildFailureReply("添加的数据有相同的公式编号!");
        for (int column : {expressions, message, errorData})
            rows[i][column] = ReplaceAllText(rows[i][column], "\\\\", "\\");
    }
    CGSysEnv& env = GetSysEnv();
    bool formDefault = false;
    if (!env.tryHasRow(
            "select 1 from CK_CHECK where CHECK_CODE = CHECK_OBJECT and CHECK_CODE = " + QuoteSqlText(code),
            formDefault))
        return BuildFailureReply("更新数据源时出现错误!");
    if (formDefault) {
        std::string onEnter;
        GetJsonPathValue(onEnter, "check_on_enter#", parameter, 1);
        if (env.compileDB("update RE_FORM set SCRIPT_CHK = ? where FORM_CODE in (select CHECK_OBJECT from "
                          "CK_CHECK where CHECK_CODE = ?)",
                          {onEnter, code}) != 0)
            return BuildFailureReply("更新数据源时出现错误!");
    }
    // Not runnable until a compile of this definition succeeds: a compile that fails, and a failure mark
    // that cannot be written after it, must not leave the earlier program in use.
    if (env.compileDB("update CK_CHECK set datasource = ?, COMPILE_STATE = 0 where check_code = ?",
                      {"{\"datasource\":" + dataSource + "}", code}) != 0)
        return BuildFailureReply("更新数据源时出现错误!");
    if (env.compileDB("delete from ck_formula where check_code = ?", {code}) != 0)
        return BuildFailureReply("更新审核公式列表时出现错误!");
    std::string names, marks;
    for (const std::string& column : columns) {
        if (!IsFormulaColumn(column))
            return BuildFailureReply("更新审核公式列表时出现错误!");
        names += "," + column;
        marks += ",?";
    }
    // Each row takes the largest id plus one: consecutive new ids in list order.
    RowList bound;
    for (const StringList& row : rows) {
        StringList values{code};
        values.insert(values.end(), row.begin(), row.end());
        bound.push_back(std::move(values));
    }
    if (!bound.empty() &&
        env.compileMulDB("insert into CK_FORMULA(check_code,formula_id" + names +
                             ") values (?,(select ifnull(max(FORMULA_ID)+1,1) from CK_FORMULA)" + marks + ")",
                         bound) != 0)
        return BuildFailureReply("更新审核公式列表时出现错误!");
    if (!MarkCheckResultsStale(code))
        return BuildFailureReply("更新待审核列表时出现错误!");
    return BuildSuccessReply("成功");
}

void SetCheckCompileState(const std::string& parameter, int state) {
    std::string code;
    if (!GetJsonPathValue(code, "CHECK_CODE#", parameter, 1))
        return;
    compileSinDB("update CK_CHECK set COMPILE_STATE=? where CHECK_CODE=?", {std::to_string(state), code});
}

/*
 * Checks a code against the table or tables that hold its object kind. The request must carry a
 * non-empty code and type; the type picks one fixed query from a table, and the code is bound to
 * it as a parameter. A returned row means the code is taken.
 */
#include "rulepackage/RuleCodeValidation.h"

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RulePackageFiles.h"

std::string RuleImportValidateCode(const std::string& parameter) {
    std::string code, type;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(code, "code#", parameter, 1) ||
        !GetJsonPathValue(type, "type#", parameter, 1) || code.empty() || type.empty())
        return BuildBadParameterReply();
    // The type only selects a statement and never enters the SQL text. In the first entry ?1
    // stands twice, so one bound code serves both halves of the union.
    static const struct {
        const char* type;
        const char* sql;
    } kLookups[] = {
        {"1",
         "select 1 from IN_INDICATOR_SET where ISET_CODE=?1 union select 2 from IN_INDICATOR_SET2 where "
         "ISET_CODE=?1"},
        {"8", "select 1 from IN_ISYS where ISYS_CODE=?1"},
        {"2", "select 1 from RE_RULE where RULE_CODE=?1"},
        {"3", "select 1 from RE_FORM where FORM_CODE=?1"},
        {"4", "select 1 from CK_CHECK where CHECK_CODE=?1"},
        {"5", "select 1 from CALC_FORMULA where CALC_FORMULA_CODE=?1"},
        {"6", "select 1 from SUMMARY_TABLE_CLASS where CLASS_CODE=?1"},
        {"7", "select 1 from SUMMARY_TABLE where TABLE_CODE=?1"},
    };
    for (const auto& lookup : kLookups) {
        if (type != lookup.type)
            continue;
        RowList rows;
        if (!SelectRows(GetSysEnv(), lookup.sql, {code}, rows))
            return BuildFailureReply();
        return rows.empty() ? BuildSuccessReply("成功") : BuildFailureReply("此编码在系统中已经存在");
    }
    return BuildSuccessReply("成功");
}

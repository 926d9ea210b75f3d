// Validation of the page's choices: the choices go into the staging tables (rows not chosen are
// removed) and clashes with the system are refused before any live table is written.

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"

namespace {

// The codes of a result's first column, each in double quotes, joined by ",".
std::string QuotedCodeList(const RowList& rows) {
    // Rows A1 and B2 give "A1","B2" with the quotes included; no rows give an empty text, so the
    // callers test for an empty result first.
    std::string list;
    for (const StringList& row : rows)
        list += (list.empty() ? "\"" : ",\"") + RowValue(row, 0) + "\"";
    return list;
}

// Goes through FormatJsonValue so that numbers and strings of the page alike become text that can
// be bound as a statement parameter.
std::string MemberText(const Json::Value& object, const char* name) {
    Json::Value member;
    std::string text;
    GetJsonMember(member, object, name);
    FormatJsonValue(text, member);
    return text;
}

}  // namespace

// Only reads: the choices of indicator sets are compared with the system, and no staging table is
// changed here. An empty object means nothing was chosen and passes, while a page without a
// readable "iset_codes#" table is a bad parameter.
std::string ValidateIndicatorImport(const std::string& page) {
    if (page == "{}")
        return BuildSuccessReply();
    RowList rows;
    if (!ReadSectionTable(page, "iset_codes#", rows))
        return BuildBadParameterReply();
    StringList created;
    // An empty second column marks a set that is to be created. Of {A01, ""} and {A02, S7} only
    // A01 is looked up; A02 already names its counterpart and may exist.
    for (const StringList& row : rows)
        if (RowValue(row, 1).empty())
            created.push_back(RowValue(row, 0));
    bool taken = false;
    if (!GetSysEnv().tryHasRow(
            "select 1 from in_indicator_set2 where iset_code in (" + SqlInList(created) + ")", taken))
        return BuildFailureReply("指标校验失败");
    if (taken)
        return BuildFailureReply("指标校验失败：新增的指标集编码与当前系统指标集副本中的编码有重复");
    return BuildSuccessReply();
}

// Works in a fixed order: read the choices, write them into the staged forms, drop the forms not
// chosen, then look for clashes among what is left. A refusal after the update therefore leaves
// the staging table already changed.
std::string ValidateRuleFormImport(const std::string& page, const std::string& guide) {
    if (page == "{}")
        return BuildSuccessReply();
    // Forms may come without their rule: a rule kept as the system has it is left out of the choices
    // while its forms are updated or added.
    RowList chosenRules;
    const bool rulesGiven = ReadSectionTable(page, "rule#", chosenRules) && !chosenRules.empty();
    // The package's own rule list supplies the order and layers for the parent check at the end;
    // the page's rules only tell which codes were chosen.
    RowList packageRules;
    ReadSectionTable(guide, "rule#", packageRules);

    std::string formsText;
    StringList columns;
    RowList forms;
    // Missing forms are an error only when rules were chosen; with neither there is nothing to
    // validate.
    if (!GetJsonPathValue(formsText, "re_forms#", page, 1))
        return rulesGiven ? BuildBadParameterReply() : BuildSuccessReply();
    if (!ParseJsonTableWithoutColumns(columns, forms, formsText, {}, {"form_code"}))
        return BuildBadParameterReply();
    // Returns before the delete below, which would otherwise take out the staged forms that carry
    // no impFlag 1.
    if (!rulesGiven && forms.empty())
        return BuildSuccessReply();

    CDatabaseHolder& db = GetSysEnv();
    const std::string staged = StagingTable(kStagedForms);
    RowList bound;
    for (const StringList& row : forms) {
        // Four choices and the repeated form_code; a row of another width is refused, not misbound.
        if (row.size() != 5)
            return BuildFailureReply("制度表式校验失败：更新临时表失败");
        bound.push_back(row);
    }
    // The update must come first, because the delete keeps only rows it marked with impFlag 1; if
    // it fails, the delete is not run. NULL is tested separately since NULL<>1 is not true in SQL.
    // The fifth bound value, the repeated form_code, finds the row.
    if (db.compileMulDB(
            " update " + staged +
                " set form_code=?,sys_form_code=?,sys_rule_code=?,RENEWED=?,impFlag=1 where form_code=?",
            bound) != 0 ||
        db.deleteDB("delete from " + staged + " where impFlag is NULL or impFlag<>1") != 0)
        return BuildFailureReply("制度表式校验失败：更新临时表失败");

    // A clash that cannot be read must not pass for none.
    RowList taken;
    // Looks at forms that are not matched to a system form and have RENEWED 0: their form_code
    // must not exist in RE_FORM yet. Forms not chosen are already gone and cannot cause a refusal.
    if (!db.tryGetRows("select T1.form_code from (select form_code from " + staged +
                           " where (sys_form_code is NULL or sys_form_code='') and RENEWED=0) T1, RE_FORM T2 "
                           "where T1.form_code=T2.form_code ",
                       taken))
        return BuildFailureReply("制度表式校验失败");
    if (!taken.empty()) {
        std::string codes;
        for (const StringList& row : taken)
            codes += (codes.empty() ? "" : ",") + RowValue(row, 0);
        return BuildFailureReply("制度表式校验失败：表式" + codes + "在系统中存在于其他专业下");
    }

    if (ReadSectionMember(page, "Option#") != "1")
        return BuildSuccessReply();
    // Full update: a rule directly below a chosen rule must not sit under another parent in the system.
    for (std::size_t i = 0; i < packageRules.size(); ++i) {
        // Column 1 holds the rule code and column 3 its layer. The list is read as a tree written
        // top down, each rule followed by the rules below it.
        const std::string& code = RowValue(packageRules[i], 1);
        bool chosen = false;
        for (const StringList& row : chosenRules)
            chosen = chosen || RowValue(row, 0) == code;
        if (!chosen)
            continue;
        const long long layer = ReadLeadingInteger(RowValue(packageRules[i], 3));
        // Walks the rules below rule i. With layers 1, 2, 3, 2, 1 and i at the first, both rules
        // of layer 2 are checked, layer 3 is skipped, and the last 1 ends the walk. The skipped
        // rule is checked when its own parent is rule i, if that one is chosen.
        for (std::size_t j = i + 1; j < packageRules.size(); ++j) {
            const long long below = ReadLeadingInteger(RowValue(packageRules[j], 3));
            if (below <= layer)
                break;
            if (below != layer + 1)
                continue;
            const std::string& child = RowValue(packageRules[j], 1);
            RowList parent;
            // The live parent is the nearest earlier rule with a smaller layer. For a child at
            // order 13, layer 2, after orders 10, 11 and 12 with layers 1, 2 and 3, that is order
            // 10.
            if (!db.tryGetRows(
                    "select T1.RULE_CODE from RE_RULE T1, (select LAYER,ORDER_NUM from RE_RULE where "
                    "RULE_CODE=?) T2 where T1.ORDER_NUM<T2.ORDER_NUM and T1.LAYER<T2.LAYER order by "
                    "T1.ORDER_NUM desc limit 1",
                    {child}, parent))
                return BuildFailureReply("制度表式校验失败");
            // No row means the child is not in the system or has no parent there, so nothing
            // contradicts the package.
            if (!parent.empty() && RowValue(parent[0], 0) != code)
                return BuildFailureReply("制度表式校验失败：制度编码" + child +
                                         "在当前系统中属于不同的父制度下");
        }
    }
    return BuildSuccessReply();
}

// Without a readable check section it succeeds and leaves the staging tables as they are.
// Otherwise the checks are settled first and their formulas last, so a clash is refused before any
// formula row is touched.
std::string ValidateCheckImport(const std::string& page) {
    Json::Value root;
    StringList codes;
    if (!ReadCheckSection(page, root, codes))
        return BuildSuccessReply();

    RowList checks, formulas;
    for (const std::string& code : codes) {
        Json::Value check;
        GetJsonMember(check, root, code);
        // The order follows the placeholders of the update below: the page's "renewed" becomes
        // impFlag, and the check code comes last for the where clause.
        checks.push_back({MemberText(check, "sys_check_code"), MemberText(check, "sys_form_code"),
                          MemberText(check, "option"), MemberText(check, "renewed"), code});
        StringList columns;
        RowList rows;
        if (ParseJsonTable(columns, rows, MemberText(check, "check_formula")))
            for (const StringList& row : rows)
                formulas.push_back({RowValue(row, 1), RowValue(row, 0), code});
    }

    CDatabaseHolder& db = GetSysEnv();
    const std::string staged = StagingTable(kStagedChecks);
    const std::string stagedFormulas = StagingTable(kStagedCheckFormulas);
    const char* kUpdateFailed = "审核公式校验：更新临时表失败";
    // Only impFlag 0 and 1 go on to the import; a check marked 2, for instance, is deleted here.
    if (db.compileMulDB(" update " + staged +
                            " set sys_check_code=?,sys_form_code=?,option=?,impFlag=? where check_code=?",
                        checks) != 0 ||
        db.deleteDB("delete from " + staged + " where impFlag not in (0,1)") != 0)
        return BuildFailureReply(kUpdateFailed);

    RowList clash;
    // A check with impFlag 0 that names a system check must stay on that check's form. If the
    // system has C1 under form F1 and the page pairs C1 with F2, the import is refused.
    if (!db.tryGetRows(
            "select T1.check_code from " + staged +
                " T1, (select check_code,check_object as form_code from CK_CHECK) T2 where T1.impFlag=0 and "
                "T1.sys_check_code is not NULL and T1.sys_check_code<>'' and T1.sys_check_code=T2.check_code "
                "and T1.sys_form_code<>T2.form_code",
            clash))
        return BuildFailureReply("审核公式校验失败");
    if (!clash.empty())
        return BuildFailureReply("审核公式校验失败：公式" + QuotedCodeList(clash) +
                                 "在系统中属于其他表式下，不能导入");

    // Formulas the page did not list are removed only for checks still staged with option 2; under
    // other options they stay, with their impFlag unchanged.
    if (db.compileMulDB("update " + stagedFormulas +
                            " set sys_formula_num=?,impFlag=1 where formula_num=? and check_code=?",
                        formulas) != 0 ||
        db.deleteDB("delete from " + stagedFormulas +
                    " where (impFlag is NULL or impFlag<>1) and exists (select 1 from " + staged +
                    " where option=2 and check_code=" + stagedFormulas + ".check_code)") != 0)
        return BuildFailureReply(kUpdateFailed);
    return BuildSuccessReply();
}

// Follows the same path as the checks, on one table: mark the rows, delete those with another
// impFlag, then compare forms with the system.
std::string ValidateCalcImport(const std::string& page) {
    if (page == "{}")
        return BuildSuccessReply();
    StringList columns;
    RowList rows;
    if (!ParseJsonTableWithoutColumns(columns, rows, page, {}, {"calc_formula_code"}))
        return BuildBadParameterReply();
    if (rows.empty())
        return BuildSuccessReply();
    CDatabaseHolder& db = GetSysEnv();
    const std::string staged = StagingTable(kStagedCalcFormulas);
    const char* kUpdateFailed = "计算公式校验：更新临时表失败";
    // Each row needs five values for the five placeholders, the last being the repeated
    // calc_formula_code. The widths are tested before the update, so a bad row leaves the table
    // unchanged.
    for (const StringList& row : rows)
        if (row.size() != 5)
            return BuildFailureReply(kUpdateFailed);
    if (db.compileMulDB(
            " update " + staged +
                " set calc_formula_code=?,sys_calc_formula_code=?,sys_form_code=?,impFlag=? where "
                "calc_formula_code=?",
            rows) != 0 ||
        db.deleteDB("delete from " + staged + " where impFlag not in (0,1)") != 0)
        return BuildFailureReply(kUpdateFailed);
    RowList clash;
    // CALC_FORMULA holds only form_id, so RE_FORM is joined to get the form_code that the staged
    // sys_form_code is compared with.
    if (!db.tryGetRows(
            "select T1.calc_formula_code from " + staged +
                " T1, (select calc_formula_code,form_code from CALC_FORMULA A, RE_FORM B where "
                "A.form_id=B.form_id) T2 where T1.impFlag=0 and T1.sys_calc_formula_code is not NULL and "
                "T1.sys_calc_formula_code<>'' and T1.sys_calc_formula_code=T2.calc_formula_code and "
                "T1.sys_form_code<>T2.form_code",
            clash))
        return BuildFailureReply("计算公式校验失败");
    if (!clash.empty())
        return BuildFailureReply("计算公式校验失败：公式" + QuotedCodeList(clash) +
                                 "在系统中属于其他表式下，不能导入");
    return BuildSuccessReply();
}

/*
 * Compares the codes of a loaded rule package with the system's own objects and answers, as one
 * JSON text, which system object each code meets and whether the user may change it.
 * RuleImportImportSet runs the sections in a fixed order, and each appends its fragment to the
 * mapping in the shared CMatchCall. Indicators, rules, forms, summaries and calculation formulas
 * go through MatchCodes, driven by a MatcherKind; checks, models and queries have their own
 * routines. The rule section must come before checks and calculations, because it marks the staged
 * forms that those two look up. The first failure reply stops the remaining sections and becomes
 * the answer.
 */
#include "rulepackage/RuleImportMatching.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "rulepackage/RuleImportUpload.h"
#include "rulepackage/RulePackageFiles.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Time.h"

namespace {

// A read of the matching that fails: no code may then pass for one the system lacks, nor a right for
// one the user has not.
const char* const kMatchFailed = "匹配失败";

// One call: its time suffix, the working tables it made and the mapping built so far.
struct CMatchCall {
    // Milliseconds at the start of the call, the same for the whole call, so two working tables
    // differ only by stem and tail.
    std::string suffix;
    StringList tables;
    // Fragments of the form "key":{...}, each ending with a comma; the last comma is trimmed when
    // the reply is put together.
    std::string mapping;
    std::string userId;
    std::string specCode;
    // A manager needs no personal right, but the limit to the current speciality still applies.
    bool manager = false;

    // Only composes and records the name. Recording comes before the table is created, so a table
    // left by a step that fails halfway is dropped as well.
    std::string MakeTable(const std::string& stem, const std::string& tail = "") {
        const std::string table = "RuleImp_Temp_" + stem + "_" + suffix + tail;
        tables.push_back(table);
        return table;
    }
};

// The statement that keeps, of the system codes in `codes` (a sub-select), those the user may change:
// ?1 is the speciality code, ?2 the user id.
using RightFilter = std::string (*)(const std::string& codes, bool manager);

// The speciality limit sits in the inner select, so both alternatives of the outer OR, the granted
// list and the user's own creations, can only pick from systems of this speciality.
std::string ChangeableIsys(const std::string& codes, bool manager) {
    const std::string s =
        "select ISYS_CODE from RL_SPE_ISYS where SPE_CODE=?1 and ISYS_CODE in (" + codes + ")";
    return manager ? s
                   : "select ISYS_CODE from (" + s + ") where ISYS_CODE in (" +
                         RightsListOrUnread(GetPermittedIndicatorSystemCodes) +
                         ") OR ISYS_CODE in (select ISYS_CODE from IN_ISYS where CREATOR=?2)";
}
// A set has no speciality of its own here: it counts as belonging when at least one indicator
// system it is linked to belongs to the speciality.
std::string ChangeableIsets(const std::string& codes, bool manager) {
    const std::string s = "select ISET_CODE from RL_ISET_ISYS where ISET_CODE in (" + codes +
                          ") and ISYS_CODE in (select ISYS_CODE from RL_SPE_ISYS where SPE_CODE=?1)";
    return manager
               ? s
               : "select ISET_CODE from (" + s + ") where ISET_CODE in (" + RightsListOrUnread(GetPermittedIndicatorSetCodes) +
                     ") OR ISET_CODE in (select ISET_CODE from IN_INDICATOR_SET where CREATOR=?2)";
}
// Both fragments contain ?1, so a statement built with them must bind the speciality code as its
// first parameter, whatever else it binds.
const char* const kSpecialityRules = "(select RULE_ID from RL_RULE_SPE where SPE_CODE=?1)";
const char* const kSpecialityForms =
    "(select FORM_ID from RL_FORM_RULE where RULE_ID in (select RULE_ID from RL_RULE_SPE where SPE_CODE=?1))";
// The granted rights are rule ids while the matching works with codes, so the ids are translated
// through RE_RULE before they are compared. Forms, summary tables and calculation formulas follow
// the same pattern.
std::string ChangeableRules(const std::string& codes, bool manager) {
    const std::string s = std::string("select RULE_CODE from RE_RULE where RULE_ID in ") + kSpecialityRules +
                          " and RULE_CODE in (" + codes + ")";
    return manager ? s
                   : "select RULE_CODE from (" + s +
                         ") where RULE_CODE in (select RULE_CODE from RE_RULE where RULE_ID in (" +
                         RightsListOrUnread(GetPermittedRuleIds) + ") or CREATOR=?2)";
}
std::string ChangeableForms(const std::string& codes, bool manager) {
    const std::string s = std::string("select FORM_CODE from RE_FORM where FORM_ID in ") + kSpecialityForms +
                          " and FORM_CODE in (" + codes + ")";
    return manager ? s
                   : "select FORM_CODE from (" + s +
                         ") where FORM_CODE in (select FORM_CODE from RE_FORM where FORM_ID in (" +
                         RightsListOrUnread(GetPermittedDesignFormIds) + ") or CREATOR=?2)";
}
// Classes have no list of granted rights: a user who is not a manager may change only the classes
// they created.
std::string ChangeableClasses(const std::string& codes, bool manager) {
    const std::string s =
        "select CLASS_CODE from SUMMARY_TABLE_CLASS where SPE_CODE=?1 and CLASS_CODE in (" + codes + ")";
    return manager
               ? s
               : "select CLASS_CODE from (" + s +
                     ") where CLASS_CODE in (select CLASS_CODE from SUMMARY_TABLE_CLASS where CREATOR=?2)";
}
// A summary table reaches its speciality in two steps, from the table to its classes and from
// those to SPE_CODE, so one class of the speciality is enough.
std::string ChangeableSummaryTables(const std::string& codes, bool manager) {
    const std::string s =
        "select TABLE_CODE from SUMMARY_TABLE where TABLE_ID in (select TABLE_ID from "
        "RL_SUMMARY_TABLE_CLASS where CLASS_ID in (select CLASS_ID from SUMMARY_TABLE_CLASS where "
        "SPE_CODE=?1)) and TABLE_CODE in (" +
        codes + ")";
    return manager ? s
                   : "select TABLE_CODE from (" + s +
                         ") where TABLE_CODE in (select TABLE_CODE from SUMMARY_TABLE where TABLE_ID in (" +
                         RightsListOrUnread(GetPermittedSummaryTableIds) + ") or CREATOR=?2)";
}
// A calculation formula belongs to the speciality through its form, which in turn must hang on a
// rule of the speciality.
std::string ChangeableCalcFormulas(const std::string& codes, bool manager) {
    const std::string s = std::string("select CALC_FORMULA_CODE from CALC_FORMULA where FORM_ID in ") +
                          kSpecialityForms + " and CALC_FORMULA_CODE in (" + codes + ")";
    return manager ? s
                   : "select CALC_FORMULA_CODE from (" + s +
                         ") where CALC_FORMULA_CODE in (select CALC_FORMULA_CODE from "
                         "CALC_FORMULA where CALC_FORMULA_ID in (" +
                         RightsListOrUnread(GetPermittedCalcFormulaIds) + ") or CREATOR=?2)";
}

// A kind of the code-matcher family.
struct MatcherKind {
    const char* stem;      // working table "RuleImp_Temp_<stem>_<suffix>_1"
    const char* code;      // package code column, e.g. ISYS_CODE
    const char* sysTable;  // system table
    const char* sysCode;
    // Prefixed with SYS_ it also names the result column, except for forms, where that column is
    // SYS_FORM_NAME.
    const char* sysName;
    bool withFormNum;  // forms carry SYS_FORM_NUM
    // Receives a select of the matched system codes and returns the select of those that may be
    // changed, with ?1 and ?2 still to be bound.
    RightFilter filter;
    const char* failure;
};

// MatchCodes recognises kIsets and kForms by their address, so the kinds must be passed on by
// reference; a copy would lose the extra steps for sets and forms.
const MatcherKind kIsys{"isys",      "ISYS_CODE", "IN_ISYS",      "ISYS_CODE",
                        "ISYS_NAME", false,       ChangeableIsys, "匹配指标体系失败"};
const MatcherKind kIsets{"iset",      "ISET_CODE", "IN_INDICATOR_SET", "ISET_CODE",
                         "ISET_NAME", false,       ChangeableIsets,    "匹配指标集失败"};
const MatcherKind kRules{"rule",      "RULE_CODE", "RE_RULE",       "RULE_CODE",
                         "RULE_NAME", false,       ChangeableRules, "匹配制度失败"};
const MatcherKind kForms{"form",      "FORM_CODE", "RE_FORM",       "FORM_CODE",
                         "FORM_NAME", true,        ChangeableForms, "匹配报表失败"};
const MatcherKind kClasses{"SumClass",   "CLASS_CODE", "SUMMARY_TABLE_CLASS", "CLASS_CODE",
                           "CLASS_NAME", false,        ChangeableClasses,     "匹配汇总表分类失败"};
const MatcherKind kSummaryTables{"SumTbl",     "TABLE_CODE", "SUMMARY_TABLE",         "TABLE_CODE",
                                 "TABLE_NAME", false,        ChangeableSummaryTables, "匹配汇总表失败"};
const MatcherKind kCalcFormulas{
    "Calc", "calc_formula_code",    "CALC_FORMULA",    "calc_formula_code", "calc_formula_name",
    false,  ChangeableCalcFormulas, "匹配计算公式失败"};

// The name comes back unquoted: the existence tests need it bare, and each statement that uses it
// adds the quotes itself.
std::string RuleStagingTable(const CMatchCall& call) {
    return RuleImportTableName("Temp_RuleImp_Rule_", call.specCode);
}

// Pairs the package codes of the list text (a field/value table: code, name) with the system objects
// of the kind; `member` becomes "value":[rows] of (code, system code, name[, FORM_NUM], has_right).
std::string MatchCodes(const MatcherKind& kind, const std::string& listText, std::string& member,
                       CMatchCall& call) {
    StringList columns;
    RowList rows, codes;
    ParseJsonTable(columns, rows, listText);
    // A list without rows is no failure. member keeps the empty value list the caller put there,
    // and no working table is made.
    if (rows.empty())
        return BuildSuccessReply();
    // Only the code in the first cell takes part in the matching; the package's name for the
    // object is not compared.
    for (const StringList& row : rows)
        if (!row.empty())
            codes.push_back({row[0]});
    CGSysEnv& db = GetSysEnv();
    const std::string failure = BuildFailureReply(kind.failure);
    const std::string codeTable = call.MakeTable(kind.stem);
    const std::string work = call.MakeTable(kind.stem, "_1");
    const std::string w = "temp." + QuoteSqlName(work);
    const std::string c = "temp." + QuoteSqlName(codeTable);
    const std::string code = kind.code;
    const std::string sysCode = std::string("SYS_") + kind.code;
    const std::string sysName = std::string("SYS_") + (kind.withFormNum ? "FORM_NAME" : kind.sysName);
    // The calculation section calls this once for each form with the same kind and suffix, so the
    // table of the previous form may still exist and would make the create fail.
    DropCodeTable(db, work);
    if (!LoadCodeTable(db, codeTable, {code}, codes) ||
        !db.createTable("create temp table " + QuoteSqlName(work) + "(" + code + "," + sysCode + "," +
                        sysName + (kind.withFormNum ? ",SYS_FORM_NUM" : "") + ",HAS_RIGHT)") ||
        db.insertDB("insert into " + w + " select A." + code + ", B." + kind.sysCode + ", B." + kind.sysName +
                    (kind.withFormNum ? ", B.FORM_NUM" : "") + ",0 from " + c + " A, " + kind.sysTable +
                    " B where A." + code + "=B." + kind.sysCode) != 0)
        return failure;
    const std::string changeable = kind.filter("select " + sysCode + " from " + w, call.manager);
    // The order of the two values is fixed by the filters: ?1 is the speciality code, ?2 the user
    // id.
    if (!ExecuteBound(db, "update " + w + " set HAS_RIGHT=1 where " + sysCode + " in (" + changeable + ")",
                      {call.specCode, call.userId}))
        return failure;
    // A set that has a row in IN_INDICATOR_SET2 with another user as EDITOR gets 2, whether it had
    // 0 or 1 before and for managers too. This must follow the update above, which would otherwise
    // turn the 2 back into 1.
    if (&kind == &kIsets && db.compileDB("update " + w + " set HAS_RIGHT=2 where " + sysCode +
                                             " in (select ISET_CODE_OLD from "
                                             "IN_INDICATOR_SET2 where ISET_CODE_OLD in (select " +
                                             sysCode + " from " + w + ") and EDITOR<>?)",
                                         {call.userId}) != 0)
        return failure;
    // Package codes without a partner are added with empty system values and right 1, since
    // nothing existing would be changed. A rule R7 unknown to the system gives (R7, '', '', 1); a
    // form has one more empty value for its number, because both sides of the union need the same
    // number of columns.
    const std::string rowsJson = SelectValueJson(db,
                                                 "select * from " + w + " union select " + code + ",''," +
                                                     "''" + (kind.withFormNum ? ",''" : "") + ",1 from " + c +
                                                     " A where not exists (select 1 from " + w +
                                                     " T1 where T1." + code + "=A." + code + ")",
                                                 {});
    // A successful read gives at least the text of a value list, so an empty text can only mean
    // that the select failed.
    if (rowsJson.empty())
        return BuildFailureReply();
    member = rowsJson;
    // Marks the forms listed in this request, matched or not, in the staging table.
    // MatchFormOfObject later accepts a package form only with this mark. When forms are listed,
    // the staging table must exist, or the whole matching fails.
    if (&kind == &kForms && db.compileDB("update " + QuoteSqlName(RuleStagingTable(call)) +
                                             " set impFlag=-1 where "
                                             "FORM_CODE in (select " +
                                             code + " from " + c + ")",
                                         {}) != 0)
        return failure;
    return BuildSuccessReply();
}

// A block of two code matchers.
std::string MatchPairBlock(const std::string& parameter, const char* key, const char* firstKey,
                           const MatcherKind& first, const char* secondKey, const MatcherKind& second,
                           const std::string& format1, const std::string& format2, const std::string& format3,
                           CMatchCall& call) {
    // These stand in the reply when the section or one of its lists is absent, so the block keeps
    // its full shape.
    std::string firstMember = "\"value\":[]", secondMember = "\"value\":[]";
    const std::string section = TrimAsciiSpace(ReadJsonPathText(parameter, key));
    // A section given as JSON null is treated like a missing one.
    if (!section.empty() && section != "null") {
        const std::string firstList = ReadJsonPathText(section, firstKey);
        const std::string secondList = ReadJsonPathText(section, secondKey);
        std::string status = MatchCodes(first, firstList, firstMember, call);
        if (status != kReplySuccessState)
            return status;
        status = MatchCodes(second, secondList, secondMember, call);
        if (status != kReplySuccessState)
            return status;
    }
    // The three formats hold the keys, field lists and brackets around the two value lists.
    // Nothing is appended until both halves have succeeded, so the mapping never holds half a
    // block.
    call.mapping += format1 + firstMember + format2 + secondMember + format3;
    return BuildSuccessReply();
}

// Whether the statement gives a row; false when it fails.
[[nodiscard]] bool TryHasRow(const std::string& sql, const StringList& parameters, bool& has) {
    // The answer and the success of the read are kept apart: has is false after a failed read as
    // well, so the returned value must be tested before has is trusted.
    RowList rows;
    const bool ran = SelectRows(GetSysEnv(), sql, parameters, rows);
    has = ran && !rows.empty();
    return ran;
}

// The system form of a package form, or the package form offered for import; its head text.
std::string MatchFormOfObject(const std::string& formCode, std::string& head, CMatchCall& call) {
    CGSysEnv& db = GetSysEnv();
    const std::string failed = BuildFailureReply(kMatchFailed);
    RowList rows;
    if (!SelectRows(db, "select FORM_CODE,FORM_NAME,FORM_NUM from RE_FORM where FORM_CODE=?", {formCode},
                    rows))
        return failed;
    // With no system form and no marked package form, these empty values and right 0 go into the
    // reply; the call itself still succeeds.
    StringList values{"", "", ""};
    std::string hasRight = "0";
    bool staged = false;
    if (!rows.empty()) {
        values = rows[0];
        bool ofSpeciality = false;
        if (!TryHasRow(
                std::string("select 1 from RE_FORM where FORM_CODE=?2 and FORM_ID in ") + kSpecialityForms,
                {call.specCode, values[0]}, ofSpeciality))
            return failed;
        // A form that exists but belongs to another speciality keeps right 0, even for a manager.
        if (ofSpeciality) {
            if (call.manager) {
                hasRight = "1";
            } else {
                RowList types;
                if (!SelectRows(db, "select TAB_TYPE_CODE from RE_FORM where FORM_CODE=?", {values[0]},
                                types))
                    return failed;
                if (types.empty())
                    return BuildFailureReply("匹配表式不成功");
                bool granted = false;
                // The right goes by form type: it is enough that the current role holds some form
                // with the same TAB_TYPE_CODE, not necessarily this one.
                if (!TryHasRow("select 1 from RE_FORM where TAB_TYPE_CODE=? and FORM_ID in (" +
                                   RightsListOrUnread(TryGetCurrentRoleFormIds) + ")",
                               {types[0][0]}, granted))
                    return failed;
                if (granted)
                    hasRight = "1";
            }
        }
    } else if (!TryHasTableNamed(RuleStagingTable(call), staged)) {
        return failed;
    } else if (staged) {
        // The mark -1 means that the form was listed in the rule section of this same request, so
        // it will be there once the import has run. A staged form that was not listed still
        // carries -2 and is not found.
        if (!SelectRows(db,
                        "select FORM_CODE,FORM_NAME,FORM_NUM from " + QuoteSqlName(RuleStagingTable(call)) +
                            " where impFlag=-1 and FORM_CODE=?",
                        {formCode}, rows))
            return failed;
        if (!rows.empty()) {
            // The package form's own code, name and number are reported in the sys_ members, as if
            // it already existed.
            values = rows[0];
            hasRight = "1";
        }
    }
    // The object is left open after has_right, with a trailing comma; the caller adds its own
    // member and the closing bracket.
    head = QuoteJsonText(formCode) + ":{\"sys_form_code\":" + QuoteJsonText(values[0]) +
           ",\"sys_form_name\":" + QuoteJsonText(values[1]) +
           ",\"sys_form_num\":" + QuoteJsonText(values[2]) + ",\"has_right\":\"" + hasRight + "\",";
    return BuildSuccessReply();
}

// The formulas of a package check paired with those of the system check K (by expression, else by a
// non-empty error message); every package formula stands alone when K is empty.
std::string MatchCheckFormulas(const std::string& tableText, std::string& member,
                               const std::string& systemCheck, CMatchCall& call) {
    StringList columns;
    RowList rows, formulas;
    ParseJsonTable(columns, rows, tableText);
    if (rows.empty())
        return BuildSuccessReply();
    const std::string failure = BuildFailureReply("匹配审核公式列表失败");
    for (const StringList& row : rows) {
        // A formula needs number, expression and message; one shorter row fails the whole list
        // instead of being skipped.
        if (row.size() < 3)
            return failure;
        formulas.push_back({row[0], row[1], row[2]});
    }
    CGSysEnv& db = GetSysEnv();
    const std::string codeTable = call.MakeTable("Check");
    const std::string c = "temp." + QuoteSqlName(codeTable);
    if (!LoadCodeTable(db, codeTable, {"FORMULA_NUM", "FORMULA_EXPRESSIONS", "FORMULA_ERRMSG"}, formulas))
        return failure;
    std::string rowsJson;
    if (systemCheck.empty()) {
        rowsJson = SelectValueJson(db, "select distinct FORMULA_NUM,'','','' from " + c + " order by 1", {});
    } else {
        const std::string name1 = call.MakeTable("Check", "_1"), name2 = call.MakeTable("Check", "_2");
        const std::string t1 = "temp." + QuoteSqlName(name1), t2 = "temp." + QuoteSqlName(name2);
        // This routine runs once for each check with the same table names, so the tables of the
        // previous check have to go first.
        DropCodeTable(db, name1);
        DropCodeTable(db, name2);
        const std::string columnsOf =
            "FORMULA_NUM,SYS_FORMULA_NUM,SYS_FORMULA_EXPRESSIONS,SYS_FORMULA_ERRMSG";
        const std::string select =
            "select A.FORMULA_NUM, B.FORMULA_NUM, B.FORMULA_EXPRESSIONS, B.FORMULA_ERRMSG from " + c +
            " A, CK_FORMULA B";
        // The first insert pairs by equal expression and must run first, because the second reads
        // its table to leave those expressions out. Say the package has 1 (a>0, "x") and 2 (b>0,
        // "y"), the system check 7 (a>0, "z") and 8 (b>=1, "y"). Then 1 meets 7 by expression and
        // 2 meets 8 by message.
        if (!db.createTable("create temp table " + QuoteSqlName(name1) + "(" + columnsOf + ")") ||
            !db.createTable("create temp table " + QuoteSqlName(name2) + "(" + columnsOf + ")") ||
            db.compileDB("insert into " + t1 + " " + select +
                             " where B.CHECK_CODE=? and A.FORMULA_EXPRESSIONS=B.FORMULA_EXPRESSIONS",
                         {systemCheck}) != 0 ||
            db.compileDB("insert into " + t2 + " " + select + " where not exists (select 1 from " + t1 +
                             " where SYS_FORMULA_EXPRESSIONS=A.FORMULA_EXPRESSIONS) and B.CHECK_CODE=? and "
                             "A.FORMULA_ERRMSG<>'' and A.FORMULA_ERRMSG=B.FORMULA_ERRMSG",
                         {systemCheck}) != 0)
            return failure;
        // Package formulas found in neither table are added with empty system values. A formula
        // that equals several system formulas appears once for each differing partner, so the
        // reply can hold more rows than the package has formulas.
        rowsJson = SelectValueJson(
            db,
            "select " + columnsOf + " from " + t1 + " union select " + columnsOf + " from " + t2 +
                " union select FORMULA_NUM,'','','' from " + c + " A where not exists (select 1 from " + t1 +
                " T1 where T1.FORMULA_NUM=A.FORMULA_NUM) and not exists (select 2 from " + t2 +
                " T2 where T2.FORMULA_NUM=A.FORMULA_NUM)",
            {});
    }
    if (rowsJson.empty())
        return BuildFailureReply();
    member = rowsJson;
    return BuildSuccessReply();
}

// The members of an object text in ascending name order, with their values as text; none when the
// text is empty or no object.
void ReadObjectMembers(const std::string& text, StringList& names, StringList& values) {
    names.clear();
    values.clear();
    // Clearing first and reading only from an object means that a missing section gives two empty
    // lists, and the callers' loops simply do not run.
    if (IsJsonObjectText(text))
        GetJsonObjectMembers(values, names, text);
}

std::string MatchCheckSection(const std::string& parameter, CMatchCall& call) {
    CGSysEnv& db = GetSysEnv();
    std::string body;
    StringList forms, formValues;
    ReadObjectMembers(TrimAsciiSpace(ReadJsonPathText(parameter, "check#")), forms, formValues);
    // names and values are parallel lists: formValues[f] is the object of forms[f], and the same
    // holds for checks and checkValues below.
    for (size_t f = 0; f < forms.size(); ++f) {
        std::string head;
        std::string status = MatchFormOfObject(forms[f], head, call);
        if (status != kReplySuccessState)
            return status;
        StringList checks, checkValues;
        ReadObjectMembers(ReadJsonPathText(formValues[f], "checks#"), checks, checkValues);
        std::string entries;
        for (size_t k = 0; k < checks.size(); ++k) {
            RowList rows;
            if (!SelectRows(db, "select CHECK_CODE,CHECK_NAME from CK_CHECK where CHECK_CODE=?", {checks[k]},
                            rows))
                return BuildFailureReply(kMatchFailed);
            // A check the system lacks keeps empty system values and right 1, because it would be
            // created new.
            std::string sysCode, sysName, hasRight = "1";
            if (!rows.empty()) {
                sysCode = rows[0][0];
                sysName = rows[0][1];
                bool ofSpeciality = false, own = false;
                // The two statements number their parameters differently: ?1 is the speciality
                // code in the first and the user id in the second, while ?2 is the check code in
                // both.
                if (!TryHasRow(std::string("select 1 from CK_CHECK where CHECK_CODE=?2 and CHECK_OBJECT in "
                                           "(select FORM_CODE from RE_FORM where FORM_ID in ") +
                                   kSpecialityForms + ")",
                               {call.specCode, sysCode}, ofSpeciality) ||
                    !TryHasRow("select 1 from CK_CHECK where CHECK_CODE=?2 and (CHECK_CODE in (" +
                                   RightsListOrUnread(GetCurrentRoleCheckCodes) + ") or CREATOR=?1)",
                               {call.userId, sysCode}, own))
                    return BuildFailureReply(kMatchFailed);
                // The check must hang on a form of the speciality, and in addition the user must
                // be a manager, hold the check through the role or have created it.
                hasRight = ofSpeciality && (call.manager || own) ? "1" : "0";
            }
            // Without the right to change the system check, its formulas are not offered as
            // partners: the empty code makes each package formula stand alone.
            const std::string pairedCheck = hasRight == "1" ? sysCode : std::string();
            std::string member = "\"value\":[]";
            status = MatchCheckFormulas(ReadJsonPathText(checkValues[k], "check_formula#"), member,
                                        pairedCheck, call);
            if (status != kReplySuccessState)
                return status;
            entries += QuoteJsonText(checks[k]) + ":{\"sys_check_code\":" + QuoteJsonText(sysCode) +
                       ",\"sys_check_name\":" + QuoteJsonText(sysName) + ",\"has_right\":\"" + hasRight +
                       "\",\"check_formula\":{\"field\":[\"formula_num\",\"sys_formula_num\",\"sys_formula_"
                       "expressions\","
                       "\"sys_formula_errmsg\"]," +
                       member + "}},";
        }
        // The brackets close the checks and then the form object that head opened.
        body += head + "\"checks\":{" + TrimTrailingCommas(entries) + "}},";
    }
    call.mapping += " \"check\":{" + TrimTrailingCommas(body) + "},";
    return BuildSuccessReply();
}

std::string MatchCalcSection(const std::string& parameter, CMatchCall& call) {
    std::string body;
    StringList forms, formValues;
    ReadObjectMembers(TrimAsciiSpace(ReadJsonPathText(parameter, "calc#")), forms, formValues);
    for (size_t f = 0; f < forms.size(); ++f) {
        std::string head;
        std::string status = MatchFormOfObject(forms[f], head, call);
        if (status != kReplySuccessState)
            return status;
        std::string member = "\"value\":[]";
        // All forms share one pair of working table names; each call reads its rows into member
        // before the next call replaces the tables.
        status = MatchCodes(kCalcFormulas, ReadJsonPathText(formValues[f], "calc_formulas#"), member, call);
        if (status != kReplySuccessState)
            return status;
        body += head +
                "\"calc_formulas\":{\"field\":[\"calc_formula_code\",\"sys_calc_formula_code\",\"syscalc_"
                "formula_name\"]," +
                member + "}},";
    }
    call.mapping += " \"calc\":{" + TrimTrailingCommas(body) + "},";
    return BuildSuccessReply();
}

// Templates and saved queries: which package codes the system holds already (no rights).
struct LookupHalf {
    const char* name;
    const char* listKey;
    const char* field;  // the field list
    // The numbers fix the binding, not the place in the text, so a statement may mention ?3 before
    // ?2.
    std::string sql;    // ?1 the code, then the speciality (and the user)
    // Must be true exactly when sql uses ?3, since the user id is bound only then.
    bool withUser;
};

std::string MatchLookups(const std::string& parameter, const char* key, const char* member,
                         const LookupHalf (&halves)[2], CMatchCall& call) {
    const std::string section = ReadJsonPathText(parameter, key);
    std::string content;
    for (int h = 0; h < 2; ++h) {
        std::string list;
        RowList rows;
        // Stricter than the other sections: both lists must be present and readable, so a request
        // without one of them is refused. A list that is present but has no rows passes.
        if (!GetJsonPathValue(list, halves[h].listKey, section, 1) || !ParseJsonRows(rows, list))
            return BuildBadParameterReply();
        std::string joined;
        for (const StringList& row : rows) {
            const std::string code = row.empty() ? std::string() : row[0];
            StringList parameters{code, call.specCode};
            if (halves[h].withUser)
                parameters.push_back(call.userId);
            RowList found;
            if (!SelectRows(GetSysEnv(), halves[h].sql, parameters, found))
                return BuildFailureReply(kMatchFailed);
            // A code the system lacks gets two empty values; of several hits only the first is
            // reported.
            const StringList system = found.empty() ? StringList{"", ""} : found[0];
            joined += (joined.empty() ? "" : ",") + FormatClobEntry({code, system[0], system[1]});
        }
        // The first half is followed by a comma and the second is not, so the content needs no
        // trimming.
        content += std::string("\n\"") + halves[h].name + "\":{\"field\":" + halves[h].field +
                   ",\"value\":[" + joined + "]}" + (h == 0 ? "," : "");
    }
    call.mapping += std::string("\n\"") + member + "\":{" + content + "\n},";
    return BuildSuccessReply();
}

}  // namespace

std::string RuleImportImportSet(const std::string& parameter) {
    CGSysEnv& env = GetSysEnv();
    CMatchCall call;
    call.suffix = std::to_string(GetCurrentTimeMs());
    call.userId = env.GetCurrentUserID();
    call.specCode = env.GetSpecCode();
    // Nothing has been created at this point, so this failure and the next can return without the
    // clean-up at the end.
    if (!env.TryIsUserSpeManager(call.manager))
        return BuildFailureReply("匹配失败");
    const std::string staging = RuleStagingTable(call);
    // Takes away the marks of an earlier matching of the same package; otherwise forms chosen then
    // but not now would still count as offered.
    if (env.hasTable(staging) && env.updateDB("update " + QuoteSqlName(staging) + " set impFlag=-2") != 0)
        return BuildFailureReply("匹配失败");

    const char* modelField = "[\"model_code\",\"sys_model_code\",\"sys_model_name\"]";
    const char* queryField = "[\"query_num\",\"sys_query_num\",\"sys_query_desc\"]";
    // The two halves differ only in MODEL_TYPE, so an import template never matches an export
    // template with the same code.
    const LookupHalf models[2] = {
        {"s_import", "s_import#model_code#", modelField,
         "select model_code,model_name from EX_MODEL where MODEL_CODE=?1 and MODEL_TYPE=1 AND BUSI_TYPE=1 "
         "and SPE_CODE=?2",
         false},
        {"s_export", "s_export#model_code#", modelField,
         "select model_code,model_name from EX_MODEL where MODEL_CODE=?1 and MODEL_TYPE=2 AND BUSI_TYPE=1 "
         "and SPE_CODE=?2",
         false},
    };
    // Saved queries are personal: a query of the same number that belongs to another user does not
    // count as a match.
    const LookupHalf queries[2] = {
        {"dataquery", "dataquery#query_num#", queryField,
         "select FORMULA_NUM,FORMULA_DESC from QUERY_FORMULA_LOGIN where FORMULA_NUM=?1 and FORMULA_TYPE=3 "
         "AND USER_ID=?3 and SPE_CODE=?2",
         true},
        {"sqlquery", "sqlquery#query_num#", queryField,
         "select FORMULA_NUM,FORMULA_DESC from QUERY_FORMULA_LOGIN where FORMULA_NUM=?1 and FORMULA_TYPE=2 "
         "AND USER_ID=?3 and SPE_CODE=?2",
         true},
    };
    std::string status = MatchPairBlock(
        parameter, "indicator#", "isys#", kIsys, "iset_codes#", kIsets,
        " \"indicator\":{\"isys\":{\"field\":[\"isys_code\", "
        "\"sys_isys_code\",\"sys_isys_name\",\"has_right\"],",
        "}, \"iset_codes\":{\"field\":[\"iset_code\",\"sys_iset_code\",\"sys_iset_name\",\"has_right\"],",
        "}},", call);
    if (status == kReplySuccessState)
        status = MatchPairBlock(parameter, "rule#", "rule#", kRules, "re_forms#", kForms,
                                " \"rule\":{\"rule\":{\"field\":[\"rule_code\",\"sys_rule_code\",\"sys_rule_"
                                "name\",\"has_right\"],",
                                "}, "
                                "\"re_forms\":{\"field\":[\"form_code\",\"sys_form_code\",\"sys_form_name\","
                                "\"sys_form_num\",\"has_right\"],",
                                "}},", call);
    if (status == kReplySuccessState)
        status = MatchPairBlock(
            parameter, "summary#", "class#", kClasses, "table#", kSummaryTables,
            " \"summary\":{\"class\":{\"field\":[\"class_code\",\"sys_class_code\",\"sys_class_name\",\"has_"
            "right\"],",
            "}, \"table\":{\"field\":[\"table_code\",\"sys_table_code\",\"sys_table_name\",\"has_right\"],",
            "}},", call);
    if (status == kReplySuccessState)
        status = MatchCheckSection(parameter, call);
    if (status == kReplySuccessState)
        status = MatchCalcSection(parameter, call);
    if (status == kReplySuccessState)
        status = MatchLookups(parameter, "model#", "model", models, call);
    if (status == kReplySuccessState)
        status = MatchLookups(parameter, "query#", "query", queries, call);
    // Runs after success and failure alike, which is why the sections above pass their status down
    // instead of returning at once.
    for (const std::string& table : call.tables)
        DropCodeTable(env, table);
    if (status != kReplySuccessState)
        return status;
    return "{\"state\":\"1\",\"value\":{" + TrimTrailingCommas(call.mapping) + "}}";
}

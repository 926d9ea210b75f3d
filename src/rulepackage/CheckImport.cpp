// The check section of a rule import: the chosen checks' formulas (full update or overwrite and
// append), then the checks themselves with the result tables of those created.

#include "checks/CheckResultTables.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"

namespace {

inline constexpr const char* kCheckColumns =
    "check_name,begin_date,end_date,period_num,periods,SUSPEND_FLAG,CHECK_TXT,DATASOURCE";
inline constexpr const char* kFormulaColumns =
    "T1.if_used,T1.formula_type,T1.sharedcode,T1.if_row_check,T1.formula_expressions,T1.formula_errmsg,"
    "T1.formula_errdata,T1.formula_exception";

// A staged check that would be new on a form the system lacks: it is left out, and its formulas with
// it, since a formula never stands without its check.
std::string LacksFormSql(const std::string& staged) {
    return "(" + ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::New) +
           " and not exists (select 1 from CK_CHECK where CHECK_CODE=" +
           ImportTargetCodeSql(ImportFlag::ImpFlag, staged + ".CHECK_CODE", staged + ".SYS_CHECK_CODE") +
           ") and not exists (select 1 from RE_FORM where FORM_CODE=" + staged + ".sys_form_code))";
}

// (code = target code, CHECK_CODE = package code) of the staged checks of one formula option.
std::string TargetCodes(const std::string& staged, int option) {
    return "select " + ImportTargetCodeSql(ImportFlag::ImpFlag, "CHECK_CODE", "SYS_CHECK_CODE") +
           " as code, CHECK_CODE from " + staged + " where option=" + std::to_string(option) + " and " +
           ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::Any) +
           " and not " + LacksFormSql(staged);
}

// Inserts one formula: target code, number, then the eight formula columns.
bool InsertFormula(const StringList& values) {
    return GetSysEnv().compileDB(
               "insert into CK_FORMULA(FORMULA_ID,check_code,formula_num,if_used,formula_type,"
               "sharedcode,if_row_check,formula_expressions,formula_errmsg,formula_errdata,"
               "formula_exception) values((select ifnull(max(FORMULA_ID),0)+1 from CK_FORMULA),"
               "?,?,?,?,?,?,?,?,?,?)",
               values) == 0;
}

// if_used, formula_type and if_row_check stand bare in the formula's statement: numbers only.
bool HasNumericFlags(const StringList& values) {
    return IsBareNumber(values[2]) && IsBareNumber(values[3]) && IsBareNumber(values[5]);
}

std::string ImportCheckFormulasFullUpdate(const std::string& checks, const std::string& formulas) {
    const std::string failed = BuildFailureReply("导入审核公式列表-完全更新失败");
    CDatabaseHolder& db = GetSysEnv();
    if (db.deleteDB(
            "delete from CK_FORMULA where CHECK_CODE in (select SYS_CHECK_CODE from " + checks +
            " where option=1 and " +
            ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::Mapped) +
            ")") != 0)
        return failed;
    RowList rows;
    if (!db.tryGetRows("select T2.code, T1.formula_num," + std::string(kFormulaColumns) + " from " +
                           formulas + " T1, (" + TargetCodes(checks, 1) +
                           ") T2 where T1.CHECK_CODE=T2.CHECK_CODE order by T1.rowid",
                       rows))
        return failed;
    for (const StringList& row : rows)
        if (!HasNumericFlags(row) || !InsertFormula(row))
            return failed;
    return BuildSuccessReply();
}

std::string ImportCheckFormulasUpdateAdd(const std::string& checks, const std::string& formulas) {
    const std::string failed = BuildFailureReply("导入审核公式列表-覆盖追加失败");
    CDatabaseHolder& db = GetSysEnv();
    const std::string matched = "select " + std::string(kFormulaColumns) +
                                ", T2.code, T1.SYS_FORMULA_NUM from " + formulas + " T1, (" +
                                TargetCodes(checks, 2) +
                                ") T2 where T1.SYS_FORMULA_NUM is not NULL and T1.SYS_FORMULA_NUM<>'' and "
                                "T1.CHECK_CODE=T2.CHECK_CODE";
    RowList updates, added;
    if (!db.tryGetRows(matched, updates) ||
        db.compileMulDB(
            "update CK_FORMULA set if_used=?,formula_type=?,sharedcode=?,if_row_check=?,"
            "formula_expressions=?,formula_errmsg=?,formula_errdata=?,formula_exception=? where CHECK_CODE=? "
            "and FORMULA_NUM=?",
            updates) != 0)
        return failed;
    if (!db.tryGetRows("select T2.code, T1.FORMULA_NUM," + std::string(kFormulaColumns) + " from " +
                           formulas + " T1, (" + TargetCodes(checks, 2) +
                           ") T2 where (T1.SYS_FORMULA_NUM is NULL or T1.SYS_FORMULA_NUM='') and "
                           "T1.CHECK_CODE=T2.CHECK_CODE order by T1.rowid",
                       added))
        return failed;
    for (StringList row : added) {
        const std::string number = row[1];
        if (!FindFreeFormulaNumber(row[0], number, row[1]) || !HasNumericFlags(row) || !InsertFormula(row))
            return failed;
    }
    return BuildSuccessReply();
}

std::string ImportChecks(const std::string& checks) {
    const std::string failed = BuildFailureReply("导入审核公式失败");
    CDatabaseHolder& db = GetSysEnv();
    // Full update: the data source names the system form in place of the package's.
    RowList sources;
    if (!db.tryGetRows(
            "select DATASOURCE,check_object,sys_form_code,check_code from " + checks + " where option=1",
            sources))
        return failed;
    RowList retargeted;
    for (const StringList& row : sources) {
        std::string source = row[0];
        ReplaceQuotedCode(source, row[1], row[2]);
        retargeted.push_back({source, row[3]});
    }
    if (db.compileMulDB("update " + checks + " set DATASOURCE=? where check_code=?", retargeted) != 0)
        return failed;

    RowList updates;
    if (!db.tryGetRows(
            "select " + std::string(kCheckColumns) + "," +
                ImportTargetCodeSql(ImportFlag::ImpFlag, "CHECK_CODE", "SYS_CHECK_CODE") + " from " + checks +
                " where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::Any),
            updates) ||
        db.compileMulDB(
            "update CK_CHECK set check_name=?,begin_date=?,end_date=?,period_num=?,periods=?,SUSPEND_FLAG=?,"
            "CHECK_TXT=?,DATASOURCE=? where CHECK_CODE=?",
            updates) != 0)
        return failed;

    // New checks: target codes without a CK_CHECK row, on a form the system has; the others are left
    // out.
    RowList created;
    if (!db.tryGetRows(
            "select "
            "T1.CHECK_CODE,T1.check_name,T1.begin_date,T1.end_date,T1.period_num,T1.periods,T1.SUSPEND_FLAG,"
            "T2.TAB_TYPE_CODE,T1.CHECK_TXT,T1.DATASOURCE,T1.CHECK_OBJECT from (select " +
                ImportTargetCodeSql(ImportFlag::ImpFlag, "CHECK_CODE", "SYS_CHECK_CODE") + " as CHECK_CODE," +
                kCheckColumns + ",sys_form_code as CHECK_OBJECT, rowid as R from " + checks + " where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::New) +
                ") T1, RE_FORM T2 where T1.CHECK_OBJECT=T2.FORM_CODE and not exists (select 1 from CK_CHECK "
                "where "
                "CHECK_CODE=T1.CHECK_CODE) order by T1.R",
            created))
        return failed;
    StringList resultTables;
    for (const StringList& row : created) {
        if (!IsBareNumber(row[2]) || !IsBareNumber(row[3]) ||
            db.compileDB(
                "insert into "
                "CK_CHECK(CHECK_CODE,check_name,begin_date,end_date,period_num,periods,SUSPEND_FLAG,"
                "TAB_TYPE_CODE,CHECK_TXT,DATASOURCE,CHECK_OBJECT,order_num,CREATOR,COMPILE_STATE) "
                "values(?,?,?,?,?,?,?,?,?,?,?,(select ifnull(max(order_num),0)+1 from CK_CHECK where "
                "CHECK_OBJECT=?11),?12,0)",
                {row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], row[9], row[10],
                 ImportUserId()}) != 0)
            return failed;
        const std::string table = QuoteSqlName("CK_VID_" + row[0]);
        const std::string content = QuoteSqlName("CK_VID_" + row[0] + "_CONTENT");
        resultTables.push_back(
            "CREATE TABLE " + table +
            " (ID INTEGER not null,USR_ID NUMERIC(20),CHECK_FLAG INTEGER not null,TASK_NUM INTEGER,"
            "SERVER_CODE VARCHAR(100),M_ERR_NUM INTEGER,C_ERR_NUM INTEGER,SAVE_REGION INTEGER,"
            "D_LAST_MODIFY FLOAT,P_CHK_LAST_MODIFY FLOAT,CHK_REFER_TIME FLOAT,CHK_FINISH_TIME FLOAT,"
            "MGT_LEVEL VARCHAR(30),RPT_CODE VARCHAR(20),PERIODS VARCHAR(8),primary key (ID),"
            "foreign key (USR_ID) references US_USER (USR_ID))");
        resultTables.push_back(
            "CREATE TABLE " + content +
            " (VID NUMERIC(20) not null,CHK_FLG INTEGER,ERR_NUM VARCHAR(20) not null,ROW_COL_CODE "
            "INTEGER not null,ROW_COL_ISET VARCHAR(20),ERR_TYPE INTEGER,ERR_DATA VARCHAR(100),"
            "ERR_INFO VARCHAR(100),ERR_TIPS_FORMULA VARCHAR(50),primary key (VID, ERR_NUM, "
            "ROW_COL_CODE))");
    }
    if (!resultTables.empty() && db.compileDB(resultTables) != 0)
        return failed;
    // Every chosen check but those left out must now exist: a mapping onto a check that is gone would
    // leave its formulas without a check.
    bool orphaned = false;
    if (!db.tryHasRow(
            "select 1 from " + checks + " where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::Any) +
                " and not " + LacksFormSql(checks) +
                " and not exists (select 1 from CK_CHECK where CHECK_CODE=" +
                ImportTargetCodeSql(ImportFlag::ImpFlag, checks + ".CHECK_CODE", checks + ".SYS_CHECK_CODE") +
                ")",
            orphaned) ||
        orphaned)
        return failed;
    // The reports' verdicts by the checks as they stood before the import are no verdicts of these.
    RowList written;
    if (!db.tryGetRows(
            "select " + ImportTargetCodeSql(ImportFlag::ImpFlag, "CHECK_CODE", "SYS_CHECK_CODE") + " from " +
                checks + " where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "SYS_CHECK_CODE", ImportTargetKind::Any) +
                " and not " + LacksFormSql(checks),
            written))
        return failed;
    for (const StringList& row : written)
        if (!row.empty() && IsCheckCodeText(row[0]) && !MarkCheckResultsStale(row[0]))
            return failed;
    return BuildSuccessReply();
}

}  // namespace

std::string ImportCheckSection(const std::string& page, const std::string&, std::string& report) {
    Json::Value root;
    StringList codes;
    if (!ReadCheckSection(page, root, codes))
        return BuildSuccessReply();
    AppendReportCount(report, "\n", codes.size(), "个审核公式,");
    const std::string checks = StagingTable(kStagedChecks);
    const std::string formulas = StagingTable(kStagedCheckFormulas);
    std::string answer = ImportCheckFormulasFullUpdate(checks, formulas);
    if (IsStepSuccess(answer))
        answer = ImportCheckFormulasUpdateAdd(checks, formulas);
    if (IsStepSuccess(answer))
        answer = ImportChecks(checks);
    return answer;
}

bool FindFreeFormulaNumber(const std::string& checkCode, const std::string& number, std::string& free) {
    CDatabaseHolder& db = GetSysEnv();
    bool taken = false;
    if (!db.tryHasRow("select 1 from CK_FORMULA where CHECK_CODE=? and FORMULA_NUM=?", {checkCode, number},
                      taken))
        return false;
    free = number;
    if (!taken)
        return true;
    // The number's own "%" and "_" are no wildcards.
    const std::string pattern = EscapeLikeText(number);
    RowList others;
    if (!db.tryGetRows(
            "select FORMULA_NUM from CK_FORMULA where CHECK_CODE=? and FORMULA_NUM like ? escape '\\' "
            "and FORMULA_NUM<>?",
            {checkCode, pattern + "%", number}, others))
        return false;
    if (others.empty()) {
        free = number + "1";
        return true;
    }
    long long max = 1;
    for (const StringList& row : others) {
        const std::string& other = row[0];
        const std::string rest = other.size() >= number.size() ? other.substr(number.size()) : std::string();
        if (rest.find_first_not_of("0123456789") != std::string::npos || rest.size() > 17)
            continue;
        const long long value = (rest.empty() ? 0 : std::stoll(rest)) + 1;
        if (value > max)
            max = value;
    }
    free = number + std::to_string(max);
    return true;
}

void ReplaceQuotedCode(std::string& text, const std::string& oldCode, const std::string& newCode) {
    const std::string from = "\"" + oldCode + "\"";
    const std::string to = "\"" + newCode + "\"";
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result += to;
        start = at + from.size();
    }
    result.append(text, start, std::string::npos);
    text = result;
}

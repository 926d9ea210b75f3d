// The calculation formula section of a rule import: mapped formulas take the package's definition,
// the others are created on their system form, not yet compiled; neither takes the package's compiled code.

#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportCommon.h"
#include "rulepackage/RuleImportSteps.h"

std::string ImportCalcFormulas(const std::string& page, const std::string&, std::string& report) {
    if (page == "{}")
        return BuildSuccessReply();
    StringList columns;
    RowList rows;
    if (!ParseJsonTable(columns, rows, page))
        return BuildBadParameterReply();
    if (rows.empty())
        return BuildSuccessReply();
    AppendReportCount(report, "\n", rows.size(), "个计算公式,");
    const std::string failed = BuildFailureReply("导入计算公式失败");
    const std::string now = NowMsText();
    const std::string user = ImportUserId();
    const std::string staged = StagingTable(kStagedCalcFormulas);
    // A package's compiled code (a script the program runs, a page script of our origin) is never
    // taken: what runs is what the compile after the import makes of the formula's text.
    const std::string definition =
        "calc_formula_name,start_time,end_time,footnote,exec_type,para_desc,STOP_FLAG,calc_txt,'',''";
    CDatabaseHolder& db = GetSysEnv();

    RowList mapped;
    if (!db.tryGetRows("select " + definition + ",sys_calc_formula_code from " + staged + " where " +
                           ImportTargetConditionSql(ImportFlag::ImpFlag, "sys_calc_formula_code",
                                                    ImportTargetKind::Mapped),
                       mapped))
        return failed;
    if (db.compileMulDB(
            "update CALC_FORMULA set calc_formula_name=?,start_time=?,end_time=?,footnote=?,exec_type=?,"
            "para_desc=?,STOP_FLAG=?,calc_txt=?,CALC_COMPILE=?,calc_js=?,MODIFY_TIME=?12,EDITOR=?13 "
            "where calc_formula_code=?11",
            [&] {
                RowList bound = mapped;
                for (StringList& row : bound) {
                    row.push_back(now);
                    row.push_back(user);
                }
                return bound;
            }()) != 0)
        return failed;

    RowList created;
    if (!db.tryGetRows(
            "select T2.form_id," +
                ImportTargetCodeSql(ImportFlag::ImpFlag, "T1.calc_formula_code", "T1.sys_calc_formula_code") +
                "," + definition + " from " + staged + " T1, RE_FORM T2 where " +
                ImportTargetConditionSql(ImportFlag::ImpFlag, "T1.sys_calc_formula_code",
                                         ImportTargetKind::New) +
                " and T1.sys_form_code=T2.form_code order by T1.rowid",
            created))
        return failed;
    for (const StringList& row : created) {
        // start_time, end_time, exec_type and STOP_FLAG stand bare in the formula's statement.
        if (!IsBareNumber(row[3]) || !IsBareNumber(row[4]) || !IsBareNumber(row[6]) || !IsBareNumber(row[8]))
            return failed;
        StringList values = row;
        values.insert(values.end(), {user, now, "-2", now});
        if (db.compileDB(
                "insert into CALC_FORMULA(calc_formula_id,form_id,calc_formula_code,calc_formula_name,"
                "start_time,end_time,footnote,exec_type,para_desc,STOP_FLAG,calc_txt,CALC_COMPILE,calc_js,"
                "CREATOR,CREATE_TIME,COMPILE_STATE,MODIFY_TIME) values((select "
                "ifnull(max(CALC_FORMULA_ID),0)+1 "
                "from CALC_FORMULA),?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                values) != 0)
            return failed;
    }
    return BuildSuccessReply();
}

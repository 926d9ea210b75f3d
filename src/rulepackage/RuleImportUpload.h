#pragma once
// The rule package upload: "ruleImport_uploadFile" unpacks a package into the rule import work folder
// (GetRuleImportFolder), checks its version, records its guide in the user's import task row
// (EX_TASK_QUEUE, MODEL_TYPE 1, BUSI_TYPE 4, STATE 1 once loaded, INIT_GUIDE the guide) and loads its
// sections into the speciality's staging tables; "ruleImport_getImportContent" hands the guide back.
// The rule import reads the same tables, row and folder.
//
// Staging tables, each named by its prefix followed by the speciality code; the columns named by the
// package's index ("inx") come first, untyped, then the added columns:
//   Temp_RuleImp_Ind_          inx of the indicator index, impFlag INTEGER
//   Temp_RuleImp_Iset_         ISET_CODE, STRU_DESC_F (the plain name of the set's structure file)
//   Temp_RuleImp_Rule_         inx of the rule index, FORM_LOOK, STRU_DESC, SCRIPT_CHK (the clob texts,
//                              as the export read them), sys_form_code, sys_rule_code, impFlag, RENEWED;
//                              tab_type_name where the package names its report types
//   Temp_RuleImp_TabType_      inx_tab_type of the rule index (tab_type_code, tab_type_name)
//   Temp_RuleImp_PriUni_       inx_pri_uni of the rule index, impFlag INTEGER
//   Temp_RuleImp_Summary_      inx, STYLE, sys_class_code, sys_table_code, impFlag
//   Temp_RuleImp_Check_        ck_check_inx, CHECK_TXT, DATASOURCE, sys_check_code, sys_form_code, option,
//                              impFlag
//   Temp_RuleImp_CheckFormula_ ck_check_formula_inx, SYS_FORMULA_NUM, impFlag
//   Temp_RuleImp_Calc_         inx, CALC_TXT, CALC_COMPILE, calc_js, sys_form_code, sys_calc_formula_code,
//                              impFlag
// Long dates (BEGIN_DATE/END_DATE of forms and checks, START_TIME/END_TIME of calculation formulas)
// are period codes of the form's period kind after loading.
//
// Every step answers exactly {"state":"1"} on success, or a failure reply that the upload passes on.

#include <string>

// The staging table of a prefix ("Temp_RuleImp_Rule_") for the speciality.
std::string RuleImportTableName(const char* prefix, const std::string& specCode);

// Drops the staging tables of the current speciality where they exist (main database).
void DropRuleImportTempTables();

std::string RuleImportUploadFile(const std::string& parameter);
std::string RuleImportGetImportContent(const std::string& parameter);

// The loading steps, in upload order, each on the main database, reading the current speciality's work
// folder.
std::string LoadIndicatorSection(const std::string& guide);
std::string LoadRuleSection(const std::string& guide);
std::string LoadSummarySection(const std::string& guide);
std::string LoadCheckSection(const std::string& guide);
std::string LoadCalcSection(const std::string& guide);
std::string NormalizeImportDates(const std::string& guide);

// A long date (more than eight characters: milliseconds since 1970) as the period code of the kind for
// its local day; shorter texts unchanged. False for a long text that is no such number.
bool NormalizeImportDate(const std::string& kind, const std::string& date, std::string& out);

// Whether the text is a list of column names (letters, digits and "_", not starting with a digit,
// separated by commas with blanks around); `columns` receives the trimmed names joined by ",".
bool ReadColumnList(const std::string& text, std::string& columns);

/*
 * Builds the state an import starts from, so that a derived test adds rows and files and then
 * issues commands. SetUp creates the staging tables empty and makes the work folder. The test
 * fills them through Run, Bind and WritePackageFile, and adds the task row with AddTaskRow before
 * it starts an import. Command sends a request through the dispatcher by name, and Cell and Rows
 * then read the outcome from the database behind Env(), which the writing helpers use as well.
 */
#pragma once
// A loaded rule package as the upload leaves it: the staging tables of speciality TJ, the unzipped
// package files in its work folder (GBK, as packages travel) and the import task row at STATE 1, over a
// fresh program folder whose session is the system user in role 1.

#include <filesystem>
#include <string>

#include "db/TextFile.h"
#include "env/SysEnv.h"
#include "handlers/CommandTable.h"
#include "support/EnvFixture.h"
#include "support/TestReads.h"

class RuleImportFixture : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        Env().SetCurrentUserID("0");
        Env().SetSpecCode("TJ");
        Env().SetUserRoleId("1");
        Env().SetManagementLevelCode(" ");
        // Order matters here: each alter needs the create of its table before it. Columns added
        // later come last, and a positional insert relies on that: the two values given for
        // Temp_RuleImp_Iset_TJ are ISET_CODE and STRU_DESC_F. No column has a default, so impFlag
        // is null in a freshly staged row. The first statement that fails ends SetUp.
        for (const char* sql : {
                 "create table Temp_RuleImp_Ind_TJ(iset_code,indicator_id,seq_num,code,layer,indicator_name,"
                 "indicator_guid,logic_type,others)",
                 "alter table Temp_RuleImp_Ind_TJ add impFlag INTEGER",
                 " create table Temp_RuleImp_Iset_TJ( ISET_CODE VARCHAR(20),STRU_DESC_F LONG VARCHAR);",
                 "create table Temp_RuleImp_Rule_TJ(form_id,tab_type_code,rpt_period,form_code,form_name,form_num,"
                 "BEGIN_DATE,END_DATE,organ_info,file_info,stru_desc_basic)",
                 "alter table Temp_RuleImp_Rule_TJ add FORM_LOOK LONG VARCHAR",
                 "alter table Temp_RuleImp_Rule_TJ add STRU_DESC LONG VARCHAR",
                 "alter table Temp_RuleImp_Rule_TJ add SCRIPT_CHK LONG VARCHAR",
                 "alter table Temp_RuleImp_Rule_TJ add sys_form_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Rule_TJ add sys_rule_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Rule_TJ add impFlag INTEGER",
                 "alter table Temp_RuleImp_Rule_TJ add RENEWED INTEGER",
                 "create table Temp_RuleImp_PriUni_TJ(form_code,main_form_code,relation_ind)",
                 "alter table Temp_RuleImp_PriUni_TJ add impFlag INTEGER",
                 "create table Temp_RuleImp_Summary_TJ(table_id,table_code,table_name,start_time,end_time)",
                 "alter table Temp_RuleImp_Summary_TJ add STYLE LONG VARCHAR",
                 "alter table Temp_RuleImp_Summary_TJ add sys_class_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Summary_TJ add sys_table_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Summary_TJ add impFlag INTEGER",
                 "create table Temp_RuleImp_Check_TJ(check_code,check_name,check_object,begin_date,end_date,"
                 "SUSPEND_FLAG,period_num,periods,order_num,TAB_TYPE_CODE)",
                 "alter table Temp_RuleImp_Check_TJ add CHECK_TXT LONG VARCHAR",
                 "alter table Temp_RuleImp_Check_TJ add DATASOURCE LONG VARBINARY",
                 "alter table Temp_RuleImp_Check_TJ add sys_check_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Check_TJ add sys_form_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Check_TJ add option integer",
                 "alter table Temp_RuleImp_Check_TJ add impFlag INTEGER",
                 "create table Temp_RuleImp_CheckFormula_TJ(check_code,formula_id,formula_num,if_used,formula_type,"
                 "sharedcode,if_row_check,formula_expressions,formula_errmsg,formula_errdata,formula_exception)",
                 "alter table Temp_RuleImp_CheckFormula_TJ add SYS_FORMULA_NUM VARCHAR(20)",
                 "alter table Temp_RuleImp_CheckFormula_TJ add impFlag INTEGER",
                 "create table Temp_RuleImp_Calc_TJ(calc_formula_id,calc_formula_code,calc_formula_name,start_time,"
                 "end_time,footnote,exec_type,para_desc,STOP_FLAG)",
                 "alter table Temp_RuleImp_Calc_TJ add CALC_TXT LONG VARBINARY",
                 "alter table Temp_RuleImp_Calc_TJ add CALC_COMPILE LONG VARBINARY",
                 "alter table Temp_RuleImp_Calc_TJ add calc_js LONG VARBINARY",
                 "alter table Temp_RuleImp_Calc_TJ add sys_form_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Calc_TJ add sys_calc_formula_code VARCHAR(20)",
                 "alter table Temp_RuleImp_Calc_TJ add impFlag INTEGER",
             })
            ASSERT_EQ(Env().updateDB(sql), 0) << sql;
        // Makes the missing parent folders too, and accepts a folder that is already there.
        std::filesystem::create_directories(WorkFolder());
    }

    // The trailing slash lets a file name be appended directly, as WritePackageFile does.
    std::string WorkFolder() const { return app.Path() + "/Export/RuleImpTemp/TJ/"; }
    // A package file, written in the system code page.
    void WritePackageFile(const std::string& name, const std::string& text) {
        // Mode "wb" keeps line ends as given. A failed assertion here leaves only this helper, not
        // the test that called it; the same holds for Run, Bind and AddTaskRow.
        ASSERT_TRUE(WriteTextFileAnsi(WorkFolder() + name, "wb", text));
    }
    void Run(const std::string& sql) { ASSERT_EQ(Env().updateDB(sql), 0) << sql << " " << Env().lastError(); }
    // Takes one value for each question mark, in order. Use it for text that holds quotes, such as
    // JSON or markup, which would otherwise have to be escaped inside the SQL literal.
    void Bind(const std::string& sql, const StringList& values) {
        ASSERT_EQ(Env().compileDB(sql, values), 0) << sql << " " << Env().lastError();
    }
    // The import task row as the upload leaves it, holding the guide.
    void AddTaskRow(const std::string& guide) {
        // The id is one above the highest present: an empty table gives 0+1=1, a highest id of 4
        // gives 5. The tests find this row again by BUSI_TYPE=4.
        Bind("insert into EX_TASK_QUEUE(TASK_ID,USR_ID,STATE,EXE_STATE,MODEL_TYPE,BUSI_TYPE,UPLOAD_FILE,INIT_GUIDE,"
             "SPE_CODE) values((select ifnull(max(TASK_ID),0)+1 from EX_TASK_QUEUE),0,1,1,1,4,'pkg.zip',?,'TJ')",
             {guide});
    }
    std::string Command(const std::string& name, const std::string& parameter) {
        std::string reply;
        // The 1 says that the command was dispatched, not that it succeeded: a refusal with state
        // 0 arrives with 1 as well. EXPECT is needed because ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(DispatchCommand(name, parameter, reply), 1) << name;
        return reply;
    }
    std::string Cell(const std::string& sql) {
        const RowList rows = ReadRows(Env(), sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }
    RowList Rows(const std::string& sql) { return ReadRows(Env(), sql); }
};

// The rule package import run end to end over staged packages: every section written by code, the
// task row and report, the watch commands, refusals that leave the database as it was and a retry
// that then succeeds, quotes and SQL text in package values, and Cancel having no effect.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rulepackage/RuleImportFixture.h"
#include "support/StrictJson.h"

namespace {

// The form structure the fixture's forms publish with: one grid of the package set's indicators.
const char* kStructure =
    R"({"sub":{"1":["2","S1","S1"]},"Norm":{"S1":{"A1":[0,1,0,0,"NINT"],"A2":[0,2,0,0,"NINT"]}}})";

// Objects are linked by package ids here, while the page's choices use codes. The rule_form rows
// tie rule 1 to form 10 and rule 2 to form 11, that is R1 to F1 and R2 to F2; class_table ties
// class 1 to table 100. The ids must agree with the staged rows. One test replaces the rule_form
// rows by their exact text, so a changed blank there would make that replacement miss.
const char* kGuide = R"({
  "indicator":{"isys":{"field":["isys_code","isys_name","layer","order_num","isys_type","isys_vsn","if_public","begin_date","end_date"],
                       "value":[["SYS1","指标体系'甲","1","1","1","v1","1","20200101","20991231"]]},
               "iset_codes":{"field":["iset_code","iset_name","iset_cls_code","iset_vsn","begin_date","end_date","iset_type","levels"],
                             "value":[["S1","指标集\"一","C1","v1","202001","209912","1","1"]]},
               "indexFile":"Index_Indicator.txt"},
  "rule":{"rule":{"field":["rule_id","rule_code","rule_name","layer","order_num","begin_date","end_date","rule_vsn"],
                  "value":[["1","R1","制度一","1","1","202001","209912","v1"],["2","R2","子制度'); drop table RE_RULE; --","2","2","202001","209912","v1"]]},
          "rule_form":{"field":["rule_id","form_id","order_num"],"value":[["1","10","1"],["2","11","2"]]},
          "re_forms":{"field":["form_id","form_code","form_name"],"value":[["10","F1","表一"],["11","F2","表二"]]},
          "indexFile":"Index_Rule.txt","option":""},
  "summary":{"class":{"field":["class_id","class_code","class_name","layer","order_num","START_TIME","end_time","spe_code"],
                      "value":[["1","K1","分类一","1","1","20200101","20991231","TJ"]]},
             "class_table":{"field":["class_id","table_id","order_num"],"value":[["1","100","1"]]},
             "table":{"field":["table_id","table_code","table_name"],"value":[["100","ST1","汇总表一"]]},
             "indexFile":"Index_Summary.txt"},
  "check":{"indexFile":"Index_Check.txt"},
  "calc":{"indexFile":"Index_Calc.txt"},
  "model":{"s_export":{"field":["model_id","model_code","model_name"],"value":[["1","M1","导出模板"]]},
           "s_import":{"field":["model_id","model_code","model_name"],"value":[["2","M2","导入模板"]]},
           "indexFile":"Index_Model.txt"},
  "query":{"query":{"field":["USER_ID","FORMULA_NUM"],"value":[["0","Q1"]]},"indexFile":"Index_Query.txt"}
})";

// The page's choices for the whole fixture: everything new under its own code.
std::string Page(const std::string& formChoices = R"([["F1","","R1","0"],["F2","","R2","0"]])") {
    // Each form row holds the package code, the system code, the rule it goes under and the
    // renewed flag. Check C1 and calculation CF1 name F1 as their system form, so a caller that
    // passes other form choices must see to those references too.
    return R"({
  "indicator":{"isys":{"field":["isys_code","sys_isys_code","parent","renewed"],"value":[["SYS1","","",""]]},
               "iset_codes":{"field":["iset_code","sys_iset_code","isys_code","renewed"],"value":[["S1","","SYS1",""]]}},
  "rule":{"rule":{"field":["rule_code","sys_rule_code","p_rule_code","renewed"],"value":[["R1","","","0"],["R2","","R1","0"]]},
          "re_forms":{"field":["form_code","sys_form_code","sys_rule_code","renewed"],"value":)" +
           formChoices + R"(},
          "option":"2"},
  "summary":{"class":{"field":["class_code","sys_class_code","parent","renewed"],"value":[["K1","","",""]]},
             "table":{"field":["table_code","sys_table_code","sys_class_code","impflag"],"value":[["ST1","","K1","0"]]}},
  "check":{"C1":{"sys_check_code":"","sys_form_code":"F1","option":"1","renewed":"0",
                 "check_formula":{"field":["formula_num","sys_formula_num"],"value":[["1",""],["2",""]]}}},
  "calc":{"field":["calc_formula_code","sys_calc_formula_code","sys_form_code","impflag"],"value":[["CF1","","F1","0"]]},
  "model":{"s_export":{"value":[["M1","",""]]},"s_import":{"value":[["M2","",""]]}},
  "query":{"dataquery":{"value":[]},"sqlquery":{"value":[["Q1","",""]]}}
})";
}

// Stages one small package whose parts refer to each other: set S1 with A1 and A2, forms F1 and F2
// built on that set, check C1 and calculation CF1 on F1, a summary table, two templates and a
// query. Several texts hold quotes or SQL, so a value pasted into a statement unescaped would
// break the import or change the result.
class RuleImportRunTest : public RuleImportFixture {
  protected:
    // The base SetUp has to come first, since it creates the tables and the folder filled here.
    void SetUp() override {
        RuleImportFixture::SetUp();
        AddTaskRow(kGuide);
        // The second value is a file name, not the description itself. The import reads the text
        // from that file, written further down, and stores it as STRU_DESC of S1.
        Run("insert into Temp_RuleImp_Iset_TJ values ('S1','Clob_ind_S1_strudesc.txt')");
        // Both indicators belong to S1 and carry the codes that kStructure uses in its Norm part.
        Run("insert into Temp_RuleImp_Ind_TJ(iset_code,indicator_id,seq_num,code,layer,indicator_name,indicator_guid,"
            "logic_type,others) values ('S1',1,1,'A1',1,'甲','g1','NINT',''), ('S1',2,2,'A2',1,'乙','g2','NINT','')");
        // Each string is a piece of the values list, cut after the two digits of the id. For the
        // first, "10" goes in front of the table type and period, and the remainder follows them,
        // which gives '10','T1','YB','F1','表一'. An id of another length would be cut in the wrong
        // place.
        for (const char* form : {"10','F1','表一", "11','F2','表二"})
            Bind(std::string("insert into Temp_RuleImp_Rule_TJ(form_id,tab_type_code,rpt_period,form_code,form_name,"
                             "form_num,BEGIN_DATE,END_DATE,organ_info,file_info,stru_desc_basic,FORM_LOOK,STRU_DESC,"
                             "SCRIPT_CHK) values ('") + std::string(form).substr(0, 2) + "','T1','YB" + std::string(form).substr(2) +
                     "','表号1','202001','209912','','','',?,?,'')",
                 {"<p>\"表'</p>", kStructure});
        // The doubled quote in the name is SQL escaping and stands for one quote in the stored
        // text. CHECK_OBJECT names F1 by its package code, and an import onto another form has to
        // replace it.
        Bind("insert into Temp_RuleImp_Check_TJ(check_code,check_name,check_object,begin_date,end_date,SUSPEND_FLAG,"
             "period_num,periods,order_num,TAB_TYPE_CODE,CHECK_TXT,DATASOURCE) values "
             "('C1','审核''一','F1','202001','209912','0','1','','1','T1',?,?)",
             {"[F1]A1>=0", R"({"F1":{"period":"0"}})"});
        // The two question marks fill the expression and message of formula 1, where quotes and
        // SQL text are tried out. Formula 2 is plain. The page lists both numbers under C1.
        Bind("insert into Temp_RuleImp_CheckFormula_TJ(check_code,formula_id,formula_num,if_used,formula_type,sharedcode,"
             "if_row_check,formula_expressions,formula_errmsg,formula_errdata,formula_exception) values "
             "('C1','1','1','1','1','','0',?,?,'',''), ('C1','2','2','1','1','','0','A2>=0','乙为负','','')",
             {"A1>=0 and '1'='1'", "甲\"为负'); drop table CK_CHECK; --"});
        // Only the formula text is filled; the two compiled columns start empty, and a later test
        // puts its own text into them.
        Run("insert into Temp_RuleImp_Calc_TJ(calc_formula_id,calc_formula_code,calc_formula_name,start_time,end_time,"
            "footnote,exec_type,para_desc,STOP_FLAG,CALC_TXT,CALC_COMPILE,calc_js) values "
            "('1','CF1','计算''一','202001','209912','注','1','','0','A1=A2','','')");
        // Id 100 is the one that class_table in the guide links to class 1.
        Run("insert into Temp_RuleImp_Summary_TJ(table_id,table_code,table_name,start_time,end_time,STYLE) values "
            "('100','ST1','汇总表一','20200101','20991231','{\"setting\":[]}')");
        WritePackageFile("Clob_ind_S1_strudesc.txt", "[\"结构\"]");
        WritePackageFile("Index_Rule.txt", R"({"inx_pri_uni":"","dataFile_pri_uni":""})");
        // Each row names a template and the file that holds it. The second value is 2 for M1 and 1
        // for M2, the same numbers that are later expected in MODEL_TYPE.
        WritePackageFile("Index_Model.txt", R"({"clobFile":[["M1","2","1","Model_M1.txt"],["M2","1","1","Model_M2.txt"]]})");
        // The name here has a quote that the guide's name for M1 lacks. The test expects the
        // quoted one, so the stored name comes from this file and not from the guide.
        WritePackageFile("Model_M1.txt", R"({"value":[["导出'模板","M1","2","1"]],"M1":{"cols":["甲"]}})");
        WritePackageFile("Model_M2.txt", R"({"value":[["导入模板","M2","1","1"]],"M2":{"cols":["乙"]}})");
        // Leads to the query index, which in turn names the two files of Q1. All of them must be
        // in the work folder.
        WritePackageFile("reportruleExp_index.txt", R"({"query":{"indexFile":"Index_Query.txt"}})");
        WritePackageFile("Index_Query.txt", R"({"clobFile":[["0","Q1","2","","","","Q1_o.txt","Q1_c.txt"]]})");
        // The quoted description is expected back in FORMULA_DESC, so this file feeds that column.
        WritePackageFile("Q1_o.txt", R"({"formula_desc":"查询'一","sql":"select 1"})");
        WritePackageFile("Q1_c.txt", "select 1");
    }

    // Another cleaning command between a failed run and its retry: it deletes what is listed for
    // deletion (here a folder an earlier command left), and leaves the upload's files and tables alone.
    void RunAnotherCleaningCommand() {
        // The folder must exist before it is listed, or its absence at the end would prove
        // nothing.
        const std::string listed = app.Path() + "/temp/listed/";
        std::filesystem::create_directories(listed);
        // This call only puts the folder on the list. The export's remove command below does the
        // deleting.
        ASSERT_EQ(Env().ReDeleteTempPathOrFile(listed, 1), 1);
        EXPECT_EQ(Command("ruleExport_removeExport", "{}"), R"({"state":"1","value":"取消成功"})");
        EXPECT_FALSE(std::filesystem::exists(listed));
        // Would fail if the earlier import had put its work folder on the same list, because this
        // command would then have taken the package with it and the retry would have nothing to
        // read.
        EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "Index_Model.txt"));
        EXPECT_EQ(Cell("select count(*) from Temp_RuleImp_Rule_TJ"), "2");
    }
};

TEST_F(RuleImportRunTest, WholePackageImportsEveryObjectByCode) {
    // The hook has to be in place before the command, because the import runs to its end inside
    // that call.
    host.duringProgress = [](CProgressJob& job) { job.OnCancelPressed(); };  // Cancel does nothing
    const std::string reply = Command("ruleImport_beginImport", Page());
    ASSERT_EQ(reply, R"({"state":"1"})");

    // Joining columns with || tests them in one comparison. A null in one of them makes the whole
    // text null, so a column left unfilled fails the check as well.
    EXPECT_EQ(Cell("select ISYS_NAME||'/'||LAYER||'/'||IF_PUBLIC from IN_ISYS where ISYS_CODE='SYS1'"), "指标体系'甲/1/1");
    // The guide names no speciality for SYS1; the TJ expected here is the one set for the session.
    EXPECT_EQ(Cell("select SPE_CODE from RL_SPE_ISYS where ISYS_CODE='SYS1'"), "TJ");
    // The part after the slash is the content of the description file, not the file name that was
    // staged.
    EXPECT_EQ(Cell("select ISET_NAME||'/'||STRU_DESC from IN_INDICATOR_SET where ISET_CODE='S1'"), "指标集\"一/[\"结构\"]");
    EXPECT_EQ(Cell("select group_concat(CODE) from IN_INDICATOR where ISET_CODE='S1'"), "A1,A2");
    EXPECT_EQ(Cell("select ISYS_CODE from RL_ISET_ISYS where ISET_CODE='S1'"), "SYS1");
    // The second name is stored as plain text, and the table it mentions can still be read. R2 is
    // on layer 2 because the page puts it under R1.
    EXPECT_EQ(Rows("select RULE_CODE,RULE_NAME,LAYER,ORDER_NUM from RE_RULE order by ORDER_NUM"),
              (RowList{{"R1", "制度一", "1", "1"}, {"R2", "子制度'); drop table RE_RULE; --", "2", "2"}}));
    EXPECT_EQ(Cell("select count(*) from RL_RULE_SPE where SPE_CODE='TJ'"), "2");
    // The inner joins drop a form without a rule link, so two rows also prove that both links were
    // written. They join on the system's ids, which the import assigns, and the comparison
    // therefore uses codes only.
    EXPECT_EQ(Rows("select F.FORM_CODE, R.RULE_CODE, F.DESIGN_STATE, F.FORM_LOOK from RE_FORM F, RL_FORM_RULE L, "
                   "RE_RULE R where F.FORM_ID=L.FORM_ID and L.RULE_ID=R.RULE_ID order by F.FORM_CODE"),
              (RowList{{"F1", "R1", "1", "<p>\"表'</p>"}, {"F2", "R2", "1", "<p>\"表'</p>"}}));
    // YB is the rpt_period of the staged forms. The package brings no separate list of table
    // types, so the forms are where T1 gets it from.
    EXPECT_EQ(Cell("select RPT_PERIOD from RE_TAB_TYPE where TAB_TYPE_CODE='T1'"), "YB");
    EXPECT_EQ(Cell("select CHECK_NAME||'/'||CHECK_OBJECT||'/'||TAB_TYPE_CODE from CK_CHECK where CHECK_CODE='C1'"),
              "审核'一/F1/T1");
    // Ordered by number because SQL promises no row order without it, and RowList compares
    // position by position.
    EXPECT_EQ(Rows("select FORMULA_NUM, FORMULA_EXPRESSIONS, FORMULA_ERRMSG from CK_FORMULA where CHECK_CODE='C1' "
                   "order by FORMULA_NUM"),
              (RowList{{"1", "A1>=0 and '1'='1'", "甲\"为负'); drop table CK_CHECK; --"}, {"2", "A2>=0", "乙为负"}}));
    // The calculation is staged without a form. The link to F1 comes from the page's choice for
    // CF1.
    EXPECT_EQ(Cell("select CALC_FORMULA_NAME||'/'||F.FORM_CODE from CALC_FORMULA C, RE_FORM F where "
                   "C.FORM_ID=F.FORM_ID and CALC_FORMULA_CODE='CF1'"),
              "计算'一/F1");
    EXPECT_EQ(Cell("select T.TABLE_NAME||'/'||C.CLASS_CODE from SUMMARY_TABLE T, RL_SUMMARY_TABLE_CLASS L, "
                   "SUMMARY_TABLE_CLASS C where T.TABLE_ID=L.TABLE_ID and L.CLASS_ID=C.CLASS_ID and T.TABLE_CODE='ST1'"),
              "汇总表一/K1");
    EXPECT_EQ(Rows("select MODEL_CODE, MODEL_NAME, MODEL_TYPE from EX_MODEL where SPE_CODE='TJ' order by MODEL_CODE"),
              (RowList{{"M1", "导出'模板", "2"}, {"M2", "导入模板", "1"}}));
    EXPECT_EQ(Cell("select FORMULA_DESC||'/'||COMPILE_FORMULA||'/'||EXEC_MSG from QUERY_FORMULA_LOGIN where "
                   "FORMULA_NUM='Q1' and USER_ID=0"),
              "查询'一/select 1/2");
    // What the import wrote has been compiled, successfully or not.
    EXPECT_NE(Cell("select ifnull(COMPILE_STATE,'null') from CALC_FORMULA where CALC_FORMULA_CODE='CF1'"), "-2");
    EXPECT_NE(Cell("select ifnull(COMPILE_TIME,'') from CALC_FORMULA where CALC_FORMULA_CODE='CF1'"), "");

    // The task row has moved from STATE 1 and EXE_STATE 1 to 10 and 3, the mark of a completed
    // import.
    EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"), R"({"state":"1","value":{"state":"10","exe_state":"3"}})");
    const std::string info = Command("ruleImport_viewImportInfo", "{}");
    // The report counts checks and not their formulas: C1 counts once although it brought two. The
    // texts for the import template and the query follow without a line break, and the comparison
    // holds them to that.
    EXPECT_EQ(ReadWithStrictJson(info),
              R"({"no_period":[["F1","表一"],["F2","表二"]],"state":"1","value":"导入：\n1个指标体系,\n1个指标集,\n2个报表制度,)"
              R"(\n2个报表,\n1个审核公式,\n1个计算公式,\n1个汇总表分类,\n1个汇总表,1个导出模板,1个导入模板1个查询模板"})");
}

// A package carrying compiled code with its formula: none of it is kept, neither the script the
// program would run nor the page script, only what the program compiles from the formula's text.
TEST_F(RuleImportRunTest, APackagesCompiledCodeIsNeverKept) {
    // Changes the staged row after SetUp, putting a recognisable word into each compiled column
    // that can be searched for after the import.
    Run("update Temp_RuleImp_Calc_TJ set CALC_COMPILE='os.execute(\"touch planted\")', "
        "calc_js='fetch(\"/.tabron/bridge\")'");
    ASSERT_EQ(Command("ruleImport_beginImport", Page()), R"({"state":"1"})");
    // instr gives 0 when the word is not found. ifnull is needed because instr on a null column
    // gives null, which is not "0". Expecting exactly one row also proves that CF1 itself was
    // imported.
    EXPECT_EQ(Rows("select instr(ifnull(CALC_COMPILE,''),'os.execute'), instr(ifnull(calc_js,''),'tabron') "
                   "from CALC_FORMULA where CALC_FORMULA_CODE='CF1'"),
              (RowList{{"0", "0"}}));
}

TEST_F(RuleImportRunTest, RefusedChoiceLeavesNothingAndTheSameUploadImportsOnceFixed) {
    // A form of that code exists already: importing F1 as a new form is refused.
    Run("insert into RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME) values (50,'F1','T9','旧表')");
    // Taken after the conflicting form was inserted, so that the insert does not count as a
    // change. The number of tables is included because an import may create some as well as add
    // rows.
    const std::string before = Cell("select count(*) from sqlite_master") + Cell("select count(*) from RE_RULE");
    // Form 50 has table type T9 while the package's F1 has T1, and the refusal reports F1 as
    // belonging to another speciality.
    EXPECT_EQ(Command("ruleImport_beginImport", Page()),
              R"({"state":"0","value":"制度表式校验失败：表式F1在系统中存在于其他专业下"})");
    // The row must be back at 1 and 1, the values the upload left, for the same package to be
    // started again.
    EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"), R"({"state":"1","value":{"state":"1","exe_state":"1"}})");
    // Both staged forms must be unmarked, as after the upload, so that the retry does not meet
    // marks from the failed run.
    EXPECT_EQ(Cell("select count(*) from Temp_RuleImp_Rule_TJ where impFlag is null"), "2");
    EXPECT_EQ(Cell("select count(*) from IN_ISYS"), "0");
    EXPECT_EQ(Cell("select count(*) from sqlite_master") + Cell("select count(*) from RE_RULE"), before);
    // The package's files survive the failed run's clean-up.
    EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "Index_Model.txt"));

    Run("delete from RE_FORM where FORM_ID=50");
    RunAnotherCleaningCommand();
    // Sends exactly the same choices as the refused call. Only the conflicting form is gone, so
    // the staged package itself must have stayed usable.
    ASSERT_EQ(Command("ruleImport_beginImport", Page()), R"({"state":"1"})");
    // F1 and F2 and nothing else: the refused run left no form behind that would now be counted.
    EXPECT_EQ(Cell("select count(*) from RE_FORM"), "2");
}

TEST_F(RuleImportRunTest, FailingSectionRollsBackEarlierSectionsAndTheRetryImports) {
    // The template file is gone: the template section fails after the rules, forms and checks were written.
    std::filesystem::remove(WorkFolder() + "Model_M2.txt");
    // Has a table from each section that writes rows ahead of the templates, and sqlite_master for
    // tables the import creates. A section that commits on its own would show up here as a higher
    // count.
    const char* const tables[] = {"IN_ISYS", "IN_INDICATOR_SET", "IN_INDICATOR", "RE_RULE", "RE_FORM", "CK_CHECK",
                                  "CK_FORMULA", "CALC_FORMULA", "SUMMARY_TABLE", "EX_MODEL", "sqlite_master"};
    // The commas keep the counts apart: without them 1 and 12 would read the same as 11 and 2.
    std::string before;
    for (const char* table : tables)
        before += Cell(std::string("select count(*) from ") + table) + ",";
    EXPECT_EQ(Command("ruleImport_beginImport", Page()), R"({"state":"0","value":"导入模板失败!"})");
    std::string after;
    for (const char* table : tables)
        after += Cell(std::string("select count(*) from ") + table) + ",";
    EXPECT_EQ(after, before);
    // Rolling back the data is not enough: the task row also has to return to its starting values,
    // or the upload could not be started again.
    EXPECT_EQ(Cell("select STATE||'/'||EXE_STATE from EX_TASK_QUEUE where BUSI_TYPE=4"), "1/1");

    // The file back, and another cleaning command in between: the same upload imports.
    WritePackageFile("Model_M2.txt", R"({"value":[["导入模板","M2","1","1"]],"M2":{"cols":["乙"]}})");
    // Has to follow the failed run, because it shows that the failure left nothing of this upload
    // listed for deletion.
    RunAnotherCleaningCommand();
    ASSERT_EQ(Command("ruleImport_beginImport", Page()), R"({"state":"1"})");
    // Both templates arrive, so M1 is not refused as a duplicate: nothing of it was left by the
    // failed run.
    EXPECT_EQ(Cell("select group_concat(MODEL_CODE) from EX_MODEL where SPE_CODE='TJ'"), "M1,M2");
}

TEST_F(RuleImportRunTest, EmptySectionsAndTheWatchCommands) {
    // Every section is present but empty, which is accepted and imports nothing. That differs from
    // a missing section, which the later request shows being refused.
    const std::string empty =
        R"({"indicator":{},"rule":{},"summary":{},"check":{},"calc":{},"model":{},"query":{}})";
    ASSERT_EQ(Command("ruleImport_beginImport", empty), R"({"state":"1"})");
    // With nothing imported only the heading remains; sections without objects are left out and
    // not reported as zero.
    EXPECT_EQ(Command("ruleImport_viewImportInfo", "{}"), R"({"state":"1","value":"导入："})");
    // A page without the indicator or calc member is refused; without check it passes that step.
    EXPECT_EQ(Command("ruleImport_beginImport", R"({"rule":{},"summary":{},"check":{},"calc":{}})"),
              R"({"state":"0","value":"传入参数不符要求"})");

    EXPECT_EQ(Command("ruleImport_removeImport", "{}"), R"({"state":"1","value":"取消成功"})");
    // The second call finds the tables and the folder already gone and must still answer with
    // success, so a page may repeat it.
    EXPECT_EQ(Command("ruleImport_removeImport", "{}"), R"({"state":"1","value":"取消成功"})");
    // The underscore matches any single character in LIKE, so the pattern is slightly wider than
    // the prefix it shows. For a count of 0 that only makes the check stricter.
    EXPECT_EQ(Cell("select count(*) from sqlite_master where name like 'Temp_RuleImp_%'"), "0");
    EXPECT_FALSE(std::filesystem::exists(WorkFolder()));
    // After the removal STATE is reported as 0, and the two commands below refuse because there is
    // no upload left to report on or to import.
    EXPECT_EQ(Command("ruleImport_findImportStatus", "{}"), R"({"state":"1","value":{"state":"0","exe_state":"1"}})");
    EXPECT_EQ(Command("ruleImport_viewImportInfo", "{}"), R"({"state":"0"})");
    // The same empty request succeeded at the start of the test, so the refusal comes from the
    // missing upload and not from the parameters. The message differs from the one for bad
    // parameters.
    EXPECT_EQ(Command("ruleImport_beginImport", empty), R"({"state":"0","value":"失败"})");
}

TEST_F(RuleImportRunTest, MappedAndRenewedFormsAndDesignsThatCannotBePublished) {
    // G1 exists; F1 goes onto it, F2 comes in as a new form F2N. The package links no form to a rule, so
    // no new form is made, but the existing form's design is still published.
    Bind("insert into RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,FORM_LOOK,STRU_DESC,DESIGN_STATE,MODIFY_STATE) "
         "values (50,'G1','T1','旧表','<p>旧</p>',?,1,0)",
         {kStructure});
    // T1 is there beforehand with period YB, the same as in the staged forms, so the package and
    // the system agree on it.
    Run("insert into RE_TAB_TYPE(TAB_TYPE_ID,TAB_TYPE_CODE,TAB_TYPE_NAME,RPT_PERIOD) values (1,'T1','表种','YB')");
    // Empties the rule_form rows in the stored guide. SQL replace leaves the text alone when the
    // pattern is not found and reports no error, so the pattern has to match the guide character
    // by character.
    Run("update EX_TASK_QUEUE set INIT_GUIDE=replace(INIT_GUIDE,'[[\"1\",\"10\",\"1\"],[\"2\",\"11\",\"2\"]]','[]')");
    // The second field is the target: F1 goes onto the existing G1, and F2 is to become F2N with
    // its renewed flag set.
    std::string page = Page(R"([["F1","G1","R1","0"],["F2","F2N","R2","1"]])");
    for (const char* from : {R"("sys_form_code":"F1")", R"(["CF1","","F1","0"])"}) {
        const std::string at = from;
        std::string to = at;
        to.replace(to.find("F1"), 2, "G1");
        page.replace(page.find(at), at.size(), to);
    }
    ASSERT_EQ(Command("ruleImport_beginImport", page), R"({"state":"1"})");
    // The row keeps id 50 and code G1 and has the package's look in place of the old one, so the
    // form was updated and not replaced. Being the only row, it also shows that F2N was not made.
    EXPECT_EQ(Rows("select FORM_ID,FORM_CODE,FORM_LOOK,DESIGN_STATE,MODIFY_STATE from RE_FORM order by FORM_ID"),
              (RowList{{"50", "G1", "<p>\"表'</p>", "1", "0"}}));
    // RE_FORM2 must hold no row once the design has been published.
    EXPECT_EQ(Cell("select count(*) from RE_FORM2"), "0");
    // The check was staged with F1 as its object. The import has to store the code of the form F1
    // was mapped onto, or the check would point to a form that is not in this system.
    EXPECT_EQ(Cell("select CHECK_OBJECT from CK_CHECK where CHECK_CODE='C1'"), "G1");

    // A design the form designer refuses to publish fails the whole import.
    Run("delete from RE_FORM where FORM_ID<>50; delete from CK_CHECK; delete from CK_FORMULA; delete from CALC_FORMULA");
    // Clears tables named after C1 that the first import may have left, since the deletes above
    // remove rows only. "if exists" keeps the line valid when there are none.
    Run("drop table if exists CK_VID_C1; drop table if exists CK_VID_C1_CONTENT");
    // The first import left the row at its finished values. It has to go back to 1 and 1 before
    // another import can start.
    Run("update EX_TASK_QUEUE set STATE=1, EXE_STATE=1");
    // NOSET is neither among the package's sets nor in the system, so a design that refers to it
    // cannot be published.
    Run("update Temp_RuleImp_Rule_TJ set STRU_DESC='{\"sub\":{\"1\":[\"2\",\"NOSET\",\"NOSET\"]}}'");
    // Sends only the form choice that maps F1 onto G1. The other sections are empty, so the
    // refusal can only come from the forms.
    const std::string refused = Command(
        "ruleImport_beginImport",
        R"({"indicator":{},"summary":{},"check":{},"calc":{},"model":{},"query":{},"rule":{"option":"2",)"
        R"("rule":{"field":["rule_code"],"value":[]},"re_forms":{"field":["form_code","sys_form_code",)"
        R"("sys_rule_code","renewed"],"value":[["F1","G1","R1","0"]]}}})");
    EXPECT_EQ(refused, R"({"state":"0","value":"指标集NOSET在系统中不存在"})");
    // Form 50 still has the look from the first import followed by MODIFY_STATE 0, so the refused
    // run did not leave it marked as being modified.
    EXPECT_EQ(Cell("select FORM_LOOK||MODIFY_STATE from RE_FORM where FORM_ID=50"), "<p>\"表'</p>0");
    // The task is still at its starting state, so here too a refusal leaves the upload ready for
    // another attempt.
    EXPECT_EQ(Cell("select STATE from EX_TASK_QUEUE where BUSI_TYPE=4"), "1");
}

}  // namespace

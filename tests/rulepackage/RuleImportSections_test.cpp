// The section importers one at a time over a staged package: the rule tree under both options, the
// check formulas under both options and the three target-code cases, the numbering of added formulas,
// the retargeting of data sources, the parent check by layer, indicator sets mapped onto live sets,
// and templates of another kind that share a code.

#include <gtest/gtest.h>

#include <string>

#include "db/CppSQLite3.h"
#include "json/JsonReply.h"
#include "rulepackage/RuleImportFixture.h"
#include "rulepackage/RuleImportSteps.h"

namespace {

const char* kPackageRules =
    R"({"field":["rule_id","rule_code","rule_name","layer","order_num","begin_date","end_date","rule_vsn"],)"
    R"("value":[["1","A","甲新","1","1","202001","202012","v2"],["2","P1","乙","2","2","202001","202012","v1"],)"
    R"(["3","P11","丙","3","3","202001","202012","v1"],["4","P2","丁","2","4","201901","202112","v1"],)"
    R"(["5","N","新根","1","5","202001","202012","v1"]]})";
const char* kChosenRules =
    R"({"field":["rule_code","sys_rule_code","p_rule_code","renewed"],"value":[["A","A","","0"],)"
    R"(["P1","","A","0"],["P11","","P1","0"],["P2","","A","0"],["N","","B","0"]]})";

class RuleTreeTest : public RuleImportFixture {
  protected:
    void SetUp() override {
        RuleImportFixture::SetUp();
        Seed();
    }
    // A > A1, A2 > A21; B. A1 and A21 carry form links.
    void Seed() {
        Run("delete from RE_RULE; delete from RL_RULE_SPE; delete from RL_FORM_RULE");
        Run("insert into RE_RULE(RULE_ID,RULE_CODE,RULE_NAME,LAYER,ORDER_NUM,BEGIN_DATE,END_DATE) values "
            "(1,'A','甲',1,1,201001,203012),(2,'A1','a1',2,2,201001,203012),(3,'A2','a2',2,3,201001,203012),"
            "(4,'A21','a21',3,4,201001,203012),(5,'B','b',1,5,201001,203012)");
        Run("insert into RL_RULE_SPE(SPE_CODE,RULE_ID) values ('TJ',1),('TJ',2),('TJ',3),('TJ',4),('TJ',5)");
        Run("insert into RL_FORM_RULE(FORM_ID,RULE_ID,ORDER_NUM) values (7,2,1),(8,4,2),(9,1,3)");
    }
    RowList Tree() { return Rows("select RULE_CODE,LAYER,ORDER_NUM from RE_RULE order by ORDER_NUM"); }
};

TEST_F(RuleTreeTest, OptionsRebuildOrExtendTheTree) {
    struct Case {
        const char* option;
        RowList tree;
    };
    const Case cases[] = {
        // Full update: A's old subtree goes, the package's whole subtree takes its place; N under B.
        {"1",
         {{"A", "1", "1"},
          {"P1", "2", "2"},
          {"P11", "3", "3"},
          {"P2", "2", "4"},
          {"B", "1", "5"},
          {"N", "2", "6"}}},
        // Update and add: each new rule becomes its parent's last child, in package order.
        {"2",
         {{"A", "1", "1"},
          {"A1", "2", "2"},
          {"A2", "2", "3"},
          {"A21", "3", "4"},
          {"P1", "2", "5"},
          {"P11", "3", "6"},
          {"P2", "2", "7"},
          {"B", "1", "8"},
          {"N", "2", "9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Seed();
        const std::string page =
            std::string(R"({"option":")") + c.option + R"(","rule":)" + kChosenRules + "}";
        const std::string guide = std::string(R"({"rule":)") + kPackageRules + "}";
        std::string report;
        const std::string answer = std::string(c.option) == "1" ? ImportRulesFullUpdate(page, guide, report)
                                                                : ImportRulesUpdateAdd(page, guide, report);
        ASSERT_EQ(answer, R"({"state":"1"})");
        EXPECT_EQ(report, "\n5个报表制度,");
        EXPECT_EQ(Tree(), c.tree);
        EXPECT_EQ(Cell("select RULE_NAME||RULE_VSN||RULE_ID from RE_RULE where RULE_CODE='A'"), "甲新v21");
        // Every rule left has exactly one speciality link, and no link is left for a deleted rule.
        EXPECT_EQ(Cell("select count(*) from RL_RULE_SPE"), Cell("select count(*) from RE_RULE"));
        EXPECT_EQ(Cell("select count(*) from RL_RULE_SPE where RULE_ID not in (select RULE_ID from RE_RULE)"),
                  "0");
        EXPECT_EQ(Cell("select group_concat(FORM_ID) from RL_FORM_RULE"),
                  std::string(c.option) == "1" ? "9" : "7,8,9");
        TearDown();
    }
}

TEST_F(RuleTreeTest, DatesOfSubRulesArePulledInsideTheirRules) {
    Run("update RE_RULE set BEGIN_DATE=201501, END_DATE=201512 where RULE_CODE='A'");
    Run("update RE_RULE set BEGIN_DATE=201503, END_DATE=201506 where RULE_CODE='A2'");
    Run("insert into RE_RULE(RULE_ID,RULE_CODE,LAYER,ORDER_NUM,BEGIN_DATE,END_DATE) values "
        "(6,'X',2,6,200001,209912)");
    Run("insert into RL_RULE_SPE values ('GY',6)");
    AdjustRuleDatesAfterImport();
    EXPECT_EQ(Rows("select RULE_CODE,BEGIN_DATE,END_DATE from RE_RULE order by ORDER_NUM"),
              (RowList{{"A", "201501", "201512"},
                       {"A1", "201501", "201512"},
                       {"A2", "201503", "201506"},
                       {"A21", "201503", "201506"},
                       {"B", "201001", "203012"},
                       {"X", "200001", "209912"}}));
}

TEST_F(RuleTreeTest, FullUpdateRefusesARuleUnderAnotherParentComparingLayersAsNumbers) {
    // The package puts A1 under B; the system has it under A. Layers 9 and 10 compare as numbers.
    const std::string guide =
        R"({"rule":{"field":["rule_id","rule_code","rule_name","layer"],"value":[["1","B","b","9"],["2","A1","x","10"]]}})";
    const std::string page =
        R"({"Option":"1","rule":{"field":["rule_code"],"value":[["B"]]},)"
        R"("re_forms":{"field":["form_code","sys_form_code","sys_rule_code","renewed"],"value":[]}})";
    EXPECT_EQ(ValidateRuleFormImport(page, guide),
              R"({"state":"0","value":"制度表式校验失败：制度编码A1在当前系统中属于不同的父制度下"})");
    EXPECT_EQ(ValidateRuleFormImport(std::string(page).replace(11, 1, "2"), guide), R"({"state":"1"})");
}

class CheckSectionTest : public RuleImportFixture {
  protected:
    void SetUp() override {
        RuleImportFixture::SetUp();
        Run("insert into RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE) values (1,'G01','T1')");
        Seed();
    }
    void Seed() {
        Run("delete from CK_CHECK; delete from CK_FORMULA; delete from Temp_RuleImp_Check_TJ; "
            "delete from Temp_RuleImp_CheckFormula_TJ");
        for (const char* table : {"CK_VID_P1", "CK_VID_P1_CONTENT", "CK_VID_P4", "CK_VID_P4_CONTENT",
                                  "CK_VID_K9", "CK_VID_K9_CONTENT"})
            Run(std::string("drop table if exists ") + table);
        // System check K1 on G01 with formulas 1, 2, 3, F1, F11, F12, F1a, 5_, 5x4.
        Run("insert into CK_CHECK(CHECK_CODE,CHECK_OBJECT,ORDER_NUM,COMPILE_STATE,TAB_TYPE_CODE) values "
            "('K1','G01',4,1,'T1')");
        Run("insert into CK_FORMULA(FORMULA_ID,CHECK_CODE,FORMULA_NUM,FORMULA_EXPRESSIONS) values "
            "(1,'K1','1','old1'),(2,'K1','2','old2'),(3,'K1','3','old3'),(4,'K1','F1','x'),(5,'K1','F11','x')"
            ","
            "(6,'K1','F12','x'),(7,'K1','F1a','x'),(8,'K1','5_','x'),(9,'K1','5x4','x')");
    }
    void StageCheck(const std::string& code, const std::string& formulas) {
        Bind(
            "insert into "
            "Temp_RuleImp_Check_TJ(check_code,check_name,check_object,begin_date,end_date,SUSPEND_FLAG,"
            "period_num,periods,DATASOURCE) values (?,'名''称','F01','202001','202012','0','1','',?)",
            {code, R"({"F01":"x","F011":"y","ref":"F01"," F01 ":1})"});
        Run("insert into Temp_RuleImp_CheckFormula_TJ(check_code,formula_id,formula_num,if_used,formula_type,"
            "sharedcode,if_row_check,formula_expressions,formula_errmsg,formula_errdata,formula_exception) "
            "select '" +
            code + "',n,n,'1','1','','0','new'||n,'','','' from (" + formulas + ")");
    }
    std::string Import(const std::string& page) {
        std::string report;
        std::string answer = ValidateCheckImport(page);
        return IsStepSuccess(answer) ? ImportCheckSection(page, "", report) : answer;
    }
    static bool IsStepSuccess(const std::string& answer) { return answer == R"({"state":"1"})"; }
};

TEST_F(CheckSectionTest, OptionsAndTargetCodesDecideWhereFormulasGo) {
    struct Case {
        const char* name;
        const char* choice;  // the check's page object
        const char* check;   // where the formulas land
        const char* formulas;
    };
    const Case cases[] = {
        // Full update onto the system check: exactly the package's formulas remain.
        {"mapped, option 1", R"({"sys_check_code":"K1","sys_form_code":"G01","option":"1","renewed":"0"})",
         "K1", "1=new1,2=new2"},
        // Overwrite and append: formula 1 matched to 3 overwrites it in place, 2 unmatched becomes 21.
        {"mapped, option 2",
         R"({"sys_check_code":"K1","sys_form_code":"G01","option":"2","renewed":"0",)"
         R"("check_formula":{"field":["a","b"],"value":[["1","3"],["2",""]]}})",
         "K1", "1=old1,2=old2,21=new2,3=new1,5_=x,5x4=x,F1=x,F11=x,F12=x,F1a=x"},
        // A new code: the formulas go beside whatever that code holds.
        {"new code", R"({"sys_check_code":"K9","sys_form_code":"G01","option":"1","renewed":"1"})", "K9",
         "1=new1,2=new2"},
        // Its own code.
        {"own code", R"({"sys_check_code":"","sys_form_code":"G01","option":"1","renewed":"0"})", "P1",
         "1=new1,2=new2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed();
        StageCheck("P1", "select '1' as n union select '2'");
        ASSERT_EQ(Import(std::string(R"({"P1":)") + c.choice + "}"), R"({"state":"1"})");
        EXPECT_EQ(
            Cell(std::string("select group_concat(FORMULA_NUM||'='||FORMULA_EXPRESSIONS) from (select * from "
                             "CK_FORMULA where CHECK_CODE='") +
                 c.check + "' order by FORMULA_NUM)"),
            c.formulas);
        EXPECT_EQ(Cell(std::string("select CHECK_NAME||'/'||CHECK_OBJECT from CK_CHECK where CHECK_CODE='") +
                       c.check + "'"),
                  "名'称/G01");
    }
    // A check created under its own code goes to the end of its form's checks, not yet compiled.
    EXPECT_EQ(Cell("select ORDER_NUM||'/'||COMPILE_STATE from CK_CHECK where CHECK_CODE='P1'"), "5/0");
}

TEST_F(CheckSectionTest, ChecksOutsideTheChoiceOrOnAMissingFormAreNotImported) {
    StageCheck("P1", "select '1' as n");
    // Without "renewed" the check is left out altogether.
    ASSERT_EQ(Import(R"({"P1":{"sys_check_code":"","sys_form_code":"G01","option":"1"}})"),
              R"({"state":"1"})");
    EXPECT_EQ(Cell("select count(*) from CK_CHECK where CHECK_CODE='P1'"), "0");
    // A new check on a form the system lacks is left out with its formulas, under either option; the
    // checks beside it are imported.
    for (const char* option : {"1", "2"}) {
        SCOPED_TRACE(option);
        Seed();
        StageCheck("P2", "select '1' as n");
        StageCheck("P4", "select '1' as n");
        const std::string choice =
            std::string(R"(","option":")") + option +
            R"(","renewed":"0","check_formula":{"field":["a","b"],"value":[["1",""]]}})";
        ASSERT_EQ(Import(R"({"P2":{"sys_check_code":"","sys_form_code":"NOFORM)" + choice +
                         R"(,"P4":{"sys_check_code":"","sys_form_code":"G01)" + choice + "}"),
                  R"({"state":"1"})");
        EXPECT_EQ(Cell("select group_concat(CHECK_CODE) from (select CHECK_CODE from CK_CHECK order by 1)"),
                  "K1,P4");
        EXPECT_EQ(Cell("select group_concat(CHECK_CODE||'/'||FORMULA_NUM) from (select * from CK_FORMULA "
                       "where CHECK_CODE<>'K1' order by 1)"),
                  "P4/1");
        EXPECT_EQ(Cell("select group_concat(name) from (select name from sqlite_master where name like "
                       "'CK_VID_P%' order by 1)"),
                  "CK_VID_P4,CK_VID_P4_CONTENT");
    }
    // Onto a system check of another form: refused before anything is written.
    Run("delete from Temp_RuleImp_Check_TJ");
    StageCheck("P3", "select '1' as n");
    EXPECT_EQ(Import(R"({"P3":{"sys_check_code":"K1","sys_form_code":"G02","option":"1","renewed":"0"}})"),
              R"({"state":"0","value":"审核公式校验失败：公式\"P3\"在系统中属于其他表式下，不能导入"})");
}

TEST_F(CheckSectionTest, FreeFormulaNumbersAndQuotedCodes) {
    const std::pair<const char*, const char*> numbers[] = {
        // "_" is no wildcard: 5x4 does not count as a number after 5_.
        {"9", "9"}, {"3", "31"}, {"F1", "F13"}, {"5_", "5_1"}, {"5x", "5x"},
    };
    for (const auto& [number, free] : numbers) {
        std::string found;
        EXPECT_TRUE(FindFreeFormulaNumber("K1", number, found)) << number;
        EXPECT_EQ(found, free) << number;
    }

    std::string source = R"({"F01":"a","x":"F01","F011":1,"F01x":"F01 ","y":F01})";
    ReplaceQuotedCode(source, "F01", "G'01");
    EXPECT_EQ(source, R"({"G'01":"a","x":"G'01","F011":1,"F01x":"F01 ","y":F01})");
}

TEST_F(CheckSectionTest, FullUpdateRetargetsTheDataSourceToTheSystemForm) {
    StageCheck("P1", "select '1' as n");
    ASSERT_EQ(Import(R"({"P1":{"sys_check_code":"","sys_form_code":"G01","option":"1","renewed":"0"}})"),
              R"({"state":"1"})");
    EXPECT_EQ(Cell("select DATASOURCE from CK_CHECK where CHECK_CODE='P1'"),
              R"({"G01":"x","F011":"y","ref":"G01"," F01 ":1})");
    EXPECT_EQ(Cell("select count(*) from sqlite_master where name in ('CK_VID_P1','CK_VID_P1_CONTENT')"),
              "2");
}

// Relations given by form codes become table-type codes; a failed read or conversion answers false, so
// that unconverted relations are never filtered and stored.
TEST_F(RuleImportFixture, RelationsByFormCodeAreConvertedOrTheStepFails) {
    Run("insert into Temp_RuleImp_Rule_TJ(form_code,tab_type_code) values ('F1','T1'),('F2','T2')");
    Run("insert into Temp_RuleImp_PriUni_TJ(form_code,main_form_code,relation_ind) values ('F2','F1','001')");
    const std::string file = Env().connection.GetFilePath();
    // The read that decides whether to convert, the savepoint and the conversion.
    for (long long k : {1, 2, 3})
        for (StatementFault kind : {StatementFault::IoError, StatementFault::FullDisk}) {
            ASSERT_EQ(Env().beginTransaction(), 0);
            ArmStatementFault(file, k, kind);
            EXPECT_FALSE(CheckPriUniConsistency()) << k;
            DisarmStatementFault();
            if (kind == StatementFault::IoError)
                EXPECT_EQ(Cell("select form_code||main_form_code from Temp_RuleImp_PriUni_TJ"), "F2F1") << k;
            Env().rollbackTransaction();
        }
    ASSERT_EQ(Env().beginTransaction(), 0);
    EXPECT_TRUE(CheckPriUniConsistency());
    EXPECT_EQ(Cell("select form_code||main_form_code||relation_ind from Temp_RuleImp_PriUni_TJ"), "T2T1001");
    ASSERT_EQ(Env().commitTransaction(), 0);
}

TEST_F(RuleImportFixture, MappedSetIsSubmittedThroughACopyAndNewSetsAreLinked) {
    Run("insert into IN_INDICATOR_SET(ISET_CODE,ISET_NAME,STRU_DESC) values ('S9','旧集','[]')");
    Run("insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME,LOGIC_TYPE) "
        "values "
        "('S9',1,1,'A1',1,'旧','NINT')");
    // Another user's copy of S9 goes.
    Run("insert into IN_INDICATOR_SET2(ISET_CODE,ISET_CODE_OLD,EDITOR) values ('S9','S9',5)");
    Run("insert into Temp_RuleImp_Iset_TJ values ('P','p.txt'),('Q','q.txt')");
    Run("insert into "
        "Temp_RuleImp_Ind_TJ(iset_code,indicator_id,seq_num,code,layer,indicator_name,logic_type) values "
        "('P',1,1,'A1',1,'新甲','NINT'),('P',2,2,'A2',1,'新乙','NINT'),('Q',1,1,'B1',1,'丙','NINT')");
    WritePackageFile("p.txt", "[\"p\"]");
    WritePackageFile("q.txt", "[\"q\"]");
    const std::string guide =
        R"({"iset_codes":{"field":[],"value":[["P","集P","C","v","202001","202012","1","1"],["Q","集'Q","C","v","202001","202012","1","1"]]}})";
    // P goes onto the live S9; Q is created under the new code S9X... linked to system Y.
    const std::string page = R"({"iset_codes":{"field":[],"value":[["P","S9","",""],["Q","Q2","Y","1"]]}})";
    ASSERT_EQ(ValidateIndicatorImport(page), R"({"state":"1"})");
    std::string report;
    ASSERT_EQ(ImportIsets(page, guide, report), R"({"state":"1"})");
    EXPECT_EQ(report, "\n2个指标集,");
    EXPECT_EQ(Cell("select ISET_NAME||STRU_DESC from IN_INDICATOR_SET where ISET_CODE='S9'"), "集P[\"p\"]");
    EXPECT_EQ(Cell("select group_concat(CODE||INDICATOR_NAME) from IN_INDICATOR where ISET_CODE='S9'"),
              "A1新甲,A2新乙");
    EXPECT_EQ(Cell("select count(*) from IN_INDICATOR_SET2"), "0");
    EXPECT_EQ(Cell("select ISET_NAME from IN_INDICATOR_SET where ISET_CODE='Q2'"), "集'Q");
    EXPECT_EQ(Cell("select ISYS_CODE from RL_ISET_ISYS where ISET_CODE='Q2'"), "Y");
    EXPECT_EQ(Cell("select group_concat(CODE) from IN_INDICATOR where ISET_CODE='Q2'"), "B1");
}

TEST_F(RuleImportFixture, TemplateUpdateStaysWithItsKind) {
    Run("insert into EX_MODEL(MODEL_ID,MODEL_CODE,MODEL_NAME,MODEL_TYPE,BUSI_TYPE,SPE_CODE) values "
        "(1,'M','导出',2,1,'TJ'),(2,'M','导入旧',1,1,'TJ')");
    WritePackageFile("Index_Model.txt", R"({"clobFile":[["M","1","1","m.txt"]]})");
    WritePackageFile("m.txt", R"({"value":[["导入新","M","1","1"]],"M":"内容"})");
    std::string report = "x,";
    ASSERT_EQ(
        ImportModelSection(R"({"s_export":{"value":[]},"s_import":{"value":[["M"]]}})", R"({"a":1})", report),
        R"({"state":"1"})");
    EXPECT_EQ(report, "x,1个导入模板");
    EXPECT_EQ(Rows("select MODEL_NAME,MODEL_TYPE,ifnull(MODEL_CONTENT,'') from EX_MODEL order by MODEL_ID"),
              (RowList{{"导出", "2", ""}, {"导入新", "1", "内容"}}));
}

TEST_F(RuleImportFixture, SummaryClassesGoUnderTheirParentAndTablesAreCreatedOnceOrUpdatedInPlace) {
    // Classes P (3..4 with its child) and Z; tables OLD in class P.
    Run("insert into SUMMARY_TABLE_CLASS(CLASS_ID,CLASS_CODE,CLASS_NAME,ORDER_NUM,LAYER) values "
        "(1,'A','a',1,1),(2,'B','b',2,1),(3,'P','p',3,1),(4,'PC','pc',4,2),(5,'Z','z',5,1)");
    Run("insert into SUMMARY_TABLE(TABLE_ID,TABLE_CODE,TABLE_NAME,STYLE,COMPILE_STATE) values "
        "(1,'OLD','旧','{}',1)");
    Run("insert into Temp_RuleImp_Summary_TJ(table_id,table_code,table_name,start_time,end_time,STYLE) "
        "values "
        "('7','T7','表''七','1','2','{\"setting\":[{\"TabNum\":\"T7\"}]}'),"
        "('8','T8','八','1','2','{\"setting\":{\"s1\":{\"base\":{\"TabNum\":\"T8\"}}}}'),('9','T9','九','1','"
        "2','{}')");
    const std::string guide =
        R"({"class":{"field":[],"value":[["1","K","新类","1","1","1","2","TJ"],["2","A","改名","1","2","3","4","TJ"]]},)"
        R"("class_table":{"field":[],"value":[["1","7","2"],["2","7","1"],["1","8","3"]]}})";
    // K new under P; A renamed. T7 new in K, T8 onto OLD, T9 left out by its flag.
    const std::string page =
        R"({"class":{"field":["c","s","p","r","spe_code"],"value":[["K","","P","","x"],["A","A","","","x"]]},)"
        R"("table":{"field":["table_code","s","c","f"],"value":[["T7","","K","0"],["T8","OLD","","0"],["T9","","K","5"]]}})";
    std::string report;
    ASSERT_EQ(ImportSummarySection(page, guide, report), R"({"state":"1"})");
    EXPECT_EQ(report, "\n2个汇总表分类,\n3个汇总表,");
    EXPECT_EQ(
        Rows("select CLASS_CODE,CLASS_NAME,LAYER,ORDER_NUM from SUMMARY_TABLE_CLASS order by ORDER_NUM"),
        (RowList{{"A", "改名", "1", "1"},
                 {"B", "b", "1", "2"},
                 {"P", "p", "1", "3"},
                 {"PC", "pc", "2", "4"},
                 {"K", "新类", "2", "5"},
                 {"Z", "z", "1", "6"}}));
    // Two links of T7 in the package make one table.
    EXPECT_EQ(
        Rows("select T.TABLE_CODE,T.TABLE_NAME,C.CLASS_CODE,T.COMPILE_STATE from SUMMARY_TABLE T left join "
             "RL_SUMMARY_TABLE_CLASS L on L.TABLE_ID=T.TABLE_ID left join SUMMARY_TABLE_CLASS C on "
             "C.CLASS_ID=L.CLASS_ID order by T.TABLE_ID"),
        (RowList{{"OLD", "八", "", "1"}, {"T7", "表'七", "K", "0"}}));
    EXPECT_NE(Cell("select STYLE from SUMMARY_TABLE where TABLE_CODE='OLD'").find("\"TabNum\" : \"OLD\""),
              std::string::npos);
    EXPECT_EQ(Cell("select count(*) from sqlite_master where name='RuleImp_Temp_SumTbl'"), "0");
}

TEST_F(RuleImportFixture, PackageFileNamesStayInsideTheWorkFolder) {
    // A valid template beside the work folder, named through "..": not read.
    ASSERT_TRUE(
        WriteTextFileAnsi(WorkFolder() + "../m.txt", "wb", R"({"value":[["外","M","1","1"]],"M":"x"})"));
    WritePackageFile("Index_Model.txt", R"({"clobFile":[["M","1","1","../m.txt"]]})");
    std::string report;
    EXPECT_EQ(
        ImportModelSection(R"({"s_export":{"value":[]},"s_import":{"value":[["M"]]}})", R"({"a":1})", report),
        R"({"state":"0","value":"导入模板失败!"})");
    EXPECT_EQ(Cell("select count(*) from EX_MODEL"), "0");
}

}  // namespace

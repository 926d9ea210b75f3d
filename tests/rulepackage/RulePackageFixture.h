#pragma once
// A speciality "01" (专业一) whose rules fill every section of a rule package, Chinese names included,
// and the request that exports all of it.

#include <string>

#include "db/DatabaseHolder.h"
#include "env/SysEnv.h"

inline void FillRulePackageSpeciality(CDatabaseHolder& db) {
    const char* statements[] = {
        "insert into US_SPECIALITY(SPE_CODE,SPE_NAME) values('01','专业一')",
        "insert into IN_ISYS(ISYS_CODE,ISYS_NAME,ISYS_TYPE,ORDER_NUM,CREATOR) values('S1','体系一',1,1,1)",
        "insert into RL_SPE_ISYS(SPE_CODE,ISYS_CODE) values('01','S1')",
        "insert into IN_INDICATOR_SET(ISET_CODE,ISET_NAME,STRU_DESC,CREATOR) "
        "values('A1','指标集一','{\"t\":\"结构\"}',1)",
        "insert into RL_ISET_ISYS(ISET_CODE,ISYS_CODE,ORDER_NUM) values('A1','S1',1)",
        "insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME) values"
        "('A1',1,1,'001',0,'总产值'),('A1',2,2,'002',1,'其中：工业')",
        "insert into RE_RULE(RULE_ID,RULE_CODE,RULE_NAME,ORDER_NUM,CREATOR) values(1,'R1','制度一',1,1)",
        "insert into RL_RULE_SPE(SPE_CODE,RULE_ID) values('01',1)",
        "insert into RE_TAB_TYPE(TAB_TYPE_ID,TAB_TYPE_CODE,TAB_TYPE_NAME,RPT_PERIOD) "
        "values(1,'T1','月报','YB'),(2,'T2','附表','YB')",
        "insert into "
        "RE_FORM(FORM_ID,FORM_CODE,TAB_TYPE_CODE,FORM_NAME,FORM_NUM,BEGIN_DATE,END_DATE,FORM_LOOK,STRU_DESC,"
        "SCRIPT_CHK,CREATOR) values"
        "(1,'F1','T1','一号表','表1','201001','1293811200000','{\\\"a\\\":\"引号\"}','{\"s\":1}','chk();',1),"
        "(2,'F2','T2','二号表','表2','201001','209912',NULL,NULL,NULL,1)",
        "insert into RL_FORM_RULE(FORM_ID,RULE_ID,ORDER_NUM) values(1,1,1),(2,1,2)",
        "insert into RE_PRI_UNI_DEF(FORM_CODE,MAIN_FORM_CODE,RELATION_IND) values('T2','T1','001')",
        "insert into "
        "CK_CHECK(CHECK_CODE,CHECK_NAME,CHECK_OBJECT,BEGIN_DATE,END_DATE,CHECK_TXT,DATASOURCE,CREATOR) values"
        "('K1','审核一','F1','201001','1293811200000','A>0','{\"ds\":1}',1)",
        "insert into "
        "CK_FORMULA(FORMULA_ID,CHECK_CODE,FORMULA_NUM,FORMULA_EXPRESSIONS,FORMULA_ERRMSG,IF_USED) values"
        "(1,'K1','1','A>0','甲应大于零',1),(2,'K1','2','B>0','乙应大于零',1)",
        "insert into "
        "CALC_FORMULA(CALC_FORMULA_ID,FORM_ID,CALC_FORMULA_CODE,CALC_FORMULA_NAME,CALC_TXT,CALC_COMPILE,CALC_"
        "JS,START_TIME,END_TIME,CREATOR) values"
        "(1,1,'C1','计算一','A=B+\\\"C\\\"','compiled','js',201001,'1293811200000','1')",
        "insert into SUMMARY_TABLE_CLASS(CLASS_ID,SPE_CODE,CLASS_CODE,CLASS_NAME,ORDER_NUM,CREATOR) "
        "values(1,'01','SC1','分类一',1,1)",
        "insert into SUMMARY_TABLE(TABLE_ID,TABLE_CODE,TABLE_NAME,STYLE,CREATOR) "
        "values(1,'ST1','汇总表一','{\"style\":\"样式\"}',1)",
        "insert into RL_SUMMARY_TABLE_CLASS(TABLE_ID,CLASS_ID,ORDER_NUM) values(1,1,1)",
        "insert into EX_MODEL(MODEL_ID,MODEL_CODE,MODEL_NAME,MODEL_CONTENT,MODEL_TYPE,BUSI_TYPE,SPE_CODE) "
        "values"
        "(1,'M1','导出模板','{\"cols\":[\"A\"],\"state\":\"kept\"}',2,1,'01'),(2,'M2','导入模板','not "
        "json',1,1,'01')",
        "insert into "
        "QUERY_FORMULA_LOGIN(USER_ID,FORMULA_NUM,FORMULA_TYPE,FORMULA_DESC,ORIGIN_FORMULA,COMPILE_FORMULA,"
        "SPE_CODE) values"
        "(1,'Q1',3,'查询一','select 1','compiled q',  '01')",
    };
    for (const char* sql : statements)
        if (db.insertDB(sql) != 0)
            throw std::runtime_error(std::string("fixture: ") + sql + ": " + db.lastError());
}

// Every object of the speciality chosen.
inline const char* kRulePackageExportRequest =
    R"({"readme":"说明 \"一\"","indicator":{"in_sys":["S1"],"iset_code":["A1"],"rl":[["S1","A1"]]},)"
    R"("rule":{"rule":[1],"form":[1,2],"rl":[[1,1],[1,2]],"option":"1"},)"
    R"("check":{"check_code":[["K1",1]],"formula":[]},"calc":{"calc":[1]},)"
    R"("summary":{"class":[1],"table":[1],"rl":[[1,1]]},)"
    R"("model":{"s_export":{"model_id":[1]},"s_import":{"model_id":[2]}},"query":{"query":[[1,"Q1",3]]}})";

// Nothing chosen in any section.
inline const char* kRulePackageEmptyRequest =
    R"({"indicator":{"in_sys":[],"iset_code":[],"rl":[]},"rule":{"rule":[],"form":[],"rl":[],"option":"1"},)"
    R"("check":{"check_code":[],"formula":[]},"calc":{"calc":[]},"summary":{"class":[],"table":[],"rl":[]},)"
    R"("model":{"s_export":{"model_id":[]},"s_import":{"model_id":[]}},"query":{"query":[]}})";

// The values an import places bare (flags and dates), as the rules of a speciality that exports them
// hold them.
inline const char* const kRulePackageBareValues[] = {
    "update IN_ISYS set IF_PUBLIC=1, BEGIN_DATE=20100101, END_DATE=20991231, LAYER=1",
    "update RE_RULE set BEGIN_DATE=201001, END_DATE=209912, LAYER=1",
    "update SUMMARY_TABLE_CLASS set START_TIME=20100101, END_TIME=20991231, LAYER=1",
    "update SUMMARY_TABLE set START_TIME=20100101, END_TIME=20991231",
    "update CALC_FORMULA set EXEC_TYPE=1, STOP_FLAG=0",
    "update CK_FORMULA set FORMULA_TYPE=1, IF_ROW_CHECK=0",
    "update QUERY_FORMULA_LOGIN set ORIGIN_FORMULA='{\"formula_desc\":\"查询一\"}'",
};

// The speciality's manager (user 1) in speciality "01", its rules filled in.
inline void StartRulePackageSession(CGSysEnv& env) {
    env.SetCurrentUserID("1");
    env.SetSpecCode("01");
    FillRulePackageSpeciality(env);
}

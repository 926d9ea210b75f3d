-- Report rules and what hangs on a form: the rule tree with its specialities, the placement of forms
-- in rules, main and sub links between table types, the forms' design copies, report statistics,
-- calculation formulas and check formulas. Rule dates are millisecond stamps (INTEGER); form, check
-- and formula bounds are period codes (TEXT).

-- Report rules: one pre-order tree over all specialities (ORDER_NUM 1..N without gaps, LAYER the
-- depth). Creation and modification write page members as columns; only these columns exist.
CREATE TABLE RE_RULE (
    RULE_ID INTEGER PRIMARY KEY,
    RULE_CODE VARCHAR(40),
    RULE_NAME VARCHAR(200),
    RULE_VSN VARCHAR(40),
    LAYER INTEGER,
    ORDER_NUM INTEGER,
    BEGIN_DATE INTEGER,
    END_DATE INTEGER,
    CREATOR INTEGER,
    MODIFY_TIME INTEGER
);

-- The speciality of a rule.
CREATE TABLE RL_RULE_SPE (
    SPE_CODE VARCHAR(20),
    RULE_ID INTEGER
);

-- A form placed under a rule, with the page's free texts on who fills it in and how.
CREATE TABLE RL_FORM_RULE (
    FORM_ID INTEGER,
    RULE_ID INTEGER,
    UNITS_SCOPE VARCHAR(200) DEFAULT '',
    FILL_UNITS VARCHAR(200) DEFAULT '',
    FILL_METHOD VARCHAR(200) DEFAULT '',
    ORDER_NUM INTEGER
);

-- Main and sub links between table types: FORM_CODE is the sub type's TAB_TYPE_CODE, MAIN_FORM_CODE
-- the main type's; RELATION_IND "sid,xid,yid,TYPE" of the sub report's cell holding the main code
-- (empty: "0,0,1,CCHAR").
CREATE TABLE RE_PRI_UNI_DEF (
    FORM_CODE VARCHAR(20),
    MAIN_FORM_CODE VARCHAR(20),
    RELATION_IND VARCHAR(40)
);

-- Design copies of forms, with the columns of RE_FORM.
CREATE TABLE RE_FORM2 (
    FORM_ID INTEGER PRIMARY KEY,
    FORM_CODE VARCHAR(20),
    TAB_TYPE_CODE VARCHAR(20),
    FORM_NAME VARCHAR(200),
    FORM_NUM VARCHAR(100),
    ORGAN_INFO TEXT,
    FILE_INFO TEXT,
    BEGIN_DATE VARCHAR(8),
    END_DATE VARCHAR(8),
    FORM_LOOK TEXT,
    STRU_DESC TEXT,
    STRU_DESC_BASIC TEXT,
    SCRIPT_CALC TEXT,
    CSS TEXT,
    SCRIPT_CHK TEXT,
    CREATOR INTEGER,
    LAST_MODIFY INTEGER,
    DESIGN_STATE INTEGER,
    MODIFY_STATE INTEGER,
    MODIFY_USER INTEGER
);

-- Cached report statistics per form, period and management level.
CREATE TABLE RE_FORM_STATISTIC (
    FORM_ID INTEGER,
    USR_ID INTEGER,
    PERIOD VARCHAR(8),
    MGT_LEVEL VARCHAR(30),
    TOTAL_NUM INTEGER,
    CHECK_PASS_NUM INTEGER,
    M_CHECK_NOT_PASS_NUM INTEGER,
    C_CHECK_NOT_PASS_NUM INTEGER,
    STAT_TIME INTEGER,
    LAST_DATA_MODIFY_TIME INTEGER,
    LAST_CHECK_MODIFY_TIME INTEGER,
    OTHER_VALUE TEXT
);

-- Calculation formulas of forms. START_TIME and END_TIME are period codes; CREATOR may hold a role
-- or a user id.
CREATE TABLE CALC_FORMULA (
    CALC_FORMULA_ID INTEGER PRIMARY KEY,
    FORM_ID INTEGER,
    CALC_FORMULA_CODE VARCHAR(40),
    CALC_FORMULA_NAME VARCHAR(200),
    CREATOR TEXT,
    CREATE_TIME INTEGER,
    CALC_TXT TEXT,
    START_TIME VARCHAR(8),
    END_TIME VARCHAR(8),
    FOOTNOTE TEXT,
    EXEC_TYPE INTEGER,
    CALC_COMPILE TEXT,
    CALC_JS TEXT,
    CALC_DATASOURCE TEXT,
    COMPILE_STATE INTEGER,
    COMPILE_TIME INTEGER,
    STOP_FLAG INTEGER,
    PARA_DESC TEXT,
    MODIFY_TIME INTEGER,
    EDITOR TEXT
);

-- Formulas of checks; FORMULA_NUM is the user's number within its check.
CREATE TABLE CK_FORMULA (
    FORMULA_ID INTEGER PRIMARY KEY,
    CHECK_CODE VARCHAR(40),
    FORMULA_NUM VARCHAR(20),
    IF_ROW_CHECK INTEGER,
    FORMULA_EXPRESSIONS TEXT,
    FORMULA_ERRMSG TEXT,
    FORMULA_ERRDATA TEXT,
    FORMULA_EXCEPTION TEXT,
    IF_USED INTEGER,
    FORMULA_TYPE INTEGER,
    SHAREDCODE TEXT
);
CREATE INDEX CK_FORMULA_CHECK ON CK_FORMULA (CHECK_CODE);

-- Form design: the indicator links of design copies, the working copies of indicator sets, the lines of
-- the form comparison and the data types of indicators.

-- Indicator links of the design copies (RE_FORM2), the same columns as the published links.
CREATE TABLE RL_FORM_INDICATOR2 (
    FORM_ID INTEGER,
    SID INTEGER,
    INDICATOR_ID INTEGER,
    INDICATOR_CODE VARCHAR(25),
    XY_FLAG INTEGER,
    ISET_CODE VARCHAR(20)
);
CREATE INDEX RL_FORM_INDICATOR2_FORM ON RL_FORM_INDICATOR2 (FORM_ID);

-- Working copies of indicator sets: the columns of IN_INDICATOR_SET, the user holding the copy and the
-- code of the live set it was taken from.
CREATE TABLE IN_INDICATOR_SET2 (
    ISET_CODE VARCHAR(20),
    ISET_CLS_CODE VARCHAR(20),
    ISET_NAME VARCHAR(100),
    ISET_VSN VARCHAR(20),
    BEGIN_DATE INTEGER,
    END_DATE INTEGER,
    STRU_DESC TEXT,
    ISET_TYPE INTEGER,
    LEVELS VARCHAR(200),
    LAST_MODIFY INTEGER,
    LAST_REFRESH INTEGER,
    CREATOR INTEGER,
    EDITOR INTEGER,
    ISET_CODE_OLD VARCHAR(20)
);

-- Indicators of the working copies (ISET_CODE is the working code). Only the key columns are required:
-- the editing pages store what they send, and the submission is where a gap must surface.
CREATE TABLE IN_INDICATOR2 (
    ISET_CODE VARCHAR(20) not null,
    INDICATOR_ID INTEGER not null,
    SEQ_NUM INTEGER,
    CODE VARCHAR(25),
    LAYER INTEGER,
    INDICATOR_NAME VARCHAR(100),
    OTHERS VARCHAR(3000),
    INDICATOR_GUID VARCHAR(40),
    LOGIC_TYPE VARCHAR(10)
);
-- The working copy's codes: an import matches the file's lines to them.
CREATE INDEX INDEX_IN_INDICATOR2_SET_CODE ON IN_INDICATOR2 (ISET_CODE, CODE);

-- Rendered lines of two compared forms: the first side here, the second in AP_COMPARE_DATA2. Lines are
-- kept per form (OWNER_CODE) and reused by later comparisons.
CREATE TABLE AP_COMPARE_DATA (
    OWNER_CODE VARCHAR(20),
    OWNER_TYPE INTEGER,
    CONTENT_TYPE INTEGER,
    ORDER_NUM_INNER INTEGER,
    CONTENT_REFER TEXT,
    CONTENT TEXT,
    IF_MODIFY INTEGER,
    ORDER_NUM INTEGER,
    USR_ID INTEGER
);
CREATE INDEX AP_COMPARE_DATA_OWNER ON AP_COMPARE_DATA (OWNER_CODE, OWNER_TYPE);

CREATE TABLE AP_COMPARE_DATA2 (
    OWNER_CODE VARCHAR(20),
    OWNER_TYPE INTEGER,
    CONTENT_TYPE INTEGER,
    ORDER_NUM_INNER INTEGER,
    CONTENT_REFER TEXT,
    CONTENT TEXT,
    IF_MODIFY INTEGER,
    ORDER_NUM INTEGER,
    USR_ID INTEGER
);
CREATE INDEX AP_COMPARE_DATA2_OWNER ON AP_COMPARE_DATA2 (OWNER_CODE, OWNER_TYPE);

-- The data types of indicators, also the suffixes of the cell tables (DA_<partition>_<type>). Class "C"
-- is character, "N" numeric; DT_LEN is the total length, DT_PRE the decimal places. Read only.
CREATE TABLE IN_DATA_TYPE (
    DT_CODE VARCHAR(10) PRIMARY KEY,
    DT_NAME VARCHAR(40),
    DT_CLS_CODE VARCHAR(4),
    DT_LEN INTEGER,
    DT_PRE INTEGER
);
INSERT INTO IN_DATA_TYPE (DT_CODE, DT_NAME, DT_CLS_CODE, DT_LEN, DT_PRE) VALUES
    ('CCHAR', '字符', 'C', 50, 0),
    ('NINT', '整数', 'N', 18, 0),
    ('NFLOAT', '小数', 'N', 18, 6);

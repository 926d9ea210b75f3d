-- Summary tables. A change of an indicator set that a summary's style uses marks the summary for
-- recompilation (COMPILE_STATE 3). Times are millisecond stamps.
CREATE TABLE SUMMARY_TABLE (
    TABLE_ID INTEGER PRIMARY KEY,
    TABLE_CODE VARCHAR(40),
    TABLE_NAME VARCHAR(100),
    STYLE TEXT,
    START_TIME INTEGER,
    END_TIME INTEGER,
    CREATOR INTEGER,
    CREATE_TIME INTEGER,
    COMPILE_FORMULA TEXT,
    COMPILE_STATE INTEGER,
    COMPILE_TIME INTEGER
);

-- The row and column items of every compiled summary table, loaded positionally from the compile's
-- word file (one TAB-separated line per item, the columns in this order).
CREATE TABLE SUMMARY_TABLE_XY_DESC (
    TABLE_CODE VARCHAR(40),
    XY_FLAG INTEGER,
    ORDER_NUM INTEGER,
    SHOW_CODE VARCHAR(300),
    NAME VARCHAR(300),
    MEASURE VARCHAR(50),
    LAYER INTEGER,
    COMB_CODE VARCHAR(300),
    SHOW_SWITCH INTEGER,
    DATA_TYPE VARCHAR(20),
    SHOW_FORMAT VARCHAR(50),
    SHORT_CODE VARCHAR(300)
);
CREATE INDEX SUMMARY_TABLE_XY_DESC_CODE ON SUMMARY_TABLE_XY_DESC (TABLE_CODE);

-- The catalogue of summary tables: classes per speciality in one pre-order sequence over the whole
-- table (ORDER_NUM, LAYER), validity as millisecond stamps; each table linked to one class, the link
-- position ordering the tables of a class. CREATOR is written by the rule import.
CREATE TABLE SUMMARY_TABLE_CLASS (
    CLASS_ID INTEGER PRIMARY KEY,
    SPE_CODE VARCHAR(20),
    CLASS_CODE VARCHAR(40),
    CLASS_NAME VARCHAR(100),
    ORDER_NUM INTEGER,
    LAYER INTEGER,
    START_TIME INTEGER,
    END_TIME INTEGER,
    CREATOR INTEGER
);
CREATE TABLE RL_SUMMARY_TABLE_CLASS (
    TABLE_ID INTEGER,
    CLASS_ID INTEGER,
    ORDER_NUM INTEGER
);

-- The archive's class tree, of the same shape, each class kept by its user.
CREATE TABLE SARC_CLASS (
    CLASS_ID INTEGER PRIMARY KEY,
    SPE_CODE VARCHAR(20),
    CLASS_CODE VARCHAR(40),
    CLASS_NAME VARCHAR(100),
    ORDER_NUM INTEGER,
    LAYER INTEGER,
    START_TIME INTEGER,
    END_TIME INTEGER,
    USR_ID INTEGER
);

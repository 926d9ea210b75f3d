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

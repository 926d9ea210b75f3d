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

-- Table types, forms, report periods and the catalogue of the report-data store. Period and date codes
-- are TEXT (leading zeros kept; unquoted digit literals still compare equal), ids and flags INTEGER,
-- millisecond stamps INTEGER. The partition tables themselves (RI_<n>, DA_<n>_<T>, ...) are created by
-- the program when a period is created.

-- One row per table type. TAB_TYPE_PROPERTY holds {"field_type":["CCHAR","NINT",...]}: the data types
-- whose cell tables every partition of the type has, in creation order.
CREATE TABLE RE_TAB_TYPE (
    TAB_TYPE_ID INTEGER PRIMARY KEY,
    TAB_TYPE_CODE VARCHAR(20),
    TAB_TYPE_NAME VARCHAR(100),
    RPT_PERIOD VARCHAR(20),
    LAST_MODIFY INTEGER,
    CUR_PERIOD VARCHAR(8),
    STOP_FLAG INTEGER,
    PERIOD_NUM INTEGER,
    TAB_TYPE_PROPERTY TEXT
);

-- One row per form. BEGIN_DATE and END_DATE are period codes; MODIFY_USER holds a user id or '' (the
-- design lock), so it has no NOT NULL.
CREATE TABLE RE_FORM (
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

-- Specialities that use a form.
CREATE TABLE RL_FM_SPE (
    FORM_ID INTEGER,
    SPE_CODE VARCHAR(20)
);

-- Storage-partition catalogue. Inserted without a column list by the table-division rebuild, so the
-- column order is fixed. No key: one CODE may serve several type/period pairs and a pair several codes.
CREATE TABLE RE_RPT_DIV (
    TAB_TYPE_ID INTEGER,
    PERIOD VARCHAR(8),
    CODE INTEGER,
    NEW_FLAG INTEGER,
    DIV_TIME INTEGER
);

-- The highest report instance id handed out; one row.
CREATE TABLE KM_VID (
    MAX_VALUE INTEGER
);
INSERT INTO KM_VID (MAX_VALUE) VALUES (0);

-- Deletion log: one row per deleted report, emptied at 300000 rows.
CREATE TABLE DE_DA_ALL (
    VID INTEGER,
    LAST_MODIFY INTEGER,
    TAB_TYPE_ID INTEGER,
    RPT_CODE VARCHAR(20),
    PERIOD VARCHAR(8),
    MGT_LEVEL VARCHAR(30)
);

-- When the deletion log was last emptied, per table type and period.
CREATE TABLE AD_DATA_SYNC (
    TAB_TYPE_ID INTEGER,
    PERIOD VARCHAR(8),
    SERVER VARCHAR(100),
    LAST_CLEAR INTEGER
);

-- One row per table type and period: STATE 1 active, 2 paused, 3 closed.
CREATE TABLE RE_PERIODS_STATE (
    TAB_TYPE_ID INTEGER,
    PERIOD VARCHAR(8),
    STATE INTEGER,
    OWNER_YEAR VARCHAR(4),
    START_TIME VARCHAR(30),
    END_TIME VARCHAR(30)
);

-- The current period of each speciality per period kind (kinds and codes upper case).
CREATE TABLE RE_SPECIALITY_PERIODS (
    SPE_CODE VARCHAR(20),
    PERIOD_TYPE VARCHAR(20),
    CUR_PERIOD VARCHAR(8)
);

-- One row per check; CHECK_CODE is also the suffix of the check's two tables, so a row never exists
-- without them. BEGIN_DATE and END_DATE are period codes written unquoted.
CREATE TABLE CK_CHECK (
    CHECK_CODE VARCHAR(40) PRIMARY KEY,
    CHECK_NAME VARCHAR(200),
    CHECK_OBJECT VARCHAR(40),
    BEGIN_DATE VARCHAR(8),
    END_DATE VARCHAR(8),
    SUSPEND_FLAG INTEGER,
    COMPILE_STATE INTEGER,
    CHECK_ACT_FLG INTEGER,
    CHECK_STATE INTEGER,
    ERROR_MSG TEXT,
    ORDER_NUM INTEGER,
    CREATOR INTEGER,
    DATASOURCE TEXT,
    CHECK_TXT TEXT,
    FORMULA_GUIDE TEXT,
    CHECK_LUA TEXT,
    CHECK_LUA_FN TEXT,
    CHECK_JS TEXT,
    CHECK_JS_FN TEXT,
    COMPILE_TIME INTEGER,
    PERIOD_NUM INTEGER,
    PERIODS TEXT,
    SPE_CODE VARCHAR(20),
    TAB_TYPE_CODE VARCHAR(20)
);

-- Indicator links of the published forms: XY_FLAG 1 column axis, 2 row axis.
CREATE TABLE RL_FORM_INDICATOR (
    FORM_ID INTEGER,
    SID INTEGER,
    INDICATOR_ID INTEGER,
    INDICATOR_CODE VARCHAR(25),
    XY_FLAG INTEGER,
    ISET_CODE VARCHAR(20)
);
CREATE INDEX RL_FORM_INDICATOR_FORM ON RL_FORM_INDICATOR (FORM_ID);

-- User classes, the management-level code widths and the indicator tables that mirror the level tree.

-- The names of the user classes; the user detail inner-joins this table, so every class in use has a
-- row.
CREATE TABLE US_USR_CLS (
    USR_CLS_CODE INTEGER PRIMARY KEY,
    USR_CLS_NAME VARCHAR(40)
);
INSERT INTO US_USR_CLS (USR_CLS_CODE, USR_CLS_NAME) VALUES
    (1, '系统用户'),
    (2, '管理用户'),
    (3, '普通用户'),
    (4, '网报用户');

-- The system's key-value settings. MGT_LEVEL_INIT: one code width per layer of the management levels,
-- from the top down.
CREATE TABLE km_system (
    id VARCHAR(40),
    VALUE VARCHAR(200)
);
INSERT INTO km_system (id, VALUE) VALUES ('MGT_LEVEL_INIT', '0,2,2,2,3,3');

-- Indicator sets. BEGIN_DATE, END_DATE, LAST_MODIFY and LAST_REFRESH are millisecond stamps.
CREATE TABLE IN_INDICATOR_SET (
    ISET_CODE VARCHAR(20) PRIMARY KEY,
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
    CREATOR INTEGER
);
-- The set that mirrors the management-level tree, as a reset of the levels defines it.
INSERT INTO IN_INDICATOR_SET (ISET_CODE, ISET_CLS_CODE, ISET_NAME, ISET_VSN, BEGIN_DATE, END_DATE, STRU_DESC,
                              ISET_TYPE, LEVELS, LAST_MODIFY, LAST_REFRESH, CREATOR)
VALUES ('MGT_LEVEL', '', '管理级别', 'V2007', 10, 3819410140562,
        '[{"typeName":"N","width":"6","orders":"-1","fields":"indicator_id","name":"内部编码","dot":"0"},{"typeName":"C","width":"20","orders":"-1","fields":"logic_type","name":"逻辑类型","dot":"0"},{"typeName":"N","width":"6","orders":"-1","fields":"seq_num","name":"顺序号","dot":"0"},{"typeName":"N","width":"2","orders":"-1","fields":"layer","name":"层次号","dot":"0"},{"typeName":"C","width":"20","orders":"1","fields":"code","name":"指标集内编码","dot":"0"},{"typeName":"C","width":"20","orders":"2","fields":"indicator_name","name":"指标名称","dot":"0"},{"typeName":"C","width":"40","orders":"3","fields":"indicator_guid","name":"统一编码","dot":"0"}]',
        1, '国家级,省级,市级,县级,乡镇,街道', 0, 0, 0);

-- Indicators of every set, exactly as the level initialisation recreates the table (it copies the rows
-- back by position). No 'MGT_LEVEL' rows ship: the levels start uninitialised, so only the system user
-- can log in until it initialises them.
CREATE TABLE IN_INDICATOR (
    ISET_CODE VARCHAR(20) not null,
    INDICATOR_ID INTEGER not null,
    SEQ_NUM INTEGER not null,
    CODE VARCHAR(25) not null,
    LAYER INTEGER not null check (LAYER >= 0),
    INDICATOR_NAME VARCHAR(100) not null,
    OTHERS VARCHAR(3000),
    INDICATOR_GUID VARCHAR(40),
    LOGIC_TYPE VARCHAR(10),
    PRIMARY KEY (ISET_CODE, INDICATOR_ID),
    FOREIGN KEY (ISET_CODE) REFERENCES IN_INDICATOR_SET (ISET_CODE)
);
CREATE INDEX R_SET_INDICT_FK_0 ON IN_INDICATOR (ISET_CODE ASC);

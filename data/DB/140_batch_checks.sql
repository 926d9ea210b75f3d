-- The duplicate report-code audit: the listed reports of each audited table type. Rows are inserted
-- without a column list, so the six columns keep this order.
CREATE TABLE IF NOT EXISTS RE_REPEAT_CODES (
    VID INTEGER,
    TAB_TYPE_ID INTEGER,
    AREA INTEGER,
    RPT_CODE TEXT,
    MGT_LEVEL TEXT,
    RPT_NAME TEXT
);
CREATE INDEX IF NOT EXISTS RE_REPEAT_CODES_TYPE ON RE_REPEAT_CODES (TAB_TYPE_ID, RPT_CODE);

-- One row per audited table type, inserted without a column list: type, audited period ('0000' when
-- the type has no current period), listed reports, state (3), audit time twice, level, a remark.
CREATE TABLE IF NOT EXISTS RE_REPEAT_CODES_STATISTIC (
    TAB_TYPE_ID INTEGER,
    PERIOD TEXT,
    REPEAT_NUM INTEGER,
    CHECK_STATE INTEGER,
    EXEC_TIME INTEGER,
    CREATE_TIME INTEGER,
    MGT_LEVEL TEXT,
    REMARK TEXT
);

-- The counts of the other checks: one row per form, level, period and check type.
CREATE TABLE IF NOT EXISTS re_checks_statistic (
    form_id INTEGER,
    mgt_level TEXT,
    period TEXT,
    check_type INTEGER,
    d_last_modify INTEGER,
    exec_state INTEGER,
    exec_time INTEGER,
    exec_errmsg TEXT,
    rpt_num INTEGER
);

-- Predefined batch tasks of the batch-task page; the system only reads them.
CREATE TABLE IF NOT EXISTS BATCH_DEAL_TASK (
    BATCHCODE TEXT PRIMARY KEY,
    BATCHNAME TEXT,
    SEQ_NUM INTEGER,
    IFVALID INTEGER,
    STEP_DESC TEXT,
    COMPILE_JS TEXT
);
INSERT OR IGNORE INTO BATCH_DEAL_TASK (BATCHCODE, BATCHNAME, SEQ_NUM, IFVALID, STEP_DESC, COMPILE_JS) VALUES
    ('CHECK_ALL', '审核当前期全部报表', 1, 1,
     '[{"step":1,"desc":"选择表式"},{"step":2,"desc":"执行审核"},{"step":3,"desc":"查看审核错误"}]',
     'function run(page) { page.call("batchcheck_exeFormula", {"CHECK_CODE": page.checks()}); }'),
    ('RECODE_AUDIT', '重码审核', 2, 1,
     '[{"step":1,"desc":"选择表式"},{"step":2,"desc":"执行重码审核"},{"step":3,"desc":"修改或删除重码报表"}]',
     'function run(page) { page.call("recode_submitAudit", {"form_id": page.forms()}); }');

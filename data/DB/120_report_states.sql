-- The watched-indicator setting of the report statistics, one row per user and form.
CREATE TABLE IF NOT EXISTS RE_STATISTIC_INSPECT (
    USR_ID INTEGER,
    FORM_ID INTEGER,
    STRU_DESC TEXT,
    MODIFY_TIME INTEGER
);

-- Stored settings of import and export jobs, kept per speciality: MODEL_TYPE 1 import, 2 export;
-- BUSI_TYPE 1 single table, 3 data package. Times in ms. Every column but the key may stay empty.
CREATE TABLE IF NOT EXISTS EX_MODEL (
    MODEL_ID INTEGER PRIMARY KEY,
    USR_ID INTEGER,
    MODEL_CODE TEXT,
    MODEL_NAME TEXT,
    MODEL_CONTENT TEXT,
    MODEL_TYPE INTEGER,
    BUSI_TYPE INTEGER,
    SPE_CODE TEXT,
    CREATE_TIME INTEGER,
    LAST_MODIFY_TIME INTEGER
);

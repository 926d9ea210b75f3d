-- The catalogue of query tables: a pre-order tree of classes and the tables filed under them, each
-- valid from START_TIME to END_TIME (milliseconds, compared with the page's moment).
CREATE TABLE IF NOT EXISTS Query_TABLE_CLASS (
    class_id INTEGER PRIMARY KEY,
    class_code TEXT,
    class_name TEXT,
    order_num INTEGER,
    layer INTEGER,
    start_time INTEGER,
    end_time INTEGER
);
CREATE TABLE IF NOT EXISTS Query_TABLE (
    TABLE_ID INTEGER PRIMARY KEY,
    CLASS_ID INTEGER,
    TABLE_CODE TEXT,
    TABLE_NAME TEXT,
    CREATOR_ID INTEGER,
    CREATE_TIME INTEGER,
    STYLE TEXT,
    START_TIME INTEGER,
    END_TIME INTEGER
);

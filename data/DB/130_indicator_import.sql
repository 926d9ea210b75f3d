-- Jobs that keep one named state (the setting of a recurring import or export). Rows are inserted
-- without a column list and read by position: the four columns keep this order. No row is shipped.
CREATE TABLE TASK_STATUS (
    TASK_NAME TEXT,
    STATUS TEXT,
    INFO TEXT,
    TASK_PARA TEXT
);

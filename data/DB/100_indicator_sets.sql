-- Indicator systems: one tree over the whole table, kept in pre-order (ORDER_NUM 1..N, LAYER from 1).
-- BEGIN_DATE, END_DATE and MODIFY_TIME are millisecond stamps compared arithmetically.
CREATE TABLE IN_ISYS (
    ISYS_CODE VARCHAR(20) PRIMARY KEY,
    ISYS_NAME VARCHAR(100),
    ISYS_VSN VARCHAR(20),
    ISYS_TYPE INTEGER,
    LAYER INTEGER,
    ORDER_NUM INTEGER,
    BEGIN_DATE INTEGER,
    END_DATE INTEGER,
    IF_PUBLIC INTEGER,
    CREATOR INTEGER,
    MODIFY_TIME INTEGER
);

-- The speciality each indicator system belongs to.
CREATE TABLE RL_SPE_ISYS (
    SPE_CODE VARCHAR(20),
    ISYS_CODE VARCHAR(20)
);

-- The sets hanging under an indicator system, with their order inside it.
CREATE TABLE RL_ISET_ISYS (
    ISET_CODE VARCHAR(20),
    ISYS_CODE VARCHAR(20),
    ORDER_NUM INTEGER
);
CREATE INDEX RL_ISET_ISYS_SET ON RL_ISET_ISYS (ISET_CODE);
CREATE INDEX RL_ISET_ISYS_SYS ON RL_ISET_ISYS (ISYS_CODE);

-- The outcome of the last comparison of a set with its working copy: each indicator version found on
-- one side only (FLAG 1 the live set, 2 the working copy).
CREATE TABLE IN_COMP_ISET (
    ISET_CODE VARCHAR(20),
    INDICATOR_ID INTEGER,
    FLAG INTEGER
);

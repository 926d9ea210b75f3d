-- The per-user database of a first login. The resource package's data files fill these tables; the
-- script runs again when an earlier initialisation stopped part-way, so it keeps no rows of that run.
CREATE TABLE IF NOT EXISTS USER_RESOURCE (RES_CODE VARCHAR(40), RES_NAME VARCHAR(100), RES_VALUE TEXT);
DELETE FROM USER_RESOURCE;

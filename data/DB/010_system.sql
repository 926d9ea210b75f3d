-- The shipped main database, DB/tabron.db: schema and seed rows.
-- The files of this folder are applied in name order by the build. Declare codes and names as
-- VARCHAR (text affinity), ids, flags, states and millisecond stamps as INTEGER.

-- Schema version rows; the newest (order by ver desc) is the version of this database.
CREATE TABLE csversion (
    ver VARCHAR(20),
    exetime VARCHAR(30)
);
INSERT INTO csversion (ver, exetime) VALUES ('20090415_M', '2009-04-15 00:00:00');

-- Temporary files (TYPE 0) and folders (TYPE 1) to delete later, by full path.
CREATE TABLE DE_FILELIST (
    ID INTEGER PRIMARY KEY,
    TYPE INTEGER,
    NAME VARCHAR(260)
);

-- The ids of the file placements a committed transaction made: a placement journal a killed run left
-- beside the databases is kept at the next start when its id stands here, and undone when not.
CREATE TABLE CL_FILE_PLACEMENT (
    PLACEMENT_ID VARCHAR(32) PRIMARY KEY
);

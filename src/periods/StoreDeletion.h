#pragma once
// Deleting and inserting stored reports in the partitions of a table type and period. All run inside
// the caller's transaction and stop at the first failure, leaving earlier statements for it to undo.
//
// Protection: a report whose partition's ST_<code>_NINT holds a row with its VID, SID 99 and YID 1 is
// reported, and the protected modes spare it.
// Level match: "MGT_LEVEL like '<level>%'" with mgtLike, else "MGT_LEVEL = '<level>'".
// Every deletion reaches only the rows of the given table types and period, also in a partition that a
// table division left shared with others.

#include <string>

// Deletes index rows from every partition of the table type (one id) and period (one plain code):
//   mode 0  the level match, reported reports spared
//   mode 1  VIDs in `selection` (a list or sub-select), reported reports spared
//   mode 2  the level match and, when not blank, `selection` as an extra condition; reported spared
//   mode 6  the level match alone, reported reports too
// For each partition it deletes the reports' check results, logs them in DE_DA_ALL (recordLog), counts
// and deletes them. 1 with deletedCount the total; 0 with error set ("通过表种ID和报告期得到存储区号失败",
// "删除审核错误列表和审核错误信息失败：...", "记录删除日志失败", "累计要删除条数失败",
// "删除索引表中记录失败").
int DeleteRIs(const std::string& tabTypeIds, const std::string& period, const std::string& selection,
              int mode, const std::string& mgtLevel, int mgtLike, std::string& deletedCount,
              std::string& error, bool recordLog);
// Deletes the check results (CK_VID_<check>, CK_VID_<check>_CONTENT) of the reports that vidSelect
// selects, for every check of the table type's forms. A type without checks, or a check without its
// tables, has nothing to clean. False with error set when a deletion fails.
bool DeleteCheckResultsOfReports(const std::string& tabTypeId, const std::string& vidSelect,
                                 std::string& error);

// Deletes cells from DA_<code>_<dataType> of every partition of tabTypeIds and periods (SQL fragments;
// periods quoted):
//   mode 0  cells of the level-matched reports, reported ones spared      (keySelect unused)
//   mode 1  cells of the VIDs keySelect yields
//   mode 2  keySelect yields vid,sid,xid           mode 3  vid,sid,xid,yid
//   mode 4  vid,sid                                mode 5  vid,sid,yid
//   mode 6  cells of the level-matched reports, reported ones too
// 1 on success; 0 when no partition matches or a statement fails.
int DeleteDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& keySelect,
                const std::string& dataType, int mode, const std::string& mgtLevel, int mgtLike);
// The same on the staging tables CA_DA_<code>_<dataType>; mode 6 empties the staging table of a
// partition that belongs to the type and period alone, and only their reports' rows of a shared one.
int DeleteCacheDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& keySelect,
                     const std::string& dataType, int mode, const std::string& mgtLevel, int mgtLike);

// Inserts the rows of selectText (VID, TAB_TYPE_ID, RPT_CODE, PERIOD, MGT_LEVEL, LAST_MODIFY,
// CREAT_TIME) into RI_ of the one partition with NEW_FLAG 1 of the type and period (one plain code).
// 1 on success; 0 when there is not exactly one such partition or the insert fails.
int InsertRIs(const std::string& tabTypeIds, const std::string& period, const std::string& selectText);
// Inserts cells (VID, SID, XID, YID, VAL) into DA_<code>_<dataType> of that partition; periods is a
// quoted list. 1 on success, 0 otherwise.
int InsertDatas(const std::string& tabTypeIds, const std::string& periods, const std::string& dataType,
                const std::string& selectText);

#pragma once
// The storage partitions of the report-data store. A partition is a CODE of RE_RPT_DIV (TAB_TYPE_ID,
// PERIOD, CODE, NEW_FLAG, DIV_TIME) and the tables whose names end in it:
//   RI_<code>         report index, one row per report (VID unique over all partitions, see KM_VID)
//   CA_RI_<code>      index staging copy (created and dropped with the partition, otherwise unused)
//   DA_<code>_<T>     cells of data type T (VID, SID, XID, YID, VAL)
//   ST_<code>_NINT    report states; a row SID 99, YID 1 marks a reported report
//   CA_DA_<code>_<T>, DE_DA_<code>_<T>   staged new/changed and deleted cells of saving
// Usually one partition per table type and period; after a table division one CODE may serve several
// types and periods, and a type and period may have several partitions (NEW_FLAG 1 takes new reports).
//
// Data types: CCHAR (VARCHAR(50)), NINT (INTEGER), NFLOAT (FLOAT). A table type's list is the
// "field_type" array of TAB_TYPE_PROPERTY in RE_TAB_TYPE, in creation order.
// Header cells (SID 0, XID 0): YID 1 RPT_CODE, 3 PERIOD, 4 MGT_LEVEL, 10 unit name in DA_<code>_CCHAR;
// YID 2 TAB_TYPE_ID in DA_<code>_NINT.
//
// A table type id must be a whole number: any other text is a miss (false, "" or the failure reply).
// Everything runs on the main database inside the caller's transaction; a failure leaves earlier
// statements for that transaction to undo.

#include <string>

#include "util/Text.h"

// The SQL type of VAL for a data type name: its first letter dropped, the rest upper-cased, then
// INT -> INTEGER, CHAR -> VARCHAR(50), FLOAT -> FLOAT; any other rest as it is.
std::string GetDataTypeSqlType(const std::string& dataType);

// Appends the table type's data types (trimmed, empty ones skipped, duplicates kept). False when the
// type has no row or its TAB_TYPE_PROPERTY has no readable "field_type" array.
bool GetTabTypeFieldTypes(const std::string& tabTypeId, StringList& types);
// The same, `ran` false when the table type's row could not be read (not when it has no types).
bool GetTabTypeFieldTypes(const std::string& tabTypeId, StringList& types, bool& ran);
// Appends the data types of a form: CCHAR, NINT, and NFLOAT when the "Item" of its STRU_DESC names it.
// False when the form has no row, an empty STRU_DESC or no "Item", or cannot be read (each fails the
// callers alike).
bool GetFormDataTypes(const std::string& formCode, StringList& types);

// The CODE of the partition with NEW_FLAG 1 of the type and periods ("" when none or an argument is
// empty); false when it cannot be read. periods is an SQL fragment: a comma list of quoted period codes
// or a sub-select.
[[nodiscard]] bool GetNewStoreCode(const std::string& tabTypeId, const std::string& periods,
                                   std::string& code);
// Appends every CODE of the type and periods (periods as above). False when an argument is empty or
// there is no partition.
bool GetStoreCodes(const std::string& tabTypeId, const std::string& periods, StringList& codes);
// The same, true also when there is no partition; false when an argument is empty or the read fails.
[[nodiscard]] bool TryGetStoreCodes(const std::string& tabTypeId, const std::string& periods,
                                    StringList& codes);
// True when none of the codes is listed for another table type or period (true for an empty list);
// false also when that cannot be read.
// period is one plain code.
bool AreStoreCodesExclusive(const std::string& tabTypeId, const std::string& period, const StringList& codes);

// Whether the main database has a table of this name, compared without regard to case as SQL does.
bool HasTableNamed(const std::string& name);
// The same into `has`; false when the catalogue cannot be read.
[[nodiscard]] bool TryHasTableNamed(const std::string& name, bool& has);
// The state table of a partition, ST_<code>_NINT. It is made with the integer cells, and for a table
// type without them by the first step that writes a state row (EnsureStateTable). A partition without
// it holds no state rows: readers take StateRowsSource and never make it.
std::string FormatStateTableName(const std::string& code);
// Whether the partition has its state table (the name compared as SQL compares names).
bool HasStateTable(const std::string& code);
// The state rows of a partition for a FROM clause: the state table, or a selection of no rows with its
// columns (VID, SID, XID, YID, VAL) when the partition has none. A failed look-up gives the table, so
// that a statement reading it fails rather than reads no rows.
std::string StateRowsSource(const std::string& code);
// The same into `source`; false when the catalogue cannot be read (for a step that the state rows
// allow: a failed read would pass for a partition without any).
[[nodiscard]] bool TryStateRowsSource(const std::string& code, std::string& source);
// Makes the partition's state table with its exact CREATE text unless it exists; false when it cannot.
[[nodiscard]] bool EnsureStateTable(const std::string& code);
// The cells of data type T of a partition for a FROM clause: DA_<code>_<T>, or a selection of no rows
// with its columns when the partition has no such table (a type the table type does not use); the
// table too when the look-up fails.
std::string CellRowsSource(const std::string& code, const std::string& dataType);
// The same into `source` (the selection of no rows also when the catalogue cannot be read); false then.
[[nodiscard]] bool TryCellRowsSource(const std::string& code, const std::string& dataType,
                                     std::string& source);

// Creates the tables of data type T in partition `code`: DA_, its VID index, ST_ (INTEGER types only,
// unless present), CA_DA_, DE_DA_. With checkExisting, an existing DA_<code>_<T> answers success without
// creating.
// {"state":"1"} or {"state":"0","value":"创建数据存储相关表失败"}.
std::string CreateStoreTables(const std::string& code, const std::string& dataType, int checkExisting);
// The partition steps of period creation: a new CODE (max+1) with NEW_FLAG 1, RI_/CA_RI_ and the tables
// of every data type of the type. {"state":"1","value":"报告期设置成功"} or a failure reply
// ("程序执行错误", "获取表种下的数据类型失败", "报告期初始化失败").
std::string CreateStorePartition(const std::string& tabTypeId, const std::string& periodCode);
// Removes the storage of "tab_type_id#": drops the tables of the codes no other table type uses, deletes
// the type's rows from the partition tables it keeps, then its RE_RPT_DIV and RE_PERIODS_STATE rows.
// {"state":"1","value":"删除报告期成功"} or {"state":"0","value":"删除报告期失败"}.
std::string DropTabTypeStorage(const std::string& parameter);

// The exact CREATE texts of a partition's tables (for the period creation and the tests).
std::string FormatReportIndexCreateSql(const std::string& code);
std::string FormatReportIndexIndexSql(const std::string& code);
// The index the report list's order (RPT_CODE, VID) reads, so that a first page reads 20 rows rather
// than sorting the partition.
std::string FormatReportIndexOrderIndexSql(const std::string& code);
// Gives every partition RI_<code> that lacks it the order index, in a transaction of its own (rows and
// replies stay as they are). False when an index cannot be made.
bool EnsurePartitionOrderIndexes();
std::string FormatCellTableCreateSql(const std::string& code, const std::string& dataType,
                                     const std::string& sqlType);

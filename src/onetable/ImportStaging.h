#pragma once
// The staging tables of a single-table import: TEMP tables on the main connection loaded from the
// TAB-separated files the import script writes (index rows, cells of one value type), and the deletion
// of the partition cells an import replaces. None begins or ends a transaction.

#include <string>

// What the loaders answer for a file that cannot be read whole: a fault of the disk, not of its lines.
inline constexpr long long kStagingFileUnreadable = -2;

// The index file (VID, RPT_CODE, MGT_LEVEL) into a fresh TEMP table, completed with TAB_TYPE_ID,
// PERIOD, LAST_MODIFY and CREAT_TIME. The rows loaded (0 for an empty file); kStagingFileUnreadable when
// the file cannot be read whole, -1 when its lines do not load or a statement fails.
long long creatTmpIndexTab(const std::string& table, const std::string& path, const std::string& tabTypeId,
                           const std::string& period);
// The cell file (VID, SID, XID, YID, VAL) of one value type (CCHAR, NINT, NFLOAT; any case) into a
// fresh TEMP table; blanks leave numeric values. The rows loaded; kStagingFileUnreadable or -1 as above.
long long CreateTmpDataTable(const std::string& table, const std::string& path, const std::string& valueType);
// Loads the file into an existing table and answers its row count; kStagingFileUnreadable or -1 as
// above.
long long ImportFileCountRows(const std::string& table, const std::string& path);
// Deletes from DA_<partition>_<type> the cells whose key is among the rows of selectText: key mode 1
// whole reports (VID), 2 rows (VID, SID, XID), 3 cells (VID, SID, XID, YID). 1 on success, else 0.
int DeleteDataBeforeImport(int keyMode, const std::string& partitionCode, const std::string& selectText,
                           const std::string& valueType);

// Whether a name the script gives may name a staging table: letters, digits and "_", not empty.
bool IsStagingTableName(const std::string& name);

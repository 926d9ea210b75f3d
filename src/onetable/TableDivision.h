#pragma once
// Table division: the list of storage partitions (RE_RPT_DIV joined with the report types) with the
// report count of each row, its export to SplitInfo.txt, the cell counts of each partition, and the
// rebuild of RE_RPT_DIV from the partitions' report index tables (RI_<n>). No report data moves.

#include <string>

// The division rows matching the list parameter's conditions and order.
std::string TableDivideFindDivideInfo(const std::string& parameter);
// Writes every division row matching the conditions (a JSON array) to <program folder>/SplitInfo.txt
// (JSON in GBK) and marks the 'SpliteExp' state row; the file goes into place at the commit.
std::string TableDivideExport(const std::string& parameter);
// The integer- and character-cell counts of one partition (getAll "0", its number as the key) or all.
std::string TableDivideDivideStat(const std::string& parameter);
// Rebuilds the partition table once for each of "isAuto", "mergeddata#selected", "moveddata#selected"
// that is "1".
std::string TableDivideDivideData(const std::string& parameter);
// The state of the division export ('SpliteExp' row), created on first asking.
std::string TableDivideFindStatus(const std::string& parameter);
// Ends the division export: the state row and SplitInfo.txt go.
std::string TableDivideFinishExport(const std::string& parameter);
std::string ClearTableDivideExport(const std::string& parameter);

// Rebuilds RE_RPT_DIV from the report index tables. Each (type, period) keeps the rows of partitions
// that still exist (also without reports) and gains the partitions whose index holds its reports; of
// its rows exactly one has NEW_FLAG 1: the partition that had it, else the highest. No index table
// leaves the table as it is. False when a statement fails.
bool RebuildPartitionTable();

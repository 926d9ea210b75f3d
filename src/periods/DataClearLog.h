#pragma once
// The deletion log DE_DA_ALL and its clear mark in AD_DATA_SYNC.

#include <string>

// Writes the log rows of one batch (logInsertSql: "insert into DE_DA_ALL(...) select ..."). When the log
// already holds 300000 rows or more it is emptied first and the clearing recorded for the table type and
// period. False when a step fails (the caller's transaction undoes the earlier ones).
bool RecordDataClear(const std::string& logInsertSql, const std::string& tabTypeId,
                     const std::string& period);

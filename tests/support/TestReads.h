#pragma once
// Reads for tests: a read that fails fails the test where it stands (it then reads as nothing), so that
// a test never takes a failed read for an empty table.

#include <gtest/gtest.h>

#include <string>

#include "db/DatabaseHolder.h"

inline RowList ReadRows(CDatabaseHolder& db, const std::string& sql) {
    RowList rows;
    if (!db.tryGetRows(sql, rows))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return rows;
}

inline RowList ReadMainRows(const std::string& sql) {
    return ReadRows(GetMainDatabase(), sql);
}

inline CppSQLite3Table ReadTable(CDatabaseHolder& db, const std::string& sql) {
    CppSQLite3Table table;
    if (!db.tryGetTable(sql, table))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return table;
}

// Whether the first cell of the first row is "0", or there is no row.
inline bool IsCountZero(CDatabaseHolder& db, const std::string& sql) {
    bool zero = false;
    if (!db.tryIsCountZero(sql, zero))
        ADD_FAILURE() << "the read failed: " << sql << ": " << db.lastError();
    return zero;
}

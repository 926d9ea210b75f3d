#pragma once
// Reads for the benchmarks: a read that fails ends the program, so that a failed read never passes for
// an empty table in a measurement.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/DatabaseHolder.h"

inline RowList ReadBenchRows(CDatabaseHolder& db, const std::string& sql) {
    RowList rows;
    if (!db.tryGetRows(sql, rows)) {
        std::fprintf(stderr, "the read failed: %s: %s\n", sql.c_str(), db.lastError().c_str());
        std::abort();
    }
    return rows;
}

// The first value of the first row, "(none)" without a row.
inline std::string ReadBenchCell(CDatabaseHolder& db, const std::string& sql) {
    const RowList rows = ReadBenchRows(db, sql);
    return rows.empty() || rows[0].empty() ? "(none)" : rows[0][0];
}

#pragma once
// The work tables that single-table imports leave in the main database, and their removal.

#include <string>

// Drops every table of the main database that the condition (SQL over the column NAME of
// SQLITE_MASTER) selects; the tables that can be dropped are. False when the names cannot be read or a
// drop fails.
bool DropTablesWhere(const std::string& condition);

// Drops the error tables of every single-table and data-package import: the names like
// 'T_PriUni_Err_%', 'T_Err_%' and 'T_Err_Recode_%' (LIKE ignores case). False as DropTablesWhere.
bool DropAllImportErrorTables();

// Drops the leftover import work tables: the names like 'tmp_CCHAR_%', 'tmp_NINT_%', 'tmp_NFLOAT_%'
// and 'tmp_RI_%' (LIKE ignores case). False as DropTablesWhere.
bool DropAllImportTempTables();

// Drops the work tables of one data-package import task: tmp_CCHAR_<task>_*, tmp_NINT_<task>_*,
// tmp_NFLOAT_<task>_* and tmp_RI_<task>_* ("_" matched literally, so task 1 leaves task 12's tables).
void DropTaskImportTempTables(long long taskId);

// Drops the per-form error tables T_PriUni_Err_<task>_* of one data-package import task, and its named
// refused cells T_Err_Cells_<task>.
void DropTaskPackageErrorTables(long long taskId);

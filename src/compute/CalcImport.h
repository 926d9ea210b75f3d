#pragma once
// Import of computed results: the result JSON of a batch calculation names match, delete and replace
// files in the run folder; they are applied to the report store of the target table type and period
// (serial part first, then the plain part; in each match deletes, cell deletes, replacements). Reports
// that have state rows keep their cells; reports stored outside the run's level are left alone.

#include <string>

// The batch calculation run folder, ending with "/".
std::string GetCalcRunFolder();

// Applies the result; false on any failure, the caller's transaction then undoing what was written.
bool getDataFromTempFile(const std::string& result);

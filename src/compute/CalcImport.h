#pragma once
// Import of computed results: the result JSON of a batch calculation names match, delete and replace
// files in the run folder; they are applied to the report store of the target table type and period
// (serial part first, then the plain part; in each match deletes, cell deletes, replacements). Reports
// that have state rows keep their cells; reports stored outside the run's level are left alone.

#include <string>

// The batch calculation run folder, ending with "/".
std::string GetCalcRunFolder();

// Applies the result; false on any failure, the caller's transaction then undoing what was written.
// `refusal` (when given) receives the words of a refusal by the data (a number result that is no number,
// or a real that needs more significant digits at its places than a real keeps), empty for any other
// failure.
bool getDataFromTempFile(const std::string& result, std::string* refusal = nullptr);

#pragma once
// The import validation tables: the master ex_tabs_validate (one row per imported form, keyed by KEYID)
// and the detail tables of the findings under those keys. Both imports and the task removals use them.

#include <string>

#include "util/Text.h"

// Deletes the detail rows under the tasks' keys, then their master rows (ids checked by the caller).
// False at the first failure.
bool DeleteTaskValidationRows(const StringList& ids);

// The next free KEYID: one more than the largest in the master table and in every detail table, so
// that details an older reset left behind never join a new record. A detail table that does not exist
// holds no key. False when a read fails; `failedTable` (when given) then names the table it read.
bool ReadNextValidationKey(long long& key, std::string* failedTable = nullptr);

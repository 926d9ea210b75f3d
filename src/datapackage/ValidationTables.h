#pragma once
// The import validation tables: the master ex_tabs_validate (one row per imported form, keyed by KEYID)
// and the detail tables of the findings under those keys. Both imports and the task removals use them.

#include "util/Text.h"

// Deletes the detail rows under the tasks' keys, then their master rows (ids checked by the caller).
// False at the first failure.
bool DeleteTaskValidationRows(const StringList& ids);

// The next free KEYID: one more than the largest in the master table and in every detail table, so
// that details an older reset left behind never join a new record. False when the read fails.
bool ReadNextValidationKey(long long& key);

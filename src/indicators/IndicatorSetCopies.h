#pragma once
// The working copies of indicator sets (IN_INDICATOR_SET2, IN_INDICATOR2): who edits a set, and the
// translation between a copy's working code (its ISET_CODE) and the live set's code (ISET_CODE_OLD).

#include <string>

#include "db/DatabaseHolder.h"

// The lock state of a set's working copy for the logged-in user: 0 no working copy, 1 another user's (an
// empty EDITOR included), 2 the user's own, -1 when the query fails (a caller that would check the set
// out on 0 must not: the copy may well exist). Selector 1 finds the copy by
// its working code (ISET_CODE), any other selector by the live set's code (ISET_CODE_OLD).
int CheckIndicatorSetEditor(const std::string& setCode, int selector);
// The same on a given connection (a background job's own); the user id still comes from the
// environment.
int CheckIndicatorSetEditorOnDb(const std::string& setCode, int selector, CDatabaseHolder& database);
// The same for a given user (a background job, which does not read the session).
int CheckIndicatorSetEditorOnDb(const std::string& setCode, int selector, CDatabaseHolder& database,
                                const std::string& userId);

// The working code of the working copy of the live set, or the live code itself when it has none.
std::string GetWorkingSetCode(const std::string& liveCode);
// The live set's code of the working copy whose working code is this code, or the code itself (also
// when the query fails: for listings).
std::string GetOldSetCode(const std::string& workingCode);
// GetOldSetCode for a command that writes by the code: false when the query fails.
bool ReadOldSetCode(const std::string& workingCode, std::string& oldCode);

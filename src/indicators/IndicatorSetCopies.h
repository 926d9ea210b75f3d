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

// The working code of the working copy of the live set, or the live code itself when it has none. False
// when the query fails: the live set must not pass for the copy, nor the copy for the live set.
[[nodiscard]] bool GetWorkingSetCode(const std::string& liveCode, std::string& workingCode);
// The live set's code of the working copy whose working code is this code, or the code itself when
// there is no such copy. False when the query fails.
[[nodiscard]] bool GetOldSetCode(const std::string& workingCode, std::string& oldCode);

#pragma once
// The working copies of indicator sets (IN_INDICATOR_SET2, IN_INDICATOR2): who edits a set, and the
// code of a set's working copy.

#include <string>

// The lock state of a set's working copy for the logged-in user: 0 no working copy, 1 another user's,
// 2 the user's own. Selector 1 finds the copy by its working code (ISET_CODE), any other selector by
// the live set's code (ISET_CODE_OLD).
int CheckIndicatorSetEditor(const std::string& setCode, int selector);

// The working code of the working copy of the live set, or the live code itself when it has none.
std::string GetWorkingSetCode(const std::string& liveCode);

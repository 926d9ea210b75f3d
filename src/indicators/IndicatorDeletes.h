#pragma once
// Deleting the indicators of a live set or of a working copy, as the set operations (removal,
// submission, cancellation) and the indicator-editing commands share them.

#include <string>

// The indicators of a working copy. Flag 0: the copy whose ISET_CODE_OLD is the code (the live set's
// code); any other flag: the copy whose own ISET_CODE is the code. A non-empty id restricts the
// deletion to that INDICATOR_ID. 1 on success, 0 when the statement fails.
int DeleteWorkingCopyIndicators(const std::string& setCode, int byWorkingCode,
                                const std::string& indicatorId);

// The live indicators of the set. 1 on success, 0 when the statement fails.
int DeleteSetIndicators(const std::string& setCode);

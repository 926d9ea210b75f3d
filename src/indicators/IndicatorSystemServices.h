#pragma once
// What the set commands use of the indicator systems: the date test of a set against its system and
// the removal of a set's system links.

#include <string>

// Whether the period begin..end (millisecond stamps) lies inside the system's: kind "ISYS_CODE" finds
// the system by its code, any other kind by its ORDER_NUM. 1 when it begins before the system's
// period, 2 when it ends after it, 0 otherwise, also when there is no such system or a date is not a
// number (nothing to compare); -1 when the system cannot be read.
int CheckDatesInsideSystem(const std::string& begin, const std::string& end, const std::string& key,
                           const std::string& kind);

// Deletes the set's RL_ISET_ISYS rows. 1 on success, 0 when the statement fails.
int UnlinkIndicatorSet(const std::string& setCode);

#pragma once
// The users who may receive something from the logged-in user, and the management levels the user may
// see. Both only read.

#include <string>

// "user_findReceiver": the list query over US_USER without the logged-in user, filtered by the last
// conditions named "level" ("0": the current level, its ancestors and the blank top level; any other
// value: the levels strictly below the current level), "form_id" (the users of the other roles of the
// current speciality that hold the form; "0" any form of the current role) and "name_or_unit" (a LIKE
// pattern on USR_NAME or UNIT_NAME); other conditions are dropped. Answers
// {"state":"1","value":[[...],...]}; the empty text before a login or when the query fails; "state"
// "0" for a refused list parameter.
std::string UserFindReceiver(const std::string& parameter);

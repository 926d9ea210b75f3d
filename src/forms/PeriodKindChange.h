#pragma once
// Changing a table type's period kind: the type loses its periods and storage,
// and the bounds of its forms, checks and calculation formulas are rewritten as
// codes of the new kind (a beginning to the new period holding its first day,
// an end to the one holding its last day).

#include <string>

// tabTypeCode's RE_TAB_TYPE row still holds the old kind; the caller writes the
// new one afterwards. keptFormId is the form the caller modifies (its own
// bounds are left to the caller), or "".
// {"state":"1"}, or "state" "0" with the message. Runs in the caller's
// transaction.
std::string ChangeTabTypePeriodKind(const std::string& tabTypeCode, const std::string& newKind,
                                    const std::string& keptFormId);

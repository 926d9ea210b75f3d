#pragma once
// Carrying a change of main reports into the reports of a linked sub form: one cell of the selected
// reports of one table type and period gets a new value, the reports are marked modified, and a
// report-code or management-level header cell is mirrored into the report index. Runs inside the
// caller's transaction; a refusal is a reply the caller's handler rolls back.

#include <string>

#include "util/Text.h"

// The cell address "sid,xid,yid,TYPE" (three integers and CCHAR, NINT or NFLOAT) is written into the
// cell table DA_<code>_<TYPE> of every partition of the table type and period. `selection` is an SQL
// fragment after "in" (a sub-select of report codes, or a list of quoted codes); with matchCodeAndLevel
// a report is also selected by its code and level joined by a colon. {"state":"1"}, or "state" "0"
// with the message; also when the type and period would then hold two reports of one code and level,
// or when that check cannot be made.
std::string UpdateSubFormReports(const std::string& tabTypeId, const std::string& period,
                                 const std::string& selection, const std::string& cellAddress,
                                 const std::string& value, bool matchCodeAndLevel);

// The partition codes of a table type and period (TryGetStoreCodes), each checked to be an integer.
// False when there is none or one is not.
[[nodiscard]] bool GetCheckedStoreCodes(const std::string& tabTypeId, const std::string& period,
                                        StringList& codes);

#pragma once
// Text and DBF exports of a summary result: one line per unit and shown row item (the unit, the row
// labels the corner asks for, then the values of the shown column items), GBK, CR LF, no header, under
// temp/<user>/; the DBF is made from such a file beside it.

#include <string>

#include "summary/SummaryResultAddress.h"
#include "util/Text.h"

// The codes of the shown items of an axis (1 columns, 2 rows; rows of the unit), in ORDER_NUM order;
// false when a read fails.
[[nodiscard]] bool ListShownItemCodes(int axis, const SummaryResultAddress& address,
                                      const std::string& unitCode, StringList& codes);

// 1 whole number (a negative one and the empty text too), 2 decimal (a negative one too), 3 anything else.
int ClassifyValueText(const std::string& text);

// {"state":"1","value":"<file>","data":[first ten lines],"type":[column types]} or a failure.
std::string CollectRptExportCollectData(const std::string& parameter, bool archived);

// "txt#": a text export of the user's; "col_type#": its column types. {"state":"1","value":"<dbf>"}.
std::string CollectRptExportDBF(const std::string& parameter);

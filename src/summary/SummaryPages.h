#pragma once
// Page division of executed summary tables: per unit, the shown row and column items cut into pages of
// the style's lines and columns per page, recorded in the user's SUMMARY_TABLE_SHOW_ and the page range
// of each unit in SUMMARY_UNIT_INDEX_.

#include <string>
#include <vector>

#include "util/Text.h"

// Pages of at most perPage items for count items, spread evenly (25 at 10: 9, 8, 8). Empty for count 0.
std::vector<int> SplitCountIntoPages(int count, int perPage);

// The ORDER_NUMs of the shown items of an axis (1 columns, 2 rows) of the table's unit, ascending.
// False when they cannot be read.
[[nodiscard]] bool TryCollectShownOrderNums(int xyFlag, const std::string& tableCode,
                                            const std::string& unitCode, StringList& list);

// "table_code": the codes (or rows whose first cell is a code). {"state":"1","value":"成功"} or a failure.
std::string SplitSummaryPages(const std::string& parameter);

#pragma once
// Paging values of the check lists that the list builders do not read themselves.

#include <optional>
#include <string>

// Whether the text (blanks around allowed) is a decimal number, as a count or a fraction must be
// before it goes into a statement.
bool IsPagingNumber(const std::string& text);

// The 1-based first row of a page that starts at percent# of the count: round(count * percent), in
// decimal. `refused` is set, and nullopt answered, when the count or percent# is no number or the row
// lies beyond any whole number; nullopt alone when the statement gives no row.
std::optional<std::string> FindPercentTopRow(const std::string& parameter, const std::string& count,
                                             bool& refused);

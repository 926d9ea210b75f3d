#pragma once
// Period codes and calendar days. Kinds (without regard to case): "NB" year yyyy, "BNB" half-year
// yyyy01/yyyy02, "JB" quarter yyyy01..yyyy04, "YB" month yyyymm, any other kind a day yyyymmdd. A day
// text is the year, then "-" and the two-digit month, "-" and the two-digit day (2010-07-01).
//
// A code without its year (or, for half-years and quarters, without its number), such as an empty
// bound, has no day: it converts to the empty text, and the empty day to the empty code.

#include <string>

// The first day of the period the code denotes.
std::string PeriodCodeToStartDate(const std::string& kind, const std::string& code);
// The last day of that period (month ends by the calendar, 29 February in leap years).
std::string PeriodCodeToEndDate(const std::string& kind, const std::string& code);
// The code of the period of the kind that contains the day.
std::string ConvertDateToPeriodCode(const std::string& kind, const std::string& day);

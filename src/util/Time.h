#pragma once
// Time stamps and dates. A time stamp is a signed count of milliseconds since 1970-01-01 00:00:00 UTC;
// calendar fields and texts are in the machine's local time zone.

#include <cstdint>
#include <string>

// Now, from the system clock: the one clock the program reads the date and time of day from.
int64_t GetCurrentTimeMs();
// For the tests only: from now on GetCurrentTimeMs answers `ms`, the clock of this process standing still
// (so that processes started apart stamp their files with one second); a negative `ms` lets it run again.
void FreezeClock(int64_t ms);

// Local midnight at the start of the date. A day past the end of its month rolls into the next month
// (31 April is 1 May). A year outside 1970..2100, a month outside 1..12 or a day outside 1..31 shows a
// message box and answers 0; so does a date the C library cannot convert.
int64_t DateToMs(int day, int month, int year);

// Decimal text of the time stamp of today's local midnight.
std::string GetTodayMsText();

// "%Y-%m-%d %H:%M:%S" in local time, milliseconds dropped. A time stamp of 10^16 or more, and any
// negative one, shows a message box and answers the empty text.
std::string FormatMsDateTime(int64_t ms);
// "%Y%m%d%H%M" in local time; the empty text when the time cannot be formatted.
std::string FormatMsCompact(int64_t ms);
// "%Y%m%d%H%M%S" in local time (14 digits, a file name's stamp); the empty text likewise.
std::string FormatMsStamp(int64_t ms);
// FormatMsDateTime of a text's leading decimal number (0 when it has none), cut to its first `length`
// characters; a negative length keeps the whole text (10 gives the date alone).
std::string FormatMsTextDateTime(const std::string& text, int length);

// 28, 29, 30 or 31; a month number outside 1..12 gives 31.
int GetDaysInMonth(int month, int year);

#include "forms/PeriodCodes.h"

#include <cstdio>

#include "util/AsciiText.h"
#include "util/Time.h"

namespace {

// One period kind: how many months one of its periods spans. A day kind has none.
struct PeriodKindRule {
    const char* kind;
    int months;
};

constexpr PeriodKindRule kKindRules[] = {
    {"NB", 12},
    {"BNB", 6},
    {"JB", 3},
    {"YB", 1},
};

// The months of one period of the kind; 0 for a day kind.
int MonthsOfKind(const std::string& kind) {
    for (const PeriodKindRule& rule : kKindRules)
        if (EqualsNoCaseAscii(kind, rule.kind))
            return rule.months;
    return 0;
}

std::string FormatDay(int year, int month, int day) {
    char text[48];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
    return text;
}

// The calendar span of a code: year, first month, last month, and for a day kind its day.
struct CodeSpan {
    int year = 0;
    int firstMonth = 1;
    int lastMonth = 12;
    int firstDay = 1;
    int lastDay = 31;
    bool lastDayOfMonth = true;  // the last day comes from the calendar
};

// Reads the code as its kind's scan does ("%4d" year, then "%2d" number, month or month and day).
bool ReadCodeSpan(const std::string& kind, const std::string& code, CodeSpan& span) {
    const int months = MonthsOfKind(kind);
    int number = 0;
    if (months == 12)
        return std::sscanf(code.c_str(), "%4d", &span.year) == 1;
    if (months == 0) {
        int month = 1, day = 1;
        int read = std::sscanf(code.c_str(), "%4d%2d%2d", &span.year, &month, &day);
        if (read < 1)
            return false;
        span.firstMonth = read >= 2 ? month : 1;
        span.lastMonth = read >= 2 ? month : 12;
        span.firstDay = read >= 3 ? day : 1;
        span.lastDay = read >= 3 ? day : 31;
        span.lastDayOfMonth = false;
        return true;
    }
    int read = std::sscanf(code.c_str(), "%4d%2d", &span.year, &number);
    if (read < 1 || (read < 2 && months != 1))
        return false;
    if (read < 2)  // a month code without its month spans the year
        return true;
    if (months == 6 && number != 1)  // any half other than the first is the second
        number = 2;
    span.firstMonth = (number - 1) * months + 1;
    span.lastMonth = number * months;
    return true;
}

}  // namespace

std::string PeriodCodeToStartDate(const std::string& kind, const std::string& code) {
    CodeSpan span;
    if (!ReadCodeSpan(kind, code, span))
        return std::string();
    return FormatDay(span.year, span.firstMonth, span.firstDay);
}

std::string PeriodCodeToEndDate(const std::string& kind, const std::string& code) {
    CodeSpan span;
    if (!ReadCodeSpan(kind, code, span))
        return std::string();
    int day = span.lastDayOfMonth ? GetDaysInMonth(span.lastMonth, span.year) : span.lastDay;
    return FormatDay(span.year, span.lastMonth, day);
}

std::string ConvertDateToPeriodCode(const std::string& kind, const std::string& day) {
    if (day.size() < 4)
        return std::string();
    int year = 1, month = 1, date = 1;
    std::sscanf(day.c_str(), "%4d-%2d-%2d", &year, &month, &date);
    const std::string y = day.substr(0, 4);
    const std::string m = day.size() > 5 ? day.substr(5, 2) : std::string();
    const std::string d = day.substr(day.size() >= 2 ? day.size() - 2 : 0);
    const int months = MonthsOfKind(kind);
    if (months == 12)
        return y;
    if (months == 1)
        return y + m;
    if (months == 0)
        return y + m + d;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", (month - 1) / months + 1);
    return y + number;
}

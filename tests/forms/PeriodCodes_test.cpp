// Period codes and calendar days, and the moves of a bound from one period kind to another.

#include "forms/PeriodCodes.h"

#include <gtest/gtest.h>

namespace {

// One code of one period kind with the first and last day it must give. Empty days mark a code
// that names no day at all, which the conversions answer with empty text.
struct DayCase {
    const char* kind;
    const char* code;
    const char* start;
    const char* end;
};

TEST(PeriodCodesTest, CodesSpanTheirCalendarDays) {
    // The last two digits of a code count in units of its kind: 201002 ends on 2010-12-31 as BNB
    // but on 2010-02-28 as YB. The February rows pin the leap rule, since 2012 and 2000 have a
    // 29th and 1900 has not. The row with "yb" keeps the kind independent of letter case.
    const DayCase cases[] = {
        {"NB", "2010", "2010-01-01", "2010-12-31"},
        {"BNB", "201001", "2010-01-01", "2010-06-30"},
        {"BNB", "201002", "2010-07-01", "2010-12-31"},
        {"JB", "201001", "2010-01-01", "2010-03-31"},
        {"JB", "201003", "2010-07-01", "2010-09-30"},
        {"JB", "201004", "2010-10-01", "2010-12-31"},
        {"YB", "201202", "2012-02-01", "2012-02-29"},
        {"YB", "201002", "2010-02-01", "2010-02-28"},
        {"YB", "200002", "2000-02-01", "2000-02-29"},
        {"YB", "190002", "1900-02-01", "1900-02-28"},
        {"yb", "201004", "2010-04-01", "2010-04-30"},
        {"RB", "20100315", "2010-03-15", "2010-03-15"},
        {"XB", "20120229", "2012-02-29", "2012-02-29"},
        // No year, or no half or quarter number: no day.
        {"YB", "", "", ""},
        {"BNB", "2010", "", ""},
        {"JB", "abc", "", ""},
    };
    for (const DayCase& c : cases) {
        EXPECT_EQ(PeriodCodeToStartDate(c.kind, c.code), c.start) << c.kind << " " << c.code;
        EXPECT_EQ(PeriodCodeToEndDate(c.kind, c.code), c.end) << c.kind << " " << c.code;
    }
}

// The two bounds are separate samples, not a range: one JB row begins at 201003 and ends at
// 201002.
struct MoveCase {
    const char* from;
    const char* to;
    const char* begin;
    const char* end;
    const char* newBegin;
    const char* newEnd;
};

TEST(PeriodCodesTest, BoundsMoveToThePeriodsHoldingTheirFirstAndLastDays) {
    const MoveCase cases[] = {
        {"NB", "YB", "2010", "2012", "201001", "201212"},
        {"YB", "NB", "201003", "201205", "2010", "2012"},
        {"YB", "JB", "201002", "201005", "201001", "201002"},
        {"JB", "YB", "201001", "201002", "201001", "201006"},
        {"JB", "BNB", "201003", "201002", "201002", "201001"},
        {"BNB", "JB", "201001", "201002", "201001", "201004"},
        {"NB", "BNB", "2010", "2010", "201001", "201002"},
        {"BNB", "NB", "201002", "201101", "2010", "2011"},
        {"YB", "RB", "201202", "201202", "20120201", "20120229"},
        {"RB", "YB", "20100315", "20100315", "201003", "201003"},
        {"RB", "JB", "20120229", "20121231", "201201", "201204"},
        {"YB", "XB", "", "", "", ""},
    };
    for (const MoveCase& c : cases) {
        // A begin bound travels through its first day and an end bound through its last. JB 201002
        // as an end gives 2010-06-30 and so YB 201006; through its first day it would shrink to
        // 201004. Empty bounds stay empty on both steps.
        EXPECT_EQ(ConvertDateToPeriodCode(c.to, PeriodCodeToStartDate(c.from, c.begin)), c.newBegin)
            << c.from << "->" << c.to << " " << c.begin;
        EXPECT_EQ(ConvertDateToPeriodCode(c.to, PeriodCodeToEndDate(c.from, c.end)), c.newEnd)
            << c.from << "->" << c.to << " " << c.end;
    }
}

}  // namespace

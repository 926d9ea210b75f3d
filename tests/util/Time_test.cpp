/*
 * Checks conversion between local calendar dates, millisecond stamps and their text forms, plus
 * the clock that can be frozen. The zone is process-wide state, so the fixture pins it before each
 * test and restores it afterwards, which lets expected values be written as fixed local times.
 * Refused input shows up in two places: the return value (0 or an empty text) and a message
 * collected by the scripted host. Tests therefore look at both, and clear the messages between
 * cases that each expect exactly one.
 */
#include "util/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/ScriptedHostUi.h"

namespace {

// Runs each test at UTC+8 without daylight saving, whatever the machine's zone, and puts the zone back.
class TimeAtUtc8 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer from getenv. An empty
        // optional records that TZ was unset, so TearDown removes it instead of setting it to an
        // empty text.
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        // POSIX counts the offset westward, so "CST-8" means eight hours ahead of UTC. tzset then
        // makes the C library take up the new value.
        setenv("TZ", "CST-8", 1);
        tzset();
    }
    void TearDown() override {
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    CScriptedHostUi m_host;

  private:
    std::optional<std::string> m_savedTz;
};

constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kDay = 24 * kHour;
// 2024-01-01 00:00:00 UTC.
constexpr int64_t k2024Utc = 1704067200000;

// Local midnight comes eight hours before UTC midnight: 1704067200000 - 28800000 = 1704038400000.
TEST_F(TimeAtUtc8, DateToMsGivesLocalMidnight) {
    EXPECT_EQ(DateToMs(1, 1, 2024), k2024Utc - 8 * kHour);
    EXPECT_EQ(DateToMs(29, 2, 2024) + kDay, DateToMs(1, 3, 2024));
    EXPECT_EQ(DateToMs(31, 4, 2023), DateToMs(1, 5, 2023));        // a day past the month rolls on
    EXPECT_EQ(DateToMs(31, 12, 2100), 4133894400000 - 8 * kHour);  // beyond 32 bits of seconds
    // Local midnight of the first day lies before the epoch here: the true stamp, negative.
    EXPECT_EQ(DateToMs(1, 1, 1970), -8 * kHour);
    // Refusal returns 0 and raises a message, so an empty list shows that every date above, even
    // the negative stamp, was accepted.
    EXPECT_TRUE(m_host.messages.empty());
}

TEST_F(TimeAtUtc8, DateToMsRefusesFieldsOutOfRangeWithTheFirstMessage) {
    const struct {
        int day, month, year;
        const char* message;
    } cases[] = {
        {1, 1, 1969, "请输入1970-2100年份"},
        {1, 1, 2101, "请输入1970-2100年份"},
        {0, 13, 1969, "请输入1970-2100年份"},  // the year is checked first
        {1, 0, 2024, "请输入1-12月份"},
        {0, 13, 2024, "请输入1-12月份"},
        {0, 1, 2024, "请输入1-31天，注意润年月份"},
        {32, 1, 2024, "请输入1-31天，注意润年月份"},
    };
    for (const auto& c : cases) {
        m_host.messages.clear();
        EXPECT_EQ(DateToMs(c.day, c.month, c.year), 0);
        ASSERT_EQ(m_host.messages.size(), 1u);
        EXPECT_EQ(m_host.messages[0].text, c.message);
        EXPECT_EQ(m_host.messages[0].type, MB_OK);
        EXPECT_EQ(m_host.messages[0].caption, "");  // the application title
    }
}

TEST_F(TimeAtUtc8, TodayIsTheLastLocalMidnight) {
    const int64_t before = GetCurrentTimeMs();
    const int64_t today = std::stoll(GetTodayMsText());
    EXPECT_EQ(std::to_string(today), GetTodayMsText());
    EXPECT_LE(today, before);
    EXPECT_GT(today + kDay, before);
    // Position 11 skips the date and the blank, leaving the time of day.
    EXPECT_EQ(FormatMsDateTime(today).substr(11), "00:00:00");
    // std::time drops the fraction of a second, so the two readings may differ by almost 1000 ms
    // even when taken together.
    EXPECT_NEAR(static_cast<double>(GetCurrentTimeMs()), static_cast<double>(std::time(nullptr)) * 1000,
                2000);
}

// Frozen, the clock answers the one moment to every reader of the date; let go, it runs again.
TEST_F(TimeAtUtc8, AFrozenClockStandsStill) {
    FreezeClock(k2024Utc + 1234);
    EXPECT_EQ(GetCurrentTimeMs(), k2024Utc + 1234);
    // The frozen moment is 08:00:01.234 local time, so today began eight hours before k2024Utc.
    EXPECT_EQ(GetTodayMsText(), std::to_string(k2024Utc - 8 * kHour));
    // A negative stamp releases the clock. Without this, later tests in the same process would
    // still read the frozen moment.
    FreezeClock(-1);
    EXPECT_GT(GetCurrentTimeMs(), k2024Utc + 365 * kDay);  // the machine's clock, past 2024
}

TEST_F(TimeAtUtc8, FormatsInLocalTime) {
    EXPECT_EQ(FormatMsDateTime(1500), "1970-01-01 08:00:01");  // milliseconds dropped, not rounded
    EXPECT_EQ(FormatMsDateTime(k2024Utc - 1), "2024-01-01 07:59:59");
    // 59999 ms is 59 whole seconds; the compact form ends at the minute, while the stamp form
    // below keeps the 59.
    EXPECT_EQ(FormatMsCompact(k2024Utc + 59999), "202401010800");
    EXPECT_EQ(FormatMsCompact(0), "197001010800");
    EXPECT_EQ(FormatMsStamp(k2024Utc + 59999), "20240101080059");
    EXPECT_EQ(FormatMsStamp(k2024Utc - 1), "20240101075959");
    EXPECT_FALSE(FormatMsDateTime(9999999999999999).empty());
    EXPECT_TRUE(m_host.messages.empty());
}

TEST_F(TimeAtUtc8, FormatMsDateTimeRefusesStampsAboveTheLimit) {
    for (int64_t ms : {int64_t{10000000000000000}, int64_t{-1}, INT64_MIN}) {
        m_host.messages.clear();
        EXPECT_EQ(FormatMsDateTime(ms), "");
        ASSERT_EQ(m_host.messages.size(), 1u);
        EXPECT_EQ(m_host.messages[0].text, "数值大于9999999999999999");
    }
}

// The length cuts the formatted text, not the input: 10 keeps the date, 16 reaches the minutes,
// and -1 or a length beyond the end keeps everything. Text without leading digits counts as 0,
// hence 08:00:00 local time, but a minus sign is read and "-5" is refused.
TEST_F(TimeAtUtc8, FormatMsTextDateTimeReadsLeadingDigits) {
    const struct {
        std::string text;
        int length;
        std::string formatted;
    } cases[] = {
        {"1704038400000", 10, "2024-01-01"},
        {"1704038400000", -1, "2024-01-01 00:00:00"},
        {"1704038400000", 100, "2024-01-01 00:00:00"},
        {"1704038400000", 0, ""},
        {"1704038400000ms", 16, "2024-01-01 00:00"},
        {"not a number", -1, "1970-01-01 08:00:00"},
        {"", 10, "1970-01-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMsTextDateTime(c.text, c.length), c.formatted) << c.text;
    EXPECT_TRUE(m_host.messages.empty());
    EXPECT_EQ(FormatMsTextDateTime("-5", -1), "");
    EXPECT_EQ(m_host.messages.size(), 1u);
}

// Needs no fixture, as the result does not depend on the zone. 1900 is divisible by 100 but not by
// 400, so February has 28 days; months 0 and 13 yield 31.
TEST(Time, DaysInMonth) {
    const struct {
        int month, year, days;
    } cases[] = {
        {2, 1900, 28}, {2, 2000, 29}, {2, 2012, 29},  {2, 2023, 28},  {1, 2023, 31},  {4, 2023, 30},
        {6, 2023, 30}, {9, 2023, 30}, {11, 2023, 30}, {12, 2023, 31}, {13, 2023, 31}, {0, 2023, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

}  // namespace

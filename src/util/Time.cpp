#include "util/Time.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "util/HostUi.h"

namespace {

// Seconds of a time stamp: the milliseconds are dropped, not rounded.
time_t ToSeconds(int64_t ms) {
    return static_cast<time_t>((ms - ms % 1000) / 1000);
}

// The seconds in local time through strftime; the empty text when they cannot be converted or the
// text would not fit.
std::string FormatLocalTime(int64_t ms, const char* format) {
    const time_t seconds = ToSeconds(ms);
    struct tm fields {};
    if (localtime_r(&seconds, &fields) == nullptr)
        return {};
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, length);
}

}  // namespace

namespace {
std::atomic<int64_t> g_frozenMs{-1};
}  // namespace

void FreezeClock(int64_t ms) {
    g_frozenMs.store(ms < 0 ? -1 : ms);
}

int64_t GetCurrentTimeMs() {
    if (const int64_t frozen = g_frozenMs.load(); frozen >= 0)
        return frozen;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t DateToMs(int day, int month, int year) {
    if (year < 1970 || year > 2100) {
        ShowMessage("请输入1970-2100年份");
        return 0;
    }
    if (month < 1 || month > 12) {
        ShowMessage("请输入1-12月份");
        return 0;
    }
    if (day < 1 || day > 31) {
        ShowMessage("请输入1-31天，注意润年月份");
        return 0;
    }
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_isdst = -1;
    const time_t seconds = std::mktime(&fields);
    // -1 is no local midnight in any real zone, so it can only mean the conversion failed.
    if (seconds == static_cast<time_t>(-1))
        return 0;
    return static_cast<int64_t>(seconds) * 1000;
}

std::string GetTodayMsText() {
    const time_t now = static_cast<time_t>(GetCurrentTimeMs() / 1000);
    struct tm fields {};
    if (localtime_r(&now, &fields) == nullptr)
        fields = {};  // every field 0: DateToMs refuses them with its message
    else {
        fields.tm_year += 1900;
        fields.tm_mon += 1;
    }
    return std::to_string(DateToMs(fields.tm_mday, fields.tm_mon, fields.tm_year));
}

std::string FormatMsDateTime(int64_t ms) {
    // Compared unsigned, so that every negative time stamp is above the limit too.
    if (static_cast<uint64_t>(ms) >= 10000000000000000ULL) {
        ShowMessage("数值大于9999999999999999");
        return {};
    }
    return FormatLocalTime(ms, "%Y-%m-%d %H:%M:%S");
}

std::string FormatMsCompact(int64_t ms) {
    return FormatLocalTime(ms, "%Y%m%d%H%M");
}

std::string FormatMsStamp(int64_t ms) {
    return FormatLocalTime(ms, "%Y%m%d%H%M%S");
}

std::string FormatMsTextDateTime(const std::string& text, int length) {
    // Digits are the same bytes in the code page and in UTF-8, so the text is read as it is.
    const int64_t ms = std::strtoll(text.c_str(), nullptr, 10);
    std::string formatted = FormatMsDateTime(ms);
    if (length >= 0 && static_cast<size_t>(length) < formatted.size())
        formatted.resize(length);
    return formatted;
}

int GetDaysInMonth(int month, int year) {
    switch (month) {
        case 2: {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return leap ? 29 : 28;
        }
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

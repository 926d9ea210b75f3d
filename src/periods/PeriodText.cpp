#include "periods/PeriodText.h"

#include "db/DatabaseHolder.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/Time.h"

StringList ReadJsonList(const std::string& text) {
    RowList rows;
    ParseJsonRows(rows, text);
    return FirstTexts(rows);
}

namespace {

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether year, month and day (digits) name a day of the calendar.
bool IsCalendarDay(const std::string& year, const std::string& month, const std::string& day) {
    if (!IsDigits(year) || !IsDigits(month) || !IsDigits(day))
        return false;
    const int y = std::stoi(year), m = std::stoi(month), d = std::stoi(day);
    return m >= 1 && m <= 12 && d >= 1 && d <= GetDaysInMonth(m, y);
}

}  // namespace

std::string RefusePeriodCode(const std::string& kind, const std::string& code) {
    struct Kind {
        const char *code, *name;
        size_t digits;
        int high;  // of the part after the year; 0 for none
        const char *hint, *part;
    };
    static const Kind kinds[] = {
        {"NB", "年报", 4, 0, "年份，如 2024", ""},
        {"BNB", "半年报", 6, 2, "年份加半年 01 或 02，如 202401", "半年"},
        {"JB", "季报", 6, 4, "年份加季度 01 至 04，如 202403", "季度"},
        {"YB", "月报", 6, 12, "年份加月份，如 202409", "月份"},
    };
    static const Kind day = {"", "日报", 8, 0, "年月日，如 20240930", ""};
    const Kind* chosen = &day;
    for (const Kind& one : kinds)
        if (EqualsNoCaseAscii(kind, one.code))
            chosen = &one;
    if (code.size() != chosen->digits || !IsDigits(code))
        return std::string(chosen->name) + "的报告期须为 " + std::to_string(chosen->digits) + " 位数字：" +
               chosen->hint;
    if (std::stoi(code.substr(0, 4)) < 1900)
        return "年份不正确";
    if (chosen == &day)
        return IsCalendarDay(code.substr(0, 4), code.substr(4, 2), code.substr(6, 2)) ? "" : "不是有效的日期";
    if (chosen->high > 0) {
        const int part = std::stoi(code.substr(4));
        if (part < 1 || part > chosen->high) {
            const std::string high = std::to_string(chosen->high);
            return std::string(chosen->part) + "须在 01 至 " + (high.size() < 2 ? "0" : "") + high + " 之间";
        }
    }
    return "";
}

std::string RefusePeriodSpan(const std::string& start, const std::string& end) {
    const auto isDate = [](const std::string& text) {
        return text.empty() || (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                                IsCalendarDay(text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)));
    };
    if (!isDate(start))
        return "开始日期不是有效的日期";
    if (!isDate(end))
        return "结束日期不是有效的日期";
    if (!start.empty() && !end.empty() && end < start)
        return "结束日期不能早于开始日期";
    return "";
}

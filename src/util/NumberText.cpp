#include "util/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "util/AsciiText.h"

namespace {

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Sign, integer digits and fraction digits of a plain decimal text ("-12.50", "+.5", "7."); false for
// anything else (exponents, blanks inside, no digit at all).
bool SplitDecimalText(const std::string& text, bool& negative, std::string& whole, std::string& fraction) {
    const std::string plain = TrimAsciiSpace(text);
    size_t i = 0;
    negative = false;
    if (i < plain.size() && (plain[i] == '-' || plain[i] == '+'))
        negative = plain[i++] == '-';
    const size_t wholeStart = i;
    while (i < plain.size() && IsAsciiDigit(plain[i]))
        ++i;
    whole = plain.substr(wholeStart, i - wholeStart);
    fraction.clear();
    if (i < plain.size() && plain[i] == '.') {
        const size_t fractionStart = ++i;
        while (i < plain.size() && IsAsciiDigit(plain[i]))
            ++i;
        fraction = plain.substr(fractionStart, i - fractionStart);
    }
    return i == plain.size() && !(whole.empty() && fraction.empty());
}

}  // namespace

int CountDecimalPlaces(const std::string& text) {
    bool negative = false;
    std::string whole, fraction;
    if (!SplitDecimalText(text, negative, whole, fraction))
        return -1;
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return static_cast<int>(fraction.size());
}

bool RoundNumberTextToPlaces(const std::string& text, int places, std::string& rounded) {
    bool negative = false;
    std::string whole, fraction;
    if (!SplitDecimalText(text, negative, whole, fraction)) {
        // Other spellings of a number ("1e-3"): through the real they stand for.
        const std::string plain = TrimAsciiSpace(text);
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(plain.c_str(), &end);
        if (plain.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
            return false;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        if (!SplitDecimalText(buffer, negative, whole, fraction)) {
            rounded = buffer;  // too large for plain decimals: no places to cut
            return true;
        }
    } else if (static_cast<int>(fraction.size()) <= places) {
        rounded = TrimAsciiSpace(text);
        return true;
    }
    if (static_cast<int>(fraction.size()) <= places) {
        rounded =
            (negative ? "-" : "") + (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
        return true;
    }
    // Away from zero: the digits alone decide, the sign is put back after.
    const bool up = fraction[static_cast<size_t>(places)] >= '5';
    std::string digits = (whole.empty() ? "0" : whole) + fraction.substr(0, static_cast<size_t>(places));
    if (up) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    const size_t wholeLength = digits.size() - static_cast<size_t>(places);
    std::string out = digits.substr(0, wholeLength);
    const size_t firstDigit = out.find_first_not_of('0');
    out = firstDigit == std::string::npos ? "0" : out.substr(firstDigit);
    if (places > 0)
        out += "." + digits.substr(wholeLength);
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    rounded = (negative && !zero ? "-" : "") + out;
    return true;
}

bool PadNumberTextToPlaces(const std::string& text, int places, std::string& padded) {
    bool negative = false;
    std::string whole, fraction;
    if (!SplitDecimalText(text, negative, whole, fraction))
        return false;
    padded = TrimAsciiSpace(text);
    if (places <= 0 || static_cast<int>(fraction.size()) >= places)
        return true;
    if (padded.find('.') == std::string::npos)
        padded += '.';
    padded.append(static_cast<size_t>(places) - fraction.size(), '0');
    return true;
}

bool FitsRealDigits(const std::string& text, int places) {
    std::string shown = TrimAsciiSpace(text);
    if (places >= 0 && !RoundNumberTextToPlaces(shown, places, shown))
        return true;
    // The digits and the power of ten of the last of them: mantissa digits, then the exponent.
    size_t i = 0;
    if (i < shown.size() && (shown[i] == '-' || shown[i] == '+'))
        ++i;
    std::string digits;
    long long lastPower = 0;
    bool point = false, any = false;
    for (; i < shown.size(); ++i) {
        if (IsAsciiDigit(shown[i])) {
            digits += shown[i];
            any = true;
            if (point)
                --lastPower;
        } else if (shown[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return true;
    if (i < shown.size()) {
        if (shown[i] != 'e' && shown[i] != 'E')
            return true;
        char* end = nullptr;
        errno = 0;
        const long long exponent = std::strtoll(shown.c_str() + i + 1, &end, 10);
        if (*end != '\0' || end == shown.c_str() + i + 1 || errno == ERANGE || exponent > 100000 ||
            exponent < -100000)
            return true;
        lastPower += exponent;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return true;
    const long long highest = lastPower + static_cast<long long>(digits.size() - first) - 1;
    // Shown down to the units at least, or to the declared places; trailing zeros of decimals as written
    // say nothing when no places are declared.
    const long long lowest =
        places >= 0
            ? -places
            : std::min(0LL,
                       lastPower + static_cast<long long>(digits.size() - 1 - digits.find_last_not_of('0')));
    return highest < lowest || highest - lowest + 1 <= kRealSignificantDigits;
}

bool FitsRealDigits(double value, int places) {
    if (!std::isfinite(value))
        return true;
    // Most reals are far below the first magnitude that can need more digits at their places.
    static const double kBelow[] = {1e14, 1e13, 1e12, 1e11, 1e10, 1e9, 1e8, 1e7,
                                    1e6,  1e5,  1e4,  1e3,  1e2,  1e1, 1e0};
    const double magnitude = std::fabs(value);
    if (places >= 0 && places <= 14 && magnitude < kBelow[places])
        return true;
    // Without places: the 15 digits written of any real below 10^15 hold all it shows.
    if (places < 0 && magnitude < 999999999999999.0)
        return true;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, places >= 0 ? "%.17g" : "%.15g", value);
    return FitsRealDigits(std::string(buffer), places);
}

std::string DescribeBeyondPrecision() {
    return "超出精度：实数最多 " + std::to_string(kRealSignificantDigits) + " 位有效数字";
}

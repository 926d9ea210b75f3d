#pragma once
// Numbers read as doubles (a JSON number, a statement's real result) taken as whole numbers.

#include <optional>

// The value without its fraction, as a cast takes it, when it is finite and within long long's range;
// nullopt otherwise (a cast would be undefined there).
inline std::optional<long long> TruncateToWholeNumber(double value) {
    // 2^63 as a double, exactly; NaN fails both comparisons.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(value >= -kLimit && value < kLimit))
        return std::nullopt;
    return static_cast<long long>(value);
}

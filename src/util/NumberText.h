#pragma once
// Texts of numbers at decimal places. Reals are kept at the places their cells declare: every road that
// writes one rounds it here (half away from zero, on the decimal digits as written, so 1.005 goes up and
// -2.345 goes to -2.35), and every export writes what is kept padded to the places, never cut.

#include <string>

// A number text rounded to `places` decimals, half away from zero, written in plain decimals ("1.239"
// at 2 gives "1.24", "2345.5" stays "2345.5"); a text with no more places is given back as it is. Other
// spellings of a number ("1e-3") go through the real they stand for. False for a text that is no number.
bool RoundNumberTextToPlaces(const std::string& text, int places, std::string& rounded);

// A plain decimal text padded with zeros to at least `places` decimals ("2345.5" and "12" at 2 give
// "2345.50" and "12.00"); one with more keeps them all ("0.123456789" at 3 stays). False for a text
// that is no plain decimal number (it is left to the caller as it stands).
bool PadNumberTextToPlaces(const std::string& text, int places, std::string& padded);

// The number of decimals a text of a number shows, trailing zeros left out ("1.230" has 2); -1 for a
// text that is no plain decimal number.
int CountDecimalPlaces(const std::string& text);

// The significant digits a real keeps safely (a double holds 15, and the store writes reals with 15):
// a value shown with more would be stored changed.
inline constexpr int kRealSignificantDigits = 15;

// Whether a number text shown at `places` decimals (rounded to them as every road rounds; its own
// decimals when places < 0) needs at most kRealSignificantDigits digits, from its first significant one
// down to its last place: 12345678901234567.89 at 2 needs 19, 1e21 at 0 needs 22, 0.00125 at 5 needs 3.
// True for a text that is no number (other checks refuse it).
bool FitsRealDigits(const std::string& text, int places);

// The same for a real held as a double: at declared places its 17 significant digits, rounded to them;
// without places the 15 the store writes of it (a double read from a text holds no more that can be
// told apart from its noise).
bool FitsRealDigits(double value, int places);

// The words that refuse a real beyond that precision.
std::string DescribeBeyondPrecision();

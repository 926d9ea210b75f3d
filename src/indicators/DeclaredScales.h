#pragma once
// The decimal places an indicator declares: the SCALE extra value of a real-number (NFLOAT) indicator.
// Values of its cells are entered, stored, shown and exported at those places.

#include <map>
#include <string>

// The declared places of a set's NFLOAT indicators that declare them, by INDICATOR_ID and by CODE. A
// set without a SCALE column declares none. False when the set or its indicators cannot be read.
[[nodiscard]] bool ReadDeclaredScales(const std::string& setCode, std::map<std::string, int>& byId,
                                      std::map<std::string, int>& byCode);

// A number text rounded to `places` decimals, half away from zero, written in plain decimals ("1.239"
// at 2 gives "1.24", "2345.5" stays "2345.5"); a text with no more places is given back as it is. False
// for a text that is no number.
bool RoundNumberTextToPlaces(const std::string& text, int places, std::string& rounded);

// A number text shown at exactly `places` decimals: rounded as above, then padded with zeros ("2345.5"
// and "12" at 2 give "2345.50" and "12.00"). A number too large for plain decimals stays as rounded.
// False for a text that is no number.
bool ShowNumberTextAtPlaces(const std::string& text, int places, std::string& shown);

// The number of decimals a text of a number shows, trailing zeros left out ("1.230" has 2); -1 for a
// text that is no plain decimal number.
int CountDecimalPlaces(const std::string& text);

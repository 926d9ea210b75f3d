#pragma once
// The decimal places an indicator declares: the SCALE extra value of a real-number (NFLOAT) indicator.
// Values of its cells are entered, stored, shown and exported at those places.

#include <map>
#include <string>

// The declared places of a set's NFLOAT indicators that declare them, by INDICATOR_ID and by CODE. A
// set without a SCALE column declares none. False when the set or its indicators cannot be read.
[[nodiscard]] bool ReadDeclaredScales(const std::string& setCode, std::map<std::string, int>& byId,
                                      std::map<std::string, int>& byCode);

#pragma once
// Makes the decimal values of a column whole before they go into an integer store.

#include <string>

// "update <table> set <column>=round(<column>) where <column> like '%.%'": only values whose text holds a
// '.' are touched, halves away from zero. Both names are the program's own. True when the update ran.
bool RoundDecimalColumn(const std::string& table, const std::string& column);

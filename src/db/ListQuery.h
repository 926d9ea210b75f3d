#pragma once
// The generic list-query parameter of the list commands, read once into texts: the columns to show,
// the key column with its value in the last row shown, whether to continue after it, the page size,
// the sort columns with their last values, the direction and the filter conditions. The record only
// carries texts; what a command makes of them is its own business.

#include <string>
#include <utility>
#include <vector>

#include "util/Text.h"

// One filter condition, as in ["FLAG","=","2"].
struct QueryCondition {
    std::string field;
    std::string op;
    std::string value;
};

struct QuerySpec {
    StringList fields;     // FIELDS: the text of each item
    std::string keyName;   // KEY: the name of the object's last member in ascending byte order
    std::string keyValue;  // KEY: that member's value
    std::string getAll;    // GETALL
    std::string onceRows;  // ONCEROWS
    std::vector<std::pair<std::string, std::string>> sortItems;  // SORTITEM: (column, last value shown)
    std::string desc;                                            // DESC
    std::vector<QueryCondition> conditions;                      // CONDITION
};

// Fills a fresh record from the command's JSON parameter; member names are matched without regard to
// case ("fields", "Key", "SortItem"). Values are read as FormatJsonValue gives them (booleans and null
// as the empty text). A parameter that is not JSON, a missing key or a value of another kind leaves its
// fields empty; an inner array shorter than expected gives empty texts. Calling it twice appends to the
// lists again.
void ParseQuerySpec(QuerySpec& spec, const std::string& parameter);

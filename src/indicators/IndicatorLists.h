#pragma once
// The indicator grid of one set and the indicator search, both driven by the pages' list parameter
// (fields, condition, SortItem, Desc, Key, getAll, onceRows; isper, topRow, percent, count for paging).

#include <functional>
#include <string>

#include <json/json.h>

// The list parameter with its condition array changed by `edit` (which receives the array, created
// empty when the parameter has none), written back as JSON text. The empty text when the parameter is
// no JSON object.
std::string EditListConditions(const std::string& parameter, const std::function<void(Json::Value&)>& edit);
// The three texts of a condition item [field, operator, value] (missing ones empty).
void ReadConditionItem(const Json::Value& item, std::string& field, std::string& op, std::string& value);

// The indicators of one set, mode 2 from the working copy, any other from the live set:
// {"state":"1","value":[...],"count":"<n>","topRow":"<first row>"} with each OTHERS value one more item
// of its row. A condition ["layer","=","-1"] means every layer. "count" is the page's own unless it is
// empty or "-1"; with "isper" "1" the first row is the count times "percent", rounded.
std::string FindIndicatorsBySetCode(const std::string& parameter, int mode);

// The indicators of the sets of the systems of the type (full form): the condition "isCurSpec" limits
// them to the speciality's systems ("1") or to those and the public ones, and the condition "text"
// searches code, name and unified code with its operator ("_" matches only "_" with like).
std::string SearchIndicators(const std::string& parameter, const std::string& systemType);

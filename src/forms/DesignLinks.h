#pragma once
// The indicator links of a design (RL_FORM_INDICATOR2), read from the "sub" and "Norm" sections of the
// design copy's structure description.

#include <json/json.h>

#include <string>

#include "util/Text.h"

// Replaces the form's design links by the links of its design copy's structure description; refuses
// indicator sets and indicator ids the system lacks. {"state":"1"} or "state" "0" with the message.
std::string RebuildDesignIndicatorLinks(const std::string& formId);

// Appends [indicator id, indicator code] for each indicator the Norm section lists under the set (name
// order); refuses an empty id and ids the set lacks.
std::string ReadNormSetIndicators(const Json::Value& norm, const std::string& setCode, RowList& pairs);

// Inserts one design link per pair for the sub-table, axis ("1" column, "2" row) and set.
std::string InsertDesignIndicatorLinks(const std::string& formId, const std::string& sid,
                                       const std::string& xyFlag, const std::string& setCode,
                                       const RowList& pairs);

// The data type (element 4) of the indicator in the Norm section; the empty text when anything is
// missing.
std::string GetNormIndicatorType(const Json::Value& norm, const std::string& setCode,
                                 const std::string& indicatorCode);

// The section of a structure description at the key (found without regard to case), parsed; null when
// the description or the section cannot be read.
Json::Value ReadStructureSection(const std::string& structure, const std::string& key);

// Element `index` of an array as text: a string as it is, a number in decimal, anything else (also a
// missing element) the empty text.
std::string ArrayElementText(const Json::Value& array, unsigned index);

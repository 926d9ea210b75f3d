#pragma once
// The predefined report filters of the report lists, chosen by number "1".."12": a filter number and a
// condition object become the text of a sub-query whose one column VID lists the reports that pass, or
// the empty text when the number asks for no filtering. Callers embed a non-empty text, for example as
// "vid in (select vid from (" + text + ")) ".
//
// The condition (`QueryTypeCondition`) is a JSON object with the members tab_type_id, Form_code, MgtLev,
// Period and RptCode, read without regard to case.

#include <string>

// The condition object of the report lists, written by the JSON writer (the report code stays empty).
std::string BuildQueryTypeCondition(const std::string& tabTypeId, const std::string& formCode,
                                    const std::string& mgtLevel, const std::string& period);

// The sub-query of filter `number` (compared as an exact text) into `filter`, or the empty text for
// "1", "2", "6", "8", "9", "10" and any other text. False when a read the filter needs fails: the
// filter would then drop or pass reports wrongly.
// Whether filter `number` selects reports at all (only those read the condition).
bool IsFilteringQueryType(const std::string& number);
[[nodiscard]] bool BuildQueryTypeFilter(const std::string& condition, const std::string& number,
                                        std::string& filter);

[[nodiscard]] bool SelectVidsWithErrType0(const std::string& condition, std::string& sql);
[[nodiscard]] bool SelectVidsWithErrType1(const std::string& condition, std::string& sql);
[[nodiscard]] bool SelectVidsAcceptedNotReported(const std::string& condition, std::string& sql);
[[nodiscard]] bool SelectVidsNotAffirmed(const std::string& condition, std::string& sql);
// The reports stored under a code of the form code:level, and the plainly coded reports whose code is
// the code part of one of them.
[[nodiscard]] bool SelectVidsWithDuplicateCode(const std::string& condition, std::string& sql);

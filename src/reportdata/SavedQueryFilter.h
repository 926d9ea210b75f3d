#pragma once
// A user's saved query as a filter of report lists: the sub-query text of the report codes the query
// finds, which the caller embeds as RPT_CODE in (...).

#include <string>

// The message while the saved-query runs are not in place: a saved query that exists cannot filter yet,
// and a list must not show every report instead.
inline constexpr const char* kSavedQueryRunMissing = "自定义查询暂不能执行";

// Looks up the saved query (owner userId, formulaNum, formulaType, the current speciality). No such
// query: the empty text, errorText unchanged. A query that exists is run afresh; until its runs are in
// place this answers the empty text with kSavedQueryRunMissing in errorText, so the caller fails rather
// than listing unfiltered. Values that are not an integer id or type, or hold a quote, find no query.
std::string RunSavedQueryAsFilter(const std::string& formulaNum, const std::string& userId,
                                  const std::string& formulaType, std::string& errorText);

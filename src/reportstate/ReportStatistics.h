#pragma once
// Per-level report statistics of a form and period, cached in RE_FORM_STATISTIC (one row per form,
// period and level, replaced by each recomputation whoever runs it), and the user's watched indicators
// (RE_STATISTIC_INSPECT), whose aggregated values end each statistics row. The levels are the user's
// own level and the levels directly below it (the top level: layers 1 and 2).
//
// The statistics commands take "field" (a.<column> of RE_FORM_STATISTIC and b.<column> of
// US_MGT_LEVEL, as a JSON array or a comma text), "form_id" and "period".

#include <cstdint>
#include <string>

// Recomputes the rows of the listed levels (all in one savepoint: a failure keeps the old rows) and
// answers them.
std::string CalcFormStatistics(const std::string& parameter);
std::string ReportStatFindStatInfo(const std::string& parameter);
// The stored rows of the listed levels.
std::string ReportStatFindLastResult(const std::string& parameter);
std::string ReportStatFindWatchIndicator(const std::string& parameter);
std::string ReportStatSaveWatchIndicator(const std::string& parameter);

// The figures of one level (the form id a whole number, the level a stored level code); -1 when they
// cannot be read.
int CountLevelRpts(const std::string& formId, const std::string& period, const std::string& level);
int CountCheckPassedRpts(const std::string& formId, const std::string& period, const std::string& level);
int CountErrType0Rpts(const std::string& formId, const std::string& period, const std::string& level);
int CountErrType1Rpts(const std::string& formId, const std::string& period, const std::string& level);
int64_t GetLastDataModifyTime(const std::string& formId, const std::string& period, const std::string& level);
int64_t GetLastCheckModifyTime(const std::string& formId);

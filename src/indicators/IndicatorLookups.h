#pragma once
// The read-only look-ups of a set's indicators, live (IN_INDICATOR) or in the working copy
// (IN_INDICATOR2). Lists write every cell as a JSON string except OTHERS, whose values become further
// cells of their row.
#include <string>

// "indicator_findIndicatorItem": the page of the set that shows the next match after "order_num".
std::string IndicatorFindIndicatorItem(const std::string& parameter);
// "indicator_findAllIndicatorBySetCode"
std::string IndicatorFindAllIndicatorBySetCode(const std::string& parameter);
// "indicator_findIndicatorInfo"
std::string IndicatorFindIndicatorInfo(const std::string& parameter);
// "indicator_findIndicatorByIds"
std::string IndicatorFindIndicatorByIds(const std::string& parameter);
// "indicator_findIndicatorDetail"
std::string IndicatorFindIndicatorDetail(const std::string& parameter);
// "indicator_findIndicatorsOverLayer"
std::string IndicatorFindIndicatorsOverLayer(const std::string& parameter);
// "indicator_findIndicatorCount"
std::string IndicatorFindIndicatorCount(const std::string& parameter);
// "indicatorSet_findIndicatorsByIds" (choice 1, live) and "indicatorSet_findIndicatorsByIds2" (working copy).
std::string IndicatorSetFindIndicatorsByIds(const std::string& parameter, int choice);
// "indicator_findIndicator" (mode 0) and "indicator_findIndicator2" (mode 2).
std::string IndicatorFindIndicator(const std::string& parameter, int mode);
// "indicatorSet_searchIndicatorSet"
std::string IndicatorSetSearchIndicatorSet(const std::string& parameter, const std::string& systemType);
// "indicator_searchIndicator"
std::string IndicatorSearchIndicator(const std::string& parameter, const std::string& systemType);

// The paging of a match: the offset of the page of `pageSize` rows out of `count` that shows the row at
// 1-based place `place`, the match kept in the middle and the page kept inside the set.
long long GetMatchPageOffset(long long count, long long pageSize, long long place);

/*
 * Declares the text-in, text-out functions for maintaining indicator systems and the indicators in
 * their sets. Names ending in "2" are variants that reach the same implementation as the name
 * without it, with a different fixed argument. Editing commands commit their own work, so calling
 * two of them in a row gives two independent transactions. Do not call one from inside an open
 * transaction: it would answer a failure without doing its work. The same holds for
 * indicator_findIndicatorsOverLayer and indicator_findIndicatorCount, in spite of their names.
 */
#pragma once
// The handlers of the indicator-system commands, the indicator look-ups and the indicator editing.
#include <string>

std::string indicatorSys_findIndicatorTreeForUpdate(std::string parameter);
std::string indicatorSys_findReportIndicatorTree(std::string parameter);
std::string indicatorSys_createIndicatorSys(std::string parameter);
std::string indicatorSys_createReportIndicatorSys(std::string parameter);
std::string indicatorSys_modifyIndicatorSys(std::string parameter);
std::string indicatorSys_remove(std::string parameter);
std::string indicatorSet_createIndicatorSet(std::string parameter);
std::string indicatorSet_searchIndicatorSet(std::string parameter);
std::string indicatorSet_findIndicatorsByIds(std::string parameter);
std::string indicatorSet_findIndicatorsByIds2(std::string parameter);
std::string indicator_findAllIndicatorBySetCode(std::string parameter);
std::string indicator_searchIndicator(std::string parameter);
std::string indicator_findIndicator(std::string parameter);
std::string indicator_findIndicator2(std::string parameter);
std::string indicator_findIndicatorItem(std::string parameter);
std::string indicator_modifyIndicator(std::string parameter);
std::string indicator_createIndicator(std::string parameter);
std::string indicator_removeIndicator(std::string parameter);
std::string indicator_removeAllIndicator(std::string parameter);
std::string indicator_findIndicatorsOverLayer(std::string parameter);
std::string indicator_saveIndicator(std::string parameter);
std::string indicator_back(std::string parameter);
std::string indicator_indent(std::string parameter);
std::string indicator_findIndicatorCount(std::string parameter);
std::string indicator_findIndicatorByIds(std::string parameter);
std::string indicator_findIndicatorDetail(std::string parameter);
std::string indicator_findIndicatorInfo(std::string parameter);

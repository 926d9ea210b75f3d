#pragma once
// Handlers of the indicator-set commands: sets and their structure descriptions, working copies,
// comparison and submission, the indicator list of a set, extra columns and the value range of an
// indicator. The writing commands run in a transaction of their own (the set removal too, so that a
// refused removal leaves everything as it was); the reads forward without one.
#include <string>

std::string indicatorSys_findfieldtype(std::string parameter);
std::string indicatorSet_getIndStruDesc(std::string parameter);
std::string indicatorSet_findIndStruDesc2(std::string parameter);
std::string indicatorSet_findAllIndicatorSet(std::string parameter);
std::string indicatorSet_modifyIndicatorSet(std::string parameter);
std::string indicatorSet_findIndicatorSet(std::string parameter);
std::string indicatorSet_findIndicatorSet2(std::string parameter);
std::string indicatorSet_copyIndicatorSet(std::string parameter);
std::string indicatorSet_createIndicatorSetBase(std::string parameter);
std::string indicatorSet_removeSet(std::string parameter);
std::string indicatorSet_findDifferOrContent(std::string parameter);
std::string indicatorSet_findOldSetCode(std::string parameter);
std::string indicatorSet_modifyISetStruDesc(std::string parameter);
std::string indicator_findIncicatorBySetCode(std::string parameter);
std::string baseMetadata_createCol(std::string parameter);
std::string baseMetadata_removeCol(std::string parameter);
std::string indicatorSet_findSetModifyState(std::string parameter);
std::string indicatorSet_compareSet(std::string parameter);
std::string indicatorSet_findSetValidateInfo(std::string parameter);
std::string indicatorSet_findRelativeRptForm(std::string parameter);
std::string indicatorSet_findRptFormValidateInfo(std::string parameter);
std::string indicatorSet_findModifiedSetInfo(std::string parameter);
std::string indicatorSet_findOriginalSetInfo(std::string parameter);
std::string indicatorSet_findAlikeItems(std::string parameter);
std::string indicatorSet_submitModify(std::string parameter);
std::string indicatorSet_cancelModify(std::string parameter);
std::string indicatorSet_cancelDelete(std::string parameter);
std::string collectRptDesign_findValueScope(std::string parameter);

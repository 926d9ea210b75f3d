#pragma once
// Editing a set's indicators in its working copy (IN_INDICATOR_SET2, IN_INDICATOR2), one indicator at a
// time or as a grid, and creating a new set with its first indicators. Every command first takes the
// working copy (OpenWorkingCopyForEdit); the handlers' transactions undo everything a refused command
// did, the check-out included.
#include <string>

#include "util/Text.h"

// The lock step: proceed (true) when the user holds the working copy or it could be checked out; else
// false with the reply to send: "指标集已被别人修改！" when another user holds it, `checkOutFailure`
// when the check-out failed or the lock could not be read.
bool OpenWorkingCopyForEdit(const std::string& setCode, const std::string& checkOutFailure,
                            std::string& reply);

// The unified code to store: the given one, or the indicator code ("B" before a leading digit), made
// unique with a suffix "_n" among the working copy's indicators of other codes, the indicators of every
// other set (live and working copies) and `alsoTaken`; a code that the indicator `indicatorId` of the
// working copy already holds is only tested within its set. The empty text when there is no candidate.
// False when the codes in use cannot be read.
bool MakeIndicatorGuidUnique(const std::string& guid, const std::string& code, const std::string& setCode,
                             std::string& unique, const StringList& alsoTaken = {},
                             const std::string& indicatorId = "");

// The logic type of OTHERS against the working copy's extra columns; a refusal leaves its reason in
// `message`. Empty without a message when the columns cannot be read.
std::string ResolveIndicatorLogicType(const std::string& setCode, const std::string& others,
                                      std::string& message);

std::string IndicatorCreateIndicator(const std::string& parameter);
std::string IndicatorModifyIndicator(const std::string& parameter);
std::string IndicatorRemoveIndicator(const std::string& parameter);
std::string IndicatorRemoveAllIndicator(const std::string& parameter);
std::string IndicatorBack(const std::string& parameter);
std::string IndicatorIndent(const std::string& parameter);
// "indicator_saveIndicator": the grid's rows written to the working copy by INDICATOR_ID.
std::string IndicatorSaveIndicator(const std::string& parameter);

// "indicatorSet_createIndicatorSet": the set with its indicators, or nothing.
std::string IndicatorSetCreateIndicatorSet(const std::string& parameter);
// The indicators of the parameter's "Indicator" table inserted with ids 1, 2, ... after the set's
// largest. {"state":"1","value":"添加成功"}; {"state":"1"} for a table without columns or rows;
// {"state":"0"} on failure.
std::string CreateSetIndicators(const std::string& parameter);

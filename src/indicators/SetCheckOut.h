#pragma once
// Opening, mapping and dropping the working copy of an indicator set (IN_INDICATOR_SET2 with its
// indicators in IN_INDICATOR2), which is also the set's edit lock; the rights test that removal and
// submission apply to the forms using a set; the commands of the modify state and of cancellation.
// The lock test and the code mapping are in IndicatorSetCopies.h.
//
// Working code: the copy's ISET_CODE; old code: its ISET_CODE_OLD, the live set's code.

#include <string>

#include "db/DatabaseHolder.h"
#include "indicators/IndicatorSetCopies.h"

// The column lists copied between live sets and working copies.
inline constexpr const char* kIndicatorSetColumns =
    "ISET_CODE,ISET_CLS_CODE,ISET_NAME,ISET_VSN,BEGIN_DATE,END_DATE,STRU_DESC,ISET_TYPE,LEVELS,LAST_MODIFY,"
    "LAST_REFRESH,CREATOR";
inline constexpr const char* kIndicatorColumns =
    "ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME,OTHERS,INDICATOR_GUID,LOGIC_TYPE";

inline constexpr const char* kSetHeldByOther = "指标集已被别人修改！";

// Copies the live set and its indicators into the working-copy tables with the current user as
// EDITOR. 1 on success; 0 when no live set has the code (nothing is copied), when that cannot be read or
// when a statement fails (the caller's transaction removes what the first one may have written).
int CheckOutIndicatorSet(const std::string& setCode);
int CheckOutIndicatorSetOnDb(const std::string& setCode, CDatabaseHolder& database);
// The same for a given user (a background job, which does not read the session).
int CheckOutIndicatorSetOnDb(const std::string& setCode, CDatabaseHolder& database, const std::string& userId);

// {"state":"1"} when the session may design the form (a speciality manager, the system user and the
// form's creator always), else a refusal naming the form and saying who may submit or remove the set.
std::string CheckRelatedFormModifyRight(const std::string& formId);

// Each 1 on success, 0 when the statement fails.
int DeleteWorkingSetByOldCode(const std::string& oldCode);  // the IN_INDICATOR_SET2 rows of the old code
int DeleteIndicatorSetRecord(const std::string& setCode);   // the live IN_INDICATOR_SET row
int ClearSetComparison();                                   // every row of IN_COMP_ISET

// "indicatorSet_findSetModifyState": who holds the working copy with this working code.
std::string IndicatorSetFindSetModifyState(const std::string& parameter);
// "indicatorSet_findOldSetCode": {"state":"1","value":"<old code>"}.
std::string IndicatorSetFindOldSetCode(const std::string& parameter);
// "indicatorSet_cancelModify": drops the working copy (whoever holds it) and the comparison rows.
std::string IndicatorSetCancelModify(const std::string& parameter);
// "indicatorSet_cancelDelete": always {"state":"1","value":"取消成功"}.
std::string IndicatorSetCancelDelete(const std::string& parameter);

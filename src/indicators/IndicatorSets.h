#pragma once
// Indicator sets as a whole: the data-type list, the set lists of the indicator tree and of the set
// search, creating, copying and removing a set (live rows), reading a set and its structure
// description, changing a set and its description (in its working copy), listing all sets, and the
// value range of an indicator.
//
// Every command answers a reply text: "state" "1" with its payload, or "state" "0" with a message.

#include <string>

// The speciality rule of the indicator tree over IN_ISYS a and RL_SPE_ISYS b: flag "1" the current
// speciality's systems (in mode ForUpdate without the public ones), otherwise in mode ForUpdate the
// current speciality's and else also the public ones.
std::string SpecialityFilter(const std::string& curSpecFlag, bool forUpdate);
// The SELECT of the set codes linked to the systems of the type that pass the filter.
std::string SystemSetsQuery(const std::string& systemType, const std::string& filter, bool distinct);

// "indicatorSys_findfieldtype": DT_CODE, DT_NAME of every data type (full form); the empty text when
// the query fails.
std::string IndicatorSysFindfieldtype();

// The set list of the indicator tree as {"field":[...],"value":[...]}: the sets of the systems of the
// type that the speciality rule admits, with a date only those valid at it. Mode "ForUpdate" lists
// each set under revision by its working copy and applies the user's set rights. The empty text when
// the query fails.
std::string FindTreeIndicatorSets(const std::string& date, const std::string& curSpecFlag,
                                  const std::string& systemType, const std::string& mode);

// {"state":"1","indCollect":{"field":[...],"value":[...]}} with ISET_CODE, ISET_NAME, ISET_VSN of the
// sets whose code, name or version contains the text ("_" matches only "_", "%" stays a wildcard);
// {"state":"0"} when the query fails.
std::string SearchIndicatorSets(const std::string& text, const std::string& curSpecFlag,
                                const std::string& systemType);

// "indicatorSet_createIndicatorSetBase": a new live set with the default description, linked under
// its system. {"state":"1","value":"添加成功"}; "指标集编码重复", a date refusal or "添加失败".
std::string IndicatorSetCreateIndicatorSetBase(const std::string& parameter);

// "indicatorSet_copyIndicatorSet": a copy COPYn_<code> of the set with its indicators under the given
// system, n one more than the largest copy number in use. "复制成功" or "复制失败".
std::string IndicatorSetCopyIndicatorSet(const std::string& parameter);

// "indicatorSet_removeSet": sends the set's forms back to design, then removes the set, its
// indicators, system links, working copy and the comparison rows. "删除成功", or the first refusal.
std::string IndicatorSetRemoveSet(const std::string& parameter);
// The forms of "form_id#" (or, when it is empty, those whose published description names the set) set
// to design state -1, each after the rights test. {"state":"1"} or the first refusal.
std::string SetRelativeFormsToDesign(const std::string& oldCode, const std::string& parameter);

// "indicatorSet_findIndicatorSet" (mode 0, the live set) and "indicatorSet_findIndicatorSet2" (any
// other mode, the working copy): the set's row as an object, STRU_DESC embedded as JSON.
std::string IndicatorSetFindIndicatorSet(const std::string& parameter, int mode);

// "indicatorSet_getIndStruDesc" (live set) and "indicatorSet_findIndStruDesc2" (mode "ForUpdate",
// working copy): {"state":"1","value":<description>}, "value" [] when there is none.
std::string IndicatorSetGetIndStruDesc(const std::string& parameter, const std::string& mode);

// "indicatorSet_modifyIndicatorSet": code, name, dates, class and the other columns of the set, written
// to its working copy.
std::string IndicatorSetModifyIndicatorSet(const std::string& parameter);

// "indicatorSet_findAllIndicatorSet": the "field#" columns of every live set ("value" form).
std::string IndicatorSetFindAllIndicatorSet(const std::string& parameter);

// "collectRptDesign_findValueScope": the set named by the indicator's REF_ISET column, if any.
std::string CollectRptDesignFindValueScope(const std::string& parameter);

#pragma once
// Comparing a live indicator set with its working copy (IN_COMP_ISET holds the outcome of the last
// comparison: each indicator version found on one side only, FLAG 1 live, 2 working copy), the forms
// that use a set, and the paging over the line tables of the form comparison (AP_COMPARE_DATA for the
// first side, AP_COMPARE_DATA2 for the second).

#include <string>

// "indicatorSet_compareSet": "source_iset_code" (live) against "target_iset_code" (working code).
// {"state":"1","value":"成功"}, or "state" "0" with the step that failed.
std::string IndicatorSetCompareSet(const std::string& parameter);
// "indicatorSet_findSetValidateInfo": {"state":"1","value":N}, N the larger one-sided count (0: equal).
std::string IndicatorSetFindSetValidateInfo(const std::string& parameter);
// "indicatorSet_findModifiedSetInfo" (FLAG 2) and "indicatorSet_findOriginalSetInfo" (FLAG 1): the
// comparison rows of one side through the list parameter ("value" form).
std::string IndicatorSetFindModifiedSetInfo(const std::string& parameter);
std::string IndicatorSetFindOriginalSetInfo(const std::string& parameter);
// "indicatorSet_findRelativeRptForm": the "field#" columns of the published forms whose basic
// description names the set (full form); {"state":"0","value":"获取指标集相关联表式失败！"} otherwise.
std::string IndicatorSetFindRelativeRptForm(const std::string& parameter);
// "indicatorSet_findRptFormValidateInfo": [[form id,0],...] for the listed forms.
std::string IndicatorSetFindRptFormValidateInfo(const std::string& parameter);
// "indicatorSet_findAlikeItems": the window of TOTAL_COUNT lines around the line showing the same
// thing, FORWARD_COUNT of them before it.
std::string IndicatorSetFindAlikeItems(const std::string& parameter);
// "indicatorSet_findDifferOrContent": the page starting at the next changed (or matching) line after
// "order_num".
std::string IndicatorSetFindDifferOrContent(const std::string& parameter);

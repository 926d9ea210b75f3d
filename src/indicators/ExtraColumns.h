#pragma once
// The extra columns of an indicator set: after its working copy's description changed, the OTHERS
// value list of every indicator of the copy is rewritten to match (a new column gets the empty string,
// a removed column's value goes), as JSON values, never by counting commas.

#include <string>

#include "util/Text.h"

// Stores a new description in the working copy named by "iset_code#" (opening the copy when the set is
// free): {"state":"1"}, the refusal of a set beyond the session's rights,
// {"state":"0","value":"指标集已被别人修改！"} or "修改失败".
std::string StoreWorkingStruDesc(const std::string& parameter);
// "indicatorSet_modifyISetStruDesc": StoreWorkingStruDesc, then the OTHERS rewrite of the change.
std::string IndicatorSetModifyISetStruDesc(const std::string& parameter);

// "baseMetadata_createCol" and "baseMetadata_removeCol": StoreWorkingStruDesc, then the insertion or
// removal at "columnOrder". {"state":"1","value":"修改成功"}, the store's refusal in its words, or
// {"state":"0","value":"修改失败"}.
std::string BaseMetadataCreateCol(const std::string& parameter);
std::string BaseMetadataRemoveCol(const std::string& parameter);

// The empty string inserted as value k (0-based) of every indicator of the working copy "iset_code"
// (an empty OTHERS becomes that value alone); 1, or 0 when a text has fewer than k values, k is
// negative or a text is no value list (nothing is written then).
int InsertOthersColumn(const std::string& parameter);
// Value k removed from every indicator; 1, or 0 when a text is empty, has no value k, k is negative
// or a text is no value list.
int RemoveOthersColumn(const std::string& parameter);

// The rewrite after a free change of the description: "changedcolumn" holds "deleted" (1-based old
// positions removed) and "newdesc" (1-based new positions added, ascending); each indicator's LOGIC_TYPE
// is resolved again. {"state":"1"}, {"state":"0","value":"修改失败"},
// {"state":"0","value":"解析指标集结构描述失败！"} or "失败：" with the type refusal.
std::string RewriteWorkingCopyOthers(const std::string& parameter);

// The values of one OTHERS text after the batch rewrite (value texts in, value texts out).
StringList RewriteOthersValues(const StringList& values, const std::vector<long long>& deleted,
                               const std::vector<long long>& added);

// Writes the texts (and logic types) to the indicators of the statement: "?" 1 the OTHERS, 2 the logic
// type (second form), the last the INDICATOR_ID. 1, or 0 at the first failure.
int UpdateOthersValues(const std::string& sql, const StringList& others, const StringList& indicatorIds);
int UpdateOthersAndLogicTypes(const std::string& sql, const StringList& others, const StringList& logicTypes,
                              const StringList& indicatorIds);

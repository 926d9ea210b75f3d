#pragma once
// "ruleImport_validateCode": whether a code is still free for an object kind ("type" 1 indicator set or
// its editable copy, 2 rule, 3 form, 4 check, 5 calculation formula, 6 summary class, 7 summary table,
// 8 indicator system). {"state":"1","value":"成功"} when free or the kind is unknown;
// {"state":"0","value":"此编码在系统中已经存在"} when used; a look-up that fails is a failure, never "free".
#include <string>

std::string RuleImportValidateCode(const std::string& parameter);

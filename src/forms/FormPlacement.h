#pragma once
// Forms within report rules: making room for a form at a place in a rule, moving a form's link between
// rules, the period kind of forms and the sub-tables of a form.

#include <string>

#include "util/Text.h"

// Makes room in the rule for a link after the form `previousFormId` ("-1": the first place) by moving
// the later links down by one, and gives the ORDER_NUM of the new link. {"state":"1"} when the room is
// made; {"state":"0","value":"传入参数不符要求"} when the previous form has no link in the rule;
// {"state":"0"} when the first place cannot be read; {"state":"0","value":"粘贴：处理序号失败"} when the
// shift fails. `table` is always RL_FORM_RULE.
std::string ReserveFormOrderNum(const std::string& table, const std::string& ruleId,
                                const std::string& previousFormId, long long& orderNum);

// "reportRule_cutPasteForm": moves the link of "source_form_id" from "source_rule_id" into
// "target_rule_id" after "prev_form_id".
std::string ReportRuleCutPasteForm(const std::string& parameter);

// "reportRule_findFormPeriod": [FORM_CODE, RPT_PERIOD] of each form of "form_code".
std::string ReportRuleFindFormPeriod(const std::string& parameter);

// Appends [SID, sub-table type] for each sub-table of the form (its published links), the type read from
// the "sub" member of its basic structure description. False when the form or its links cannot be read.
[[nodiscard]] bool GetFormSubTableNames(const std::string& formCode, RowList& subTables);

#pragma once
// The current form of a table type: the form with the latest BEGIN_DATE not after the type's CUR_PERIOD.

#include <string>

// FORM_ID of the current form, or "" when the type has no current period or no form begins by then;
// false when it cannot be read. key is a TAB_TYPE_CODE when byCode, else a FORM_ID (the type is then that
// form's). extraCondition is SQL text added to the form query as it is ("and FORM_ID<>7"), built by the
// caller; "" for none.
[[nodiscard]] bool TryFindCurrentFormOfTabType(const std::string& key, bool byCode,
                                               const std::string& extraCondition, std::string& formId);

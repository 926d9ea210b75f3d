#pragma once
// Same-kind forms (one TAB_TYPE_CODE) and the validation of a design against them before it is
// published.

#include <string>

// {"state":"1"} when the design of the form may be published: no sub-table turns between one- and
// two-dimensional while reports of the type are stored, and every other form of the type agrees with it
// (CompareWithSameKindForm). Otherwise "state" "0" with the message.
std::string ValidateDesignSubmit(const std::string& formId);

// The design of the form against the published form `otherFormId` of its type: sub-table types,
// indicator-set structures, and indicators bound with the same id or the same code.
std::string CompareWithSameKindForm(const std::string& formId, const std::string& otherFormId,
                                    const std::string& otherFormCode);

// "reportDesign_findRptFormOfaKind": the columns "field" of the other forms of the type of "form_id".
std::string ReportDesignFindRptFormOfaKind(const std::string& parameter);

// "reportDesign_findRptFormValidateInfo": per form id of "form_id", its number of differing lines of the
// last comparison.
std::string ReportDesignFindRptFormValidateInfo(const std::string& parameter);

#pragma once
// Changing the code of one report of a form's current period, kept unique within the table type and
// inside the user's management-level subtree, and carried into the linked sub-form reports. Runs in
// the caller's transaction ("dataEdit_adjustRptCode", and "recode_submitModify" per code): any refusal
// is rolled back there.

#include <string>

#include "util/Text.h"

// Parameter {"form_id":..,"old_rpt_code":..,"rpt_code":..} (names without regard to case):
// {"state":"1","value":"调整报表编码成功"} or "state" "0" with the refusal.
std::string AdjustRptCode(const std::string& parameter);

std::string ValidateRptCodeAdjustment(const std::string& parameter, const std::string& tabTypeId,
                                      const std::string& period, const StringList& codes);
std::string ApplyRptCodeAdjustment(const std::string& parameter, const std::string& tabTypeId,
                                   const std::string& period, const StringList& codes);
std::string CarryRptCodeToSubForms(const std::string& parameter);
// True with a message when the new code is a report of a table type linked under this one through the
// link cell; false otherwise, with a message when the links or the reports cannot be read.
bool FindRptCodeInSubForms(const std::string& tabTypeId, const std::string& newCode,
                           const std::string& linkCell, std::string& message);
// Whether the code is a report of that table type's current period (`present`); false when a read fails.
bool FindRptCodeInTabType(const std::string& tabTypeCode, const std::string& rptCode, bool& present);

#pragma once
// Taking a form out of a rule: while another rule holds it only the link goes;
// otherwise the form goes with its design copy, statistics, formulas, links,
// checks and indicators, and with the last form of a table type the type goes
// too, with its periods, partitions and main/sub links. Everything runs in the
// caller's transaction and stops at the first failure, leaving the undoing to
// its roll-back.

#include <string>

// The exact success reply of DeleteForm and DeleteTabType.
inline constexpr const char* kFormRemovalSucceeded = "{\"state\":\"1\",\"value\":\"成功\"}";

// "reportRule_removeFormToRule": "RULE_ID", "FORM_ID".
// {"state":"1","value":"删除表式成功"}.
std::string ReportRuleRemoveFormToRule(const std::string& parameter);
// Deletes a form and what hangs on it (the table type with it when it is the
// type's last form).
std::string DeleteForm(const std::string& formId);
// Deletes a table type with its storage and periods.
std::string DeleteTabType(const std::string& tabTypeId);
// Drops the type's periods and storage (DropTabTypeStorage, run with a period record of its own):
// the empty text on success, else the storage's failure reply.
std::string DropStorageOfTabType(const std::string& tabTypeId);
// Deletes the main/sub links in which the type is main or sub. 0, or -1 on
// failure.
int DeleteMainSubLinks(const std::string& tabTypeCode);
// True, with the refusal message, when the type may not go away: it does not
// exist, a period is open (active or paused), a period still holds reports, or
// that cannot be read. False otherwise, the message untouched.
bool CheckTabTypeInUse(const std::string& tabTypeCode, std::string& message);
// Appends the periods of the type (those with a period row) whose partitions
// hold reports, joined by ","; a period with two such partitions is listed
// twice. False when a read fails.
bool FindPeriodsWithReports(const std::string& tabTypeId, std::string& periods);

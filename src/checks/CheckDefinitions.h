#pragma once
// Check definitions: the check list of forms, creating, changing, enabling, stopping a check, reading
// its text and saving its formula text, and the checks of the sibling forms of a table type. Each takes
// the page's parameter text and answers the reply; the writing ones run in their handler's transaction.

#include <initializer_list>
#include <string>
#include <utility>

// "check_findByFormId": the checks of the forms the session may see, each with MAY_CHANGE "1" when
// the session may change it, else "0".
std::string CheckFindByFormId(const std::string& parameter);
std::string CheckCreateBase(const std::string& parameter);
std::string CheckModifyBase(const std::string& parameter);
std::string CheckBegin(const std::string& parameter);
std::string CheckFinish(const std::string& parameter);
std::string CheckFindTextByCode(const std::string& parameter);
std::string CheckSaveCheckTxt(const std::string& parameter);
std::string CheckFindKindredChecks(const std::string& parameter);

// The condition on CK (a CK_CHECK row) by which the session lists, reads and runs checks: those of
// its role's rights, those the user wrote and the default checks of the forms its role holds or it may
// design (every check for the keeper of the roles' rights); false when the rights cannot be read.
bool TryBuildCheckRightCondition(std::string& condition);
// "" when the session may change the check (a default check only with the design of its form); else
// the reply to send: a refusal in words, or a failure when the rights cannot be read.
std::string RefuseCheckWithoutRight(const std::string& code);
// The same for reading or running the check.
std::string RefuseCheckUnseen(const std::string& code);

// Reads each key (without regard to case) of an object parameter; false when one is missing, or with
// filled when one is empty.
bool ReadParameterKeys(const std::string& parameter,
                       std::initializer_list<std::pair<const char*, std::string*>> keys, bool filled = false);

// The data source a check reads by default: its own form at the current period.
std::string BuildDefaultCheckDataSource(const std::string& formCode);

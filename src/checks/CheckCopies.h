#pragma once
// Copying check definitions over a check or onto a form. A copy replaces its target whole (row,
// formulas, two empty result tables) and is not compiled.

#include <string>

// Copies the check sourceCode as targetCode onto formCode (as the form's default check when
// defaultFlag is "1"). False with the message when a step fails; earlier steps are left for the
// caller's roll-back.
bool CopyCheckDefinition(const std::string& formCode, const std::string& defaultFlag,
                         const std::string& sourceCode, const std::string& targetCode,
                         const std::string& targetName, std::string& message);

std::string CheckCopyOneCheck(const std::string& parameter);
std::string CheckCopyMultiChecks(const std::string& parameter);

#pragma once
// What the conversion pages show of an unzipped rule package of either side: a form's look, a form's
// structure description, and an indicator set's rows with its structure and a one-line description.

#include <string>

std::string RuleTransferGetFormlook(const std::string& parameter);
std::string RuleTransferGetFormStru(const std::string& parameter);
std::string RuleTransferGetIsetInfo(const std::string& parameter);

#pragma once
// Reading the members of a form command's parameter.

#include <string>

// The member at the key (names without regard to case); the empty text when it cannot be read.
std::string ReadFormMember(const std::string& parameter, const std::string& key);

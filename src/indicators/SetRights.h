#pragma once
// Whether the session may change an indicator system or set. The command line (no user) and the system
// user working as a speciality manager may change every one, any other speciality manager those of its
// speciality; any other user, the system user included, those the session's role
// was given (indicator rights) and those it created: the rule by which the dictionary's editing tree
// lists them.

#include <string>

// "" when the session may change the set; else the reply to send: a refusal in words, or a failure
// when the rights cannot be read.
std::string RefuseSetWithoutRight(const std::string& setCode);
// The same for an indicator system (changing it, or making a set in it).
std::string RefuseSystemWithoutRight(const std::string& systemCode);

#pragma once
// Whether the session may write the reports of a table type: its role holds one of the type's forms
// (form rights), as the report lists show them. The keeper of the roles' rights (a speciality manager,
// the system user) and the command line (no user) write any.

#include <string>

// "" when it may; else the reply to send: a refusal in words, or a failure when the rights cannot be
// read.
std::string RefuseTabTypeWithoutFormRight(const std::string& tabTypeId);

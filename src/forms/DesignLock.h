#pragma once
// The design lock of a published form: one user at a time redesigns it on a fresh design copy.

#include <string>

// "reportRule_setFormDesign": takes the lock of "form_id" for the current user and makes the design copy
// (a lock the user already holds keeps its copy).
std::string ReportRuleSetFormDesign(const std::string& parameter);

// "reportRule_undoFormDesign": throws the design copy away and releases the lock.
std::string ReportRuleUndoFormDesign(const std::string& parameter);

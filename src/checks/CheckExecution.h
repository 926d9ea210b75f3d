#pragma once
// The check execution commands: one check over all its reports (under the progress dialog), every
// runnable check of a form over one report or over the reports of a report-list condition, and a
// report's stored check errors.

#include <string>

#include "util/Text.h"

// "check_execute". startedChecks receives the checks whose run passed its guards (ExeSinCheck): a
// failed command owes them their failure marks.
std::string CheckExecute(const std::string& parameter, StringList& startedChecks);
std::string CheckExeTblCheck(const std::string& parameter, StringList& startedChecks);
std::string CheckExeMulTblCheck(const std::string& parameter, StringList& startedChecks);

#pragma once
// What the data-entry pages read of the checks: the page scripts of a form's runnable checks, and the
// stored errors of given reports.

#include <string>

// "check_findCheckJsUrl": writes a missing current script of each runnable check of "form_code" and
// answers their names.
std::string PublishCheckJsFiles(const std::string& parameter);

// The error rows of the reports "vid" (comma-separated VIDs) in the checks "check_code" (a JSON list):
// the fragment "errors":[...], or {"state":"0"}.
std::string FindCheckErrorsByVid(const std::string& parameter);
// "check_queryCheckStatus".
std::string CheckQueryCheckStatus(const std::string& parameter);

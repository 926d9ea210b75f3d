#pragma once
// The two page files a form is published as, "<FORM_CODE>_form.htm" (its page) and
// "<FORM_CODE>_des.js" (its structure), in the data-entry pages' content folder, and the structure
// description the data-entry pages ask for.

#include <string>

// Writes both page files of the form "form_id" of the parameter from its published row: the page text
// as stored, the structure in the styled layout. {"state":"1"}; "state" "0" when a file cannot be
// written.
std::string PublishFormPageFiles(const std::string& parameter);

// "dataEdit_getPageURL": rewrites both page files of the form "form_code" (the page text with its JSON
// escapes undone, the structure as stored) and answers their paths.
std::string DataEditGetPageURL(const std::string& parameter);

// "dataEdit_getTabDes": {"state":"1","tabDes":<structure>} of the form "FORM_ID" ({} when it has none).
std::string DataEditGetTabDes(const std::string& parameter);

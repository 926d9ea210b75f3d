#pragma once
// The compiled query description stored beside a saved query: what it selects, from which forms (with
// each form's sub-table types and dictionaries), under which condition, grouping, sorting and limit.

#include <string>

// False when a source names a form without report type, indicator links or structure.
bool CompileQueryFormula(const std::string& document, std::string& description);
// The member of "desc" for one source form, named by its alias.
bool DescribeQueryForm(const std::string& formCode, const std::string& alias, std::string& description);

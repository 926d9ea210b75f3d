#pragma once
// Publishing a designed form: its design copy and design links become the published form, the cells
// stored for its table type follow the new design, its page files are written and what reads the form
// is compiled again.

#include <string>

#include "util/Text.h"

// "reportDesign_replaceReportTableByID" (recompile true) and the rule-package import (false): publishes
// the design of "FORM_ID". {"state":"1","form_id":"<id>","url":"<design page>"}, or the first refusal.
std::string ReportDesignReplaceReportTableByID(const std::string& parameter, bool recompile);

// Extends the data-type list of the design's table type by the logic types its indicator sets use;
// appends the types that were new.
std::string UpdateTabTypeFieldTypes(const std::string& formId, StringList& newTypes);

// Whether the values stored for the column indicators of the type-change records convert to their new
// types.
std::string CheckColumnTypeConversion(const std::string& tabTypeId, const std::string& formId,
                                      const RowList& records);

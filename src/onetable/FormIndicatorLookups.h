#pragma once
// The indicators a form uses, for mapping the columns of an exchange file onto the form's cells.

#include <string>

// The column-axis indicators of every sub-table (1 to 19) of "form_code", read through the form's
// structure description: rows of SID, INDICATOR_ID, LOGIC_TYPE, SEQ_NUM, LAYER, CODE, INDICATOR_NAME,
// INDICATOR_GUID and OTHERS (embedded when it is JSON), sub-table by sub-table in SEQ_NUM order.
std::string ReportDesignFindYIndicators(const std::string& parameter);

// The list query over the indicators linked to forms (CODE, INDICATOR_NAME, INDICATOR_ID, SEQ_NUM,
// FORM_ID, SID, XY_FLAG).
std::string IndicatorFindIndByForm(const std::string& parameter);

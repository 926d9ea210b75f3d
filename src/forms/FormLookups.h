#pragma once
// Read-only lookups between form codes, form ids, table-type codes and table-type ids, the design state
// of a form and the last report instance id. Each runs one SELECT on the main database and writes
// nothing. A miss (no row, a failed statement, an id that is not a whole number) answers the empty text,
// false or -1; only the first two also set an error text, and only on a miss.

#include <cstdint>
#include <string>

#include "util/Text.h"

// TAB_TYPE_ID of the form's table type; on a miss "" and error = "解析表样：根据表式获取表种失败".
std::string GetTabTypeIdByFormCode(const std::string& formCode, std::string& error);
// TAB_TYPE_CODE of the form; on a miss "" and error = "获取表式<code>的表种编码失败".
std::string GetTabTypeCodeByFormCode(const std::string& formCode, std::string& error);
// True when the form's DESIGN_STATE is -1 or -2.
bool IsFormUnderDesign(const std::string& formCode);
// Appends the FORM_CODEs of the table type's forms (the list is not cleared).
void GetFormCodesOfTabTypeId(const std::string& tabTypeId, StringList& formCodes);
std::string GetTabTypeCodeById(const std::string& tabTypeId);
std::string GetTabTypeIdOfForm(const std::string& formCode);
std::string GetTabTypeCodeOfForm(const std::string& formCode);
std::string GetFormIdOfFormCode(const std::string& formCode);
std::string GetFormCodeOfFormId(const std::string& formId);
// STRU_DESC_BASIC as stored.
std::string GetFormStruDescBasic(const std::string& formCode);
// MAX_VALUE of KM_VID (0 for NULL); -1 when the table has no row.
int64_t GetMaxVid();

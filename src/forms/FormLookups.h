#pragma once
// Read-only lookups between form codes, form ids, table-type codes and table-type ids, the design state
// of a form and the last report instance id. Each runs one SELECT on the main database and writes
// nothing. Each answers false when its read fails; a miss (no row, an id that is not a whole number)
// is no failure: it answers true with the empty text, no codes or false. The first two also set an
// error text, on a miss and on a failure alike.

#include <cstdint>
#include <string>

#include "util/Text.h"

// TAB_TYPE_ID of the form's table type; on a miss or a failure "" and error =
// "解析表样：根据表式获取表种失败".
[[nodiscard]] bool GetTabTypeIdByFormCode(const std::string& formCode, std::string& tabTypeId,
                                          std::string& error);
// TAB_TYPE_CODE of the form; on a miss or a failure "" and error = "获取表式<code>的表种编码失败".
[[nodiscard]] bool GetTabTypeCodeByFormCode(const std::string& formCode, std::string& tabTypeCode,
                                            std::string& error);
// Whether the form's DESIGN_STATE is -1 or -2.
[[nodiscard]] bool IsFormUnderDesign(const std::string& formCode, bool& underDesign);
// Appends the FORM_CODEs of the table type's forms (the list is not cleared).
[[nodiscard]] bool GetFormCodesOfTabTypeId(const std::string& tabTypeId, StringList& formCodes);
[[nodiscard]] bool GetTabTypeCodeById(const std::string& tabTypeId, std::string& tabTypeCode);
[[nodiscard]] bool GetTabTypeIdOfForm(const std::string& formCode, std::string& tabTypeId);
[[nodiscard]] bool GetTabTypeCodeOfForm(const std::string& formCode, std::string& tabTypeCode);
[[nodiscard]] bool GetFormIdOfFormCode(const std::string& formCode, std::string& formId);
[[nodiscard]] bool GetFormCodeOfFormId(const std::string& formId, std::string& formCode);
// STRU_DESC_BASIC as stored.
[[nodiscard]] bool GetFormStruDescBasic(const std::string& formCode, std::string& description);
// MAX_VALUE of KM_VID (0 for NULL); -1 when the table has no row.
[[nodiscard]] bool GetMaxVid(int64_t& maxVid);

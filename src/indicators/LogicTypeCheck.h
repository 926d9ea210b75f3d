#pragma once
// Whether the values stored for form cells can be held by a new logic type of their indicator: used when
// a revised indicator set is submitted (mode 1) and when a redesigned form is published (mode 2).

#include <string>

// Checks the cells of `cellsQuery` whose old type is `logicType` in the table type's cell tables of that
// type. Mode 1: the query is the changed-cells query of a set submission (columns SID, XY_FLAG,
// INDICATOR_ID, LOGIC_TYPE, LOGIC_TYPE2, TAB_TYPE_ID, FORM_CODE), `workingCode` and `oldCode` the set's
// codes. Mode 2: the query is a publication's (SID, XY_FLAG, INDICATOR_ID, LOGIC_TYPE, LOGIC_TYPE2) and
// `formId` the form. {"state":"1"} when every value fits, otherwise "state" "0" with the message.
std::string CheckLogicTypeChange(const std::string& tabTypeId, const std::string& logicType,
                                 const std::string& cellsQuery, int mode, const std::string& formId,
                                 const std::string& workingCode, const std::string& oldCode);

// The SQL column type of a logic type (IN_DATA_TYPE) with its class, length and decimal places.
// {"state":"1"}, or "state" "0" "指标的逻辑类型<type>在数据类型表中不存在".
std::string GetLogicTypeSqlType(const std::string& logicType, std::string& sqlType, std::string& typeClass,
                                int& length, int& precision);

// {"state":"1"} when every VAL of the table fits the type, otherwise the reason (a bare text);
// {"state":"0","value":"插入转储临时表失败"} when the values cannot be read.
std::string CheckStoredValuesFit(const std::string& table, const std::string& typeClass, int length,
                                 int precision);

// The published column links of a set under revision whose indicator's LOGIC_TYPE differs between the
// live set (old code) and its working copy (working code): SID, XY_FLAG, INDICATOR_ID, LOGIC_TYPE,
// LOGIC_TYPE2, TAB_TYPE_ID, FORM_CODE.
std::string BuildChangedLogicTypeQuery(const std::string& workingCode, const std::string& oldCode);

#pragma once
// Bringing the cells stored for a table type into line with a form's new design when it is published:
// the published design (RE_FORM, RL_FORM_INDICATOR) is compared with the design copy (RE_FORM2,
// RL_FORM_INDICATOR2), and the cell tables of every storage partition of the type are changed.
//
// Records are rows of texts: a type change [INDICATOR_ID, SID, XY_FLAG, old type, new type] of a column
// indicator kept by the design; a removal [INDICATOR_ID, SID, XY_FLAG, published type] of a link the
// design drops and no other form of the type uses.

#include <string>

#include "util/Text.h"

// The finders append their records and answer {"state":"1"}, or "state" "0" "转移存储数据失败" when a
// read fails.
std::string FindChangedColumnTypes(RowList& records, const std::string& formId);
std::string FindRemovedIndicators(RowList& records, const std::string& formId);

// SELECT texts over the two designs: row indicators kept with a new code (SID, INDICATOR_ID,
// NEW_INDICATOR_CODE), and row indicators dropped (SID, INDICATOR_ID).
std::string BuildChangedRowCodeQuery(const std::string& formId);
std::string BuildRemovedRowIndicatorQuery(const std::string& formId);

// Whether the text can name cell tables as a data type: letters, digits and "_".
bool IsDataTypeName(const std::string& type);

// The index rows (VID and the partition CODE) of every stored report of the table type.
std::string BuildTabTypeIndexQuery(const std::string& tabTypeId);

// The executors: every statement reaches only the reports of the table type (through the report-index
// query or the partition's index table); each stops at its first failure with its message.
std::string CopyCellsToNewType(const std::string& reportIndexQuery, const StringList& partitions,
                               const RowList& records);
std::string DeleteIndicatorCells(const std::string& tabTypeId, const std::string& reportIndexQuery,
                                 const StringList& partitions, const RowList& records);
std::string UpdateRowCodeCells(const std::string& tabTypeId, const std::string& changedCodeQuery,
                               const StringList& partitions);
std::string DeleteRowCodeCells(const std::string& tabTypeId, const std::string& removedRowQuery,
                               const StringList& partitions);

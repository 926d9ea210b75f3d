#pragma once
// Report selections across the main/sub relation of forms: the condition of an export on one indicator
// of the main form, the cell filter of one sub-table in a package's data files, and the main/sub rule
// of the imports. All compose SQL for the main database; only the export condition runs anything (it
// may create its result table T_EXP_INPUTQRY_<period>_<task>).

#include <string>

#include "util/Text.h"

// The export condition of a data-package export request ("inputquery" with is_include, indGuid,
// operType, operVal; the forms from "tabs#value#"; "task_id"). True with condition empty (no condition)
// or a sub-select of report codes; false with message (possibly empty) when the condition is refused or
// a read fails.
// operType must be one of = <> < <= > >=; operVal a number for numeric indicators and one quoted literal
// for character ones.
bool BuildMultiTableExportCondition(const std::string& request, std::string& condition, std::string& message);

// Its twin for the single-table export: the condition and the source (form_id, form_code, period codes,
// mgt_Level) read from the export's "setting" object, the task id given. A character value without
// quotes is quoted; "<" and ">" on a character indicator are refused.
bool BuildExportConditionTable(const std::string& setting, const std::string& taskId, std::string& condition,
                               std::string& message);

// SID, INDICATOR_ID and LOGIC_TYPE of the form's column indicator whose GUID (upper-cased) is indGuid;
// none when there is no such indicator (or the form id is no whole number). False when the read fails.
[[nodiscard]] bool FindConditionIndicator(const std::string& indGuid, const std::string& formId,
                                          StringList& found);

// The condition on VID,SID,XID,YID of the cells of one sub-table (SID, kind "1".."5") of the form: the
// cells the form's indicators place. False when no form has the code or it cannot be read; an unknown
// kind leaves condition as it was given.
bool BuildSubTableCellCondition(const std::string& formCode, std::string& condition, const std::string& sid,
                                const std::string& kind);

// The main/sub rule of an import: the staged reports of sub form formCode (index table riTable, CCHAR
// table cellTable) whose main report exists in the store. True with rptCodeSql (their codes) and
// vidSql (their VIDs); false with message.
bool BuildMainSubFormFilterSql(const std::string& formCode, const std::string& riTable,
                               const std::string& cellTable, std::string& rptCodeSql, std::string& vidSql,
                               std::string& message, const std::string& mgtLevel, const std::string& period);

// Whether the text is a plain code (letters, digits, "_", "-", "."): what periods, levels and codes
// from a page must be before they are placed into SQL built by the store's selection builders.
bool IsPlainCodeText(const std::string& text);

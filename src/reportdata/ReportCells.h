#pragma once
// Reading and saving the cells of one report. A save never writes the cell tables directly: the
// changed cells are staged in CA_DA_<code>_<T> (new and changed values) and DE_DA_<code>_<T> (removed
// cells) with FLG 0, then applied by a fixed series of set-based statements that move every staging
// row through FLG 1 (and 2 for a value whose cell existed) to FLG 3. Runs inside the handler's
// transaction: a refusal or failure leaves everything, staging and KM_VID included, to its rollback.

#include <map>
#include <string>

#include "util/Text.h"

// Rows per data type, the map ordered by the type code.
using CellRowMap = std::map<std::string, RowList>;

// "dataEdit_getTabData" ("form_id", "tab_type_id", "period", "rpt_code"): every cell of one report per
// data type of its table type, with "getStatus" and the "property" object.
std::string DataEditGetTabData(const std::string& parameter);
// "dataEdit_saveData" ("tab_type_id", "period", "rpt_code", "vid", "mgt_level_code", "delete",
// "replace"): {"state":"1","value":{"vid":..,"code":..,"last_modify":..}} or a refusal.
std::string DataEditSaveData(const std::string& parameter);

// Reads the "delete" and "replace" members: each member's text loses its first and last character and
// the rest is read as an array of rows. Appends every member name not yet in dataTypes.
void ParseCellChanges(CellRowMap& replaceRows, CellRowMap& deleteRows, const std::string& parameter,
                      StringList& dataTypes);
// Stages the changes of one report: header cells from the arguments, a VID (KM_VID's next when vid is
// empty; vid receives the one used), the staging tables of the type and period emptied first, then one
// prepared insert per data type. 1 on success, 0 when a statement failed or no VID could be had.
int StageReportChanges(CellRowMap replaceRows, const CellRowMap& deleteRows, const std::string& storeCode,
                       std::string& vid, const std::string& tabTypeId, const std::string& period,
                       const std::string& rptCode, const std::string& mgtLevel);
// Applies the staged rows: the index row, removals, then values, for each data type in order.
// 1 on success, 0 at the first failed statement.
int ApplyStagedChanges(const std::string& storeCode, const StringList& dataTypes, int reportExists,
                       const std::string& vid, const std::string& tabTypeId, const std::string& period,
                       const std::string& rptCode, const std::string& mgtLevel, const std::string& timeStamp);
// Empties CA_DA_ and DE_DA_ of every partition and data type of the type and period; stops at the
// first failure. False then.
bool ClearStagingTables(const std::string& tabTypeId, const std::string& period);

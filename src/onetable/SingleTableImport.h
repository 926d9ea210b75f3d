#pragma once
// The single-table import run: the task's file prepared as UTF-8 text, transposed by import_update.lua
// into TAB-separated files in the task's work folder (import/<task>/), those files staged in TEMP
// tables, the error rules applied, existing reports rewritten and new ones added, and the outcome
// recorded in the task row. Everything runs in the command's transaction on the main connection; a run
// that imports nothing, or gives up, is rolled back whole and recorded by AbortOneTabImportTask in a
// second transaction.

#include <string>

#include "util/Text.h"

class CProgressThreadDlg;

// The record of one run, filled by the run and by the script's answer.
struct CImportContext {
    std::string formCode;
    std::string tabTypeId;
    std::string period;
    std::string mgtLevel;      // the importing unit's management level
    std::string newStoreCode;  // the partition with NEW_FLAG 1, which takes new data
    std::string taskId;
    std::string inputText;   // the import file as the script reads it (UTF-8)
    std::string inputFile;   // its copy in the work folder
    std::string workFolder;  // import/<task>/, ending with "/"
    std::string hasCidCol;   // "1": the floating sub-table's rows carry a row code (YID 0)
    std::string isetCode;
    std::string floatingSid;  // the SID of that floating sub-table
    std::string mainFormCode;
    int importRule = 0;    // 0 all reports of the unit, 1 whole reports, 2 rows, 3 cells
    int repeatOption = 0;  // duplicate codes: 0 stop, 1 leave out, 2 import marked
    int likeMgtOption = 0;
    int affirmOption = 0;  // reported reports: 0 stop, else leave out
    long long recodeErrorCount = 0;
    long long errorFileRows = 0;
    RowList fileRows;  // name, kind, value type, partition
    StringList storeCodes;
    StringList filePartitions;
};

// Runs exeImportLua under the progress dialog ("正在执行数据导入...", no cancel).
std::string OneTabImportBeginImport(const std::string& parameter);
// The run itself, on the dialog's worker (dialog may be null).
std::string exeImportLua(const std::string& parameter, CProgressThreadDlg* dialog);

// Empties and remakes the work folder, writes the input text into it as tmp_<task>.txt and writes the
// list file (existing reports: code, VID, level, partition) and the check file (reported codes).
bool PrepareImportWorkFiles(CImportContext& context);
// The run arguments and file rows of the script's answer. False when a value is missing; file rows
// that are short or name no plain file of the work folder refuse the whole list.
bool ReadImportOptions(const std::string& answer, CImportContext& context);
// Makes the task's error tables afresh and stages every file row. The index rows staged; -1 when a
// table cannot be made or a file's lines do not fit its table, kStagingFileUnreadable when a file
// cannot be read whole (a file that fails must not leave an empty table that reads as "no cells").
long long CreateImportStagingTables(CImportContext& context);
// Removes empty text cells from the new-data partition; 0 on success.
int DeleteEmptyTextCells(const CImportContext& context);
// Records the outcome in the task row and answers the page.
std::string FinishImportTask(const CImportContext& context, const std::string& answer, long long imported);
// Writes T_Err_, T_PriUni_Err_ and T_Err_Recode_ of the task into import/<task>/<table>.txt (a table
// that does not exist has no file). False when a lookup or a file fails.
bool WriteImportResultFiles(const std::string& taskId);
// The second step after a run that did not succeed, from the run's reply and its parameter: a
// "数据未导入" reply marks the task ended without import (EXE_STATE 6, STATE 10, its error report kept)
// and restores the error tables from the result files; an abort reply marks it aborted (STATE 4,
// EXE_STATE 4) and restores the error tables the same way when the run wrote them. Any other reply (a
// plain failure, a commit that failed) comes back unchanged, and the task's work folder goes.
std::string AbortOneTabImportTask(const std::string& reply, const std::string& parameter);

// ---- the writing steps (SingleTableImportWrite.cpp) ----

// Rewrites the reports the script found in the store (LIST/DATA files) by the import rule; the number
// of listed reports written, -1 on failure.
long long ReplaceExistingReports(CImportContext& context);
// Gives imported floating rows the XID of the stored row with the same row code, new rows XIDs after
// the highest one.
int RenumberFloatingRows(const CImportContext& context, const StringList& dataTables,
                         const StringList& types);
// Adds the new reports (NEWLIST/NEWDATA files) under VIDs after KM_VID; the number added, negative on
// failure (message set by the main/sub rule).
long long importNewData(CImportContext& context, std::string& message);
int RenumberNewVids(const CImportContext& context, const std::string& newListTable);
// Moves new reports of a sub form without their main report into T_PriUni_Err_<task>.
int ApplyMainSubRule(const CImportContext& context, const std::string& newListTable,
                     const std::string& cellTable, std::string& message);
// Lists the new reports with a duplicate-code mark in T_Err_Recode_<task>.
int FillRecodeErrTable(const CImportContext& context);
// Applies the duplicate-code option to the marked new reports.
int HandleRecodedReports(CImportContext& context);
int MoveRecodedReportsToList(const std::string& newListTable, const std::string& listTable,
                             const StringList& codes, const StringList& vids, const StringList& newDataTypes,
                             const StringList& dataTypes, const StringList& newDataTables,
                             const StringList& dataTables);

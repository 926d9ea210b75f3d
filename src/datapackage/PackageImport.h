#pragma once
// Importing a data package: registering the uploaded zip as a task, describing its forms and matching
// them to the system's forms, and the import run that takes each chosen form through staging, the
// validation options and the write into the store.

#include <string>

#include "datapackage/PackageImportForm.h"
#include "util/Text.h"

class CProgressThreadDlg;

// "dataImport_loadFile": "file#" (a .zip, a regular file of at most 256 MB) and "file_type#".
std::string CreateDataPackageImportTask(const std::string& parameter);
// "dataImport_findValidateInfo": EXE_STATE and STATE of "task_id#" (an id or an array of ids).
std::string DataImportFindValidateInfo(const std::string& parameter);
// "dataImport_ResetTask".
std::string DataImportResetTask(const std::string& parameter);
// "dataImport_findDescribe": the package's forms with the system form proposed for each.
std::string DataImportFindDescribe(const std::string& parameter);
// "dataImport_findAKindForm": "field#", "taskId#", "order#".
std::string DataImportFindAKindForm(const std::string& parameter);

// The unzip folder (with "/"), the member names and the guide's name of a task's package. False with
// message.
bool GetDataPackageFileList(const std::string& taskId, std::string& folder, StringList& names,
                            std::string& guideName, std::string& message);
// What a command answers when GetDataPackageFileList fails with `message`: an archive too large (a
// package replaced since it was registered) says so, any other fault in the command's words.
std::string NamePackageListFailure(const std::string& message, const char* otherwise);

// The records of a run (rows of "tabs#value#" joined with the guide), main forms first; their
// ex_tabs_validate rows are inserted. False with message.
bool BuildMuTabImportStructs(const std::string& parameter, std::string& taskId, std::string& importMode,
                             MuTabImportStructs& records, std::string& message);

// After a failed import or export run of a data package task, whose own writes were rolled back: the
// task ends as failed (STATE 4, EXE_STATE 4) with the reason of the run's reply in EXC_REPORT, so that
// its list says why. The import's task is "task_id#" of its parameter; the export's the "task_id" its
// failure reply names, which an export refused before its job started does not (its task stays as it
// was). modelType: 1 import, 2 export.
std::string RecordDataPackageTaskFailure(const std::string& parameter, const std::string& reply,
                                         int modelType);

// "dataImport_importData": runs ImportDataPackage behind the progress dialog.
std::string DataImportImportData(const std::string& parameter);
// The import run; each form in a savepoint of its own. A form that a check, an option or its own data
// refuses (a key, a constraint, a trigger's abort) is rolled back, keeps its message and the run goes
// on. The run answers {"state":"1","value":"导入成功"} when every report of every form went in whole, else
// what it took and what it refused, as the job keeps it ("导入3/4张报表；未导入：…"). An engine fault or a
// lost transaction fails the run.
std::string ImportDataPackage(const std::string& parameter, CProgressThreadDlg* dialog);

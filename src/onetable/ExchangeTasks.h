#pragma once
// Single-table import and export tasks (rows of EX_TASK_QUEUE): lists, states, upload, preview,
// removal and clean-up, and what belongs to a task on disk and in the database.

#include <string>

#include "util/InfoZip.h"

#include "util/Text.h"

// ---- shared ----

// The tasks of one kind (1 import, 2 export) of the speciality, of the current user and of the users
// under the session's level: eight columns per task, the last the run's report (for a data package, its
// outcome or failure in words).
std::string FindExchangeTaskList(const std::string& parameter, int modelType);
// The task ids of "task_id": a JSON array of ids, one id, or ids separated by commas. False when any
// of them is no positive whole number.
bool ReadTaskIds(const std::string& parameter, StringList& ids);
// A positive whole number at "task_id"; false otherwise.
bool ReadTaskId(const std::string& parameter, std::string& id);
// Marks the task aborted: STATE 4, EXE_STATE 4, EXC_REPORT "操作中止!" and the reason.
std::string AbortImportTask(const std::string& reason, const std::string& taskId);

// ---- import ----

std::string OneTabImportFindTaskList(const std::string& parameter);
std::string OneTabImportFindImportStatus(const std::string& parameter);
// Registers the chosen file ("file", "file_type") as an import task: a regular .txt or .dbf file, or
// a .zip holding one such file, directly or inside the one .zip it holds.
std::string OneTabImportUploadFile(const std::string& parameter);
// The first "max_count" lines of the task's prepared file.
std::string OneTabImportFindfileData(const std::string& parameter);
std::string OneTabImportRemoveImport(const std::string& parameter);
std::string OneTabImportClearAll(const std::string& parameter);

// Why a file holding a zero byte is neither previewed nor imported: no text file holds one, and its
// lines read up to it would lose what follows.
inline constexpr const char* kReasonZeroByte = "文件中含有零字节，不是可导入的文本文件";
// The import file's text as the import script reads it, UTF-8: a DBF as TAB-separated text with a
// first line of field names (withHeader), a text decoded by the encoding its bytes show, a zip's one
// member prepared the same way (a zip holding one zip is unpacked once more, into folders registered
// for deletion; deeper nesting is refused as a wrong file type). Each file is read once. False, with a
// failure reply in `reply`, when the file is of another type or cannot be read whole.
bool ReadImportText(const std::string& filePath, bool withHeader, std::string& text, std::string& reply);
// <program folder>/import/<task>/: the folder of one import task's work files.
std::string ImportTaskFolder(const std::string& taskId);
// Removes the task's folder, record file and error tables.
void DeleteTaskImportFiles(const std::string& taskId);
void DropTaskErrorTables(const std::string& taskId);
// Unpacks the archive into a fresh work folder and answers the path of its one file; the empty text
// when it holds no file or more than one. `failure`, when given, receives why it did not unpack.
std::string UnzipImportZip(const std::string& zipPath, UnzipFailure* failure = nullptr);

// ---- export ----

std::string OneTabExportFindTaskList(const std::string& parameter);
std::string OneTabExportFindExportState(const std::string& parameter);
std::string OneTabExportPauseTask(const std::string& parameter);
std::string OneTabExportResumeTask(const std::string& parameter);
std::string OneTabExportRemove(const std::string& parameter);
std::string OneTabExportFindExportFileUrl(const std::string& parameter);
std::string OneTabExportClearAll(const std::string& parameter);
// Offers a produced file ("file", the path after its last "=") for saving where the user chooses.
std::string MainPageDownload(const std::string& parameter);
// The file that MainPageDownload copies: the text of "file" after its last "=", blanks trimmed, found
// as FindProducedFile finds it (env/CommandFiles.h).
std::string ReadDownloadSource(const std::string& parameter);
// Deletes the task's result and record files and its validation rows.
bool DeleteExportTaskFiles(const std::string& taskId);

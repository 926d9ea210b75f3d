#pragma once
// The data transfer: brings the report cells of table types and periods into the speciality's Lua data
// database (DB/data3_<speciality>.db), incrementally, through the transfer script. The application
// writes a guide naming the changed reports (partitions, data types, change time, batch window), the
// deleted reports into files in the transfer folder, and a main script around the transfer script, and
// runs it once per guide; the script copies the changed cells straight from the main database.

#include <string>

#include "util/Text.h"

// The transfer folder, ending with "/".
std::string GetTransferFolder();
// The speciality's Lua data database, relative to the program folder ("DB/data3_<spec>.db").
std::string GetLuaDataDbName();

// Reports changed in one partition above which the transfer is cut into batches. Tests lower it.
long long& TransferReportLimit();

// Brings the entries (table type id, period, form code; three lists of one length) up to date. With
// checkList set, the guides name the check list file of the task ("chk_list", or the empty
// "chk_list_tmp" for all but the last run). Answers {"state":"1"} or "state" "0" with or without a
// "value". Commits the caller's open transaction on the main database before each script run. The
// guide, main.lua and the deleted-report files are registered temporary files.
std::string RunDataTransfer(const std::string& taskId, int checkList, const StringList& tabTypeIds,
                            const StringList& periods, const StringList& formCodes);

// Reads a shipped script's text, a leading byte-order mark dropped. False when it cannot be read.
bool ReadScriptText(const std::string& path, std::string& text);

// Writes the rows of one of a run's own statements into a file for its scripts (TAB-separated, as stored).
// A failure is a fault beneath the run, of that file or of the database, never a refusal by the data of
// the step: it is counted so (CountRunFaults). False when the file is not written whole.
bool ExportRunRows(const std::string& sql, const std::string& path);

// Registers as temporary files those of the folder whose names begin with the prefix, the files a
// script named after its task wrote, whatever its outcome; one that cannot be registered is removed at
// once. False when one could not be registered or the folder could not be listed.
bool RegisterRunFilesByPrefix(const std::string& folder, const std::string& prefix);

// The latest LAST_MODIFY of the reports of the table type and period over its partitions; 0 when none.
// False when a read failed.
bool GetMaxTimeForTabTypePeriod(const std::string& tabTypeId, const std::string& period, double& time);

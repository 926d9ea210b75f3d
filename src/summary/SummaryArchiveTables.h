#pragma once
// The archive of published summary results: each user's five archive result tables (the live result
// tables' columns with TABLE_ID, the SARC_TABLE entry's id, in place of TABLE_CODE), the copy of a live
// result into them, the copy of an archived result to another user, and the deletion of entries.
// Everything runs on the main database inside the caller's transaction.

#include <string>

#include "util/Text.h"

// Creates the user's five archive result tables when the first of them is missing.
void EnsureArchiveResultTables(const std::string& userId);
// Copies the live result of the table code of the summary user into the current user's archive under
// the table id. 0, or -1 when a statement failed.
int CopySummaryResultToArchive(const std::string& tableId, const std::string& tableCode,
                               const std::string& summaryUserId);
// Appends the statements that copy the current user's archived result sourceId into the archive of
// the target user under newId. Ids are whole numbers the caller has checked.
void AppendArchiveCopyStatements(const std::string& newId, const std::string& sourceId,
                                 const std::string& targetUserId, StringList& statements);
// Delete what matches the condition (such as "TABLE_ID=3", made by the caller from checked ids): the
// current user's archive result rows, the SARC_TABLE rows, the RL_SARC_TABLE_CLASS rows. 0 or -1.
int DeleteArchivedResultRows(const std::string& condition);
int DeleteArchivedTableRows(const std::string& condition);
int DeleteArchivedTableLinks(const std::string& condition);

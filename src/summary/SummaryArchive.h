#pragma once
// The user's archive of published summary results: publishing live results, the archive tree read for
// one period, the list of unclassified entries, filing entries into a class by hand or by the classes
// of earlier entries. Filing keeps, among a user's classified entries of a speciality, only the latest
// of one table code, period kind and period. Everything runs inside the caller's transaction.

#include <string>

#include "util/Text.h"

// Archives the live results of the codes of "table_code" (split into pages first where executed).
std::string CollectRptBrowsePublishCollect(const std::string& parameter);
// The message of a publication: which of the published codes are still unclassified; "state" "0"
// when they cannot be read.
std::string BuildPublishResultMessage(const std::string& parameter);
// The period kind ("N", "B", "J", "Y", "Z") and code of a table's first data source "A"; the current
// month when it cannot be found; false when a read fails.
[[nodiscard]] bool TryDeriveArchivePeriod(const std::string& tableCode, std::string& kind,
                                          std::string& period);

std::string CollectRptManageFindCollectInfo(const std::string& parameter);
std::string CollectRptManageFindPublishCollectRpt(const std::string& parameter);
std::string CollectRptManageAddCollectRpt(const std::string& parameter);
std::string AutoAddCollectRpt(const std::string& parameter);

// Files and replaces by the keep-latest rule; `ids` keeps the entries that still need a link.
std::string KeepLatestArchiveTables(StringList& ids, const std::string& classId);

// The current user's entries: a new name, kind and period; deletion with result rows and links; the
// deletion of every unclassified entry of the speciality; copies for other users ("table_id" and
// "usr_id": arrays of ids), each unclassified in the receiver's archive.
std::string CollectRptManageModifyCollectRpt(const std::string& parameter);
std::string CollectRptManageDeleteCollectRpt(const std::string& parameter);
std::string CollectRptManageClearPublishCollectRpt(const std::string& parameter);
std::string CollectRptManageShareCollectRpt(const std::string& parameter);

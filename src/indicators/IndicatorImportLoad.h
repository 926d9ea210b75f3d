#pragma once
// Importing a set's indicators, second half: the validated lines of the user's import table merged into
// the user's working copy of the set by a background work item, and the commands around that job.
#include <string>

#include "db/DatabaseHolder.h"
#include "env/Work.h"

// The works-map name of the import work.
inline constexpr const char* kImportIndicatorWork = "baseMetadata_importIndicator";

// Merges the description's import into the working copy on a connection of its own and ends the
// job's row: 10/3 with the success report, or 5/4 with the failure report after the merge was rolled
// back; a job cancelled before it began is deleted.
class CImportIndWork : public CWork {
  public:
    void Run(CWorkDesc* desc) override;
};

// The user's working copy of the set (checked out when there is none) made to hold exactly the codes
// of the import table when the option is "1": matched codes keep their ids, absent ones go, new ones
// get the largest id left plus their row number. Any other option changes nothing. False on failure.
bool MergeIndicatorImport(const std::string& setCode, const std::string& option, CDatabaseHolder& database,
                          const std::string& userId);
// Drops the user's import table. False on failure.
bool DropIndicatorImportTable(CDatabaseHolder& database, const std::string& userId);

std::string IndicatorImportLoadData(const std::string& parameter);
std::string IndicatorImportFindImportStatus(const std::string& parameter);
std::string IndicatorImportCancelImport(const std::string& parameter);
std::string IndicatorImportCompleteImport(const std::string& parameter);
std::string IndicatorImportFindImportSetting(const std::string& parameter);
std::string IndicatorImportFindDataCount(const std::string& parameter);

#pragma once
// Reads of a computed summary result, page by page: its units, the items of one axis on a page, the
// corner texts, the data of chosen rows of a unit, the number of pages and the unit of a page.
//
// Every reader takes `archived`: false reads the current user's live result ("table_code", the
// SUMMARY_* tables), true the user's archive ("table_id", a whole number, the SARC_* tables); the flag
// alone chooses, whatever keys the parameter holds.

#include <string>

#include "util/Text.h"

// The first text of each row of the array at the path (an item may be a value or an array); false
// when the parameter is no object or the member is missing or does not parse.
bool ReadJsonFirstTexts(const std::string& parameter, const std::string& path, StringList& texts);

// The tables and the row condition of one result.
struct SummaryResultAddress {
    std::string condition;  // TABLE_CODE='...' or TABLE_ID=n
    std::string unitIndex, data, layout, items;
    std::string columns;  // the column positions (SUMMARY_RESULT_X_, SARC_RESULT_X_)
    std::string key;      // the table's code (live) or id (archived)
    std::string keyColumn;
    std::string userId;
    bool archived = false;
};

// The address of the table named by its key (a code, or for the archive a whole-number id); false for
// an empty key, a key that is no id (archived) or a session without a user.
bool MakeSummaryResultAddress(const std::string& key, bool archived, SummaryResultAddress& address);

// False when the parameter's key is missing, empty or (archived) no whole number.
bool ReadSummaryResultAddress(const std::string& parameter, bool archived, SummaryResultAddress& address);

std::string CollectRptFindCollectUnitInfo(const std::string& parameter, bool archived);
std::string CollectRptFindYidInfo(const std::string& parameter, bool archived);
std::string CollectRptFindXidInfo(const std::string& parameter, bool archived);
std::string CollectRptFindResult(const std::string& parameter, bool archived);
std::string CollectRptFindMaxPageCount(const std::string& parameter, bool archived);
std::string CollectRptFindUnitInfoByPageNum(const std::string& parameter, bool archived);
std::string CollectRptFindLeftTopInfo(const std::string& parameter, bool archived);

// The shown column items of a live result for the grid, each with its position in a row's data.
std::string CollectRptBrowseFindAllYidInfo(const std::string& parameter);

// A window of the shown row items of a live result with the data of the unit the conditions name
// ("table_code", "unit_code"), paged as any list.
std::string CollectRptBrowseFindXidAndResult(const std::string& parameter);

#pragma once
// Reads of a computed summary result, page by page: its units, the items of one axis on a page, the
// corner texts, the data of chosen rows of a unit, the number of pages and the unit of a page.
//
// Every reader takes `archived`: false reads the current user's live result ("table_code", the
// SUMMARY_* tables), true the user's archive ("table_id", a whole number, the SARC_* tables); the flag
// alone chooses, whatever keys the parameter holds.

#include <string>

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

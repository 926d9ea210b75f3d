#pragma once
// Where a computed summary result lies: its tables and the row condition of one result table, live or
// archived, which its reads, its page model, its print page and its exports share.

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

/*
 * Turns a request's table key into the table names and the row condition under which one summary
 * result is read. ReadSummaryResultAddress takes the key from the parameter and hands it to
 * MakeSummaryResultAddress, which combines it with the session's user id. ReadJsonFirstTexts
 * stands apart, for members that hold a list.
 */
#include "summary/SummaryResultAddress.h"

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"

bool ReadJsonFirstTexts(const std::string& parameter, const std::string& path, StringList& texts) {
    std::string array;
    RowList rows;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(array, path, parameter, 1) ||
        !ParseJsonRows(rows, array))
        return false;
    // Cleared after the parse has succeeded, so a false return leaves the caller's list as it was.
    texts.clear();
    for (const StringList& row : rows)
        texts.push_back(row.empty() ? std::string() : row[0]);
    return true;
}

bool MakeSummaryResultAddress(const std::string& key, bool archived, SummaryResultAddress& address) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    if (!IsIdText(userId) || key.empty())
        return false;
    address.userId = userId;
    address.archived = archived;
    if (archived) {
        long long id = 0;
        if (!ReadIdText(key, id))
            return false;
        // The condition carries the parsed number printed back, not the caller's text, so it needs
        // no quoting: user 7 and id 12 give TABLE_ID=12 on SARC_TABLE_DATA_7.
        address.key = std::to_string(id);
        address.keyColumn = "TABLE_ID";
        address.condition = "TABLE_ID=" + address.key;
        address.unitIndex = "SARC_UNIT_INDEX_" + userId;
        address.data = "SARC_TABLE_DATA_" + userId;
        address.layout = "SARC_TABLE_SHOW_" + userId;
        address.items = "SARC_TABLE_XY_DESC_" + userId;
        address.columns = "SARC_RESULT_X_" + userId;
        return true;
    }
    address.key = key;
    address.keyColumn = "TABLE_CODE";
    address.condition = "TABLE_CODE=" + QuoteSqlText(key);
    address.unitIndex = "SUMMARY_UNIT_INDEX_" + userId;
    address.data = "SUMMARY_TABLE_DATA_" + userId;
    address.layout = "SUMMARY_TABLE_SHOW_" + userId;
    // The live items carry no user id in their table's name, so users share them and the condition
    // on TABLE_CODE picks the rows.
    address.items = "SUMMARY_TABLE_XY_DESC";
    address.columns = "SUMMARY_RESULT_X_" + userId;
    return true;
}

bool ReadSummaryResultAddress(const std::string& parameter, bool archived, SummaryResultAddress& address) {
    std::string key;
    if (archived) {
        if (!ReadJsonId(parameter, "table_id#", key))
            return false;
    } else {
        ReadKey(parameter, "table_code#", key);
    }
    return MakeSummaryResultAddress(key, archived, address);
}

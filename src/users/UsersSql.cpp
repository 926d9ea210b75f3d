/*
 * Builds small pieces of SQL and JSON text for commands and reads single values back from
 * parameters and queries. The list helpers share one joining loop that puts the separator before
 * each text but the first, so an empty list gives the empty text. Nothing here keeps state between
 * calls.
 */
#include "users/UsersSql.h"

#include "db/DatabaseHolder.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"

bool ReadKey(const std::string& parameter, const std::string& path, std::string& out) {
    out.clear();
    // A parameter that is no object has no members (a walk would read a string root as any of them).
    return IsJsonObjectText(parameter) && GetJsonPathValue(out, path, parameter, 1);
}

bool QueryFirstCell(const std::string& sql, std::string& cell) {
    RowList rows = CDatabaseHolder::getTableRows(sql);
    if (rows.empty() || rows[0].empty())
        return false;
    // Written only on success: unlike ReadKey, a false answer leaves the caller's text as it was.
    cell = rows[0][0];
    return true;
}

std::string JoinTexts(const StringList& texts, const std::string& separator) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i)
        joined += (i ? separator : "") + texts[i];
    return joined;
}

std::string JoinPlaceholders(size_t count) {
    return JoinTexts(StringList(count, "?"), ",");
}

std::string JoinAssignments(const StringList& columns) {
    StringList assignments;
    for (const std::string& column : columns)
        assignments.push_back(column + " = ?");
    return JoinTexts(assignments, ",");
}

StringList FirstTexts(const RowList& rows) {
    StringList texts;
    for (const StringList& row : rows) {
        if (!row.empty())
            texts.push_back(row[0]);
    }
    return texts;
}

std::string JoinStateOne(const std::string& objectText) {
    std::string object = TrimAsciiSpace(objectText);
    // The size is tested first because front and back need a non-empty text.
    if (object.size() < 2 || object.front() != '{' || object.back() != '}')
        return "{\"state\":\"1\"}";
    std::string inner = TrimAsciiSpace(std::string_view(object).substr(1, object.size() - 2));
    // The object's own closing brace is reused: {"a":1} becomes {"state":"1","a":1}, while {} must
    // not leave a comma behind.
    return inner.empty() ? "{\"state\":\"1\"}" : "{\"state\":\"1\"," + object.substr(1);
}

std::string EscapeLikeText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // The escape character is escaped as well, so "a_b\" becomes "a\_b\\".
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

#include "db/SelectBuilders.h"

#include "db/DatabaseHolder.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "db/SqlText.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/WholeNumber.h"

namespace {

// ---- reading the parameter ----

RowList ReadRows(const std::string& parameter, const std::string& path) {
    RowList rows;
    ReadJsonPathRows(parameter, path, rows);
    return rows;
}

bool IsDescending(const std::string& parameter) {
    return TrimAsciiSpace(ReadJsonPathText(parameter, "Desc#")) != "0";
}

std::string Direction(const std::string& parameter) {
    return IsDescending(parameter) ? "DESC" : "ASC";
}

// ---- what may reach SQL ----

// Names and numbers are scanned by hand: a page's text may be megabytes long, and the scan must take
// linear time and constant stack whatever it holds.
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// [A-Za-z_][A-Za-z0-9_]*
bool IsPlainName(std::string_view name) {
    if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_'))
        return false;
    for (char c : name)
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'))
            return false;
    return true;
}

// The digits from `i` on; answers how many there were.
size_t SkipDigits(std::string_view text, size_t& i) {
    const size_t start = i;
    while (i < text.size() && IsAsciiDigit(text[i]))
        ++i;
    return i - start;
}

// [+-]?(digits(.digits?)?|.digits)([eE][+-]?digits)?
bool IsNumberText(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = SkipDigits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits += SkipDigits(text, i);
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (SkipDigits(text, i) == 0)
            return false;
    }
    return i == text.size();
}

bool ContainsNoCase(const StringList& list, const std::string& name) {
    for (const std::string& item : list)
        if (EqualsNoCaseAscii(TrimAsciiSpace(item), name))
            return true;
    return false;
}

// The column as SQL: a name of the listed columns, optionally qualified by a plain table alias
// ("A.CODE"); a name that is no plain identifier goes in as a quoted identifier. nullopt for anything
// else.
std::optional<std::string> ColumnSql(const std::string& name, const StringList& columns) {
    const std::string trimmed = TrimAsciiSpace(name);
    std::string qualifier;
    std::string column = trimmed;
    size_t dot = trimmed.find('.');
    if (dot != std::string::npos && IsPlainName(trimmed.substr(0, dot))) {
        qualifier = trimmed.substr(0, dot + 1);
        column = trimmed.substr(dot + 1);
    }
    if (column.empty() || !ContainsNoCase(columns, column))
        return std::nullopt;
    return qualifier + (IsPlainName(column) ? column : QuoteSqlName(column));
}

// A value as SQL: a bare number for a column that is not quoted, else a quoted literal (a pattern's, for
// LIKE).
std::string ValueSql(const std::string& value, bool quotedColumn, bool pattern) {
    if (!quotedColumn && IsNumberText(TrimAsciiSpace(value)))
        return TrimAsciiSpace(value);
    return pattern ? QuoteSqlPattern(value) : QuoteSqlText(value);
}

// The operator in its own case with single blanks, when it is one of the fixed set.
std::optional<std::string> OperatorSql(const std::string& op) {
    static const char* const allowed[] = {
        "=", "==", "!=", "<>", "<", "<=", ">", ">=", "LIKE", "NOT LIKE", "IN", "NOT IN"};
    std::string words;
    for (size_t i = 0; i < op.size();) {
        size_t start = op.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos)
            break;
        size_t end = op.find_first_of(" \t\r\n", start);
        words += (words.empty() ? "" : " ") + op.substr(start, end - start);
        i = end == std::string::npos ? op.size() : end;
    }
    for (const char* candidate : allowed)
        if (EqualsNoCaseAscii(words, candidate))
            return words;
    return std::nullopt;
}

bool IsListOperator(const std::string& op) {
    return EqualsNoCaseAscii(op, "IN") || EqualsNoCaseAscii(op, "NOT IN");
}

bool IsLikeOperator(const std::string& op) {
    return EqualsNoCaseAscii(op, "LIKE") || EqualsNoCaseAscii(op, "NOT LIKE");
}

// An IN list, "('01','02')" or "(1,2)", rewritten from its literals; nullopt when it holds anything
// but quoted texts and numbers.
std::optional<std::string> ListSql(const std::string& value) {
    const std::string text = TrimAsciiSpace(value);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    std::string items;
    size_t i = 1;
    const size_t end = text.size() - 1;
    auto skipBlanks = [&] {
        while (i < end && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos)
            ++i;
    };
    skipBlanks();
    if (i == end)
        return std::string("()");
    while (true) {
        skipBlanks();
        std::string item;
        if (i < end && (text[i] == '\'' || text[i] == '"')) {
            const char quote = text[i++];
            std::string literal;
            while (true) {
                if (i >= end)
                    return std::nullopt;  // never closed
                if (text[i] == quote) {
                    if (i + 1 < end && text[i + 1] == quote) {
                        literal += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += text[i++];
            }
            item = QuoteSqlText(literal);
        } else {
            size_t start = i;
            while (i < end && text[i] != ',' &&
                   std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos)
                ++i;
            item = text.substr(start, i - start);
            if (!IsNumberText(item))
                return std::nullopt;
        }
        items += (items.empty() ? "" : ",") + item;
        skipBlanks();
        if (i == end)
            return "(" + items + ")";
        if (text[i] != ',')
            return std::nullopt;
        ++i;
    }
}

// The condition items, each " FIELD op value AND"; nullopt when one of them is refused.
std::optional<std::string> ConditionItems(const std::string& parameter, const StringList& quotedColumns,
                                          const StringList& columns) {
    std::string items;
    for (const StringList& row : ReadRows(parameter, "condition#")) {
        const std::string field = ToUpperAscii(TrimAsciiSpace(row.empty() ? "" : row[0]));
        if (field.empty())
            continue;
        if (row.size() < 3)
            return std::nullopt;
        std::optional<std::string> fieldSql = ColumnSql(field, columns);
        std::optional<std::string> op = OperatorSql(row[1]);
        if (!fieldSql || !op)
            return std::nullopt;
        std::optional<std::string> value =
            IsListOperator(*op) ? ListSql(row[2])
                                : ValueSql(row[2], ContainsNoCase(quotedColumns, field), IsLikeOperator(*op));
        if (!value)
            return std::nullopt;
        items += " " + *fieldSql + " " + *op + " " + *value + " AND";
    }
    return items;
}

// The text without its final "AND" (the blank before it stays).
std::string CutFinalAnd(std::string text) {
    if (text.ends_with("AND"))
        text.resize(text.size() - 3);
    return text;
}

std::optional<std::string> WhereFromItems(const std::optional<std::string>& items) {
    if (!items)
        return std::nullopt;
    return items->empty() ? std::string() : " WHERE" + CutFinalAnd(*items);
}

// "order by" over the rows' first texts, or the empty text.
std::optional<std::string> OrderOverRows(const RowList& rows, const std::string& direction,
                                         const StringList& columns) {
    std::string text;
    for (const StringList& row : rows) {
        std::optional<std::string> column = ColumnSql(row.empty() ? "" : row[0], columns);
        if (!column)
            return std::nullopt;
        text += " " + *column + " " + direction + ",";
    }
    if (text.empty())
        return text;
    text.pop_back();
    return "order by" + text;
}

std::optional<std::string> BuildCountSqlFor(const std::string& parameter, const std::string& table,
                                            const StringList& quotedColumns, const StringList& columns) {
    std::optional<std::string> where = BuildWhereClause(parameter, quotedColumns, columns);
    if (!where)
        return std::nullopt;
    return "SELECT count(*) FROM  " + table + " " + *where;
}

// The first cell of a count on the main database in `count`; nullopt when the statement gives no row.
// False when it fails.
bool RunCount(const std::string& sql, std::optional<long long>& count) {
    std::string cell;
    bool found = false;
    if (!GetMainDatabase().tryGetFirstCell(sql, cell, found))
        return false;
    count = found ? std::optional<long long>(ReadLeadingInteger(cell)) : std::nullopt;
    return true;
}

bool LocateOffsetFor(const std::string& parameter, const std::string& table, const StringList& quotedColumns,
                     const StringList& columns, const std::string& countSql, const std::string& keyMember,
                     std::optional<std::string>& offset, std::string& totalCount, std::string& firstRow) {
    totalCount = "0";
    firstRow = "1";
    offset = std::string();
    StringList values;
    StringList names;
    GetJsonObjectMembers(values, names, ReadJsonPathText(parameter, keyMember + "#"));
    const long long pageSize = ReadLeadingInteger(ReadJsonPathText(parameter, "onceRows#"));

    // The rows before the record: the list's own conditions and the record's key, compared in the
    // direction the list is ordered in.
    std::optional<std::string> items = ConditionItems(parameter, quotedColumns, columns);
    if (!items) {
        offset = std::nullopt;
        return true;
    }
    const std::string comparison = IsDescending(parameter) ? ">" : "<";
    for (size_t i = 0; i < names.size(); ++i) {
        std::optional<std::string> column = ColumnSql(names[i], columns);
        if (!column) {
            offset = std::nullopt;
            return true;
        }
        *items += " " + *column + " " + comparison + " " + QuoteSqlText(values[i]) + " AND";
    }

    std::optional<long long> total;
    if (!RunCount(countSql, total))
        return false;
    if (!total)
        return true;
    totalCount = std::to_string(*total);
    // Without a page size every row is on the one page; without a record there is nothing to find.
    if (pageSize <= 0 || *total <= pageSize || names.empty())
        return true;
    const long long half = pageSize / 2;
    std::optional<long long> before;
    if (!RunCount("select count(*) from " + table + " " + *WhereFromItems(items), before))
        return false;
    if (!before || *before < half)
        return true;
    const long long start = *total - *before - 1 < half - 1 ? *total - pageSize : *before - half;
    firstRow = std::to_string(start + 1);
    offset = "OFFSET " + std::to_string(start);
    return true;
}

}  // namespace

std::optional<std::string> CheckListOperator(const std::string& op) {
    return OperatorSql(op);
}

bool ReadListColumns(const std::string& table, StringList& columns) {
    return GetMainDatabase().tryGetColumnNames("SELECT * FROM " + table + " LIMIT 0", columns);
}

std::optional<std::string> BuildFieldList(const std::string& parameter, const StringList& columns) {
    std::string list;
    for (const StringList& row : ReadRows(parameter, "fields#")) {
        std::optional<std::string> column = ColumnSql(row.empty() ? "" : row[0], columns);
        if (!column)
            return std::nullopt;
        list += (list.empty() ? "" : ",") + *column;
    }
    return list;
}

std::optional<std::string> BuildWhereClause(const std::string& parameter, const StringList& quotedColumns,
                                            const StringList& columns) {
    return WhereFromItems(ConditionItems(parameter, quotedColumns, columns));
}

std::optional<std::string> BuildOrderClause(const std::string& parameter, const StringList& columns) {
    return OrderOverRows(ReadRows(parameter, "SortItem#"), Direction(parameter), columns);
}

std::optional<std::string> BuildLimitClause(const std::string& parameter) {
    const std::string rows = TrimAsciiSpace(ReadJsonPathText(parameter, "onceRows#"));
    if (rows.empty())
        return std::string();
    if (!IsIntegerText(rows))
        return std::nullopt;
    return " LIMIT " + rows;
}

std::optional<std::string> BuildCountSql(const std::string& parameter, const std::string& table,
                                         const StringList& quotedColumns, const StringList& columns) {
    return BuildCountSqlFor(parameter, table, quotedColumns, columns);
}

std::optional<std::string> BuildOffsetClause(const std::string& parameter, const std::string& countSql) {
    std::string base;
    if (ReadJsonPathText(parameter, "isper#") == "0") {
        base = TrimAsciiSpace(ReadJsonPathText(parameter, "topRow#"));
        if (!base.empty() && !IsIntegerText(base))
            return std::nullopt;
    } else {
        // Without a fraction the page begins at the first row rather than in a statement that fails.
        const std::string percent = TrimAsciiSpace(ReadJsonPathText(parameter, "percent#"));
        if (!percent.empty() && !IsNumberText(percent))
            return std::nullopt;
        // The count is a number or a count statement built here; a page's text never reaches SQL.
        const bool countIsOurs = IsIntegerText(TrimAsciiSpace(countSql)) ||
                                 ToUpperAscii(countSql).rfind("SELECT COUNT(*) FROM ", 0) == 0;
        if (!percent.empty() && !countIsOurs)
            return std::nullopt;
        if (!percent.empty())
            base = "round((" + countSql + ") * " + percent + ")";
    }
    return base.empty() ? std::string() : " OFFSET " + base + "-1";
}

EFractionRow ReadFractionFirstRow(CDatabaseHolder& database, const std::string& count,
                                  const std::string& percent, std::string& firstRow) {
    std::string rounded;
    bool found = false;
    if (!database.tryGetFirstCell("select round((" + count + ") * (" + percent + "))", rounded, found) ||
        !found)
        return EFractionRow::kFailed;
    const std::optional<long long> row = TruncateToWholeNumber(std::atof(rounded.c_str()));
    if (!row)
        return EFractionRow::kRefused;
    firstRow = std::to_string(*row);
    return EFractionRow::kFound;
}

std::optional<std::string> BuildPagedSelectSql(const std::string& parameter, const std::string& table,
                                               const StringList& quotedColumns, const std::string& countSql,
                                               const StringList& columns) {
    std::optional<std::string> fields = BuildFieldList(parameter, columns);
    std::optional<std::string> where = BuildWhereClause(parameter, quotedColumns, columns);
    std::optional<std::string> order = BuildOrderClause(parameter, columns);
    std::optional<std::string> count =
        countSql.empty() ? BuildCountSqlFor(parameter, table, quotedColumns, columns) : countSql;
    std::optional<std::string> limit = BuildLimitClause(parameter);
    if (!fields || !where || !order || !count || !limit)
        return std::nullopt;
    std::optional<std::string> offset = BuildOffsetClause(parameter, *count);
    if (!offset)
        return std::nullopt;
    return "SELECT " + *fields + " FROM  " + table + " " + *where + " " + *order + " " + *limit + " " +
           *offset + " ";
}

bool BuildLocateOffset(const std::string& parameter, const std::string& table,
                       const StringList& quotedColumns, const StringList& columns,
                       const std::string& countSql, const std::string& keyMember,
                       std::optional<std::string>& offset, std::string& totalCount, std::string& firstRow) {
    return LocateOffsetFor(parameter, table, quotedColumns, columns, countSql, keyMember, offset, totalCount,
                           firstRow);
}

bool BuildKeyedSelectSql(const std::string& parameter, const std::string& table,
                         const StringList& quotedColumns, const StringList& columns,
                         std::optional<std::string>& sql, std::string& totalCount, std::string& firstRow) {
    sql = std::nullopt;
    std::optional<std::string> fields = BuildFieldList(parameter, columns);
    std::optional<std::string> where = BuildWhereClause(parameter, quotedColumns, columns);
    std::optional<std::string> order = BuildOrderClause(parameter, columns);
    std::optional<std::string> count = BuildCountSqlFor(parameter, table, quotedColumns, columns);
    std::optional<std::string> limit = BuildLimitClause(parameter);
    if (!fields || !where || !order || !count || !limit)
        return true;
    std::optional<std::string> offset;
    if (!LocateOffsetFor(parameter, table, quotedColumns, columns, *count, "keys", offset, totalCount,
                         firstRow))
        return false;
    if (offset)
        sql = "SELECT " + *fields + " FROM " + table + " " + *where + " " + *order + " " + *limit + " " +
              *offset + " ";
    return true;
}

std::optional<std::string> BuildKeyedOrderClause(const std::string& parameter, RowList& keyRows,
                                                 const StringList& columns) {
    RowList rows = ReadRows(parameter, "SortItem#");
    StringList values;
    StringList names;
    ReadJsonPathMembers(parameter, "Key#", values, names);
    for (size_t i = 0; i < names.size(); ++i) {
        bool sorted = false;
        for (const StringList& row : rows)
            sorted = sorted || (!row.empty() && EqualsNoCaseAscii(row[0], names[i]));
        if (!sorted)
            rows.push_back({names[i], values[i]});
    }
    std::optional<std::string> order = OrderOverRows(rows, Direction(parameter), columns);
    if (order)
        keyRows = rows;
    return order;
}

std::optional<std::string> BuildConditionClause(const std::string& parameter, const StringList& quotedColumns,
                                                const RowList& keyRows, bool nullKey,
                                                const StringList& columns) {
    std::optional<std::string> items = ConditionItems(parameter, quotedColumns, columns);
    if (!items)
        return std::nullopt;
    std::string text = *items;
    if (ReadJsonPathText(parameter, "getAll#") == "0") {
        // After the last row shown: (K1 > v1) OR (K1 = v1 AND K2 > v2) OR ... in the list's direction.
        const std::string comparison = IsDescending(parameter) ? "<" : ">";
        std::string groups;
        std::string prefix;
        for (const StringList& row : keyRows) {
            const std::string name = TrimAsciiSpace(row.empty() ? "" : row[0]);
            const std::string value = row.size() > 1 ? row[1] : "";
            std::optional<std::string> column = ColumnSql(name, columns);
            if (!column)
                return std::nullopt;
            if (value.empty() && !nullKey)
                continue;
            if (!groups.empty())
                groups += " OR";
            if (value.empty()) {
                // An empty last value was NULL or '' (a report without the cell): both sort first, so
                // upwards every filled value follows it and downwards none does.
                const std::string empty = "ifnull(" + *column + ",'')=''";
                groups += " (" + prefix + (comparison == ">" ? " not " + empty + ")" : "  1=2 )");
                prefix += " " + empty + " AND";
            } else {
                const std::string valueSql = ValueSql(value, ContainsNoCase(quotedColumns, name), false);
                groups += " (" + prefix + " " + *column + " " + comparison + " " + valueSql + ")";
                prefix += " " + *column + "=" + valueSql + " AND";
            }
        }
        if (!groups.empty())
            text += " (" + groups + ")";
    }
    return text.empty() ? text : " WHERE " + CutFinalAnd(text);
}

std::optional<std::string> BuildSelectSql(const std::string& parameter, const std::string& table,
                                          const StringList& quotedColumns, const StringList& columns) {
    std::string where;
    std::string order;
    std::string limit;
    std::optional<std::string> fields = BuildFieldList(parameter, columns);
    if (!fields || !BuildQueryTail(parameter, quotedColumns, false, columns, where, order, limit))
        return std::nullopt;
    return "SELECT " + *fields + " FROM  " + table + " " + where + " " + order + " " + limit;
}

bool BuildQueryTail(const std::string& parameter, const StringList& quotedColumns, bool nullKey,
                    const StringList& columns, std::string& where, std::string& order, std::string& limit) {
    RowList keyRows;
    std::optional<std::string> orderText = BuildKeyedOrderClause(parameter, keyRows, columns);
    if (!orderText)
        return false;
    std::optional<std::string> whereText =
        BuildConditionClause(parameter, quotedColumns, keyRows, nullKey, columns);
    std::optional<std::string> limitText = BuildLimitClause(parameter);
    if (!whereText || !limitText)
        return false;
    where = *whereText;
    order = *orderText;
    limit = *limitText;
    return true;
}

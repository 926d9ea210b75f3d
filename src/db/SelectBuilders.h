#pragma once
// SELECT texts built from the list parameter, the JSON object with which a list page asks for one page
// of rows: fields, condition, SortItem, Desc, Key, getAll, onceRows, isper, topRow, percent, keys (names
// matched without regard to case, values read as texts).
//
// Two families: paging by offset (BuildPagedSelectSql from a row number or a fraction of the row
// count, BuildKeyedSelectSql for the page that holds a given record) and paging by key (BuildSelectSql
// and BuildQueryTail: the next page continues after the last row shown, "getAll" "0").
//
// A page supplies the parameter, so nothing of it reaches SQL unchecked. A column it names must be a
// column of the listed table or query (`columns`, read by the caller with ReadListColumns); an operator must
// be one of = == != <> < <= > >= LIKE, NOT LIKE, IN, NOT IN; a value is written as a number only when it is
// one and the column is not a quoted column, otherwise as a quoted literal with its quotes doubled; an IN
// value must be a parenthesised list of such literals; page sizes and row numbers must be integers and
// the fraction a number. A builder answers nullopt when the parameter breaks one of these rules: the
// command then answers "state" "0" (BuildBadParameterReply). An absent member gives an empty part.
//
// Quoted columns: the caller's list of columns (typically the text columns) whose values are always
// quoted. Table text: the caller's own FROM text, a table name or a parenthesised sub-select.
// The direction is descending unless "Desc" is "0", for the order and the continuation alike.

#include <optional>
#include <string>

#include "util/Text.h"

class CDatabaseHolder;

// The columns of the result of "SELECT * FROM <table text>" on the main database: the columns a list
// parameter may name. False when the text cannot be run (a missing table too); the builders below take
// the columns read here, so a failed read fails the caller's step and never reads as a refused parameter.
[[nodiscard]] bool ReadListColumns(const std::string& table, StringList& columns);

// The operator in its own case with single blanks when it is one of the fixed set above; nullopt for
// anything else.
std::optional<std::string> CheckListOperator(const std::string& op);

// The "fields" columns joined by ",".
std::optional<std::string> BuildFieldList(const std::string& parameter, const StringList& columns);
// " WHERE <conditions> " (each field upper-cased, joined by " AND "), or the empty text.
std::optional<std::string> BuildWhereClause(const std::string& parameter, const StringList& quotedColumns,
                                            const StringList& columns);
// "order by C1 ASC, C2 ASC" over the "SortItem" columns, or the empty text.
std::optional<std::string> BuildOrderClause(const std::string& parameter, const StringList& columns);
// " LIMIT <onceRows>", or the empty text.
std::optional<std::string> BuildLimitClause(const std::string& parameter);
// "SELECT count(*) FROM  <table> <where clause>".
std::optional<std::string> BuildCountSql(const std::string& parameter, const std::string& table,
                                         const StringList& quotedColumns, const StringList& columns);
// " OFFSET <topRow>-1" when "isper" is "0", else " OFFSET round((<count>) * <percent>)-1"; the empty
// text without a topRow or percent.
std::optional<std::string> BuildOffsetClause(const std::string& parameter, const std::string& countSql);
// The first row of a page that begins `percent` of the way through `count` rows, round(count * percent)
// as the offset above computes it; both are numbers the caller has checked. kRefused when it lies beyond
// any whole number, kFailed when the statement fails.
enum class EFractionRow { kFound, kFailed, kRefused };
[[nodiscard]] EFractionRow ReadFractionFirstRow(CDatabaseHolder& database, const std::string& count,
                                                const std::string& percent, std::string& firstRow);
// "SELECT <fields> FROM  <table> <where> <order> <limit> <offset> "; the count statement is built
// when the caller's is empty.
std::optional<std::string> BuildPagedSelectSql(const std::string& parameter, const std::string& table,
                                               const StringList& quotedColumns, const std::string& countSql,
                                               const StringList& columns);
// The offset of the page on which the record named by the object at keyMember stands, about in the
// middle of the page, in `offset`: "OFFSET <n>" (no leading blank), or the empty text for the first
// page (all rows fit, the record is in its first half, no page size, no record named, or the count
// gave no row); nullopt when the parameter is refused. Both counts apply the list's conditions.
// totalCount receives the row count ("0" when unknown), firstRow the 1-based number of the page's
// first row. False when a count failed: the page is then unknown, not the first one.
[[nodiscard]] bool BuildLocateOffset(const std::string& parameter, const std::string& table,
                                     const StringList& quotedColumns, const StringList& columns,
                                     const std::string& countSql, const std::string& keyMember,
                                     std::optional<std::string>& offset, std::string& totalCount,
                                     std::string& firstRow);
// "SELECT <fields> FROM <table> <where> <order> <limit> <offset> " in `sql` for the page holding the
// record named by "keys", with the outputs of BuildLocateOffset; nullopt when the parameter is
// refused. False when a count failed.
[[nodiscard]] bool BuildKeyedSelectSql(const std::string& parameter, const std::string& table,
                                       const StringList& quotedColumns, const StringList& columns,
                                       std::optional<std::string>& sql, std::string& totalCount,
                                       std::string& firstRow);
// The order over the "SortItem" rows and then the "Key" members not among them; keyRows is replaced by
// those rows as [column, value in the last row shown].
std::optional<std::string> BuildKeyedOrderClause(const std::string& parameter, RowList& keyRows,
                                                 const StringList& columns);
// " WHERE <conditions> ( (K1 > v1) OR ( K1=v1 AND K2 > v2) ...)" : the conditions, and with "getAll"
// "0" the continuation after the last row shown. A key row with an empty value is skipped, or with
// nullKey stands for a NULL in that row.
std::optional<std::string> BuildConditionClause(const std::string& parameter, const StringList& quotedColumns,
                                                const RowList& keyRows, bool nullKey,
                                                const StringList& columns);
// "SELECT <fields> FROM  <table> <where> <order> <limit>" of key paging (no OFFSET).
std::optional<std::string> BuildSelectSql(const std::string& parameter, const std::string& table,
                                          const StringList& quotedColumns, const StringList& columns);
// The where, order and limit texts of key paging, each handed back alone. False (outputs untouched)
// when the parameter is refused.
bool BuildQueryTail(const std::string& parameter, const StringList& quotedColumns, bool nullKey,
                    const StringList& columns, std::string& where, std::string& order, std::string& limit);

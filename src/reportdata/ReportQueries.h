#pragma once
// Reading the main database where a failed statement must not pass for an empty result.

#include <functional>
#include <optional>
#include <string>

#include "util/Text.h"

// Every row (NULL as the empty text) into `rows`; false when the statement fails.
[[nodiscard]] bool QueryRows(const std::string& sql, RowList& rows);

// Whether an operation of the main database's holder failed since the watch was made. A step that
// calls several builders and lookups of the folders below watches them all with this, so that a read
// one of them failed ends the step whatever that lookup answered.
class CMainReadWatch {
  public:
    CMainReadWatch();
    [[nodiscard]] bool failed() const;

  private:
    unsigned long long failures;
};
// A page of the list parameter's rows of `source` (a table name or a parenthesised selection; the
// parameter's own conditions apply, `quoted` the text columns): "isper" empty or "2" pages by key with
// the page's own "count", else by offset with the rows counted ("获取记录总数失败" when they cannot be)
// and, for "isper" "1", the first row computed from "percent" ("获取topRow值失败").
// The failure texts and count rule of one list's pages.
struct ListPageTexts {
    const char* countFailed = "获取记录总数失败";
    const char* topRowFailed = "获取topRow值失败";
    const char* rowsFailed = nullptr;  // nullptr: the builders' general failure
    bool countFromRequest = true;      // key paging answers the page's own "count", else ""
};
// `rowsOfPage`, when given, makes of the page's statement the one whose rows are answered.
std::string AnswerListPage(const std::string& request, const std::string& source, const StringList& quoted,
                           const ListPageTexts& texts = {},
                           const std::function<std::string(const std::string&)>& rowsOfPage = {});

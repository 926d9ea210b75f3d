#pragma once
// The catalogue of query tables: a pre-order tree of classes (Query_TABLE_CLASS) and the query tables
// filed under them (Query_TABLE), each valid over a span of time.

#include <string>

std::string QueryBrowseFindQueryInfo(const std::string& parameter);
std::string QueryBrowseFindClassInfo(const std::string& parameter);
std::string QueryBrowseFindQueryForm(const std::string& parameter);
std::string QueryBrowseCreateClass(const std::string& parameter);
std::string QueryBrowseModifyClass(const std::string& parameter);
std::string QueryBrowseRemoveClass(const std::string& parameter);
std::string QueryBrowseCreateQuery(const std::string& parameter);
std::string QueryBrowseModifyQuery(const std::string& parameter);
std::string QueryBrowseRemoveQuery(const std::string& parameter);
// Fixed replies: query tables keep no run status or result.
std::string QueryBrowseFindQueryStatus(const std::string& parameter);
std::string QueryBrowseFindQueryResult(const std::string& parameter);

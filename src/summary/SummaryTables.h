#pragma once
// Summary table definitions (SUMMARY_TABLE): creation from a template, modification and removal, the
// style as the design page reads it, the tables a summary may take data from, and the placing of a
// table's link among its class's tables. Every operation works on the main database inside the
// caller's transaction and answers a reply.

#include <string>

std::string CollectRptBrowseCreateCollectRpt(const std::string& parameter);
std::string CollectRptBrowseModifyCollectRpt(const std::string& parameter);
std::string CollectRptBrowseRemoveCollectRpt(const std::string& parameter);
// {"state":"1","style":"<the style as a JSON string>"}; an empty style when there is no such table.
std::string CollectRptBrowseFindCollectRptForm(const std::string& parameter);
std::string CollectRptBrowseFindCollectDataSource(const std::string& parameter);

// Rewrite "TabNum" (the table code) or "Name" of every setting of a style in place: {"state":"1"}, or a
// failure when the style is no JSON or has no "setting".
std::string SetStyleTabNum(std::string& style, const std::string& sourceCode, const std::string& newCode);
std::string SetStyleName(std::string& style, const std::string& newName);

// Makes room in the class's links (linkTable: RL_SUMMARY_TABLE_CLASS or RL_SARC_TABLE_CLASS) for a
// table placed after prevTableId ("-1": first) and gives its link position; the class's later links
// move up by one. {"state":"1"} or a failure reply.
std::string ReserveLinkOrder(const std::string& linkTable, const std::string& classId,
                             const std::string& prevTableId, int& position);

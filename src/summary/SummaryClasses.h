#pragma once
// The class trees of summary tables: the live catalogue (SUMMARY_TABLE_CLASS, links in
// RL_SUMMARY_TABLE_CLASS) and the archive (SARC_CLASS, links in RL_SARC_TABLE_CLASS) have one shape, a
// pre-order sequence over the whole table with validity periods in millisecond stamps. A class lies
// inside its parent's period and covers its direct sub-classes and (live) its tables.
//
// Every operation works on the main database inside the caller's transaction and answers a reply.

#include <string>

enum class ESummaryTree { Live, Archive };

// The catalogue of the current speciality: classes, tables (those of the role or the user's own, for
// one who is not the keeper of the roles' rights) and links; "if_all" "0" or missing keeps what is
// valid today.
std::string CollectRptBrowseFindCollectRptInfo(const std::string& parameter);
// The condition on SUMMARY_TABLE by which the session lists and changes tables: the empty text for the
// system user, the speciality's tables for its administrator (who grant them); false when the rights
// cannot be read.
bool TryBuildSummaryTableRightCondition(std::string& condition);
// "" when the session may change or run the table; else the reply to send: a refusal in words, or a
// failure when the rights cannot be read.
std::string RefuseSummaryTableWithoutRight(const std::string& tableId);
// The same for the table of a code.
std::string RefuseSummaryTableCodeWithoutRight(const std::string& tableCode);
// A new class, the last child of its parent or a root at the end; codes and names are unique over the
// whole tree.
std::string CreateSummaryClass(const std::string& parameter, ESummaryTree tree);
std::string CollectRptBrowseCreateClass(const std::string& parameter);
std::string CollectRptManageAddCollectRptClass(const std::string& parameter);
// Code, name and period of a class; its place in the tree stays.
std::string CollectRptModifyClass(const std::string& parameter, ESummaryTree tree);
// Removes a class that has neither sub-classes nor tables.
std::string CollectRptRemoveClass(const std::string& parameter, ESummaryTree tree);

// Whether a text may stand as a validity bound: a whole number of milliseconds.
bool IsTimeStampText(const std::string& text);
// What the period checks below answer when a read fails.
inline constexpr int kClassRangeReadFailed = -2;
// The period (start, end: time stamp texts) against the class found by CLASS_ID (keyColumn
// "CLASS_ID") or by ORDER_NUM: -1 no such class, 1 it starts before the class, 2 it ends after it, 0
// inside, kClassRangeReadFailed.
int CheckClassTimeRange(const std::string& start, const std::string& end, const std::string& key,
                        const std::string& keyColumn, ESummaryTree tree = ESummaryTree::Live);
// The period against the direct sub-classes of the class at classOrder, then (live) the tables linked
// to classId: 1 a sub-class starts earlier, 2 one ends later, 3 a table starts earlier, 4 one ends
// later, 0 none, kClassRangeReadFailed.
int CheckClassContentsTimeRange(const std::string& start, const std::string& end, const std::string& classId,
                                int classOrder, ESummaryTree tree = ESummaryTree::Live);

/*
 * Answers the pages' lookups of indicators: a page around a search match, a whole set, chosen
 * codes or ids, the rows around a sequence number, and a count. The lookups built here read their
 * keys, check the numbers, ids and column names that enter the SQL unquoted, quote the other
 * texts, and wrap the rows in a JSON reply. Most rows come through RawList, which keeps OTHERS as
 * raw JSON. Depending on the lookup, the live table IN_INDICATOR or the working copy IN_INDICATOR2
 * is read. The grid and the two searches are passed on to the functions that build them.
 */
#include "indicators/IndicatorLookups.h"

#include <cstdlib>

#include <json/json.h>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorLists.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorSets.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"

namespace {

constexpr const char* kBadParameter = "传入参数不正确";

// The first cells of the rows of a JSON text, empty ones skipped.
bool ReadFirstCells(const std::string& text, StringList& cells) {
    RowList rows;
    if (!ParseJsonRows(rows, text))
        return false;
    cells.clear();
    for (const StringList& row : rows)
        if (!row.empty() && !row[0].empty())
            cells.push_back(row[0]);
    // True does not mean that a cell was found: rows with empty first cells leave the list empty.
    // Callers test for that themselves, some failing and some answering with an empty list.
    return true;
}

// Ids for an IN list: whole numbers only, joined by ",". False when one is not.
bool JoinIds(const StringList& ids, std::string& list) {
    // The ids stand unquoted in the SQL, so one bad id refuses the whole list. "7" and " 8 " give
    // "7,8". No ids give true and an empty list, which callers must catch before they write "in
    // ()".
    list.clear();
    for (const std::string& id : ids) {
        if (!IsIdText(TrimAsciiSpace(id)))
            return false;
        list += (list.empty() ? "" : ",") + TrimAsciiSpace(id);
    }
    return true;
}

// The column list of a page's "field" rows, every name a column of the table; false otherwise, or when
// the columns cannot be read (the callers fail alike).
bool ReadColumnList(const std::string& text, const std::string& table, StringList& columns) {
    // Two results are needed here: the call's own, whether the check could be made, and `named`,
    // whether the names passed. The names go into the SELECT unquoted, so both must hold.
    bool named = false;
    return ReadFirstCells(text, columns) && !columns.empty() && CheckTableColumns(table, columns, named) &&
           named;
}

// A good list of shape 8 is a bare member text that the callers splice into their own object,
// while a failure is a complete object and so starts with a brace. The test does not carry over to
// the shapes whose result is returned as it is.
bool IsListFailure(const std::string& list) {
    return list.empty() || list[0] == '{';
}

std::string RawList(const std::string& sql, int shape) {
    return queryToJsonRawColumns(sql, shape, 0, {"OTHERS"});
}

}  // namespace

// Gives the zero-based offset of the page that shows the row at the one-based `place` near its
// middle, shifted at both ends of the set. With count 100 and page size 20, place 50 gives 39, so
// rows 40 to 59 are shown.
long long GetMatchPageOffset(long long count, long long pageSize, long long place) {
    const long long half = pageSize / 2;
    // A set that fits one page, or a place in the first half page, starts at the top: with page
    // size 20, place 10 is below 11 and gives 0.
    if (count <= pageSize || place < half + 1)
        return 0;
    // Near the end the last full page is used, so the page does not run short: with count 100 and
    // page size 20, place 95 gives 80. The first test has already ensured that count exceeds
    // pageSize, so this stays positive.
    if (count - place < half - 1)
        return count - pageSize;
    return place - half - 1;
}

// Finds the next row after order_num whose requested columns contain the content, and returns the
// page of the whole set that holds it, with its position in that page as "index". Without a match
// the first page comes back with index -1.
std::string IndicatorFindIndicatorItem(const std::string& parameter) {
    const std::string failed = BuildFailureReply("失败");
    std::string code, initial, content, total, orderNum, field;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty() ||
        !ReadKey(parameter, "is_in_initial#", initial) || initial.empty() ||
        !ReadKey(parameter, "total_count#", total) || !ReadKey(parameter, "order_num#", orderNum))
        return failed;
    ReadKey(parameter, "content#", content);
    ReadKey(parameter, "field#", field);
    const long long pageSize = std::atoll(total.c_str());
    // The page size becomes the limit and has to be positive; order_num is written into the search
    // unquoted and has to be a whole number.
    if (!IsIntegerText(total) || pageSize <= 0 || !IsIntegerText(orderNum))
        return failed;
    const bool live = initial == "1";
    const std::string table = live ? "in_indicator" : "in_indicator2";
    StringList columns;
    if (!ReadColumnList(field, table, columns))
        return failed;
    // Only searchable columns that the page asked for take part. When it asked for none of them
    // the condition stays empty and the search is skipped.
    std::string condition;
    for (const std::string& column : columns)
        for (const char* searchable : {"code", "indicator_name", "indicator_guid", "others"})
            if (EqualsNoCaseAscii(column, searchable))
                condition += (condition.empty() ? " " : " or ") + column + " like " +
                             QuoteSqlPattern("%" + content + "%");
    // For the live table the given code is first translated by GetOldSetCode; the working copy is
    // read under the code as given.
    std::string liveCode = code;
    if (live && !GetOldSetCode(code, liveCode))
        return failed;
    const std::string setCode = QuoteSqlText(liveCode);
    const std::string where = " where ISET_CODE=" + setCode;
    CGSysEnv& env = GetSysEnv();
    long long count = 0;
    // The count covers the whole set, not the matches, because the offset below is a place among
    // all its rows.
    if (!env.tryGetCount("select count(*) from " + table + where, count))
        return BuildFailureReply("获取记录总数失败");
    std::string match;
    bool found = false;
    // The comparison is strict and does not wrap round: sending the found row's SEQ_NUM as
    // order_num moves on to the next match, and after the last one nothing is found.
    if (!condition.empty() &&
        !env.tryGetFirstCell(" select SEQ_NUM from " + table + where + " and SEQ_NUM>" + orderNum + " and (" +
                                 condition + ") order by seq_num limit 1 ",
                             match, found))
        return failed;
    const std::string list = JoinTexts(columns, ",");
    long long offset = 0, index = -1;
    if (!match.empty()) {
        long long before = 0;
        if (!env.tryGetCount("select count(*) from " + table + where + " and SEQ_NUM<" + QuoteSqlText(match),
                             before))
            return BuildFailureReply("获取记录总数失败");
        // The rows before the match give its one-based place. With 49 rows before it, count 100
        // and page size 20: place 50, offset 39, index 50 - 40 = 10, and topRow 40 in the reply.
        const long long place = 1 + before;
        offset = GetMatchPageOffset(count, pageSize, place);
        index = place - (offset + 1);
    }
    // The order must stay SEQ_NUM, the same column the rows before the match were counted by;
    // otherwise index would point at another row.
    const std::string rows =
        RawList(" select " + list + " from " + table + where + " order by SEQ_NUM limit " +
                    std::to_string(pageSize) + " offset " + std::to_string(offset),
                8);
    if (IsListFailure(rows))
        return failed;
    return "{\"state\":\"1\"," + rows + ",\"count\":\"" + std::to_string(count) + "\",\"topRow\":\"" +
           std::to_string(offset + 1) + "\",\"index\":\"" + std::to_string(index) + "\"}";
}

std::string IndicatorFindAllIndicatorBySetCode(const std::string& parameter) {
    const std::string failed = BuildFailureReply("失败");
    std::string code;
    Json::Value root;
    // The parsed tree is not used further; parsing only refuses a parameter that is no JSON.
    if (!ParseJson(parameter, root))
        return failed;
    ReadKey(parameter, "ISET_CODE#", code);
    std::string desc;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            " select STRU_DESC from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(code) + " ", desc,
            found))
        return failed;
    const std::string rows = RawList(
        " select indicator_id,logic_type,seq_num,layer,code,indicator_name,"
        "indicator_guid,others from IN_INDICATOR where ISET_CODE =" +
            QuoteSqlText(code) + " order by seq_num",
        8);
    if (IsListFailure(rows))
        return failed;
    // An empty description is written as an empty JSON string, since nothing after the colon would
    // make the reply unreadable.
    return "{\"state\":\"1\",\"stru_desc\":" + (desc.empty() ? std::string("\"\"") : EmbedJsonText(desc)) +
           "," + rows + "}";
}

// Looks up live indicators by code and returns an object keyed by code, each value an array of
// sequence number, id, name and OTHERS.
std::string IndicatorFindIndicatorInfo(const std::string& parameter) {
    std::string code, codeText;
    StringList codes;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "indicator_code#", codeText);
    if (code.empty() || !ReadFirstCells(codeText, codes) || codes.empty())
        return BuildFailureReply(kBadParameter);
    std::string list;
    // Codes are free text, so each is quoted rather than checked as a number like the ids
    // elsewhere.
    for (const std::string& item : codes)
        list += (list.empty() ? "" : ",") + QuoteSqlText(item);
    const std::string where =
        " from IN_INDICATOR where ISET_CODE = " + QuoteSqlText(code) + " and CODE in (" + list + ")";
    RowList rows;
    if (!GetSysEnv().tryGetRows("select CODE,SEQ_NUM,INDICATOR_ID,INDICATOR_NAME,OTHERS " + where, rows))
        return BuildFailureReply();
    // Finding none of the codes is a success with existed "0", distinct from the failed read
    // above.
    if (rows.empty())
        return R"({"state":"1","existed":"0","value":{}})";
    std::string members;
    for (const StringList& row : rows) {
        // OTHERS may hold several items without brackets, so it is tested inside a pair of them.
        // The text 1,2 passes as [1,2] and goes in raw, giving for example "A":["3","7","X",1,2].
        // Text that fails the test is quoted as one string, so it cannot break the reply.
        const std::string others =
            row[4].empty() ? "\"\"" : (IsJsonValueText("[" + row[4] + "]") ? row[4] : QuoteJsonText(row[4]));
        members += (members.empty() ? "" : ",") + QuoteJsonText(row[0]) + ":[" + QuoteJsonText(row[1]) + "," +
                   QuoteJsonText(row[2]) + "," + QuoteJsonText(row[3]) + "," + others + "]";
    }
    return "{\"state\":\"1\",\"existed\":\"1\",\"value\":{" + members + "}}";
}

std::string IndicatorFindIndicatorByIds(const std::string& parameter) {
    std::string code, idText, fieldText, ids;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "indicator_id#", idText);
    ReadKey(parameter, "field#", fieldText);
    StringList idList, columns;
    // An empty id list is a failure here, while IndicatorFindIndicatorDetail answers it with an
    // empty array.
    if (!ReadFirstCells(idText, idList) || !JoinIds(idList, ids) || ids.empty() ||
        !ReadColumnList(fieldText, "IN_INDICATOR", columns))
        return BuildFailureReply();
    // Rows come in the set's own order, not in the order in which the ids were sent.
    return RawList("select " + JoinTexts(columns, ",") + " from IN_INDICATOR where ISET_CODE=" +
                       QuoteSqlText(code) + " and INDICATOR_ID in (" + ids + ") order by seq_num",
                   2);
}

std::string IndicatorFindIndicatorDetail(const std::string& parameter) {
    std::string code, idText, ids;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "indicator_id#", idText);
    if (code.empty())
        return BuildFailureReply(kBadParameter);
    StringList idList;
    if (!ReadFirstCells(idText, idList) || !JoinIds(idList, ids))
        return BuildFailureReply();
    if (ids.empty())
        return BuildSuccessReplyJson("[]");
    return RawList(
        "select INDICATOR_ID,CODE,INDICATOR_NAME,SEQ_NUM,LAYER,INDICATOR_GUID,LOGIC_TYPE,OTHERS from "
        "IN_INDICATOR where ISET_CODE = " +
            QuoteSqlText(code) + " and INDICATOR_ID in (" + ids + ")",
        2);
}

// Returns up to row_count rows of the set no deeper than the given layer, starting up to
// forward_count such rows before seq_num.
std::string IndicatorFindIndicatorsOverLayer(const std::string& parameter) {
    const std::string refused = BuildBadParameterReply();
    std::string code, seqNum, layer, rowCount, forwardCount, field;
    Json::Value root;
    if (!ParseJson(parameter, root))
        return refused;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "seq_num#", seqNum);
    ReadKey(parameter, "layer#", layer);
    ReadKey(parameter, "row_count#", rowCount);
    ReadKey(parameter, "forward_count#", forwardCount);
    ReadKey(parameter, "field#", field);
    if (code.empty())
        return refused;
    // All four are written into the SQL unquoted, so a missing or non-numeric one is refused.
    for (const std::string* number : {&seqNum, &layer, &rowCount, &forwardCount})
        if (!IsIntegerText(*number))
            return refused;
    // A positive result selects the working copy, anything else the live table. The page's columns
    // are then checked against that same table.
    const std::string table = CheckIndicatorSetEditor(code, 1) > 0 ? "IN_INDICATOR2" : "IN_INDICATOR";
    StringList columns;
    if (!ReadColumnList(field, table, columns))
        return refused;
    const std::string visible = " where iset_code=" + QuoteSqlText(code) + " and layer<=" + layer;
    // Walks back from seq_num over visible rows and takes the smallest number reached. With
    // visible rows 1, 2, 4, 7, 9, seq_num 7 and forward_count 2, the inner select gives 4 and 2,
    // so the page starts at 2. When no row precedes, the minimum is null and becomes 0, which
    // starts at the first row.
    const std::string start = " select ifnull(min(seq_num),0) from (select seq_num from " + table + visible +
                              " and seq_num<" + seqNum + " order by seq_num DESC limit " + forwardCount +
                              ") ";
    // The same layer condition is used here as in the start query, so hidden rows neither count as
    // steps back nor fill up row_count.
    return RawList(" select " + JoinTexts(columns, ",") + " from " + table + visible + " and seq_num>=(" +
                       start + ") order by seq_num ASC limit " + rowCount + " ",
                   0);
}

std::string IndicatorFindIndicatorCount(const std::string& parameter) {
    std::string code;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty())
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(
        " select count(*) from IN_INDICATOR where ISET_CODE=" + QuoteSqlText(code) + " ", 2, 0);
}

std::string IndicatorSetFindIndicatorsByIds(const std::string& parameter, int choice) {
    std::string code, idText, ids;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "indicator_id#", idText);
    StringList idList;
    // Blank id text skips the parsing and ends in the empty array below; text that is given but
    // unreadable, or holds a bad id, is a failure.
    if (!TrimAsciiSpace(idText).empty() && (!ReadFirstCells(idText, idList) || !JoinIds(idList, ids)))
        return BuildFailureReply();
    if (ids.empty())
        return BuildSuccessReplyJson("[]");
    // Choice 1 reads the live table, any other value the working copy.
    return RawList(
        std::string("select INDICATOR_ID,LOGIC_TYPE,SEQ_NUM,LAYER,CODE,INDICATOR_NAME,INDICATOR_GUID,OTHERS "
                    "from ") +
            (choice == 1 ? "IN_INDICATOR" : "IN_INDICATOR2") + " where ISET_CODE=" + QuoteSqlText(code) +
            " and INDICATOR_ID in (" + ids + ")",
        2);
}

std::string IndicatorFindIndicator(const std::string& parameter, int mode) {
    return FindIndicatorsBySetCode(parameter, mode);
}

std::string IndicatorSetSearchIndicatorSet(const std::string& parameter, const std::string& systemType) {
    std::string text, flag;
    // A missing text would search for everything; an empty one that is given does.
    if (!ReadKey(parameter, "SEARCHEDTEXT#", text) || !ReadKey(parameter, "ISCURSPEC#", flag))
        return BuildFailureReply("失败");
    const std::string reply = SearchIndicatorSets(text, flag, systemType);
    // Only the default failure reply is exchanged for one with a message; other replies pass
    // through unchanged.
    if (reply == BuildFailureReply())
        return BuildFailureReply("失败");
    return reply;
}

std::string IndicatorSearchIndicator(const std::string& parameter, const std::string& systemType) {
    return SearchIndicators(parameter, systemType);
}

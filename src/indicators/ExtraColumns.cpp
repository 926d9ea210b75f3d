/*
 * Keeps the extra columns of an indicator set's working copy in step: the column description in
 * IN_INDICATOR_SET2 and, for each indicator in IN_INDICATOR2, a value list (OTHERS) with one value
 * for each column. The three commands at the end first store the new description, which also
 * checks rights and takes the set's lock, and then rewrite the value lists. Inserting or removing
 * one column edits the lists in place; the general change applies lists of deleted and added
 * positions and works out each indicator's data type again.
 */
#include "indicators/ExtraColumns.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <system_error>

#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/WholeNumber.h"

namespace {

constexpr const char* kDescriptionUnreadable = "解析指标集结构描述失败！";
constexpr const char* kModified = "修改成功";
// Two quote characters, the form an empty value has inside a value list, and not an empty text.
const std::string kEmptyValue = "\"\"";

// The working copy's indicators as (OTHERS, INDICATOR_ID) rows; false when they cannot be read.
bool ReadWorkingIndicators(const std::string& setCode, RowList& indicators) {
    return GetSysEnv().tryGetRows(
        " select OTHERS,INDICATOR_ID from IN_INDICATOR2 where ISET_CODE=" + QuoteSqlText(setCode) + " ",
        indicators);
}

// The placeholders come in the order OTHERS, LOGIC_TYPE if asked for, INDICATOR_ID. RunPrepared
// binds by position, so its columns must be passed in this same order.
std::string OthersUpdate(const std::string& setCode, bool withLogicType) {
    return std::string(" update IN_INDICATOR2 set OTHERS=?") + (withLogicType ? ", LOGIC_TYPE=?" : "") +
           " where ISET_CODE=" + QuoteSqlText(setCode) + " and INDICATOR_ID=? ";
}

// Reads "iset_code" and the position "columnOrder" (its leading digits; 0 without), then rewrites the
// value list of every indicator with the edit; 1, or 0 when the parameter is no JSON or an edit fails.
int EditOthersColumn(const std::string& parameter,
                     const std::function<bool(StringList& values, long long position)>& edit) {
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject())
        return 0;
    std::string code, order;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "columnOrder#", order);
    const long long position = std::atoll(order.c_str());
    RowList indicators;
    if (!ReadWorkingIndicators(code, indicators))
        return 0;
    if (indicators.empty())
        return 1;
    // All new lists are gathered before the first update, so an edit refused for one indicator
    // leaves every row as it was.
    StringList others, ids;
    for (const StringList& row : indicators) {
        StringList values;
        if (!SplitOthersValues(row[0], values) || !edit(values, position))
            return 0;
        others.push_back(JoinOthersValues(values));
        ids.push_back(row[1]);
    }
    return UpdateOthersValues(OthersUpdate(code, false), others, ids);
}

// Each element of a JSON array as a whole number; false when the text is no array or an element is no
// number or numeric text.
bool ReadPositions(const std::string& text, std::vector<long long>& positions) {
    Json::Value array;
    if (!ParseJson(text, array) || !array.isArray())
        return false;
    // A number beyond long long's range is no position.
    for (const Json::Value& item : array) {
        // Must come before the isDouble test, which in JsonCpp is true for integers as well. A
        // real without a fraction, such as 3.0, is also taken here.
        if (item.isInt64()) {
            positions.push_back(item.asInt64());
        } else if (item.isString() && IsIntegerText(item.asString())) {
            const std::string text = item.asString();
            long long position = 0;
            // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped
            // over: "+3" gives 3.
            const char* first = text.data() + (text[0] == '+' ? 1 : 0);
            if (std::from_chars(first, text.data() + text.size(), position).ec != std::errc())
                return false;
            positions.push_back(position);
        } else if (item.isDouble()) {
            const std::optional<long long> position = TruncateToWholeNumber(item.asDouble());
            if (!position)
                return false;
            positions.push_back(*position);
        } else {
            return false;
        }
    }
    return true;
}

// Runs one prepared update once for each id, taking the i-th text of every column for the i-th id;
// each column must therefore be at least as long as the ids. Answers 1, or 0 at the first database
// exception. Rows updated before that point are not taken back here, which is left to a
// transaction around the call.
int RunPrepared(const std::string& sql, const std::vector<StringList>& columns, const StringList& ids) {
    try {
        CppSQLite3Statement statement = GetSysEnv().connection.PrepareStatement(sql);
        for (size_t i = 0; i < ids.size(); ++i) {
            // SQLite numbers its parameters from 1. The columns fill the first places and the id
            // takes the one after them, matching the where clause at the end of the statement.
            int position = 1;
            for (const StringList& column : columns)
                statement.BindText(position++, column[i]);
            statement.BindText(position, ids[i]);
            statement.Execute();
        }
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

}  // namespace

// Puts an empty value before the 0-based position k of every list. With three values, k may be 0
// to 3, where 3 appends and 4 is refused; one refusal stops the change for the whole set.
int InsertOthersColumn(const std::string& parameter) {
    return EditOthersColumn(parameter, [](StringList& values, long long k) {
        // A list without values takes its first one whatever the position says, so an indicator
        // that had no extra values does not block the change.
        if (values.empty()) {
            values.push_back(kEmptyValue);
            return true;
        }
        if (k < 0 || k > static_cast<long long>(values.size()))
            return false;
        values.insert(values.begin() + k, kEmptyValue);
        return true;
    });
}

// Here k must name an existing value: with three values, 0 to 2. The end position that an
// insertion accepts is refused.
int RemoveOthersColumn(const std::string& parameter) {
    return EditOthersColumn(parameter, [](StringList& values, long long k) {
        if (k < 0 || k >= static_cast<long long>(values.size()))
            return false;
        values.erase(values.begin() + k);
        return true;
    });
}

// Positions count from 1, the deleted ones in the old list and the added ones in the new list. For
// values a, b, c with 2 deleted and 2 added, a and c are kept and the result is a, empty, c. The
// added positions must be in ascending order, since the index j serves as the number of new
// columns standing before.
StringList RewriteOthersValues(const StringList& values, const std::vector<long long>& deleted,
                               const std::vector<long long>& added) {
    StringList kept;
    for (size_t i = 0; i < values.size(); ++i)
        if (std::find(deleted.begin(), deleted.end(), static_cast<long long>(i + 1)) == deleted.end())
            kept.push_back(values[i]);
    // A new column at new position p, with j new columns before it, lands before kept value p - j;
    // positions past the kept values land at the end, in their order.
    StringList result;
    std::vector<bool> placed(added.size(), false);
    for (size_t c = 1; c <= kept.size(); ++c) {
        // Before kept value c, new column j belongs here when its position is c + j. With
        // positions 1 and 2 added, both match at c = 1 (1 + 0 and 1 + 1) and stand before the
        // first kept value. Zero and negative positions never match.
        for (size_t j = 0; j < added.size(); ++j)
            if (!placed[j] && added[j] >= 0 && static_cast<unsigned long long>(added[j]) == c + j) {
                result.push_back(kEmptyValue);
                placed[j] = true;
            }
        result.push_back(kept[c - 1]);
    }
    // Every added column gets a value even when its position matched nothing, so the result always
    // has as many values as were kept and added together.
    for (size_t j = 0; j < added.size(); ++j)
        if (!placed[j])
            result.push_back(kEmptyValue);
    return result;
}

// Applies the deleted and added positions of "changedcolumn" to each indicator's value list and
// resolves its data type from the new list. The nested object is read out as text first and then
// searched for its own two keys. Nothing is written until all indicators have passed, so one bad
// list or type fails the command before the first update.
std::string RewriteWorkingCopyOthers(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyModifyFailed);
    std::string code, changed, deletedText, addedText;
    std::vector<long long> deleted, added;
    if (!ReadKey(parameter, "iset_code#", code) || !ReadKey(parameter, "changedcolumn#", changed) ||
        !ReadKey(changed, "deleted#", deletedText) || !ReadKey(changed, "newdesc#", addedText) ||
        !ReadPositions(deletedText, deleted) || !ReadPositions(addedText, added))
        return failed;
    // The names come from the stored description, so the new one must be stored before this
    // function runs, as StoreDescriptionThen does.
    StringList names;
    if (GetIndicatorSetOtherFields(code, names, 1) != 1)
        return BuildFailureReply(kDescriptionUnreadable);
    RowList indicators;
    if (!ReadWorkingIndicators(code, indicators))
        return failed;
    if (indicators.empty())
        return BuildSuccessReply();
    StringList others, types, ids;
    for (const StringList& row : indicators) {
        StringList values;
        if (!SplitOthersValues(row[0], values))
            return failed;
        const std::string text = JoinOthersValues(RewriteOthersValues(values, deleted, added));
        std::string message;
        // The type depends on the extra values, so it is resolved from the rewritten text and
        // saved with it in the same statement. A filled message means no type could be settled,
        // and it is passed on to the user.
        const std::string type = ResolveDataTypeCode(code, text, names, message);
        if (!message.empty())
            return BuildFailureReply("失败：" + message);
        others.push_back(text);
        types.push_back(type);
        ids.push_back(row[1]);
    }
    if (UpdateOthersAndLogicTypes(OthersUpdate(code, true), others, types, ids) != 1)
        return failed;
    return BuildSuccessReply();
}

int UpdateOthersValues(const std::string& sql, const StringList& others, const StringList& indicatorIds) {
    return RunPrepared(sql, {others}, indicatorIds);
}

int UpdateOthersAndLogicTypes(const std::string& sql, const StringList& others, const StringList& logicTypes,
                              const StringList& indicatorIds) {
    return RunPrepared(sql, {others, logicTypes}, indicatorIds);
}

// Stores the description only after the right to the set and then its lock have been checked, so a
// refused session changes nothing. On success the session holds the set for editing.
std::string StoreWorkingStruDesc(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyModifyFailed);
    std::string code, description;
    if (!ReadKey(parameter, "iset_code#", code) || !ReadKey(parameter, "stru_desc#", description))
        return failed;
    if (std::string refused = RefuseSetWithoutRight(code); !refused.empty())
        return refused;
    // The result 1 means another user holds the set and a negative one that the check failed. At 0
    // the set is checked out here before it is written; other values go straight on to the update.
    const int lock = CheckIndicatorSetEditor(code, 1);
    if (lock == 1)
        return BuildFailureReply(kSetHeldByOther);
    if (lock < 0 || (lock == 0 && CheckOutIndicatorSet(code) != 1))
        return failed;
    if (GetSysEnv().updateDB(" update IN_INDICATOR_SET2 set STRU_DESC=" + QuoteSqlText(description) +
                             " where ISET_CODE=" + QuoteSqlText(code) + " ") != 0)
        return failed;
    return BuildSuccessReply();
}

namespace {

// Stores the set's new column description, then does the rest; a refusal of the store (the set beyond
// the role, a set another user holds) is answered in its own words.
std::string StoreDescriptionThen(const std::string& parameter, const std::function<bool()>& rest) {
    // Success is recognised by comparing the whole reply with the plain success reply.
    // StoreWorkingStruDesc must therefore keep answering without a message of its own, or a stored
    // description would be returned early and the value lists left unchanged.
    const std::string stored = StoreWorkingStruDesc(parameter);
    if (stored != BuildSuccessReply())
        return stored;
    // The description is already written at this point, so a failure here relies on a transaction
    // around the command to take it back.
    if (!rest())
        return BuildFailureReply(kReplyModifyFailed);
    return BuildSuccessReply(kModified);
}

}  // namespace

// Takes several deleted and added columns at once and updates the data types too, while the two
// commands below handle one column at "columnOrder" and leave the types alone.
std::string IndicatorSetModifyISetStruDesc(const std::string& parameter) {
    return StoreDescriptionThen(parameter,
                                [&] { return RewriteWorkingCopyOthers(parameter) == BuildSuccessReply(); });
}

std::string BaseMetadataCreateCol(const std::string& parameter) {
    return StoreDescriptionThen(parameter, [&] { return InsertOthersColumn(parameter) == 1; });
}

std::string BaseMetadataRemoveCol(const std::string& parameter) {
    return StoreDescriptionThen(parameter, [&] { return RemoveOthersColumn(parameter) == 1; });
}

/*
 * Answers commands on whole indicator sets with JSON text, keeping no state between calls except
 * what the database holds. Creating and copying write live rows at once, whereas modifying writes
 * to the working copy and checks the set out first when it has none. The writing commands read
 * their keys, refuse a missing right and test what they depend on before their first change. A set
 * can be known by two codes, so removing and modifying first translate the page's code to the live
 * one, on which rights, locks and system links are based.
 */
#include "indicators/IndicatorSets.h"

#include <algorithm>
#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "db/SqlText.h"
#include "db/TableColumns.h"
#include "env/SysEnv.h"
#include "indicators/FormDesignState.h"
#include "indicators/IndicatorDeletes.h"
#include "indicators/IndicatorSetCopies.h"
#include "indicators/IndicatorStructure.h"
#include "indicators/IndicatorSystemServices.h"
#include "indicators/SetCheckOut.h"
#include "indicators/SetComparison.h"
#include "indicators/SetRights.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/JsonText.h"
#include "util/Text.h"
#include "util/Time.h"

namespace {

constexpr const char* kAdded = "添加成功";
constexpr const char* kCodeTaken = "指标集编码重复";
constexpr const char* kBeginBeforeSystem = "指标集的起始时间不能小于上级指标体系的起始时间！";
constexpr const char* kEndAfterSystem = "指标集的结束时间不能大于上级指标体系的结束时间！";
constexpr const char* kCopied = "复制成功";
constexpr const char* kCopyFailed = "复制失败";
constexpr const char* kRemoveFailed = "删除指标集失败！";
constexpr const char* kRemoved = "删除成功";
constexpr const char* kNoRelatedForms = "获取指标集相关联表式失败！";
constexpr const char* kDesignStateFailed = "设置指标集相关联表式为设计状态失败！";
constexpr const char* kModified = "修改成功";
constexpr const char* kBadParameterText = "传入参数不正确";

// Whether a text is well-formed UTF-8 (plain ASCII included): set codes and names name files and
// dictionaries later, so broken bytes are refused at the door.
bool IsWellFormedText(const std::string& text) {
    // The mask picks out the high bit whether char is signed or not; a text without such a byte
    // needs no UTF-8 check, and an empty text passes as well.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    return ascii ||
           IsUtf8Bytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// The refusal of a date test result, or the empty text.
// The refusal of CheckDatesInsideSystem's result; `failed` when the system could not be read.
std::string DateRefusal(int result, const std::string& failed) {
    // The system's own failure comes first because a negative result says nothing about the dates.
    // Results other than 1 and 2 that are not negative give the empty text, which the callers take
    // as leave to continue.
    if (result < 0)
        return failed;
    if (result == 1)
        return BuildFailureReply(kBeginBeforeSystem);
    if (result == 2)
        return BuildFailureReply(kEndAfterSystem);
    return std::string();
}

bool ContainsNoCase(const StringList& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& item) { return EqualsNoCaseAscii(item, name); });
}

// The parameter's members, less the control members (names without regard to case), as columns of
// the table and their values. False when the parameter is no object, or a member names no column of
// the table or one of the columns the statement sets itself, or when the columns cannot be read: the
// callers fail alike.
bool ReadSetColumns(const std::string& parameter, const std::string& table, const StringList& control,
                    const StringList& ownColumns, StringList& names, StringList& values) {
    StringList allNames, allValues;
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject() ||
        !GetJsonObjectMembers(allValues, allNames, parameter))
        return false;
    // Names and values are copied in step, so values[i] always belongs to names[i] when the
    // statement binds them. For members ISET_CODE, spe_code and iset_name with spe_code as
    // control, the result is two names and their two values.
    for (size_t i = 0; i < allNames.size(); ++i) {
        if (ContainsNoCase(control, allNames[i]))
            continue;
        // A column the statement writes itself would otherwise stand in it twice, or let the page
        // choose a value that is not the page's to choose, so the whole request fails rather than
        // the member being dropped.
        if (ContainsNoCase(ownColumns, allNames[i]))
            return false;
        names.push_back(allNames[i]);
        values.push_back(allValues[i]);
    }
    bool named = false;
    // The names go into the SQL as plain text while the values are bound, so every name must be
    // confirmed as a column of the table. An empty list fails too, as the callers' statements need
    // at least one column before their own.
    return !names.empty() && CheckTableColumns(table, names, named) && named;
}

// Whether a live set or a working copy (other than the copy of exceptOld) holds the code; false when
// that cannot be read (a working copy has no unique index: the read is all that keeps a code single).
bool ReadSetCodeTaken(const std::string& code, const std::string* exceptOld, bool& taken) {
    const std::string quoted = QuoteSqlText(code);
    std::string sql = " select ISET_CODE from IN_INDICATOR_SET where ISET_CODE=" + quoted;
    // With exceptOld a set does not collide with itself: for live set A, the first half ignores
    // the live row A and the second ignores the copy whose ISET_CODE_OLD is A. Any other set or
    // copy holding the code still counts as taken.
    if (exceptOld)
        sql += " and ISET_CODE<>" + QuoteSqlText(*exceptOld);
    sql += " union select ISET_CODE from IN_INDICATOR_SET2 where ISET_CODE=" + quoted;
    if (exceptOld)
        sql += " and ISET_CODE_OLD<>" + QuoteSqlText(*exceptOld);
    return GetSysEnv().tryHasRow(sql, taken);
}

// The parameter of the related-forms lookup for a set code.
std::string RelatedFormsParameter(const std::string& code) {
    return "{\"iset_code\":" + QuoteJsonText(code) + ",\"field\":[\"form_id\"]}";
}

}  // namespace

// The speciality filter over IN_ISYS a and RL_SPE_ISYS b.
std::string SpecialityFilter(const std::string& curSpecFlag, bool forUpdate) {
    const std::string spec = "b.SPE_CODE=" + QuoteSqlText(GetSysEnv().GetSpecCode());
    // Flag 1 confines the list to the current speciality, and only an update drops the public
    // systems from it. With another flag, the update form keeps public systems that are linked to
    // the speciality, and the reading form adds public systems of other specialities.
    if (curSpecFlag == "1")
        return forUpdate ? spec + " and a.IF_PUBLIC<>1" : spec;
    // The parentheses are needed because SystemSetsQuery places this text between conditions
    // joined by "and"; without them the "or" would split the where clause and the type and join
    // conditions would no longer bind both sides.
    return forUpdate ? spec : "(" + spec + " or a.IF_PUBLIC=1)";
}

std::string SystemSetsQuery(const std::string& systemType, const std::string& filter, bool distinct) {
    // The filter must refer to the aliases a and b used here. A public system also needs a
    // RL_SPE_ISYS row to pass the join, and one linked to several specialities repeats its set
    // codes unless distinct is asked for.
    return std::string("select ") + (distinct ? "distinct " : "") +
           "c.ISET_CODE from IN_ISYS a, RL_SPE_ISYS b, RL_ISET_ISYS c where a.ISYS_TYPE=" +
           QuoteSqlText(systemType) + " and " + filter +
           " and a.ISYS_CODE=b.ISYS_CODE and a.ISYS_CODE=c.ISYS_CODE";
}

std::string IndicatorSysFindfieldtype() {
    return GetSysEnv().queryToJson(" select DT_CODE,DT_NAME from IN_DATA_TYPE ", 0, 0);
}

std::string FindTreeIndicatorSets(const std::string& date, const std::string& curSpecFlag,
                                  const std::string& systemType, const std::string& mode) {
    const bool forUpdate = mode == "ForUpdate";
    std::string dateFilter;
    // The condition includes both end days and uses alias a, so it fits only a select that names
    // IN_INDICATOR_SET a. An empty date leaves the validity period out of account.
    if (!date.empty())
        dateFilter = " and a.BEGIN_DATE<=" + QuoteSqlText(date) + " and a.END_DATE>=" + QuoteSqlText(date);
    const std::string systemSets =
        SystemSetsQuery(systemType, SpecialityFilter(curSpecFlag, forUpdate), true);
    const std::string columns = "ISET_CODE,ISET_NAME,ISET_VSN,BEGIN_DATE,END_DATE";
    std::string sql;
    if (!forUpdate) {
        sql = " select " + columns + " from IN_INDICATOR_SET a where a.ISET_CODE in (" + systemSets + ") " +
              dateFilter;
    } else {
        std::string rights;
        if (!GetIndicatorSetRightList(rights))
            return std::string();  // as the listing's statement failing
        // An empty rights text after a successful read adds no condition. The same rights list is
        // applied to ISET_CODE for live rows but to ISET_CODE_OLD for copies, because a copy may
        // carry a new working code while its rights stay with the live code.
        const std::string liveRights = rights.empty() ? "" : " and ISET_CODE in " + rights;
        const std::string copyRights = rights.empty() ? "" : " and ISET_CODE_OLD in " + rights;
        // The two halves complement each other: if A has a working copy A2, the "not exists" drops
        // A from the first half and the second half lists A2 in its place. A set without a copy
        // comes from the first half alone.
        sql = " select " + columns +
              " from IN_INDICATOR_SET a where not exists (select * from IN_INDICATOR_SET2 where "
              "ISET_CODE_OLD=a.ISET_CODE) " +
              dateFilter + " and ISET_CODE in (" + systemSets + ") " + liveRights + " union select " +
              columns + " from IN_INDICATOR_SET2 where ISET_CODE_OLD in (" + systemSets + ") " + copyRights +
              " ";
    }
    return GetSysEnv().queryToJson(sql, 3, 0);
}

std::string SearchIndicatorSets(const std::string& text, const std::string& curSpecFlag,
                                const std::string& systemType) {
    // Repeated codes do no harm here, since the query serves only as the list of an "in" test, so
    // distinct is not asked for.
    const std::string systemSets = SystemSetsQuery(systemType, SpecialityFilter(curSpecFlag, false), false);
    std::string pattern = text;
    std::string escape;
    // In a like pattern a bare underscore matches any single character. The text A_1 becomes
    // %A\_1% with the escape clause, so it finds A_1 but not AB1; a text without an underscore
    // needs no clause.
    if (pattern.find('_') != std::string::npos) {
        std::string escaped;
        for (char c : pattern)
            escaped += c == '_' ? std::string("\\_") : std::string(1, c);
        pattern = escaped;
        escape = " escape '\\'";
    }
    const std::string like = "like " + QuoteSqlPattern("%" + pattern + "%") + escape;
    const std::string list = GetSysEnv().queryToJson(
        " select ISET_CODE,ISET_NAME,ISET_VSN from IN_INDICATOR_SET where (ISET_CODE " + like +
            " or ISET_NAME " + like + " or ISET_VSN " + like + ") and ISET_CODE in (" + systemSets + ") ",
        3, 0);
    if (list.empty())
        return BuildFailureReply();
    // The list is JSON already and is embedded as it is; quoting it would turn the object into a
    // string.
    return "{\"state\":\"1\",\"indCollect\":" + list + "}";
}

std::string IndicatorSetCreateIndicatorSetBase(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyAddFailed);
    std::string code, name, parent, begin, end;
    if (!ReadKey(parameter, "ISET_CODE#", code) || !ReadKey(parameter, "iset_name#", name) ||
        !ReadKey(parameter, "P_ISYS_CODE#", parent) || !ReadKey(parameter, "begin_date#", begin) ||
        !ReadKey(parameter, "end_date#", end) || code.empty() || name.empty() || !IsWellFormedText(code) ||
        !IsWellFormedText(name))
        return failed;
    // The right is tested on the parent system, as the new set has no rights of its own yet. It
    // comes before the code and date tests, so a user without the right learns nothing about codes
    // in use.
    if (std::string refused = RefuseSystemWithoutRight(parent); !refused.empty())
        return refused;
    bool taken = false;
    if (!ReadSetCodeTaken(code, nullptr, taken))
        return failed;
    if (taken)
        return BuildFailureReply(kCodeTaken);
    std::string refusal = DateRefusal(CheckDatesInsideSystem(begin, end, parent, "ISYS_CODE"), failed);
    if (!refusal.empty())
        return refusal;
    StringList names, values;
    // P_ISYS_CODE is left out of the columns because it belongs to the link row written below. The
    // second list names exactly the columns that the insert appends with its own values.
    if (!ReadSetColumns(parameter, "IN_INDICATOR_SET", {"P_ISYS_CODE", "spe_code"},
                        {"ISET_TYPE", "STRU_DESC", "LAST_MODIFY", "ISET_CLS_CODE", "CREATOR"}, names, values))
        return failed;
    const std::string userId = GetSysEnv().GetCurrentUserID();
    // The placeholders cover the page's columns and the fixed values follow in the order of the
    // appended names. With two page columns the values begin with two placeholders, then 1 for
    // ISET_TYPE. The set's own code becomes its ISET_CLS_CODE, so a new set starts its own class.
    const std::string insert = "insert into IN_INDICATOR_SET ( " + JoinTexts(names, ",") +
                               ",ISET_TYPE,STRU_DESC,LAST_MODIFY,ISET_CLS_CODE,CREATOR ) values (" +
                               JoinPlaceholders(names.size()) + ",1," + QuoteSqlText(kDefaultStruDesc) + "," +
                               std::to_string(GetCurrentTimeMs()) + "," + QuoteSqlText(code) + "," +
                               QuoteSqlText(userId) + ")";
    if (GetSysEnv().compileDB(insert, values) != 0)
        return failed;
    const std::string system = QuoteSqlText(parent);
    // The link goes to the end of the system's list: with a largest ORDER_NUM of 4 the set gets 5,
    // and in a system without sets ifnull turns the missing maximum into 0, giving 1.
    if (GetSysEnv().insertDB(
            "insert into RL_ISET_ISYS ( ISET_CODE, ISYS_CODE, ORDER_NUM ) values (" + QuoteSqlText(code) +
            "," + system +
            ", (select ifnull(max(ORDER_NUM),0)+1 from RL_ISET_ISYS where ISYS_CODE=" + system + "))") != 0)
        return failed;
    return BuildSuccessReply(kAdded);
}

namespace {

// The leading decimal digits of a text as a number (0 without digits).
long long LeadingNumber(const std::string& text) {
    // The loop stops as soon as the number passes 1000000000, which keeps a long run of digits
    // from overflowing: 12345678901 ends as 1234567890. Shorter numbers are read whole, so 12x
    // gives 12.
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        if (number > 1000000000LL)
            break;
    }
    return number;
}

// The copy number after the largest in use among the codes COPY<n>_<source>. The numbers are compared
// as numbers (COPY10_ follows COPY9_), and a number whose code is taken by a set or a working copy
// is passed over.
// The number of the next copy of the set; 0 when the codes in use cannot be read.
long long NextCopyNumber(const std::string& source) {
    long long largest = 0;
    RowList copies;
    if (!GetSysEnv().tryGetRows(" select ISET_CODE from IN_INDICATOR_SET where ISET_CODE like " +
                                    QuoteSqlPattern("COPY%_" + EscapeLikeText(source)) + " escape '\\' ",
                                copies))
        return 0;
    for (const StringList& row : copies) {
        const std::string& code = row[0];
        // The size test keeps substr within the text. COPY12_S1 is cut to 12_S1, then to 12, and
        // counts as 12; a code such as COPYING_S1 yields ING, which has no leading digit and
        // counts as 0.
        std::string middle = code.size() > 4 ? code.substr(4) : std::string();
        middle = middle.substr(0, middle.find('_'));
        largest = std::max(largest, LeadingNumber(middle));
    }
    // Starting above the largest number is not enough, because the rows read are live sets only
    // and a working copy may already hold the next code. Numbers start at 1, which leaves 0 free
    // to report a failed read.
    for (long long next = largest + 1;; ++next) {
        bool taken = false;
        if (!ReadSetCodeTaken("COPY" + std::to_string(next) + "_" + source, nullptr, taken))
            return 0;
        if (!taken)
            return next;
    }
}

}  // namespace

std::string IndicatorSetCopyIndicatorSet(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kCopyFailed);
    std::string source, system;
    if (!ReadKey(parameter, "ISET_CODE#", source) || source.empty())
        return failed;
    ReadKey(parameter, "P_ISYS_CODE#", system);
    if (std::string refused = RefuseSystemWithoutRight(system); !refused.empty())
        return refused;
    // A source that is no set would leave a system link to nothing.
    bool none = true;
    // The flag starts as true, so only a successful count that finds the source lets the copy go
    // on.
    if (!GetSysEnv().tryIsCountZero(
            "select count(*) from IN_INDICATOR_SET where ISET_CODE=" + QuoteSqlText(source), none) ||
        none)
        return failed;
    const long long number = NextCopyNumber(source);
    if (number <= 0)
        return failed;
    // The prefix goes before both code and name: with number 3, S1 named Stock becomes COPY3_S1
    // named COPY3_Stock.
    const std::string prefix = "COPY" + std::to_string(number) + "_";
    const std::string copy = QuoteSqlText(prefix + source);
    const std::string from = QuoteSqlText(source);
    const std::string parent = QuoteSqlText(system);
    // The set row, its indicators and its system link are handed over together in one call. The
    // inserts match columns by position, so the second select must keep the order of
    // kIndicatorColumns. ISET_CLS_CODE is copied unchanged, which leaves the copy in the class of
    // its source.
    const StringList statements = {
        " insert into IN_INDICATOR_SET ( ISET_CODE,ISET_NAME,ISET_VSN,BEGIN_DATE,END_DATE,ISET_TYPE, "
        "ISET_CLS_CODE, "
        "STRU_DESC, LEVELS, LAST_MODIFY, LAST_REFRESH ) select " +
            copy + "," + QuoteSqlText(prefix) +
            "||ISET_NAME,ISET_VSN,BEGIN_DATE,END_DATE,ISET_TYPE, ISET_CLS_CODE, STRU_DESC, LEVELS, "
            "LAST_MODIFY, "
            "LAST_REFRESH from IN_INDICATOR_SET where ISET_CODE=" +
            from + " ",
        " insert into IN_INDICATOR ( " + std::string(kIndicatorColumns) + " ) select " + copy +
            ", INDICATOR_ID, SEQ_NUM,CODE,LAYER,INDICATOR_NAME,OTHERS,INDICATOR_GUID,LOGIC_TYPE from "
            "IN_INDICATOR "
            "where ISET_CODE=" +
            from + " ",
        " insert into RL_ISET_ISYS( ISET_CODE,ISYS_CODE, ORDER_NUM) values ( " + copy + ", " + parent +
            ",(select ifnull(max(ORDER_NUM),0)+1 from RL_ISET_ISYS where ISYS_CODE=" + parent + ")) "};
    if (GetSysEnv().compileDB(statements) != 0)
        return failed;
    return BuildSuccessReply(kCopied);
}

std::string SetRelativeFormsToDesign(const std::string& oldCode, const std::string& parameter) {
    const std::string noForms = BuildFailureReply(kNoRelatedForms);
    std::string list;
    ReadKey(parameter, "form_id#", list);
    if (list.empty()) {
        // The lookup answers a complete reply, so its state is checked before its value is taken
        // as the list. From there on both sources are read alike, as rows whose first cell is a
        // form id.
        const std::string reply = IndicatorSetFindRelativeRptForm(RelatedFormsParameter(oldCode));
        std::string state;
        if (!ReadKey(reply, "state#", state) || state == "0" || !ReadKey(reply, "value#", list))
            return noForms;
    }
    RowList rows;
    if (!ParseJsonRows(rows, list))
        return noForms;
    // Each form passes its right test just before its own state change, and the first refusal ends
    // the loop. A list that parses to no rows falls through to success, so a set without forms can
    // still be removed.
    for (const StringList& row : rows) {
        if (row.empty())
            return noForms;
        const std::string right = CheckRelatedFormModifyRight(row[0]);
        // Success is recognised by the exact reply text, so any other wording from the right test
        // is passed on to the page as the refusal.
        if (right != BuildSuccessReply())
            return right;
        const std::string designReply = SetFormDesignState("{\"form_id\":" + QuoteJsonText(row[0]) + "}", -1);
        // This call reports success with a message in its value, unlike the right test above,
        // hence the different text to compare with.
        if (!EqualsNoCaseAscii(designReply, BuildSuccessReply("成功")))
            return BuildFailureReply(kDesignStateFailed);
    }
    return BuildSuccessReply();
}

std::string IndicatorSetRemoveSet(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kRemoveFailed);
    std::string code;
    if (!ReadKey(parameter, "iset_code#", code) || code.empty())
        return failed;
    std::string oldCode;
    // The page may send a working code, yet every deletion below goes by the live code. If the
    // translation cannot be read the command stops, since guessing could remove the wrong rows.
    if (!GetOldSetCode(code, oldCode))
        return failed;
    if (std::string refused = RefuseSetWithoutRight(oldCode); !refused.empty())
        return refused;
    // The forms are dealt with while the set still exists, so a refusal here ends the command with
    // the set's rows untouched.
    const std::string forms = SetRelativeFormsToDesign(oldCode, parameter);
    if (forms != BuildSuccessReply())
        return forms;
    // The calls run from left to right and the first result other than 1 skips the rest, so the
    // comparison rows are cleared only once the set, its links and its copy are gone.
    if (DeleteIndicatorSetRecord(oldCode) != 1 || DeleteSetIndicators(oldCode) != 1 ||
        UnlinkIndicatorSet(oldCode) != 1 || DeleteWorkingCopyIndicators(oldCode, 0, "") != 1 ||
        DeleteWorkingSetByOldCode(oldCode) != 1 || ClearSetComparison() != 1)
        return failed;
    return BuildSuccessReply(kRemoved);
}

std::string IndicatorSetFindIndicatorSet(const std::string& parameter, int mode) {
    std::string code;
    if (!ReadKey(parameter, "ISET_CODE#", code))
        return BuildBadParameterReply();
    const std::string sql = std::string(" select ") + kIndicatorSetColumns + " from " +
                            (mode == 0 ? "IN_INDICATOR_SET" : "IN_INDICATOR_SET2") +
                            " where ISET_CODE =" + QuoteSqlText(code);
    bool exists = false;
    // The same select is first run as an existence test, so that the page can tell a failed query
    // from a code that has no row.
    if (!GetSysEnv().tryHasRow(sql, exists))
        return BuildFailureReply();
    if (!exists)
        return BuildFailureReply("指标集" + code + "在系统中不存在");
    return queryToJsonRawColumns(sql, 0, 1, {"STRU_DESC"});
}

std::string IndicatorSetGetIndStruDesc(const std::string& parameter, const std::string& mode) {
    std::string code;
    if (!ReadKey(parameter, "ISET_CODE#", code) || code.empty())
        return BuildFailureReply(kBadParameterText);
    std::string description;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(std::string("select STRU_DESC from ") +
                                         (mode == "ForUpdate" ? "IN_INDICATOR_SET2" : "IN_INDICATOR_SET") +
                                         " where ISET_CODE = " + QuoteSqlText(code),
                                     description, found))
        return BuildFailureReply(kReplyFailed);
    // The description is embedded without quotes, so a blank or malformed one would break the
    // whole reply; it is answered as an empty list instead.
    if (TrimAsciiSpace(description).empty() || !IsJsonValueText(description))
        return BuildSuccessReplyJson("[]");
    return BuildSuccessReplyJson(TrimAsciiSpace(description));
}

std::string IndicatorSetModifyIndicatorSet(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyModifyFailed);
    std::string pageCode, code, name, classCode, begin, end, system;
    // Three codes are in play: pageCode is the one the page opened, code is the one it wants to
    // save, and oldCode below is the live set's. Class code, dates and system must be present as
    // keys but may be empty here, whereas both codes and the name may not.
    if (!ReadKey(parameter, "old_iset_code#", pageCode) || !ReadKey(parameter, "iset_code#", code) ||
        !ReadKey(parameter, "iset_name#", name) || !ReadKey(parameter, "iset_cls_code#", classCode) ||
        !ReadKey(parameter, "begin_date#", begin) || !ReadKey(parameter, "end_date#", end) ||
        !ReadKey(parameter, "p_isys_code#", system) || pageCode.empty() || code.empty() || name.empty() ||
        !IsWellFormedText(code) || !IsWellFormedText(name))
        return failed;
    std::string oldCode;
    if (!GetOldSetCode(pageCode, oldCode))
        return failed;
    if (std::string refused = RefuseSetWithoutRight(oldCode); !refused.empty())
        return refused;
    // Selector 0 finds the copy by its live code. Result 2 goes straight on, 0 checks the set out
    // first, 1 refuses and -1 fails, so no update below runs without the user holding the copy.
    const int lock = CheckIndicatorSetEditor(oldCode, 0);
    if (lock == 1)
        return BuildFailureReply(kSetHeldByOther);
    if (lock < 0 || (lock == 0 && CheckOutIndicatorSet(oldCode) != 1))
        return failed;
    bool taken = false;
    // Passing oldCode lets the set keep its present code, or return to its live one, without being
    // reported as a duplicate of itself.
    if (!ReadSetCodeTaken(code, &oldCode, taken))
        return failed;
    if (taken)
        return BuildFailureReply(kCodeTaken);
    std::string refusal = DateRefusal(CheckDatesInsideSystem(begin, end, system, "ISYS_CODE"), failed);
    if (!refusal.empty())
        return refusal;
    // The page names a set, and what is stored is that set's class: if S2 belongs to class C1,
    // sending S2 stores C1. The ifnull around the subselect makes the query give one row even for
    // an unknown set, which results in an empty class.
    if (!classCode.empty()) {
        std::string liveClass;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell(
                " select ifnull( (select iset_cls_code from IN_INDICATOR_SET where ISET_CODE=" +
                    QuoteSqlText(classCode) + "), '' ) ",
                liveClass, found))
            return failed;
        classCode = liveClass;
    }
    // The lock columns are the copy's own: a page may not move the copy to another editor or set.
    StringList names, values;
    // iset_cls_code is held back because the update writes the value resolved above. iset_code
    // stays among the columns, so this same update also renames the copy.
    if (!ReadSetColumns(parameter, "IN_INDICATOR_SET2",
                        {"old_iset_code", "p_isys_code", "store_type", "iset_cls_code"},
                        {"EDITOR", "ISET_CODE_OLD"}, names, values))
        return failed;
    // The page's code must be the last value, since it fills the placeholder of the where clause
    // after those of the assignments. It is the code before renaming, as the row still carries
    // that one when the update looks for it.
    values.push_back(pageCode);
    if (GetSysEnv().compileDB(" update IN_INDICATOR_SET2 set " + JoinAssignments(names) +
                                  ",iset_cls_code=" + QuoteSqlText(classCode) + " where ISET_CODE=? ",
                              values) != 0)
        return failed;
    // Indicators are tied to their set by ISET_CODE, so they have to follow the rename; otherwise
    // they would stay under a code the copy no longer has.
    if (GetSysEnv().updateDB(" update IN_INDICATOR2 set ISET_CODE=" + QuoteSqlText(code) +
                             " where ISET_CODE=" + QuoteSqlText(pageCode) + " ") != 0)
        return failed;
    return BuildSuccessReply(kModified);
}

std::string IndicatorSetFindAllIndicatorSet(const std::string& parameter) {
    const std::string failed = BuildFailureReply(kReplyFailed);
    std::string fields;
    RowList rows;
    if (!ReadKey(parameter, "field#", fields) || !ParseJsonRows(rows, fields))
        return failed;
    StringList names = FirstTexts(rows);
    bool named = false;
    // Fewer names than rows means that some row gave no name, and the request fails rather than
    // answering with a column short. The names enter the select as plain text, hence the check
    // against the table.
    if (names.empty() || names.size() != rows.size() ||
        !CheckTableColumns("IN_INDICATOR_SET", names, named) || !named)
        return failed;
    return getTableToJson(" select " + JoinTexts(names, ",") + " from IN_INDICATOR_SET order by ISET_CODE", 2,
                          0);
}

std::string CollectRptDesignFindValueScope(const std::string& parameter) {
    std::string code, indicator;
    ReadKey(parameter, "iset_code#", code);
    ReadKey(parameter, "code#", indicator);
    RowList descriptions;
    RowList others;
    // A range that cannot be read is told as such, never as an indicator without one: its cells would
    // pass unchecked.
    const std::string unread = BuildFailureReply("读取指标的取值范围失败");
    // Two reads are needed because OTHERS holds only values, while the set's description tells
    // which position belongs to which column.
    if (!GetSysEnv().tryGetRows(
            "select stru_desc from in_indicator_set where iset_code = " + QuoteSqlText(code) + ";",
            descriptions) ||
        !GetSysEnv().tryGetRows("select others from in_indicator where iset_code = " + QuoteSqlText(code) +
                                    " and code = " + QuoteSqlText(indicator) + ";",
                                others))
        return unread;
    // An unknown set or indicator answers state 0, which differs from an indicator that exists but
    // refers to no set, answered below with state 1 and if_exist_value_area 0.
    if (descriptions.empty() || others.empty())
        return "{\"state\":\"0\",\"value\":\"\"}";
    const std::string& description = descriptions[0][0];
    // The position of REF_ISET in the description selects the value in OTHERS, so both must come
    // from the same set. The rows are known to be non-empty at this point, which makes the access
    // to their first cell valid.
    const std::string reference =
        GetOthersValueAt(FindStruDescFieldIndex("REF_ISET", description), description, others[0][0]);
    if (reference.empty())
        return "{\"state\":\"1\", \"if_exist_value_area\":\"0\",\"ISET_CODE\":\"\",\"ISET_NAME\":\"\" }";
    std::string name;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select iset_name from in_indicator_set where iset_code = " + QuoteSqlText(reference) + ";", name,
            found))
        return unread;
    return "{\"state\":\"1\", \"if_exist_value_area\":\"1\",\"ISET_CODE\":" + QuoteJsonText(reference) +
           ",\"ISET_NAME\":" + QuoteJsonText(name) + " }";
}

/*
 * Answers the batch-check page's state queries by reading request members as JSON, running selects
 * through the shared environment and packing the results into a JSON reply. Two private helpers
 * carry the common work: one turns a member holding rows into a flat list of first items, the
 * other looks up one CK_CHECK column for a single check. The run-state listing goes furthest, from
 * the check to its current period, then to the check's own report list, whose table name is built
 * from the code. Requests that name several checks succeed or fail as a whole, so a failing
 * statement discards what was gathered for earlier codes.
 */
#include "checks/BatchCheckStates.h"

#include <optional>

#include "checks/CheckResultTables.h"
#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "periods/StorePartitions.h"
#include "reportdata/ReportQueries.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The first items of the rows of a member. False when the member is missing or no JSON.
bool ReadCodeRows(const std::string& parameter, const char* path, StringList& codes) {
    // Codes are appended in request order, duplicates included. Rows [["A"],[],["B","x"]] give A
    // and B: the empty row is skipped and further items are ignored. A true result can therefore
    // still leave the list empty, which callers test themselves.
    std::string text;
    RowList rows;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(text, path, parameter, 1) ||
        !ParseJsonRows(rows, text))
        return false;
    for (const StringList& row : rows)
        if (!row.empty())
            codes.push_back(row[0]);
    return true;
}

// "value" the first cell of one CK_CHECK column of the check check_code#.
std::string FindCheckColumn(const std::string& parameter, const char* column) {
    // The column name enters the statement as it stands, so callers must pass a fixed name and no
    // request text; the code goes in as a quoted literal. A failed statement and an unknown check
    // get different replies, which is why the result and the found flag are tested apart.
    std::string code;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(code, "check_code#", parameter, 1) || code.empty())
        return BuildBadParameterReply();
    std::string value;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            std::string(" select ") + column + " from CK_CHECK where CHECK_CODE =" + QuoteSqlText(code),
            value, found))
        return BuildFailureReply();
    if (!found)
        return BuildBadParameterReply();
    return BuildSuccessReply(value);
}

}  // namespace

std::string BatchcheckFindCheckStates(const std::string& parameter) {
    StringList codes;
    if (!ReadCodeRows(parameter, "CHECK_CODE#", codes) || codes.empty())
        return BuildBadParameterReply();
    // The level is the prefix of the subtree filter below: a session level 01 covers reports of 01
    // and of 0102.
    const std::string level = TrimAsciiSpace(GetSysEnv().GetManagementLevelCode());
    Json::Value entries(Json::arrayValue);
    for (const std::string& code : codes) {
        Json::Value entry(Json::arrayValue);
        entry.append(code);
        bool suspended = false;
        if (!GetSysEnv().tryHasRow(
                " select 1 from CK_CHECK where CHECK_CODE=" + QuoteSqlText(code) + " and SUSPEND_FLAG<>1",
                suspended))
            return BuildFailureReply();
        // A stopped check is answered before its period is looked up, so it needs neither a
        // current period nor a result table to appear in the listing.
        if (suspended) {
            entry.append("0");
            entry.append("");
            entries.append(entry);
            continue;
        }
        std::string period;
        bool found = false;
        // The period hangs on the table type: the check's object is a form code, and that form's
        // type carries CUR_PERIOD.
        if (!GetSysEnv().tryGetFirstCell(
                "select c.CUR_PERIOD from CK_CHECK a,RE_FORM b,RE_TAB_TYPE c where a.CHECK_CODE = " +
                    QuoteSqlText(code) +
                    " and a.check_object = b.FORM_CODE and b.TAB_TYPE_CODE = c.TAB_TYPE_CODE",
                period, found))
            return BuildFailureReply();
        // A code that cannot name the check's tables names no check either.
        if (!found || !IsCheckCodeText(code))
            return BuildFailureReply("获取当前报告期失败");
        const std::string list = CheckListTableName(code);
        // Both the finish time and the flag probes use this one condition, so they speak of the
        // same reports. The level's own wildcard characters are escaped; the appended % alone
        // widens the match.
        const std::string reports = "PERIODS=" + QuoteSqlText(period) + " and MGT_LEVEL like " +
                                    QuoteSqlPattern(EscapeLikeText(level) + "%") + " escape '\\'";
        // A check not compiled yet has no list: it is unchecked. A failed read of the finish time fails
        // the listing instead of showing the check as unchecked.
        std::string time;
        bool listed = false;
        if (!TryHasTableNamed("CK_VID_" + code, listed))
            return BuildFailureReply();
        // The period lookup left this true. Cleared here, it stays false for a check without a
        // list, and the flag probes, which would name a missing table, are skipped.
        found = false;
        if (listed && !GetSysEnv().tryGetFirstCell(
                          "select max(CHK_FINISH_TIME) from " + list + " where " + reports, time, found))
            return BuildFailureReply();
        std::string state = "0";
        if (found) {
            // The order is the precedence: with reports flagged 3 and 1 the state is 1, and 3
            // shows when no report carries -3, 1 or 2. One probe per flag stops at the first hit.
            for (const char* flag : {"-3", "1", "2", "3"}) {
                bool held = false;
                if (!GetSysEnv().tryHasRow(std::string("select ") + flag + " from " + list +
                                               " where check_flag=" + flag + " and " + reports + " limit 1",
                                           held))
                    return BuildFailureReply();
                if (held) {
                    state = flag;
                    break;
                }
            }
        }
        entry.append(state);
        entry.append(time);
        entries.append(entry);
    }
    return BuildSuccessReplyJson(WriteJsonCompact(entries));
}

std::string BatchcheckFindCheckText(const std::string& parameter) {
    std::string code;
    if (!IsJsonObjectText(parameter) || !GetJsonPathValue(code, "CHECK_CODE#", parameter, 1))
        return BuildFailureReply();
    // A failed statement and an unknown code end in the same failure reply here, unlike the
    // single-column lookups.
    std::string text;
    bool found = false;
    if (!GetSysEnv().tryGetFirstCell(
            "select check_txt from  ck_check where check_code = " + QuoteSqlText(code), text, found) ||
        !found)
        return BuildFailureReply();
    return BuildSuccessReply(text);
}

std::string BatchcheckFindErrAndFormula(const std::string& parameter) {
    Json::Value root, member;
    if (!ParseJson(parameter, root) || !root.isObject() || !GetJsonMemberNoCase(member, root, "CHECK_CODE"))
        return BuildFailureReply();
    Json::Value checks(Json::objectValue);
    // A member that is no array leaves the object empty, and the reply is still a success.
    if (member.isArray()) {
        RowList rows;
        ParseJsonRows(rows, WriteJsonCompact(member));
        for (const StringList& row : rows) {
            if (row.empty())
                continue;
            RowList formulas;
            if (!QueryRows("select Formula_num,Formula_ErrMsg,Formula_expressions,IF_ROW_CHECK, "
                           "FORMULA_TYPE,IF_USED "
                           "from ck_formula where check_code = " +
                               QuoteSqlText(row[0]),
                           formulas))
                return BuildFailureReply();
            Json::Value check(Json::objectValue);
            for (const StringList& formula : formulas) {
                // The first selected column is the formula's key, so the texts start at index 1
                // and follow the select order; changing that order changes what the page reads. A
                // check without formulas keeps an empty object.
                Json::Value texts(Json::arrayValue);
                for (size_t i = 1; i < formula.size(); ++i)
                    texts.append(formula[i]);
                check[formula[0]] = texts;
            }
            checks[row[0]] = check;
        }
    }
    return BuildSuccessReplyJson(WriteJsonCompact(checks));
}

std::string BatchcheckFindComipleStates(const std::string& parameter) {
    StringList codes, fields;
    if (!ReadCodeRows(parameter, "check_code#", codes) || !ReadCodeRows(parameter, "field#", fields) ||
        codes.empty() || fields.empty())
        return BuildBadParameterReply();
    // The names go into the statement: each must be a column of CK_CHECK.
    StringList columns;
    if (!ReadListColumns("CK_CHECK", columns))
        return std::string();  // as a statement that fails
    StringList names;
    for (const std::string& field : fields) {
        // Names are compared trimmed and without regard to case, and one unknown name refuses the
        // whole request.
        const std::string name = TrimAsciiSpace(field);
        bool known = false;
        for (const std::string& column : columns)
            known = known || EqualsNoCaseAscii(column, name);
        if (!known)
            return BuildBadParameterReply();
        names.push_back(QuoteSqlName(name));
    }
    StringList quoted;
    for (const std::string& code : codes)
        quoted.push_back(QuoteSqlText(code));
    // The result has a row per check found, not per code asked: unknown codes are absent, repeated
    // ones appear once, and no order is set.
    return GetSysEnv().queryToJson(" select " + JoinTexts(names, ",") +
                                       " from CK_CHECK where CHECK_CODE in (" + JoinTexts(quoted, ",") + ") ",
                                   2, 0);
}

std::string BatchcheckFindCheckErrorMsg(const std::string& parameter) {
    return FindCheckColumn(parameter, "ERROR_MSG");
}

std::string BatchcheckFindCheckFormulaState(const std::string& parameter) {
    return FindCheckColumn(parameter, "CHECK_STATE");
}

/*
 * Turns a page's JSON list parameter into SELECT statements over the indicator tables and returns
 * the rows as JSON. Both queries first pass the parameter through EditListConditions, whose
 * callback takes out the conditions that have a special meaning here and leaves the rest for the
 * SQL builders. FindIndicatorsBySetCode then settles the count and the first row before it reads
 * the page. SearchIndicators turns the removed conditions into SQL clauses of its own, placed
 * inside a joined subselect that the builder treats as the table.
 */
#include "indicators/IndicatorLists.h"

#include <cmath>
#include <optional>

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

constexpr const char* kCountFailed = "获取记录总数失败";
constexpr const char* kTopRowFailed = "获取topRow值失败";

std::string ItemText(const Json::Value& array, Json::ArrayIndex index) {
    std::string text;
    if (array.isArray() && index < array.size())
        FormatJsonValue(text, array[index]);
    return text;
}

// The last test strips a leading minus, so "-1.5" is checked as "1.5". The empty text must not
// reach text[0] as a sign, hence the guard.
bool IsNumberText(const std::string& text) {
    return IsIntegerText(text) || IsDecimalText(text.c_str()) ||
           (!text.empty() && text[0] == '-' && IsDecimalText(text.c_str() + 1));
}

// The operator goes into the SQL text unquoted, so it has to be one of these. Case and surrounding
// blanks are ignored: " LIKE " passes.
bool IsSearchOperator(const std::string& op) {
    for (const char* allowed : {"=", "==", "!=", "<>", "<", "<=", ">", ">=", "like", "not like"})
        if (EqualsNoCaseAscii(TrimAsciiSpace(op), allowed))
            return true;
    return false;
}

}  // namespace

std::string EditListConditions(const std::string& parameter, const std::function<void(Json::Value&)>& edit) {
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject())
        return std::string();
    // The member is looked up without regard to case and edited under its own spelling. Writing to
    // a fixed "condition" would leave a page's "Condition" unedited beside a second member.
    std::string name = "condition";
    for (const std::string& member : root.getMemberNames())
        if (EqualsNoCaseAscii(member, "condition")) {
            name = member;
            break;
        }
    // Indexing creates a null member when there is none; that, like any other value that is no
    // array, is replaced by an empty array, so the callback can append or iterate without a test.
    Json::Value& conditions = root[name];
    if (!conditions.isArray())
        conditions = Json::Value(Json::arrayValue);
    edit(conditions);
    return WriteJsonCompact(root);
}

// An item that is no array gives three empty texts, which match no special field, so both callers
// keep it in the list as it was.
void ReadConditionItem(const Json::Value& item, std::string& field, std::string& op, std::string& value) {
    field = ItemText(item, 0);
    op = ItemText(item, 1);
    value = ItemText(item, 2);
}

std::string FindIndicatorsBySetCode(const std::string& parameter, int mode) {
    // The first layer condition of value -1 stands for every layer: it and its copies leave the list.
    const std::string edited = EditListConditions(parameter, [](Json::Value& conditions) {
        std::optional<std::string> removed;
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& item : conditions) {
            std::string field, op, value;
            ReadConditionItem(item, field, op, value);
            // The separator keeps the three texts apart: without it "ab","c" and "a","bc" would
            // give the same key. A later item counts as a copy when all three texts are equal,
            // spelling included.
            const std::string key = field + '\x1f' + op + '\x1f' + value;
            if (!removed && EqualsNoCaseAscii(field, "layer") && value == "-1")
                removed = key;
            if (!(removed && *removed == key))
                kept.append(item);
        }
        conditions = kept;
    });
    if (edited.empty())
        return BuildBadParameterReply();
    const std::string table = mode == 2 ? "in_indicator2" : "in_indicator";
    const StringList quoted = {"iset_code", "indicator_id", "code", "indicator_name"};
    std::string isper, count, percent, topRow;
    ReadKey(parameter, "isper#", isper);
    ReadKey(parameter, "count#", count);
    ReadKey(parameter, "percent#", percent);
    ReadKey(parameter, "topRow#", topRow);
    StringList columns;
    if (!ReadListColumns(table, columns))
        return BuildFailureReply(kReplyFailed);
    // The edited parameter, not the page's own, goes into this statement and into the count below,
    // so a dropped layer condition is missing from both and the total fits the rows.
    std::optional<std::string> sql = isper.empty() || isper == "2"
                                         ? BuildSelectSql(edited, table, quoted, columns)
                                         : BuildPagedSelectSql(edited, table, quoted, "", columns);
    if (!sql)
        return BuildBadParameterReply();
    // A count the page already holds is reused without a query; an empty one or "-1" asks for a
    // fresh one.
    if (count.empty() || count == "-1") {
        std::optional<std::string> countSql = BuildCountSql(edited, table, quoted, columns);
        bool found = false;
        if (!countSql || !GetSysEnv().tryGetFirstCell(*countSql, count, found) || !found)
            return BuildFailureReply(kCountFailed);
    }
    // With any other "isper" the page's own topRow goes back unchanged in the reply.
    if (isper == "1") {
        if (!IsNumberText(count) || !IsNumberText(percent))
            return BuildFailureReply(kTopRowFailed);
        const EFractionRow read = ReadFractionFirstRow(GetSysEnv(), count, percent, topRow);
        if (read == EFractionRow::kRefused)
            return BuildBadParameterReply();
        if (read == EFractionRow::kFailed)
            return BuildFailureReply(kTopRowFailed);
    }
    // The first row is known before the page is read: one beyond any whole number is refused, not
    // run as an offset the engine cannot take. Rows that cannot be read are no empty page.
    const std::string rows = queryToJsonRawColumns(*sql, 8, 0, {"OTHERS"});
    // The read reports an error as reply text, not by a flag, so its result is compared with the
    // default failure reply and given this list's own message.
    if (rows == BuildFailureReply())
        return BuildFailureReply(kReplyFailed);
    return BuildPagedReply(rows, count, topRow);
}

std::string SearchIndicators(const std::string& parameter, const std::string& systemType) {
    std::string specialityClause, textClause;
    bool badOperator = false;
    const std::string spec = QuoteSqlText(GetSysEnv().GetSpecCode());
    const std::string edited = EditListConditions(parameter, [&](Json::Value& conditions) {
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& item : conditions) {
            std::string field, op, value;
            ReadConditionItem(item, field, op, value);
            // The operator of this condition is ignored. Value "1" keeps the speciality's own
            // systems, any other value adds the public ones, and a later isCurSpec item replaces
            // an earlier one.
            if (EqualsNoCaseAscii(field, "isCurSpec")) {
                const std::string filter =
                    value == "1" ? "b.SPE_CODE=" + spec : "(b.SPE_CODE=" + spec + " or a.IF_PUBLIC=1)";
                specialityClause =
                    "and a.ISET_CODE in ( select c.ISET_CODE from IN_ISYS a, RL_SPE_ISYS b, "
                    "RL_ISET_ISYS c where a.ISYS_TYPE=" +
                    QuoteSqlText(systemType) + " and " + filter +
                    " and a.ISYS_CODE=b.ISYS_CODE and a.ISYS_CODE=c.ISYS_CODE )";
            } else if (EqualsNoCaseAscii(field, "text")) {
                if (!IsSearchOperator(op)) {
                    // The callback cannot return a reply, so the refusal is noted here and given
                    // once the edit is over, before any SQL is built.
                    badOperator = true;
                    continue;
                }
                std::string pattern = value, escape;
                // Only like gets the escape; with "not like" the underscore stays a wildcard. The
                // value a_b becomes a\_b, and the escape clause names the backslash so that the
                // engine reads \_ as a plain underscore.
                if (EqualsNoCaseAscii(TrimAsciiSpace(op), "like") && value.find('_') != std::string::npos) {
                    pattern.clear();
                    for (char c : value)
                        pattern += c == '_' ? std::string("\\_") : std::string(1, c);
                    escape = " escape '\\'";
                }
                const std::string like = " " + op + " " + QuoteSqlPattern("%" + pattern + "%") + escape;
                // The clause uses the alias b, so it has to stand inside the joined subselect,
                // where that alias is known. The brackets keep the or-terms from loosening the
                // join's other conditions.
                textClause = "and ( b.code" + like + " or b.indicator_name" + like + " or b.indicator_guid" +
                             like + ")";
            } else {
                kept.append(item);
            }
        }
        conditions = kept;
    });
    if (edited.empty() || badOperator)
        return BuildBadParameterReply();
    // The joined columns under their own names, so that the list's columns name them unambiguously.
    const std::string source =
        "(select a.ISET_CODE as ISET_CODE,a.ISET_NAME as ISET_NAME,a.ISET_VSN as ISET_VSN,b.INDICATOR_ID as "
        "INDICATOR_ID,b.SEQ_NUM as SEQ_NUM,b.CODE as CODE,b.LAYER as LAYER,b.INDICATOR_NAME as "
        "INDICATOR_NAME,b.OTHERS as OTHERS,b.INDICATOR_GUID as INDICATOR_GUID,b.LOGIC_TYPE as LOGIC_TYPE "
        "from "
        "IN_INDICATOR_SET a INNER JOIN IN_INDICATOR b on a.ISET_CODE=b.ISET_CODE and a.ISET_CODE in (select "
        "distinct d.ISET_CODE from RL_ISET_ISYS d, IN_ISYS e where e.ISYS_TYPE=" +
        QuoteSqlText(systemType) + " and d.ISYS_CODE=e.ISYS_CODE ) " + specialityClause + " " + textClause +
        ")";
    // The columns are read from the subselect itself, so the remaining conditions are built
    // against its output names and not against the two tables.
    StringList columns;
    if (!ReadListColumns(source, columns))
        return BuildFailureReply();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(edited, source, {"iset_code"}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return getTableToJson(*sql, 0, 0);
}

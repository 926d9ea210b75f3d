#include "users/Receivers.h"

#include <optional>

#include "db/ListQuery.h"
#include "db/SelectBuilders.h"
#include "db/SqlText.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "json/JsonReply.h"
#include "users/RightLookups.h"
#include "util/AsciiText.h"
#include "util/Text.h"

namespace {

// The clause of the level filter, ended by " and".
std::string LevelClause(const std::string& filter) {
    const std::string current = GetSysEnv().GetManagementLevelCode();
    if (filter == "0") {
        // The blank top level and every level whose code begins the current one.
        return "(MGT_LEVEL=' ' or substr(" + QuoteSqlText(current) + ",1,length(MGT_LEVEL))=MGT_LEVEL) and";
    }
    return BuildCodePrefixCondition("MGT_LEVEL", TrimAsciiSpace(current)) + " and MGT_LEVEL<>" +
           QuoteSqlText(current) + " and";
}

// False when the receivers cannot be read.
bool ReadFormClause(const std::string& formId, std::string& clause) {
    StringList users;
    if (!GetFormReceiverUserIds(users, formId == "0" ? std::string() : formId))
        return false;
    std::string ids;
    for (const std::string& user : users)
        ids += (ids.empty() ? "" : ",") + QuoteSqlText(user);
    clause = "USR_ID in (" + ids + ") and";
    return true;
}

}  // namespace

std::string UserFindReceiver(const std::string& parameter) {
    const std::string userId = GetSysEnv().GetCurrentUserID();
    if (userId.empty())
        return std::string();
    QuerySpec spec;
    ParseQuerySpec(spec, parameter);
    std::string level;
    std::string form;
    std::string name;
    for (const QueryCondition& condition : spec.conditions) {
        if (EqualsNoCaseAscii(condition.field, "level"))
            level = condition.value;
        else if (EqualsNoCaseAscii(condition.field, "form_id"))
            form = condition.value;
        else if (EqualsNoCaseAscii(condition.field, "name_or_unit"))
            name = condition.value;
    }
    // The filters above stand for the page's conditions; none of them is applied as it is.
    std::string edited = parameter;
    SetJsonPathValue("condition#", JsonReplace, "[]", edited);

    std::string where = "where ";
    if (!level.empty())
        where += LevelClause(level) + " ";
    if (!form.empty()) {
        std::string clause;
        if (!ReadFormClause(form, clause))
            return std::string();  // as a statement that fails
        where += clause + " ";
    }
    if (!name.empty()) {
        const std::string pattern = QuoteSqlText(name);
        where += "(USR_NAME like " + pattern + " or UNIT_NAME like " + pattern + ") and ";
    }
    where += "USR_ID<>" + QuoteSqlText(userId);
    const std::string table = "(select * from US_USER " + where + ")";
    StringList columns;
    if (!ReadListColumns(table, columns))
        return std::string();  // as a statement that fails
    std::optional<std::string> sql = BuildSelectSql(edited, table, {}, columns);
    if (!sql)
        return BuildBadParameterReply();
    return GetSysEnv().queryToJson(*sql, 2, 0);
}

#include "db/ListQuery.h"

#include <json/json.h>

#include "json/JsonPath.h"

namespace {

// The text of item `index` of an array value; the empty text when it is missing or no array.
std::string ItemText(const Json::Value& array, int index) {
    Json::Value item;
    std::string text;
    if (GetJsonArrayItem(item, array, index))
        FormatJsonValue(text, item);
    return text;
}

std::string ValueText(const Json::Value& value) {
    std::string text;
    FormatJsonValue(text, value);
    return text;
}

}  // namespace

void ParseQuerySpec(QuerySpec& spec, const std::string& parameter) {
    Json::Value root;
    ParseJson(parameter, root);
    Json::Value value;

    if (GetJsonMemberNoCase(value, root, "FIELDS") && value.isArray())
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            spec.fields.push_back(ValueText(value[i]));

    // The member names come in ascending byte order; the last one stays.
    if (GetJsonMemberNoCase(value, root, "KEY") && value.isObject() && !value.empty()) {
        spec.keyName = value.getMemberNames().back();
        spec.keyValue = ValueText(value[spec.keyName]);
    }

    if (GetJsonMemberNoCase(value, root, "GETALL"))
        spec.getAll = ValueText(value);
    if (GetJsonMemberNoCase(value, root, "ONCEROWS"))
        spec.onceRows = ValueText(value);

    if (GetJsonMemberNoCase(value, root, "SORTITEM") && value.isArray())
        for (const Json::Value& item : value)
            spec.sortItems.emplace_back(ItemText(item, 0), ItemText(item, 1));

    if (GetJsonMemberNoCase(value, root, "DESC"))
        spec.desc = ValueText(value);

    if (GetJsonMemberNoCase(value, root, "CONDITION") && value.isArray())
        for (const Json::Value& item : value)
            spec.conditions.push_back({ItemText(item, 0), ItemText(item, 1), ItemText(item, 2)});
}

#include "db/ListQuery.h"

#include <json/json.h>

#include "json/JsonPath.h"

namespace {

// The text of item `index` of an array value; the empty text when it is missing or no array.
std::string ItemText(const Json::Value& array, int index) {
    std::string text;
    if (array.isArray() && index < static_cast<int>(array.size()))
        FormatJsonValue(text, array[static_cast<Json::ArrayIndex>(index)]);
    return text;
}

std::string ValueText(const Json::Value& value) {
    std::string text;
    FormatJsonValue(text, value);
    return text;
}

// The query's members from the parsed parameter.
void ReadQuerySpec(QuerySpec& spec, const Json::Value& root) {
    const Json::Value* value = FindJsonMemberNoCase(root, "FIELDS");
    if (value && value->isArray())
        for (const Json::Value& field : *value)
            spec.fields.push_back(ValueText(field));

    // The member names come in ascending byte order; the last one stays.
    value = FindJsonMemberNoCase(root, "KEY");
    if (value && value->isObject() && !value->empty()) {
        spec.keyName = value->getMemberNames().back();
        spec.keyValue = ValueText((*value)[spec.keyName]);
    }

    if ((value = FindJsonMemberNoCase(root, "GETALL")))
        spec.getAll = ValueText(*value);
    if ((value = FindJsonMemberNoCase(root, "ONCEROWS")))
        spec.onceRows = ValueText(*value);

    value = FindJsonMemberNoCase(root, "SORTITEM");
    if (value && value->isArray())
        for (const Json::Value& item : *value)
            spec.sortItems.emplace_back(ItemText(item, 0), ItemText(item, 1));

    if ((value = FindJsonMemberNoCase(root, "DESC")))
        spec.desc = ValueText(*value);

    value = FindJsonMemberNoCase(root, "CONDITION");
    if (value && value->isArray())
        for (const Json::Value& item : *value)
            spec.conditions.push_back({ItemText(item, 0), ItemText(item, 1), ItemText(item, 2)});
}

}  // namespace

void ParseQuerySpec(QuerySpec& spec, const std::string& parameter) {
    // Through the thread's kept parse: the command reads the same parameter member by member next.
    ReadParsedJson(parameter, [&](const Json::Value& root) {
        ReadQuerySpec(spec, root);
        return true;
    });
}

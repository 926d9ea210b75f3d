#include "users/ListColumns.h"

#include <json/json.h>

#include "json/JsonPath.h"
#include "util/AsciiText.h"

namespace {

// Renames a column held as a JSON string in place.
void RenameColumn(Json::Value& column, const ColumnRenames& renames) {
    if (!column.isString())
        return;
    std::string name = TrimAsciiSpace(column.asString());
    for (const auto& [from, to] : renames) {
        if (EqualsNoCaseAscii(name, from)) {
            column = to;
            return;
        }
    }
}

// An item that names a column by itself or as the first text of an array.
void RenameColumnItem(Json::Value& item, const ColumnRenames& renames) {
    RenameColumn(item.isArray() && !item.empty() ? item[0] : item, renames);
}

bool IsConditionOn(const Json::Value& triple, const std::string& column) {
    return !column.empty() && triple.isArray() && !triple.empty() && triple[0].isString() &&
           EqualsNoCaseAscii(TrimAsciiSpace(triple[0].asString()), column);
}

}  // namespace

bool RenameListColumns(const std::string& parameter, const ColumnRenames& fieldRenames,
                       const ColumnRenames& tailRenames, const std::string& droppedColumn,
                       std::string& rewritten) {
    Json::Value root;
    if (!ParseJson(parameter, root) || !root.isObject())
        return false;
    for (const std::string& name : root.getMemberNames()) {
        Json::Value& value = root[name];
        std::string folded = ToLowerAscii(name);
        if ((folded == "fields" || folded == "sortitem") && value.isArray()) {
            for (Json::Value& item : value)
                RenameColumnItem(item, folded == "fields" ? fieldRenames : tailRenames);
        } else if (folded == "condition" && value.isArray()) {
            Json::Value kept(Json::arrayValue);
            for (Json::Value& triple : value) {
                if (IsConditionOn(triple, droppedColumn))
                    continue;
                RenameColumnItem(triple, tailRenames);
                kept.append(triple);
            }
            value = kept;
        } else if (folded == "key" && value.isObject()) {
            Json::Value renamed(Json::objectValue);
            for (const std::string& member : value.getMemberNames()) {
                Json::Value column(member);
                RenameColumn(column, tailRenames);
                renamed[column.asString()] = value[member];
            }
            value = renamed;
        }
    }
    WriteJsonStyled(root, rewritten);
    return true;
}

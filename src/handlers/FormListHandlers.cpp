/*
 * Passes form-list requests to their implementations and returns the replies; only the designer's
 * form list rewrites its request first.
 */
#include "handlers/FormListHandlers.h"

#include <json/json.h>

#include "forms/FormListings.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"

std::string roleRight_findFormInfos(std::string parameter) {
    return RoleRightFindFormInfos(parameter);
}

std::string collectRptDesign_findDatasources(std::string parameter) {
    return CollectRptDesignFindDatasources(parameter);
}

// The designer always lists these six columns, whatever "field" the page sent.
std::string collectRptDesign_findReportForm(std::string parameter) {
    Json::Value request;
    // Text that is no JSON object becomes an empty object, so the list is still requested, with
    // just the columns set below.
    if (!ParseJson(parameter, request) || !request.isObject())
        request = Json::Value(Json::objectValue);
    // getMemberNames returns a copy, so removing members does not disturb the loop. Without this
    // step a "Field" or "FIELD" from the page would remain beside the "field" added next.
    for (const std::string& name : request.getMemberNames())
        if (EqualsNoCaseAscii(name, "field"))
            request.removeMember(name);
    Json::Value& fields = request["field"] = Json::Value(Json::arrayValue);
    for (const char* column :
         {"form_code", "form_id", "tab_type_code", "form_name", "rpt_period", "FORM_NUM"})
        fields.append(column);
    std::string text;
    WriteJsonStyled(request, text);
    return CollectRptDesignFindReportForm(text);
}

std::string oneTabImport_findFormStruDesc(std::string parameter) {
    return OneTabImportFindFormStruDesc(parameter);
}

std::string oneTabImport_findFormsByRole(std::string parameter) {
    return OneTabImportFindFormsByRole(parameter);
}

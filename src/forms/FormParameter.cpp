/*
 * Reads a member by adding the closing "#" its key path needs.
 */
#include "forms/FormParameter.h"

#include "json/JsonPath.h"

std::string ReadFormMember(const std::string& parameter, const std::string& key) {
    std::string value;
    ReadKey(parameter, key + "#", value);
    return value;
}

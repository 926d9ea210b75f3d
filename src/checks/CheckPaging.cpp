#include "checks/CheckPaging.h"

#include <cstdlib>

#include "db/DatabaseHolder.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Text.h"
#include "util/WholeNumber.h"

bool IsPagingNumber(const std::string& text) {
    const std::string trimmed = TrimAsciiSpace(text);
    const std::string digits = !trimmed.empty() && trimmed[0] == '-' ? trimmed.substr(1) : trimmed;
    return !digits.empty() && (IsIntegerText(digits) || IsIntegerOrDecimalText(digits));
}

std::optional<std::string> FindPercentTopRow(const std::string& parameter, const std::string& count,
                                             bool& refused) {
    const std::string percent = TrimAsciiSpace(ReadJsonPathText(parameter, "percent#"));
    refused = !IsPagingNumber(percent) || !IsPagingNumber(count);
    if (refused)
        return std::nullopt;
    std::string first;
    bool found = false;
    if (!GetMainDatabase().tryGetFirstCell("select round((" + count + ") * " + percent + ")", first, found) ||
        !found)
        return std::nullopt;
    const std::optional<long long> row = TruncateToWholeNumber(std::atof(first.c_str()));
    refused = !row;
    return row ? std::optional<std::string>(std::to_string(*row)) : std::nullopt;
}

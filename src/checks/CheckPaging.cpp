#include "checks/CheckPaging.h"

#include "db/DatabaseHolder.h"
#include "db/SelectBuilders.h"
#include "json/JsonPath.h"
#include "util/AsciiText.h"
#include "util/Text.h"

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
    const EFractionRow read = ReadFractionFirstRow(GetMainDatabase(), count, percent, first);
    refused = read == EFractionRow::kRefused;
    return read == EFractionRow::kFound ? std::optional<std::string>(first) : std::nullopt;
}

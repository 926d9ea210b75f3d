#include "json/JsonReply.h"

#include "util/JsonText.h"

std::string BuildSuccessReply() {
    return "{\"state\":\"1\"}";
}

std::string BuildSuccessReply(const std::string& value) {
    return "{\"state\":\"1\",\"value\":" + QuoteJsonText(value) + "}";
}

std::string BuildSuccessReplyJson(const std::string& valueJson) {
    return "{\"state\":\"1\",\"value\":" + valueJson + "}";
}

std::string BuildPagedReply(const std::string& members, const std::string& count, const std::string& topRow) {
    return "{\"state\":\"1\"," + members + ",\"count\":" + QuoteJsonText(count) +
           ",\"topRow\":" + QuoteJsonText(topRow) + "}";
}

std::string BuildFailureReply() {
    return "{\"state\":\"0\"}";
}

std::string BuildFailureReply(const std::string& message) {
    return "{\"state\":\"0\",\"value\":" + QuoteJsonText(message) + "}";
}

std::string BuildBadParameterReply() {
    return BuildFailureReply(kReplyBadParameter);
}

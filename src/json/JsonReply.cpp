/*
 * Builds reply texts by joining strings: plain text goes through QuoteJsonText, while ready JSON
 * is inserted as given, so its caller answers for its form.
 */
#include "json/JsonReply.h"

#include "util/AsciiText.h"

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

std::string JoinStateOne(const std::string& objectText) {
    std::string object = TrimAsciiSpace(objectText);
    // The length test comes first because front and back need a non-empty string and size() - 2
    // must not wrap below zero.
    if (object.size() < 2 || object.front() != '{' || object.back() != '}')
        return "{\"state\":\"1\"}";
    std::string inner = TrimAsciiSpace(std::string_view(object).substr(1, object.size() - 2));
    // For {"a":1} the tail after the first brace, "a":1}, brings its own closing brace; { } has no
    // members and must get no comma.
    return inner.empty() ? "{\"state\":\"1\"}" : "{\"state\":\"1\"," + object.substr(1);
}

#pragma once
// The replies of the report-state commands, written as the pages expect them.

#include <string>

#include "util/JsonText.h"

inline const std::string kStateSucceeded = "{\"state\":\"1\",\"value\":\"成功\"}";
inline const std::string kStateFailed = "{\"state\":\"0\",\"value\":\"失败\"}";
inline const std::string kStateBadParameter = "{\"state\":\"0\",\"value\":\"传入参数不正确\"}";
inline const std::string kStateAlreadyReported = "{\"state\":\"2\",\"value\":\"该报表已上报\"}";

// {"state":"<state>","value":"<message>"}, the message escaped.
inline std::string BuildStateReply(const std::string& state, const std::string& message) {
    return "{\"state\":\"" + state + "\",\"value\":" + QuoteJsonText(message) + "}";
}

#include "util/Text.h"

// The rows as a JSON array of arrays of strings: [["a","b"],...].
inline std::string BuildJsonStringRows(const RowList& rows) {
    std::string out = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        out += r ? ",[" : "[";
        for (size_t i = 0; i < rows[r].size(); ++i)
            out += (i ? "," : "") + QuoteJsonText(rows[r][i]);
        out += "]";
    }
    return out + "]";
}

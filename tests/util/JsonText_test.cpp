// Stored texts going into hand-built JSON: quoting and the strict check that decides what is embedded.

#include "util/JsonText.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonTextTest, QuoteEscapesEveryControlCharacter) {
    EXPECT_EQ(QuoteJsonText(""), "\"\"");
    EXPECT_EQ(QuoteJsonText("a\"b\\c\n\r\t中"), "\"a\\\"b\\\\c\\n\\r\\t中\"");
    EXPECT_EQ(QuoteJsonText(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
}

TEST(JsonTextTest, OnlyStrictJsonIsEmbedded) {
    struct Case {
        const char* text;
        bool json;
    };
    const Case cases[] = {
        {"{\"a\":\"b\"}", true},
        {" [1, -2.5e+3, true, false, null, \"x\\u00e9\"] ", true},
        {"0", true},
        {"\"\"", true},
        {"", false},
        {"0105", false},  // a leading zero
        {"1.", false},    // a point without digits
        {"Inf", false},
        {"{\"a\":1,}", false},       // a trailing comma
        {"{'a':1}", false},          // single quotes
        {"{\"a\":1} x", false},      // text after the value
        {"[1] // note", false},      // a comment
        {"\"line\nbreak\"", false},  // a raw control character inside a string
        {"\"bad \\x escape\"", false},
        {"\"\\u12\"", false},
        {"{\"a\" 1}", false},
        {"[", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsJsonValueText(c.text), c.json) << c.text;
        EXPECT_EQ(EmbedJsonText(c.text), c.json ? std::string(c.text) : QuoteJsonText(c.text)) << c.text;
    }
    EXPECT_FALSE(IsJsonValueText(std::string(300, '[') + std::string(300, ']')));  // too deep to check
}

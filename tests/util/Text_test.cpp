#include "util/Text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/TextRecords.h"

namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const unsigned char* Raw(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// A text given to a function and the text expected back.
struct TextCase {
    std::string given;
    std::string expected;
};

// Expected code-page bytes as an independent GBK codec writes them.
struct CodePageCase {
    std::string wide;
    std::string narrow;
};

const CodePageCase kCodePageCases[] = {
    {"abc 123", "abc 123"},
    {"中", Bytes({0xD6, 0xD0})},
    {"统计报表", Bytes({0xCD, 0xB3, 0xBC, 0xC6, 0xB1, 0xA8, 0xB1, 0xED})},
    {"测", Bytes({0xB2, 0xE2})},
    {"é·", Bytes({0xA8, 0xA6, 0xA1, 0xA4})},
    {"€", Bytes({0x80})},  // the code page's single-byte euro sign
    {"乗", Bytes({0x81, 0x5C})},
    {std::string("a\0b", 3), std::string("a\0b", 3)},  // no silent cut at a NUL
};

TEST(CodePage, ConvertsBothWaysWithTheSameCodePage) {
    for (const auto& c : kCodePageCases) {
        EXPECT_EQ(ConvertWideToNarrow(c.wide), c.narrow) << c.wide;
        EXPECT_EQ(ConvertNarrowToWide(c.narrow), c.wide) << c.wide;
        EXPECT_EQ(ConvertNarrowToWide(ConvertWideToNarrow(c.wide)), c.wide) << c.wide;
    }
}

TEST(CodePage, WideTextTheCodePageCannotHoldBecomesQuestionMarks) {
    const CodePageCase cases[] = {
        {"a😀b", "a?b"},                           // outside the code page
        {"™报", "?" + Bytes({0xB1, 0xA8})},       // conversion goes on after it
        {"a" + Bytes({0xFF}) + "b", "a?b"},       // a byte that is no UTF-8
        {Bytes({0xE4, 0xB8}), "??"},              // a sequence cut short
        {Bytes({0xED, 0xA0, 0x80}) + "x", "?x"},  // an encoded lone surrogate
        {Bytes({0xC0, 0x80}), "??"},              // an overlong form
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertWideToNarrow(c.wide), c.narrow) << c.wide;
}

TEST(CodePage, NarrowBytesThatAreNoCharacterBecomeQuestionMarks) {
    const CodePageCase cases[] = {
        {"?", Bytes({0xFF})},
        {"? x", Bytes({0x81, 0x20, 0x78})},  // a lead byte without trail keeps the byte after it
        {"?x", Bytes({0xAA, 0xA1, 0x78})},   // a user-defined double-byte character is one "?"
        {"a?", Bytes({0x61, 0xD6})},         // a lead byte at the end
        {"中?中", Bytes({0xD6, 0xD0, 0xFF, 0xD6, 0xD0})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertNarrowToWide(c.narrow), c.wide);
}

TEST(CodePage, AnUnreadableByteWhenTheOutputIsFullStillBecomesAQuestionMark) {
    // Characters that fill the converter's buffer exactly, then a byte that is no character.
    for (int count : {10, 2010}) {
        std::string narrow(count, '\x80');
        narrow += '\xFF';
        narrow += std::string(1000, 'A');
        std::string wide = ConvertNarrowToWide(narrow);
        std::string expected;
        for (int i = 0; i < count; ++i)
            expected += "€";
        EXPECT_EQ(wide, expected + "?" + std::string(1000, 'A')) << count;
    }
}

TEST(CodePage, PointerFormStopsAtTheTerminatorAndTakesNull) {
    EXPECT_EQ(ConvertNarrowToWide(static_cast<const char*>(nullptr)), "");
    const std::string narrow = Bytes({0xD6, 0xD0, 0x00, 0x41});
    EXPECT_EQ(ConvertNarrowToWide(narrow.c_str()), "中");
    EXPECT_EQ(ConvertNarrowToWide(""), "");
    EXPECT_EQ(ConvertWideToNarrow(""), "");
}

TEST(CodePage, ConvertsOnManyThreadsAtOnce) {
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "统计报表😀abc";
    const std::string expected = ConvertWideToNarrow(wide);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string narrow = ConvertWideToNarrow(wide);
                if (narrow != expected || ConvertNarrowToWide(narrow).size() != wide.size() - 200 * 3)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

TEST(Utf8Bytes, RecognisesWellFormedNonAsciiText) {
    const struct {
        std::string bytes;
        bool expected;
    } cases[] = {
        {"", false},
        {"plain ascii", false},
        {Bytes({0xE4, 0xB8, 0xAD}), true},
        {Bytes({0xE4, 0xB8}), false},        // cut short
        {Bytes({0xC0, 0x80}), true},         // no overlong test here
        {Bytes({0x80, 0x41}), false},        // continuation where a lead is due
        {Bytes({0xE4, 0x41, 0xAD}), false},  // lead without its continuation
        {"a" + Bytes({0xF0, 0x9F, 0x98, 0x80}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8Bytes(Raw(c.bytes), static_cast<int>(c.bytes.size())), c.expected) << c.bytes;
    EXPECT_FALSE(IsUtf8Bytes(nullptr, 3));
}

TEST(NumericText, DigitAndDecimalTexts) {
    const struct {
        const char* text;
        bool digit;
        bool decimal;
    } cases[] = {
        {"", true, false},      {"0", true, false},      {"7", true, false},      {"120", true, false},
        {"07", false, false},   {"-7", false, false},    {"1 2", false, false},   {"0.7", false, true},
        {".5", false, true},    {"5.", false, true},     {".", false, true},      {"07.5", false, false},
        {"00.5", false, false}, {"1.2.3", false, false}, {"1.5e3", false, false}, {"-1.5", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDigitText(c.text), c.digit) << c.text;
        EXPECT_EQ(IsDecimalText(c.text), c.decimal) << c.text;
    }
    EXPECT_FALSE(IsDigitText(nullptr));
    EXPECT_FALSE(IsDecimalText(nullptr));
}

TEST(JsonEscape, EscapesExactlyTheListedCharacters) {
    const TextCase cases[] = {
        {"\\\"", "\\\\\\\""},  // backslash then quote: four characters
        {"a/b", "a/b"},
        {"1\n2\t3\b4\f5\r6", "1\\n2\\t3\\b4\\f5\\r6"},
        {std::string("\x01\x1f", 2), std::string("\x01\x1f", 2)},  // other control characters stay raw
        {"报表“引号”", "报表“引号”"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonEscapeWide(c.given), c.expected);
}

TEST(JsonEscape, AnIndependentJsonReaderReadsTheTextBack) {
    const std::string texts[] = {"say \"hi\" \\ there", "C:\\DB\\tabron.db", "line1\r\nline2\ttab",
                                 "统计\"报表\"😀", "\b\f/"};
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (const auto& text : texts) {
        const std::string document = "\"" + JsonEscapeWide(text) + "\"";
        Json::Value value;
        std::string errors;
        ASSERT_TRUE(reader->parse(document.data(), document.data() + document.size(), &value, &errors))
            << errors;
        EXPECT_EQ(value.asString(), text);
    }
}

TEST(JsonUnescape, UndoesTheListedEscapesOnly) {
    const TextCase cases[] = {
        {"a\\\"b", "a\"b"},
        {"\\/\\\\\\b\\f\\n\\r\\t", "/\\\b\f\n\r\t"},
        {"a\"b\\n", "a\"b\\n"},  // a raw quote: the text comes back whole
        {"\\q", "\\q"},          // an unknown escape stays
        {"\\u4e2d", "\\u4e2d"},  // so does \u with its digits
        {"end\\", "end\\"},      // a closing lone backslash stays
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonUnescapeNarrow(c.given), c.expected) << c.given;
        EXPECT_EQ(JsonUnescapeWide(c.given), c.expected) << c.given;
    }
}

TEST(JsonUnescape, WideTextKeepsEveryCharacter) {
    // Characters the code page lacks, and one whose code-page form ends in the byte of a backslash.
    EXPECT_EQ(JsonUnescapeWide("😀\\n™"), "😀\n™");
    EXPECT_EQ(JsonUnescapeWide("乗n\\t"), "乗n\t");
    EXPECT_EQ(JsonUnescapeWide(JsonEscapeWide("表\"乗\"\r\n")), "表\"乗\"\r\n");
}

TEST(Split, AppendsFieldsWithoutATrailingEmptyOne) {
    const struct {
        std::string text;
        const char* separator;
        StringList fields;
        int count;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}, 3},
        {",a", ",", {"", "a"}, 2},
        {"a,", ",", {"a"}, 2},
        {",,", ",", {"", ""}, 3},
        {"", ",", {}, 1},
        {"abc", ",", {"abc"}, 1},
        {"甲#乙##", "#", {"甲", "乙", ""}, 4},
        {"甲，乙，", "，", {"甲", "乙"}, 3},  // a separator of several bytes is still one character
    };
    for (const auto& c : cases) {
        StringList fields;
        SplitBySeparator(c.text, c.separator, fields);
        EXPECT_EQ(fields, c.fields) << c.text;
        EXPECT_EQ(CountFields(c.text, c.separator), c.count) << c.text;
    }
}

TEST(Split, CommaAppendsAndNullSeparatorKeepsTheWholeText) {
    StringList fields{"kept"};
    SplitByComma("x,y", fields);
    EXPECT_EQ(fields, (StringList{"kept", "x", "y"}));
    SplitBySeparator("a,b", nullptr, fields);
    EXPECT_EQ(fields.back(), "a,b");
}

TEST(CsvLine, ParsesQuotesBlanksAndTrailingFields) {
    const struct {
        std::string line;
        StringList fields;
    } cases[] = {
        {"a,\"b\"\"c\", d", {"a", "b\"c", "d"}},
        {"\"a,b", {}},  // the quote is never closed
        {"", {}},
        {"x", {"x"}},  // the first character is a value like any other
        {"\r", {}},
        {"a,b,", {"a", "b", ""}},          // a final comma keeps its empty field
        {"a,\"\"", {"a", ""}},             // so does a final pair of quotes
        {" a b ,\" c \"", {"ab", " c "}},  // blanks count only inside quotes
        {"\"l1\nl2\"", {"l1\rl2"}},        // a line break inside quotes becomes CR
        {"中a,b", {"中a", "b"}},
        {",表,\"报,表\"", {"", "表", "报,表"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCsvLine(c.line), c.fields) << c.line;
}

TEST(Utf8Codec, DecodesToCodeUnitsOrFails) {
    const struct {
        std::string bytes;
        std::u16string units;
        int result;
    } cases[] = {
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00", 2},
        {Bytes({0xED, 0xA0, 0x80}), u"\xD800", 1},  // encoded surrogates are let through
        {"a" + Bytes({0xC3, 0xA9, 0xE4, 0xB8, 0xAD}), u"a\u00E9\u4E2D", 3},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\xDBFF\xDFFF", 2},
        {"", u"", 0},
        {Bytes({0xE0, 0x80, 0x80}), u"", -1},  // overlong
        {Bytes({0xC0, 0x80}), u"", -1},
        {Bytes({0xC1, 0xBF}), u"", -1},
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), u"", -1},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), u"", -1},  // above U+10FFFF
        {Bytes({0xF5, 0x80, 0x80, 0x80}), u"", -1},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), u"", -1},
        {Bytes({0x80}), u"", -1},
        {Bytes({0xE4, 0xB8}), u"", -1},        // cut short
        {Bytes({0xE4, 0x41, 0xAD}), u"", -1},  // bad continuation
    };
    for (const auto& c : cases) {
        char16_t out[8] = {};
        const int result = DecodeUtf8(Raw(c.bytes), static_cast<int>(c.bytes.size()), out, 8);
        EXPECT_EQ(result, c.result) << c.bytes;
        if (result >= 0)
            EXPECT_EQ(std::u16string(out, result), c.units) << c.bytes;
    }
}

TEST(Utf8Codec, DecodingStopsWhenTheOutputIsFull) {
    const std::string text = "中" + Bytes({0xF0, 0x9F, 0x98, 0x80});
    char16_t out[2] = {};
    EXPECT_EQ(DecodeUtf8(Raw(text), static_cast<int>(text.size()), out, 2), 1);  // the pair does not fit
    EXPECT_EQ(out[0], u'\u4E2D');
    EXPECT_EQ(DecodeUtf8(Raw(text), static_cast<int>(text.size()), out, 0), 0);
}

TEST(Utf8Codec, EncodesCodeUnits) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"\xD83D\xDE00", Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {u"\xD800\x0041", Bytes({0xED, 0xA0, 0x80, 0x41})},  // a high surrogate without its partner
        {u"\xDC00", Bytes({0xED, 0xB0, 0x80})},
        {u"\xD83D", Bytes({0xED, 0xA0, 0xBD})},  // standing last
        {u"a\u00E9\u4E2D\u07FF\u0800", "aé中" + Bytes({0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
        {u"", ""},
    };
    for (const auto& c : cases) {
        const int count = static_cast<int>(c.units.size());
        EXPECT_EQ(EncodeUtf8(c.units.data(), count, nullptr, 0), static_cast<int>(c.bytes.size()));
        unsigned char out[16] = {};
        const int written = EncodeUtf8(c.units.data(), count, out, sizeof out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), c.bytes);
    }
    unsigned char small[3] = {};
    EXPECT_EQ(EncodeUtf8(u"\xD83D\xDE00", 2, small, 3), 0);
    EXPECT_EQ(EncodeUtf8(u"\xD83D\xDE00", 2, small, 0), 4);  // capacity 0 only counts
}

TEST(Utf8Text, ReadsUtf8OrFallsBackToTheCodePage) {
    const TextCase cases[] = {
        {"统计报表 abc", "统计报表 abc"},
        {Bytes({0xB2, 0xE2}), "测"},  // not UTF-8: read in the code page
        {"", ""},
        // two encoded surrogates make one four-byte character
        {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.given), c.expected);
    EXPECT_EQ(WideToUtf8("统计😀"), "统计😀");
}

TEST(Utf8Text, FixWidenedUtf8RepairsOnlyTextsOfSmallCharacters) {
    const TextCase cases[] = {
        {"\u00C3\u00A4\u00C2\u00B8\u00C2\u00AD", "ä¸\u00AD"},  // UTF-8 of "ä¸\u00AD" widened again
        {"ä¸\u00AD", "中"},                                    // the bytes E4 B8 AD widened
        {"²â", "测"},                                          // code-page bytes widened
        {"plain", "plain"},
        {"中 ä", "中 ä"},  // a character above 255: unchanged
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixWidenedUtf8(c.given), c.expected) << c.given;
}

// A delimited line read as a spreadsheet writes it, and each field written so that it reads back: a
// quoted field is its text as it stands (the separator, blanks and doubled quotes inside), blanks
// around the quotes do not count, and a quote that does not close right before a separator or the
// line's end is plain text.
TEST(TextRecords, QuotedFieldsReadBackAsWritten) {
    const struct {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {R"(a, b ,"c,d")", {"a", "b", "c,d"}},
        {R"( "x ""y"" " ,z)", {"x \"y\" ", "z"}},
        {R"("a,b",)", {"a,b", ""}},
        {R"("",,"")", {"", "", ""}},
        {R"("open,b)", {"\"open", "b"}},
        {R"("a"b,c)", {"\"a\"b", "c"}},
        {R"(mid"quote,x)", {"mid\"quote", "x"}},
    };
    for (const auto& c : cases) {
        std::vector<CTextRecord> records;
        int badLine = 0;
        ASSERT_TRUE(SplitTextRecords(c.line, ',', records, badLine)) << c.line;
        ASSERT_EQ(records.size(), 1u) << c.line;
        EXPECT_EQ(records[0].fields, c.fields) << c.line;
    }
    // What the writer quotes reads back; what it leaves bare stays as before.
    for (const std::string field : {"a,b", "\"q\" x", " \"q\"", "mid\"q", " edge ", "plain", ""}) {
        std::vector<CTextRecord> records;
        int badLine = 0;
        const std::string line = QuoteDelimitedField(field, ',', false) + "," + QuoteDelimitedField(field, ',', true);
        ASSERT_TRUE(SplitTextRecords(line, ',', records, badLine));
        ASSERT_EQ(records.size(), 1u) << line;
        EXPECT_EQ(records[0].fields, (std::vector<std::string>{field == " edge " ? "edge" : field, field})) << line;
    }
    EXPECT_EQ(QuoteDelimitedField("mid\"q", ',', false), "mid\"q");
    EXPECT_EQ(QuoteDelimitedField(" edge ", ',', false), " edge ");
}

}  // namespace

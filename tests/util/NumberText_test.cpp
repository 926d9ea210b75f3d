// Number texts at declared decimal places: rounded half away from zero on the decimal digits as written
// (no binary drift: 1.005 goes up, -2.345 goes down), carries through the whole part; padded for an
// export without ever losing a digit; the places a text shows; and the engine's round_places, which every
// road that writes a table of cells rounds with, giving what the typed road gives.

#include <gtest/gtest.h>

#include <string>

#include "db/CppSQLite3.h"
#include "util/NumberText.h"

namespace {

struct RoundCase {
    const char* text;
    int places;
    const char* rounded;
};

// Halves of both signs, more places than declared, carries, and other spellings of a number.
const RoundCase kRoundCases[] = {
    {"1.239", 2, "1.24"},    {"1.005", 2, "1.01"},      {"-1.005", 2, "-1.01"},
    {"2.345", 2, "2.35"},    {"-2.345", 2, "-2.35"},    {"0.125", 2, "0.13"},
    {"-0.125", 2, "-0.13"},  {"-0.004", 2, "0.00"},     {"9.995", 2, "10.00"},
    {"-9.995", 2, "-10.00"}, {"99.5", 0, "100"},        {"-0.5", 0, "-1"},
    {"2345.5", 2, "2345.5"}, {"2345.50", 2, "2345.50"}, {"8.2304466666667", 2, "8.23"},
    {"+.5", 0, "1"},         {"12", 3, "12"},           {"1.5e-3", 2, "0.00"},
    {"-1e3", 1, "-1000"},    {" 3.14159 ", 3, "3.142"}, {"0.123456789", 3, "0.123"},
};

TEST(NumberTextTest, NumberTextsRoundToTheirPlaces) {
    for (const RoundCase& c : kRoundCases) {
        std::string rounded;
        ASSERT_TRUE(RoundNumberTextToPlaces(c.text, c.places, rounded)) << c.text;
        EXPECT_EQ(rounded, c.rounded) << c.text << " at " << c.places;
    }
    for (const char* text : {"", "abc", "1,5", "1.2.3", "nan", "inf"}) {
        std::string rounded;
        EXPECT_FALSE(RoundNumberTextToPlaces(text, 2, rounded)) << text;
    }
}

// The engine's function rounds a real, an integer and a number stored as text as the text is rounded
// above; a text that is no number, a NULL and places out of range leave the value as it is.
TEST(NumberTextTest, TheEngineRoundsAsTheTextIsRounded) {
    CppSQLite3DB db;
    db.Open(":memory:");
    const auto scalar = [&db](const std::string& sql) {
        return std::string(db.OpenQuery(sql).GetFieldText(0));
    };
    for (const RoundCase& c : kRoundCases) {
        std::string plain = c.text;
        if (plain.find_first_of("e ") != std::string::npos)
            continue;
        const std::string places = std::to_string(c.places);
        // As a real, compared by value; as a text, by the text.
        EXPECT_EQ(scalar("select round_places(cast('" + plain + "' as real), " + places + ") = cast('" +
                         c.rounded + "' as real)"),
                  "1")
            << c.text;
        EXPECT_EQ(scalar("select round_places('" + plain + "', " + places + ")"), c.rounded) << c.text;
    }
    EXPECT_EQ(scalar("select typeof(round_places(2.345, 2)) || typeof(round_places('2.345', 2))"),
              "realtext");
    EXPECT_EQ(scalar("select round_places(7, 2) || '|' || round_places('abc', 2) || '|' || "
                     "ifnull(round_places(null, 2), 'null') || '|' || round_places(2.345, -1) || "
                     "'|' || round_places(2.345, 'x')"),
              "7|abc|null|2.345|2.345");
}

// Padded to the places for an export: zeros added, digits never taken away.
TEST(NumberTextTest, NumberTextsArePaddedNeverCut) {
    const char* const cases[][3] = {
        {"2345.5", "2", "2345.50"},
        {"12", "2", "12.00"},
        {"7.", "1", "7.0"},
        {"-2", "2", "-2.00"},
        {"1.239", "2", "1.239"},
        {"0.123456789", "3", "0.123456789"},
        {"5", "0", "5"},
        {"-0.5", "0", "-0.5"},
    };
    for (const auto& [text, places, padded] : cases) {
        std::string out;
        ASSERT_TRUE(PadNumberTextToPlaces(text, std::stoi(places), out)) << text;
        EXPECT_EQ(out, padded) << text << " at " << places;
    }
    std::string out;
    EXPECT_FALSE(PadNumberTextToPlaces("abc", 2, out));
    EXPECT_FALSE(PadNumberTextToPlaces("1e-3", 2, out));
}

TEST(NumberTextTest, PlacesATextShows) {
    EXPECT_EQ(CountDecimalPlaces("1.230"), 2);
    EXPECT_EQ(CountDecimalPlaces("-7"), 0);
    EXPECT_EQ(CountDecimalPlaces("-0.5"), 1);
    EXPECT_EQ(CountDecimalPlaces("1e5"), -1);
}

// A real keeps 15 significant digits, counted from its first significant digit down to the last place
// it is shown with (its declared places, else its own): at the edge and one past it.
TEST(NumberTextTest, RealsFitFifteenSignificantDigitsAtTheirPlaces) {
    struct Case {
        const char* text;
        int places;
        bool fits;
    } const cases[] = {
        {"1234567890123.45", 2, true},
        {"12345678901234.56", 2, false},
        {"12345678901234567.89", 2, false},
        {"999999999999999", 0, true},
        {"1000000000000000", 0, false},
        {"999999999999999", 1, false},
        {"-1234567890123.45", 2, true},
        {"1e21", 2, false},
        {"1e21", -1, false},
        {"1e14", -1, true},
        {"12.5", 2, true},
        {"0.000123456789012345", -1, true},
        {"0.123456789012345", 15, true},
        {"1.123456789012345", 15, false},
        {"123456789012345.0000", -1, true},
        {"9999999999999.995", 2, false},
        {"0", 15, true},
        {"abc", 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsRealDigits(c.text, c.places), c.fits) << c.text << " at " << c.places;
    // A real held as a double: the same verdicts, on both sides of the quick bound and of rounding.
    const struct {
        double value;
        int places;
        bool fits;
    } reals[] = {
        {12345678901234567.89, 2, false},
        {1e21, 2, false},
        {1e21, -1, false},
        {1234567890123.45, 2, true},
        {-9999999999999.99, 2, true},
        {9999999999999.996, 2, false},
        {999999999999999.0, 0, true},
        {1e15, 0, false},
        {1e15, -1, false},
        {0.1 + 0.2, 2, true},
        {0.1 + 0.2, -1, true},
        {1234567890123456.7, -1, false},
    };
    for (const auto& r : reals)
        EXPECT_EQ(FitsRealDigits(r.value, r.places), r.fits) << r.value << " at " << r.places;
}

}  // namespace

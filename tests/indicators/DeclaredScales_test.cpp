// Number texts at declared decimal places: rounded half away from zero on the decimal digits as written
// (no binary drift: 1.005 goes up), carries through the whole part, and the places a text shows.

#include <gtest/gtest.h>

#include <string>

#include "indicators/DeclaredScales.h"

namespace {

TEST(DeclaredScalesTest, NumberTextsRoundToTheirPlaces) {
    struct Case {
        const char* text;
        int places;
        const char* rounded;
    };
    const Case cases[] = {
        {"1.239", 2, "1.24"},     {"1.005", 2, "1.01"},     {"-0.125", 2, "-0.13"},   {"-0.004", 2, "0.00"},
        {"9.995", 2, "10.00"},    {"99.5", 0, "100"},       {"2345.5", 2, "2345.5"},  {"2345.50", 2, "2345.50"},
        {"8.2304466666667", 2, "8.23"}, {"+.5", 0, "1"},    {"12", 3, "12"},          {"1.5e-3", 2, "0.00"},
        {"-1e3", 1, "-1000"},     {" 3.14159 ", 3, "3.142"},
    };
    for (const Case& c : cases) {
        std::string rounded;
        ASSERT_TRUE(RoundNumberTextToPlaces(c.text, c.places, rounded)) << c.text;
        EXPECT_EQ(rounded, c.rounded) << c.text << " at " << c.places;
    }
    for (const char* text : {"", "abc", "1,5", "1.2.3", "nan", "inf"}) {
        std::string rounded;
        EXPECT_FALSE(RoundNumberTextToPlaces(text, 2, rounded)) << text;
    }
}

// Shown at exactly the declared places: padded with zeros as well as rounded.
TEST(DeclaredScalesTest, NumberTextsShowExactlyTheirPlaces) {
    const char* const cases[][3] = {
        {"2345.5", "2", "2345.50"}, {"12", "2", "12.00"},  {"7.", "1", "7.0"},     {"1.239", "2", "1.24"},
        {"-0.004", "2", "0.00"},    {"99.5", "0", "100"},  {"1e-3", "3", "0.001"}, {"5", "0", "5"},
    };
    for (const auto& [text, places, shown] : cases) {
        std::string out;
        ASSERT_TRUE(ShowNumberTextAtPlaces(text, std::stoi(places), out)) << text;
        EXPECT_EQ(out, shown) << text << " at " << places;
    }
    std::string out;
    EXPECT_FALSE(ShowNumberTextAtPlaces("abc", 2, out));
}

TEST(DeclaredScalesTest, PlacesATextShows) {
    EXPECT_EQ(CountDecimalPlaces("1.230"), 2);
    EXPECT_EQ(CountDecimalPlaces("-7"), 0);
    EXPECT_EQ(CountDecimalPlaces("0.5"), 1);
    EXPECT_EQ(CountDecimalPlaces("1e5"), -1);
}

}  // namespace

// The texts of form design that carry no database: the page text as the designer's save arranges it,
// and the codes and names that may become table and file names.

#include <gtest/gtest.h>

#include <string>

#include "forms/DesignCopies.h"
#include "forms/FormCreation.h"
#include "forms/FormFiles.h"

namespace {

struct ArrangeCase {
    const char* sent;
    const char* saved;
};

// The page texts are JSON-escaped: "\r\n" below is the literal pair of a line break.
TEST(ArrangeDesignPageText, MovesTheTitleBeforeTheStyleBlockAndTidies) {
    const ArrangeCase cases[] = {
        // title, META, style: META first, then the title and a line break.
        {R"(<HTML><HEAD><TITLE>t</TITLE><META a><STYLE>s</STYLE></HEAD></HTML>)",
         R"(<HTML><HEAD><META a><TITLE>t</TITLE>\r\n<STYLE>s</STYLE></HEAD></HTML>)"},
        // A page already in that shape comes back as sent.
        {R"(<HTML><HEAD>\r\n<TITLE>t</TITLE>\r\n<STYLE>s</STYLE></HEAD></HTML>)",
         R"(<HTML><HEAD>\r\n<TITLE>t</TITLE>\r\n<STYLE>s</STYLE></HEAD></HTML>)"},
        // No style block, a title at the start, a style block before the title, a closing tag before
        // the opening one: nothing moves (nothing lost, nothing doubled).
        {R"(<HEAD><TITLE>t</TITLE></HEAD>)", R"(<HEAD><TITLE>t</TITLE></HEAD>)"},
        {R"(<TITLE>t</TITLE><STYLE>s</STYLE>)", R"(<TITLE>t</TITLE><STYLE>s</STYLE>)"},
        {R"(<HEAD><STYLE>s</STYLE><TITLE>t</TITLE>)", R"(<HEAD><STYLE>s</STYLE><TITLE>t</TITLE>)"},
        {R"(<HEAD></TITLE>x<TITLE>t<STYLE>s</STYLE>)", R"(<HEAD></TITLE>x<TITLE>t<STYLE>s</STYLE>)"},
        {R"(<head><title>t</title><meta><style>s</style>)",
         R"(<head><meta><title>t</title>\r\n<style>s</style>)"},
        // The tidying replacements.
        {R"(a\r\n\r\n\r\n\r\n\r\nb)", R"(ab)"},
        {R"({\r\n\r\nx\r\n\r\n})", R"({x})"},
        {R"(}\r\n\r\ny{\n\r\n\rz\n\r\n\r})", R"(}y{z})"},
    };
    for (const ArrangeCase& c : cases)
        EXPECT_EQ(ArrangeDesignPageText(c.sent), c.saved) << c.sent;
}

TEST(FormCodes, OnlyUpperCaseLettersDigitsAndUnderscore) {
    for (const char* good : {"F1", "T_01", "ABC", "9"})
        EXPECT_TRUE(IsFormCodeText(good)) << good;
    for (const char* bad : {"", "f1", "A/../B", "A'B", "A B", "A.B", "表1", "A\\B"})
        EXPECT_FALSE(IsFormCodeText(bad)) << bad;
}

TEST(FormFiles, PlainFileNamesStayInTheirFolder) {
    for (const char* good : {"F1_form.htm", "RD_x.htm", "..x", "a..b"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

}  // namespace

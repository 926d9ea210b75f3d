/*
 * Checks the JSON path calls, which address a value by segments closed with "#", along with the
 * readers that turn a document into rows, tables, list maps or ids. The read and edit tests run
 * tables of cases and compare both the returned flag and the output, which has known content
 * before the call. Expected edits are written compactly and laid out by Styled, so they depend on
 * the layout that another test compares with the jsoncpp writer. Generated input serves two tests:
 * random values for that layout and cut-off documents for exceptions. The last test switches
 * between documents, so an answer carried over from an earlier read would show.
 */
#include "json/JsonPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

// Placed in the output before a read. None of the expected values equals it, so finding it
// afterwards means the call wrote nothing; an empty text could not show that, since several reads
// succeed with "".
const char* kPreset = "<preset>";

// Lets the edit table hold compact JSON whose spacing and member order do not matter: the text is
// parsed and written again by WriteJsonStyled. A text that does not parse is recorded with EXPECT,
// because ASSERT cannot be used in a function that returns a value.
std::string Styled(const std::string& compact) {
    Json::Value value;
    EXPECT_TRUE(ParseJson(compact, value)) << compact;
    std::string text;
    WriteJsonStyled(value, text);
    return text;
}

struct PathReadCase {
    const char* document;
    const char* path;
    // In the cases below, 1 matches member names in any case and fails on a missing member, while
    // 0 needs the exact case and gives an empty text with success. With 2 even a text that is not
    // JSON succeeds with an empty value. An array index past the end fails in mode 0 as well as in
    // mode 1.
    int mode;
    bool ok;
    std::string expected;  // kPreset: the output was left as it was
};

// Text after the last "#" is dropped, so "A#B" reads member A and gives "x", not the B beside it.
// For "v#!0#!1#" the walk goes from v to its first row and then to the second item, 2.5. Booleans
// and null turn into an empty text, and arrays into their styled layout.
TEST(JsonPath, ReadsValuesByPath) {
    // Five thousand brackets that are never closed: the read has to return false instead of
    // letting a parser exception out. The table keeps a pointer into this string, so it must stay
    // alive and unchanged until the loop ends.
    const std::string deep(5000, '[');
    const PathReadCase cases[] = {
        // The empty path and a path without "#" address the whole document.
        {R"({"a":"1"})", "", 1, true, "{\n   \"a\" : \"1\"\n}"},
        {R"({"a":"1"})", "KEY", 1, true, "{\n   \"a\" : \"1\"\n}"},
        {R"({"A":"x","B":"y"})", "A#B", 1, true, "x"},
        {R"({"a":{"b":"x"}})", "a#b#", 0, true, "x"},
        {R"({"a":{"b":"x"}})", "a#b#", 1, true, "x"},
        {R"({"a":{"b":"x"}})", "A#B#", 1, true, "x"},
        {R"({"a":{"b":"x"}})", "A#B#", 0, true, ""},
        {R"({"a":"x"})", "b#", 1, false, kPreset},
        {R"({"a":"x"})", "b#", 0, true, ""},
        {R"({"a":"x"})", "b#", 2, true, ""},
        {"not json", "b#", 2, true, ""},
        // Arrays: the first character of the segment is skipped whatever it is.
        {R"({"v":[[1,2.5,"s"]]})", "v#!0#!0#", 1, true, "1"},
        {R"({"v":[[1,2.5,"s"]]})", "v#!0#!1#", 1, true, "2.5"},
        {R"({"v":[[1,2.5,"s"]]})", "v#!0#!2#", 1, true, "s"},
        {R"({"v":[[1,2.5,"s"]]})", "v#!0#!3#", 1, false, kPreset},
        {R"({"v":[[1,2.5,"s"]]})", "v#!0#!3#", 0, false, kPreset},
        {R"({"v":[[1,2.5,"s"]]})", "v#x0#", 1, true, "[ 1, 2.5, \"s\" ]"},
        {R"({"v":[[1,2.5,"s"]]})", "v#!-1#", 1, false, kPreset},
        {R"({"v":[[1,2.5,"s"]]})", "v#!99999999999999999999999#", 1, false, kPreset},
        {"[5,6]", "#", 1, true, "5"},
        {"[5,6]", "!1#", 1, true, "6"},
        // Segments met at a scalar are ignored.
        {R"({"a":"x"})", "a#b#c#", 1, true, "x"},
        {R"({"a":null})", "a#b#", 1, true, ""},
        // Value to text.
        {R"({"f":true})", "f#", 1, true, ""},
        {R"({"f":false})", "f#", 1, true, ""},
        {R"({"f":null})", "f#", 1, true, ""},
        {R"({"f":-5})", "f#", 1, true, "-5"},
        {R"({"f":2147483647})", "f#", 1, true, "2147483647"},
        {R"({"f":3000000000})", "f#", 1, true, "3000000000"},
        {R"({"f":18446744073709551615})", "f#", 1, true, "18446744073709551615"},
        {R"({"f":-9223372036854775808})", "f#", 1, true, "-9223372036854775808"},
        {R"({"f":123456789012345678901234567890})", "f#", 1, true, "1.234567890123457e+29"},
        {R"({"f":0.1})", "f#", 1, true, "0.1"},
        {R"({"f":1E2})", "f#", 1, true, "100"},
        {R"({"f":1e400})", "f#", 1, false, kPreset},
        {R"({"f":[1,2]})", "f#", 1, true, "[ 1, 2 ]"},
        {R"({"f":"a\"b\\c\u4e2d"})", "f#", 1, true, "a\"b\\c中"},
        // The first member matching without regard to case, in ascending byte order of the names.
        {R"({"a":"lower","A":"upper"})", "a#", 1, true, "upper"},
        {R"({"a":"lower","A":"upper"})", "a#", 0, true, "lower"},
        // Chinese and bytes that are not UTF-8 come back as they went in.
        {R"({"名称":"中文"})", "名称#", 1, true, "中文"},
        {"{\"a\":\"\xff\xfe\"}", "a#", 1, true, "\xff\xfe"},
        // Reading: comments, any root, trailing text ignored.
        {"/* c */ {\"a\": 1 // x\n}", "a#", 1, true, "1"},
        {R"("k":"v")", "", 1, true, "k"},
        {"42 garbage", "", 1, true, "42"},
        {"not json", "", 1, false, kPreset},
        {"", "", 0, false, kPreset},
        {"{\"a\":", "a#", 1, false, kPreset},
        {deep.c_str(), "", 1, false, kPreset},
    };
    for (const PathReadCase& c : cases) {
        std::string out = kPreset;
        bool ok = GetJsonPathValue(out, c.path, c.document, c.mode);
        // The cut at 60 characters keeps the 5000-bracket document from flooding a failure
        // message.
        std::string where =
            std::string(c.document).substr(0, 60) + " / " + c.path + " / mode " + std::to_string(c.mode);
        EXPECT_EQ(ok, c.ok) << where;
        EXPECT_EQ(out, c.expected) << where;
        // The second entry point gets its own preset output, so it must agree on the result and
        // also on leaving the output alone after a failure.
        std::string byRef = kPreset;
        EXPECT_EQ(GetJsonPathValueRef(byRef, c.path, c.document, c.mode), c.ok) << where;
        EXPECT_EQ(byRef, out) << where;
    }
}

struct EditCase {
    const char* document;
    const char* path;
    // JsonInsert, JsonReplace, JsonRemove or a code outside them, such as 9999.
    int operation;
    const char* value;
    bool ok;
    const char* expected;  // compact; the result must be its styled layout (unused when !ok)
};

// The last segment picks the place inside the container that the earlier ones reach. Inserting 9
// into [1,2,3] at "!1#" gives [1,9,2,3], and an index past the end, such as 7, appends; remove and
// replace refuse such an index. A missing member is a success for remove but a failure for
// replace. Remove drops every member whose name matches in any case: "a#" takes both A and a.
TEST(JsonPath, EditsDocumentsByPath) {
    const EditCase cases[] = {
        // Insert into an object: the value is member text, the last segment plays no part.
        {R"({"a":"1"})", "!0#", JsonInsert, R"("impver":"2")", true, R"({"a":"1","impver":"2"})"},
        {"{}", "!0#", JsonInsert, R"("impver":"2")", true, R"({"impver":"2"})"},
        {R"({"impver":"1"})", "!0#", JsonInsert, R"("impver":"2")", true, R"({"impver":"2"})"},
        {R"({"a":{"b":1}})", "A#x#", JsonInsert, R"("c":[1,2],"d":"中")", true,
         R"({"a":{"b":1,"c":[1,2],"d":"中"}})"},
        {R"({"a":1})", "!0#", JsonInsert, R"("b":)", false, nullptr},
        {R"({"a":1})", "!0#", JsonInsert, "x", false, nullptr},
        {R"({"a":1})", "!0#", JsonInsert, "5", false, nullptr},
        // Insert into an array.
        {"[1,2,3]", "!1#", JsonInsert, "9", true, "[1,9,2,3]"},
        {"[1,2,3]", "!0#", JsonInsert, "9", true, "[9,1,2,3]"},
        {"[1,2,3]", "!3#", JsonInsert, "9", true, "[1,2,3,9]"},
        {"[1,2,3]", "!7#", JsonInsert, "9", true, "[1,2,3,9]"},
        {"[1,2,3]", "1#", JsonInsert, "9", false, nullptr},
        {"[1,2,3]", "!-1#", JsonInsert, "9", false, nullptr},
        {R"({"a":{"b":[1]}})", "A#B#!0#", JsonInsert, R"({"x":0})", true, R"({"a":{"b":[{"x":0},1]}})"},
        {R"({"a":[[1]]})", "a#!1#!0#", JsonInsert, "0", false, nullptr},
        {R"({"a":1})", "b#!0#", JsonInsert, "0", false, nullptr},
        // Insert under a scalar changes nothing and succeeds.
        {R"({"a":"x"})", "a#b#", JsonInsert, "1", true, R"({"a":"x"})"},
        {R"({"a":1})", "", JsonInsert, "1", false, nullptr},
        // Remove.
        {"[1,2,3]", "!1#", JsonRemove, "", true, "[1,3]"},
        {"[1,2,3]", "!3#", JsonRemove, "", false, nullptr},
        {"[1,2,3]", "1#", JsonRemove, "", false, nullptr},
        {R"({"Condition":[],"x":true})", "condition#", JsonRemove, "", true, R"({"x":true})"},
        {R"({"A":1,"a":2,"b":3})", "a#", JsonRemove, "", true, R"({"b":3})"},
        {R"({"x":1})", "y#", JsonRemove, "", true, R"({"x":1})"},
        {R"({"x":{"y":[1,2]}})", "X#Y#!0#", JsonRemove, "", true, R"({"x":{"y":[2]}})"},
        {R"({"x":1})", "", JsonRemove, "", false, nullptr},
        // Replace: the member keeps its own name as stored.
        {R"({"fields":[]})", "FIELDS#", JsonReplace, R"(["A","B"])", true, R"({"fields":["A","B"]})"},
        {R"({"state":"1","value":"x"})", "state#", JsonReplace, R"("0")", true,
         R"({"state":"0","value":"x"})"},
        {R"({"v":[1,[2,3]]})", "v#!1#!0#", JsonReplace, "{}", true, R"({"v":[1,[{},3]]})"},
        {R"({"a":1})", "b#", JsonReplace, "2", false, nullptr},
        {R"({"a":1})", "a#", JsonReplace, "[1,", false, nullptr},
        {R"({"a":[1]})", "a#!1#", JsonReplace, "2", false, nullptr},
        {R"({"a":1})", "", JsonReplace, "2", false, nullptr},
        // Another operation code changes nothing but still writes the styled layout.
        {R"({"b":[1,2],"a":"x"})", "a#", 9999, "", true, R"({"a":"x","b":[1,2]})"},
        // A document that does not parse.
        {"{\"a\":1", "a#", JsonReplace, "2", false, nullptr},
        {"", "a#", 9999, "", false, nullptr},
    };
    for (const EditCase& c : cases) {
        // The call edits the text in place, so each case works on its own copy and c.document
        // stays available for comparison.
        std::string document = c.document;
        bool ok = SetJsonPathValue(c.path, c.operation, c.value, document);
        std::string where =
            std::string(c.document) + " / " + c.path + " / " + std::to_string(c.operation) + " / " + c.value;
        // ASSERT is needed here: if a case meant to be refused succeeded, the branch below would
        // pass its null expected text to Styled.
        ASSERT_EQ(ok, c.ok) << where;
        // A successful edit writes the whole document in the styled layout, even where no value
        // changed. A refused one must leave the caller's text byte for byte as it was.
        if (ok)
            EXPECT_EQ(document, Styled(c.expected)) << where;
        else
            EXPECT_EQ(document, c.document) << where;
    }
}

TEST(JsonPath, ChineseTextSurvivesAnEditByteForByte) {
    std::string document = R"({"名称":"旧值","备注":"说明"})";
    ASSERT_TRUE(SetJsonPathValue("名称#", JsonReplace, R"("新的中文值")", document));
    EXPECT_NE(document.find("\"新的中文值\""), std::string::npos) << document;
    EXPECT_EQ(document.find("\\u"), std::string::npos) << document;
    // The path has a single segment, which an insert into an object ignores, so the new member
    // lands in the root.
    ASSERT_TRUE(SetJsonPathValue("!0#", JsonInsert, R"("单位":"统计局")", document));
    std::string value;
    EXPECT_TRUE(GetJsonPathValue(value, "名称#", document, 1));
    EXPECT_EQ(value, "新的中文值");
    EXPECT_TRUE(GetJsonPathValue(value, "单位#", document, 1));
    EXPECT_EQ(value, "统计局");
    EXPECT_TRUE(GetJsonPathValue(value, "备注#", document, 1));
    EXPECT_EQ(value, "说明");
    // Escapes written by a page are read into the same bytes.
    document = R"({"a":"\u4e2d\u6587"})";
    // No value changes, yet the document is still written out again, and that alone turns the
    // escapes into the characters themselves.
    ASSERT_TRUE(SetJsonPathValue("b#", 0, "", document));
    EXPECT_EQ(document, "{\n   \"a\" : \"中文\"\n}");
}

// Random ASCII documents, written by us and by the library's own styled writer.
Json::Value MakeRandomValue(std::mt19937& random, int depth) {
    // Gives 0 to n-1, so n must be above zero. The generator is captured by reference, which makes
    // nested calls continue one sequence instead of repeating it.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Below depth 3 the choice is limited to kinds 0 to 5, the scalars, and this is what ends the
    // recursion: containers appear at depths 0 to 3 and depth 4 holds plain values. Of the other
    // kinds, 6 and 7 are arrays and 8 is an object.
    int kind = depth > 3 ? pick(6) : pick(9);
    switch (kind) {
        case 0:
            return Json::Value();
        case 1:
            return Json::Value(pick(2) == 0);
        case 2:
            // Shifts the generator's 0 to 4294967295 into the signed 32-bit range, -2147483648 to
            // 2147483647.
            return Json::Value(static_cast<Json::Int64>(static_cast<Json::Int64>(random()) - 2147483648LL));
        case 3:
            return Json::Value(static_cast<double>(random()) / 1000.0);
        case 4:
            // The largest product, 4294967295 times 4000000000, is about 1.72e19. That stays below
            // the unsigned 64-bit limit of about 1.84e19, so nothing wraps, yet many values are
            // too large for a signed 64-bit number.
            return Json::Value(
                static_cast<Json::UInt64>(static_cast<Json::UInt64>(random()) * 4000000000ULL));
        case 5: {
            // Up to 11 characters, about one in ten of them a control code from 0 to 31 and the
            // rest from 32 to 126, quotes and backslashes included. Nothing above 126 appears,
            // which keeps the documents ASCII.
            std::string text;
            int length = pick(12);
            for (int i = 0; i < length; ++i)
                text += static_cast<char>(pick(10) == 0 ? pick(32) : 32 + pick(95));
            return Json::Value(text);
        }
        case 6:
        case 7: {
            Json::Value array(Json::arrayValue);
            // A quarter of the arrays get 20 to 29 items and the others at most 5, so both arrays
            // that fit on one line and arrays that have to be broken up occur.
            int size = pick(4) == 0 ? 20 + pick(10) : pick(6);
            for (int i = 0; i < size; ++i)
                array.append(MakeRandomValue(random, depth + 1));
            return array;
        }
        default: {
            Json::Value object(Json::objectValue);
            // At most four members. Names are drawn from k0 to k19, so a repeated one overwrites
            // the earlier value and the object ends up smaller. About a fifth of the names end in
            // a quote, a backslash and a tab, which makes the writer escape names as well as
            // values.
            int size = pick(5);
            for (int i = 0; i < size; ++i)
                object["k" + std::to_string(pick(20)) + (pick(5) == 0 ? "\"\\\t" : "")] =
                    MakeRandomValue(random, depth + 1);
            return object;
        }
    }
}

// The comparison is limited to ASCII because WriteJsonStyled keeps other characters as they are,
// while the library's writer may escape them, depending on its version.
TEST(JsonPath, StyledLayoutMatchesTheLibraryWriterOnAsciiDocuments) {
    const char* documents[] = {
        "{}",
        "[]",
        "\"text\"",
        R"({"a":[],"b":{},"c":[[]],"d":[{}],"e":[1,[2]]})",
        R"({"short":[1,2,3],"wide":["aaaaaaaaaa","bbbbbbbbbb","cccccccccc","dddddddddd","eeeeeeeeee","ff"]})",
        R"([["aaaaaaaaaa","bbbbbbbbbb","cccccccccc","dddddddddd","eeeeeeeeee","f"]])",
        R"([0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4])",
        R"([0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3])",
        R"({"n":[null,true,false,-1,0.5,1e20,3000000000,"\u0001\u001f\u007f\b\f\n\r\t/"]})",
        R"([{"a":1},{"b":[1,2]},[[[1]]]])",
    };
    Json::StyledWriter library;
    for (const char* document : documents) {
        Json::Value value;
        ASSERT_TRUE(ParseJson(document, value)) << document;
        std::string ours;
        WriteJsonStyled(value, ours);
        // The library ends its text with a newline and WriteJsonStyled does not, hence the added
        // one.
        EXPECT_EQ(ours + "\n", library.write(value)) << document;
    }
    // The fixed seed makes a failing document come up again under the same index on the next run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 300; ++i) {
        Json::Value value = MakeRandomValue(random, 0);
        std::string ours;
        WriteJsonStyled(value, ours);
        ASSERT_EQ(ours + "\n", library.write(value)) << "random document " << i;
        // Read back and written again, the text stays the same.
        Json::Value back;
        // Texts are compared, not values, because a number may come back as another Json type: an
        // unsigned 0 is read as a signed one, and jsoncpp treats the two as different.
        ASSERT_TRUE(ParseJson(ours, back));
        std::string again;
        WriteJsonStyled(back, again);
        EXPECT_EQ(again, ours);
    }
}

// Runs the calls on every prefix of the documents, so the text breaks off inside strings, numbers,
// escapes and multi-byte characters. Results are not looked at; the one requirement is that no
// exception gets out.
TEST(JsonPath, NoInputMakesACallThrow) {
    const std::string documents[] = {
        R"({"a":[1,{"b":"中"}],"c":{"d":[[1,2],[3]]},"e":1e300,"f":"\u00e9"})",
        R"([[1,2],{"x":null},"s",[]])",
        "{\"a\":\"\xc3\x28\xff\"}",
    };
    // Some paths fit the first document: "a#!1#b#" reaches its Chinese text and "c#d#!0#!1#" the
    // number 2. Others are odd on purpose, with empty segments, an index without digits or an
    // index past the end.
    const char* paths[] = {"", "a#", "a#!1#b#", "c#d#!0#!1#", "!0#", "##", "!#", "x#y#z#", "a#!9#"};
    // Valid values stand beside bare member text, an unfinished array, an empty text and a number
    // too large for a double.
    const char* values[] = {"1", R"("k":"v")", "[", "{}", "", "1e400"};
    const int operations[] = {JsonInsert, JsonReplace, JsonRemove, 0};
    for (const std::string& full : documents) {
        // The bound is inclusive, so both the empty text and the complete document are tried.
        for (size_t length = 0; length <= full.size(); ++length) {
            std::string document = full.substr(0, length);
            for (const char* path : paths) {
                std::string out;
                EXPECT_NO_THROW(GetJsonPathValue(out, path, document, 0));
                EXPECT_NO_THROW(GetJsonPathValue(out, path, document, 1));
                JsonNodeInfo info;
                EXPECT_NO_THROW(GetJsonPathNodeInfo(path, document, info));
                for (const char* value : values) {
                    for (int operation : operations) {
                        // A fresh copy keeps one edit from changing the input of the next. Nine
                        // paths, six values and four operations make 216 edits for each prefix.
                        std::string edited = document;
                        EXPECT_NO_THROW(SetJsonPathValue(path, operation, value, edited));
                    }
                }
            }
            RowList rows;
            StringList columns, values2;
            std::vector<JsonListEntry> entries;
            EXPECT_NO_THROW(ParseJsonRows(rows, document));
            EXPECT_NO_THROW(ParseJsonTable(columns, rows, document));
            EXPECT_NO_THROW(GetJsonObjectMembers(values2, columns, document));
            EXPECT_NO_THROW(ParseJsonListMap(entries, document));
        }
    }
}

// An item that is not a list becomes a row of one text, and an empty list becomes a row holding
// "[]", not an empty row. Inside a row, null gives an empty text and an object its styled layout.
TEST(JsonPath, ParsesRows) {
    RowList rows;
    ASSERT_TRUE(ParseJsonRows(rows, R"([["a","b"],"c",[],[1,2.5,null,{"x":1}]])"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (StringList{"a", "b"}));
    EXPECT_EQ(rows[1], (StringList{"c"}));
    EXPECT_EQ(rows[2], (StringList{"[]"}));
    EXPECT_EQ(rows[3], (StringList{"1", "2.5", "", "{\n   \"x\" : 1\n}"}));
    // A root that is not an array counts as success with no rows; text that does not parse is a
    // failure.
    EXPECT_TRUE(ParseJsonRows(rows, R"({"a":1})"));
    EXPECT_TRUE(rows.empty());
    // The call before left rows empty, so a row is put in to show that a failed parse clears it.
    rows.push_back({"stale"});
    EXPECT_FALSE(ParseJsonRows(rows, "[1,"));
    EXPECT_TRUE(rows.empty());
}

// The calls share columns and rows, so each one also has to replace what the previous call left
// there.
TEST(JsonPath, ParsesTables) {
    StringList columns;
    RowList rows;
    ASSERT_TRUE(ParseJsonTable(columns, rows, R"({"field":["A","B"],"value":[["1","2"],["3","4"]]})"));
    EXPECT_EQ(columns, (StringList{"A", "B"}));
    EXPECT_EQ(rows, (RowList{{"1", "2"}, {"3", "4"}}));

    // A flat object is one row, its members in ascending byte order.
    ASSERT_TRUE(ParseJsonTable(columns, rows, R"({"B":"2","A":"1"})"));
    EXPECT_EQ(columns, (StringList{"A", "B"}));
    EXPECT_EQ(rows, (RowList{{"1", "2"}}));

    // Any case of the keys; rows of field give their first text; no "value" gives no rows.
    ASSERT_TRUE(ParseJsonTable(columns, rows, R"({"FIELD":[["A","x"],"B"]})"));
    EXPECT_EQ(columns, (StringList{"A", "B"}));
    EXPECT_TRUE(rows.empty());

    // Parts sent as JSON text inside a string are read too.
    ASSERT_TRUE(ParseJsonTable(columns, rows, R"({"field":"[\"A\"]","Value":"[[\"中\"]]"})"));
    EXPECT_EQ(columns, (StringList{"A"}));
    EXPECT_EQ(rows, (RowList{{"中"}}));

    // Both lists still hold the previous table here, so the checks show that a failure empties
    // them.
    EXPECT_FALSE(ParseJsonTable(columns, rows, "{"));
    EXPECT_TRUE(columns.empty());
    EXPECT_TRUE(rows.empty());
}

// The first name list drops columns and the second repeats columns at the end of each row, both
// matching in any case. A name to drop that is missing is ignored.
TEST(JsonPath, ParsesTablesWithoutAndWithRepeatedColumns) {
    const std::string table =
        R"({"field":["ROLE_ID","right_cls_id","if_designer"],"value":[["7","1","0"],["7","2","1"]]})";
    StringList columns;
    RowList rows;
    ASSERT_TRUE(ParseJsonTableWithoutColumns(columns, rows, table, {"role_id", "missing"}, {"RIGHT_CLS_ID"}));
    EXPECT_EQ(columns, (StringList{"right_cls_id", "if_designer"}));
    // The row 7, 1, 0 loses its ROLE_ID and gets its right_cls_id again at the end, giving 1, 0,
    // 1. The name is not repeated in columns, so rows are one text wider than the column list.
    EXPECT_EQ(rows, (RowList{{"1", "0", "1"}, {"2", "1", "2"}}));
    // A row shorter than the columns, or one that is no list, refuses the table.
    for (const char* refused :
         {R"({"field":["a","b"],"value":[["1","2"],["3"]]})", R"({"field":["a"],"value":[[]]})",
          R"({"field":["a"],"value":["1"]})", R"({"field":["a"],"value":[{"a":"1"}]})", R"("str")", "[]"}) {
        // Nothing is dropped or repeated here, so the refusals come from the shape alone.
        // ParseJsonRows is looser and turns a plain text into a row of its own.
        EXPECT_FALSE(ParseJsonTableWithoutColumns(columns, rows, refused, {}, {})) << refused;
        EXPECT_TRUE(rows.empty()) << refused;
    }

    // A repeated column that is not there is added with an empty text in every row.
    ASSERT_TRUE(ParseJsonTableWithoutColumns(columns, rows, R"({"b":"2","a":"1"})", {"A"}, {"usr_id"}));
    // Unlike a repeated column that exists, a missing one also adds its name to the columns.
    EXPECT_EQ(columns, (StringList{"b", "usr_id"}));
    EXPECT_EQ(rows, (RowList{{"2", ""}}));

    EXPECT_FALSE(ParseJsonTableWithoutColumns(columns, rows, "nope", {"a"}, {"b"}));
    EXPECT_TRUE(columns.empty());
}

TEST(JsonPath, ParsesListMaps) {
    std::vector<JsonListEntry> entries;
    ASSERT_TRUE(ParseJsonListMap(entries, R"({"3":{"b":"2","a":1},"0":["@R",1],"s":"x"})"));
    ASSERT_EQ(entries.size(), 3u);
    // Entries come in byte order of their names, not in the order written: "0", "3", "s".
    EXPECT_EQ(entries[0].name, "0");
    ASSERT_EQ(entries[0].items.size(), 2u);
    // Items of an array carry their position and an empty key, while items of an object carry
    // their key with isIndexed at 0.
    EXPECT_EQ(entries[0].items[1].isIndexed, 1);
    EXPECT_EQ(entries[0].items[1].index, 1);
    EXPECT_EQ(entries[0].items[1].key, "");
    EXPECT_EQ(entries[0].items[0].value, "@R");
    EXPECT_EQ(entries[0].items[1].value, "1");
    EXPECT_EQ(entries[1].name, "3");
    ASSERT_EQ(entries[1].items.size(), 2u);
    EXPECT_EQ(entries[1].items[0].isIndexed, 0);
    EXPECT_EQ(entries[1].items[0].key, "a");
    EXPECT_EQ(entries[1].items[0].value, "1");
    EXPECT_EQ(entries[1].items[1].key, "b");
    EXPECT_EQ(entries[2].name, "s");
    // A plain value still gets an entry, but one without items.
    EXPECT_TRUE(entries[2].items.empty());
    EXPECT_FALSE(ParseJsonListMap(entries, "{]"));
    EXPECT_TRUE(entries.empty());
}

TEST(JsonPath, ListsObjectMembers) {
    // Both lists start with an element because this call appends, where the row and table readers
    // replace.
    StringList values{"kept"}, names{"kept"};
    ASSERT_TRUE(GetJsonObjectMembers(values, names, R"({"b":"2","B":"1","c":[1],"d#e":true})"));
    // Uppercase B sorts before lowercase b in byte order, so its value "1" comes first although it
    // was written second.
    EXPECT_EQ(names, (StringList{"kept", "B", "b", "c", "d#e"}));
    // Each name with its own value, also when names differ only in case or hold "#".
    EXPECT_EQ(values, (StringList{"kept", "1", "2", "[ 1 ]", ""}));
    // An array root succeeds and adds nothing. The unreadable text below fails and also leaves the
    // lists alone, so the count stays at 5 both times.
    EXPECT_TRUE(GetJsonObjectMembers(values, names, "[1]"));
    EXPECT_EQ(names.size(), 5u);
    EXPECT_FALSE(GetJsonObjectMembers(values, names, "{x}"));
    EXPECT_EQ(names.size(), 5u);
}

// One info object serves all the calls, so names and counts from an earlier node must be gone when
// the next is described.
TEST(JsonPath, DescribesNodes) {
    const std::string document = R"({"b":{"y":1,"x":2},"a":[1,2,3],"s":"t"})";
    JsonNodeInfo info;
    ASSERT_TRUE(GetJsonPathNodeInfo("", document, info));
    EXPECT_EQ(info.names, (StringList{"a", "b", "s"}));
    EXPECT_EQ(info.isArray, 0);
    ASSERT_TRUE(GetJsonPathNodeInfo("A#", document, info));
    EXPECT_EQ(info.isArray, 1);
    EXPECT_EQ(info.count, 3);
    EXPECT_TRUE(info.names.empty());
    // A missing member leaves the walk on its object.
    ASSERT_TRUE(GetJsonPathNodeInfo("b#missing#", document, info));
    EXPECT_EQ(info.names, (StringList{"x", "y"}));
    ASSERT_TRUE(GetJsonPathNodeInfo("s#", document, info));
    EXPECT_TRUE(info.names.empty());
    EXPECT_EQ(info.count, 0);
    EXPECT_EQ(info.isArray, 0);
    // An index past the end fails, although a missing member did not.
    EXPECT_FALSE(GetJsonPathNodeInfo("a#!3#", document, info));
    EXPECT_FALSE(GetJsonPathNodeInfo("", "{", info));
}

TEST(JsonPath, TakesMembersAndItemsOfValues) {
    Json::Value object;
    ASSERT_TRUE(ParseJson(R"({"Ab":1,"aB":2,"list":[5]})", object));
    // A preset value, to show that a failed lookup leaves the output alone.
    Json::Value out("untouched");
    EXPECT_FALSE(GetJsonMemberNoCase(out, object, "none"));
    EXPECT_EQ(out, Json::Value("untouched"));
    // Both Ab and aB match; Ab comes first in byte order, so the result is 1.
    EXPECT_TRUE(GetJsonMemberNoCase(out, object, "AB"));
    EXPECT_EQ(out, Json::Value(1));
    EXPECT_FALSE(GetJsonMemberNoCase(out, object["list"], "x"));
    EXPECT_TRUE(GetJsonMember(out, object, "aB"));
    EXPECT_EQ(out, Json::Value(2));
    // The lookup by exact name reports success with a null value when the member is missing, where
    // the one that ignores case returns false. It fails only if the value is not an object.
    EXPECT_TRUE(GetJsonMember(out, object, "ab"));
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(GetJsonMember(out, object["list"], "x"));
    EXPECT_TRUE(GetJsonArrayItem(out, object["list"], 0));
    EXPECT_EQ(out, Json::Value(5));
    // An index outside the array, even a negative one, likewise gives success with null; a value
    // that is not an array gives false.
    EXPECT_TRUE(GetJsonArrayItem(out, object["list"], -1));
    EXPECT_TRUE(out.isNull());
    EXPECT_FALSE(GetJsonArrayItem(out, object, 0));
}

// A segment counts only once its "#" is met. "VALUE#!0##tail" gives VALUE, !0 and an empty
// segment, and tail is lost; a path without "#" has no segments at all.
TEST(JsonPath, SplitsPaths) {
    StringList segments{"stale"};
    SplitJsonPath("VALUE#!0##tail", segments);
    EXPECT_EQ(segments, (StringList{"VALUE", "!0", ""}));
    SplitJsonPath("no-hash", segments);
    EXPECT_TRUE(segments.empty());
}

// Ids from pages: whole numbers only, in an object parameter; anything else is refused.
TEST(JsonPath, IdsAreWholeNumbersOrRefused) {
    struct Case {
        const char* parameter;
        const char* id;  // nullptr: refused
    };
    // An accepted id is normalised, so " 007 " becomes "7". A number with a decimal point is
    // refused even when it is whole, as 1.0 is, and so is a 19-digit one that would fit in 64
    // bits.
    const Case cases[] = {
        {R"({"ROLE_ID":"12"})", "12"},
        {R"({"role_id":12})", "12"},
        {R"({"ROLE_ID":" 007 "})", "7"},
        {R"({"ROLE_ID":"-3"})", "-3"},
        {R"({"ROLE_ID":"abc"})", nullptr},
        {R"({"ROLE_ID":"1 or 1=1"})", nullptr},
        {R"({"ROLE_ID":""})", nullptr},
        {R"({"ROLE_ID":1.5})", nullptr},
        {R"({"ROLE_ID":1.0})", nullptr},
        {R"({"ROLE_ID":"1.5"})", nullptr},
        {R"({"ROLE_ID":"+1"})", nullptr},
        {R"({"ROLE_ID":"--1"})", nullptr},
        {R"({"ROLE_ID":[1]})", nullptr},
        {R"({"ROLE_ID":true})", nullptr},
        {R"({"ROLE_ID":null})", nullptr},
        {R"({"other":"1"})", nullptr},
        {R"("12")", nullptr},
        {R"(["12"])", nullptr},
        {R"({"ROLE_ID":"1234567890123456789"})", nullptr},
        {R"({"ROLE_ID":99999999999999999999999})", nullptr},
    };
    for (const Case& c : cases) {
        // The old id must not survive a refusal: the output is expected to be empty then, so a
        // caller that misses the false does not go on with an earlier id.
        std::string id = "old";
        EXPECT_EQ(ReadJsonId(c.parameter, "ROLE_ID#", id), c.id != nullptr) << c.parameter;
        EXPECT_EQ(id, c.id ? c.id : "") << c.parameter;
    }
    StringList ids;
    // A list nested inside the ids gives its single element as an id, so ["3"] counts as 3.
    EXPECT_TRUE(ReadJsonIdList(R"({"USR_ID":["1",2,["3"]]})", "USR_ID#", ids));
    EXPECT_EQ(ids, (StringList{"1", "2", "3"}));
    EXPECT_TRUE(ReadJsonIdList(R"({"USR_ID":[]})", "USR_ID#", ids));
    EXPECT_TRUE(ids.empty());
    // One bad id refuses the whole list, and the good ones before it are not kept. A single id
    // outside a list is refused too.
    for (const char* refused : {R"({"USR_ID":["1","x"]})", R"({"USR_ID":[1.5]})", R"({"USR_ID":"1"})",
                                R"({"USR_ID":[{}]})", R"(["1"])"}) {
        EXPECT_FALSE(ReadJsonIdList(refused, "USR_ID#", ids)) << refused;
        EXPECT_TRUE(ids.empty()) << refused;
    }
    EXPECT_TRUE(IsJsonObjectText(R"({"a":1})"));
    for (const char* notObject : {"", "str", R"("str")", "[]", "1", "null", "{"})
        EXPECT_FALSE(IsJsonObjectText(notObject)) << notObject;
}

// The document kept between reads must never answer for another one.
TEST(JsonPath, ReadsOfDifferentDocumentsNeverMix) {
    std::string value;
    ASSERT_TRUE(GetJsonPathValue(value, "a#", R"({"a":"1"})", 1));
    EXPECT_EQ(value, "1");
    // The document has the same length and path as the one before and differs in one character, so
    // a reused result would show as "1".
    ASSERT_TRUE(GetJsonPathValue(value, "a#", R"({"a":"2"})", 1));
    EXPECT_EQ(value, "2");
    StringList columns;
    RowList rows;
    // A table read parses its "field" and "value" texts while it holds its own document.
    ASSERT_TRUE(ParseJsonTable(columns, rows, R"({"field":["x","y"],"value":[["1","2"],["3","4"]]})"));
    EXPECT_EQ(columns, (StringList{"x", "y"}));
    EXPECT_EQ(rows, (RowList{{"1", "2"}, {"3", "4"}}));
    // A failed parse comes between the reads; afterwards the first document must again give its
    // own value, not the failure and not the table's content.
    EXPECT_FALSE(GetJsonPathValue(value, "a#", "{", 1));
    ASSERT_TRUE(GetJsonPathValue(value, "a#", R"({"a":"1"})", 1));
    EXPECT_EQ(value, "1");
}

}  // namespace

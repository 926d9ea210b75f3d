// Query results as JSON: the nine shapes, row-object mode, raw columns and the cursor variant, on the
// plain example table and on stored texts that would break a reply written without escaping.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DatabaseHolder.h"
#include "support/EnvFixture.h"
#include "support/StrictJson.h"

namespace {

// Two tables serve the tests: EX holds plain values and one NULL, HOSTILE holds quotes,
// backslashes, line breaks, a control character and near-JSON.
class QueryJsonTest : public EnvFixture {
  protected:
    // The base set-up runs first, because the tables are created through Env(). A failed ASSERT
    // here ends the set-up, and googletest then skips the test body.
    void SetUp() override {
        EnvFixture::SetUp();
        ASSERT_EQ(Env().insertDB("create table EX(ID INTEGER, NAME TEXT);"
                                 "insert into EX values(1, 'a'); insert into EX values(2, NULL);"
                                 "create table HOSTILE(ID INTEGER, NAME TEXT, INFO TEXT, AMOUNT REAL);"),
                  0);
        // The values are bound, so quotes and line breaks reach the table unchanged. Column
        // affinity still applies: in the REAL column AMOUNT, "1.5" is stored as 1.5 and "2" as
        // 2.0, while "x" cannot be converted and stays text. The cursor case below relies on all
        // three.
        ASSERT_EQ(Env().compileMulDB("insert into HOSTILE values(?, ?, ?, ?)",
                                     {{"1", "say \"hi\" \\ back", "{\"a\":\"b\"}", "1.5"},
                                      {"2", "line1\nline2\r\t中文\x01", "", "2"},
                                      {"3", "", "not json {", "x"}}),
                  0);
    }
};

// One expected reply, compared as exact text, so key order and spacing count too.
struct ShapeCase {
    int shape;
    int rowMode;
    const char* text;
};

TEST_F(QueryJsonTest, ShapesOfTheExampleTable) {
    const std::string sql = "select ID, NAME from EX order by ID";
    // Cells come back as strings, the NULL name as "", and column names in lower case. Shapes 4, 7
    // and 8 are bare members without outer braces, for a caller to place inside an object; 3, 5
    // and 6 are objects without a state; 9 gives the same reply as 0. In row-object mode shape 1
    // puts the columns beside the state, while 0 and 2 nest them under "value".
    const ShapeCase cases[] = {
        {0, 0, R"({"state":"1","field":["id","name"],"value":[["1","a"],["2",""]]})"},
        {1, 0, R"({"state":"1","field":["id","name"]})"},
        {2, 0, R"({"state":"1","value":[["1","a"],["2",""]]})"},
        {3, 0, R"({"field":["id","name"],"value":[["1","a"],["2",""]]})"},
        {4, 0, R"("field":["id","name"],"value":[["1","a"],["2",""]])"},
        {5, 0, R"({"field":["id","name"]})"},
        {6, 0, R"({"value":[["1","a"],["2",""]]})"},
        {7, 0, R"("field":["id","name"])"},
        {8, 0, R"("value":[["1","a"],["2",""]])"},
        {9, 0, R"({"state":"1","field":["id","name"],"value":[["1","a"],["2",""]]})"},
        // Row-object mode writes the first row only, so that it stays one object.
        {1, 1, R"({"state":"1","id":"1","name":"a"})"},
        {0, 1, R"({"state":"1","value":{"id":"1","name":"a"}})"},
        {2, 1, R"({"state":"1","value":{"id":"1","name":"a"}})"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE("shape " + std::to_string(c.shape) + " row mode " + std::to_string(c.rowMode));
        EXPECT_EQ(Env().queryToJson(sql, c.shape, c.rowMode), c.text);
        EXPECT_EQ(getTableToJson(sql, c.shape, c.rowMode), c.text);
        if (c.shape != 2 || c.rowMode != 1)
            EXPECT_EQ(queryToJsonRawColumns(sql, c.shape, c.rowMode, {}), c.text);
    }
    // That combination of the raw variant answers the first cell alone, as a string unless it is raw.
    EXPECT_EQ(queryToJsonRawColumns(sql, 2, 1, {}), R"({"state":"1","value":"1"})");
    // Naming "id" as raw writes the stored 1 as a bare number. The name matches the column ID
    // although the case differs.
    EXPECT_EQ(queryToJsonRawColumns(sql, 2, 1, {"id"}), R"({"state":"1","value":1})");
    // The cursor variant goes by the type of the value, so the integer ID is bare here where the
    // other variants quote it; NULL is still "".
    EXPECT_EQ(queryToJsonByCursor(sql, 0, 0),
              R"({"state":"1","field":["id","name"],"value":[[1,"a"],[2,""]]})");
    EXPECT_EQ(Env().queryToJson("select 1 as MyCol", 1, 1), R"({"state":"1","mycol":"1"})");
}

TEST_F(QueryJsonTest, EmptyResultsAndFailures) {
    // The IDs in EX are 1 and 2, so this query runs but yields no row. The state stays "1", and
    // the field list is empty as well: the column names do not appear without a row.
    const std::string none = "select ID, NAME from EX where ID > 5";
    EXPECT_EQ(Env().queryToJson(none, 0, 0), R"({"state":"1","field":[],"value":[]})");
    EXPECT_EQ(Env().queryToJson(none, 1, 1), R"({"state":"1"})");
    EXPECT_EQ(Env().queryToJson(none, 0, 1), R"({"state":"1","value":{}})");
    EXPECT_EQ(queryToJsonByCursor(none, 0, 0), R"({"state":"1","field":[],"value":[]})");
    EXPECT_EQ(queryToJsonRawColumns(none, 2, 1, {"NAME"}), R"({"state":"1","value":""})");

    const std::string missing = "select * from MISSING";
    // A failed query differs from an empty one, and the variants differ in how they tell it: these
    // two answer an empty text, which is not JSON, the next two an object with state "0".
    EXPECT_EQ(Env().queryToJson(missing, 0, 0), "");
    EXPECT_EQ(queryToJsonByCursor(missing, 0, 0), "");
    EXPECT_EQ(getTableToJson(missing, 0, 0), R"({"state":"0"})");
    EXPECT_EQ(queryToJsonRawColumns(missing, 2, 1, {"INFO"}), R"({"state":"0"})");
    // A holder that was never opened answers like a failed query and does not raise.
    CDatabaseHolder closed;
    EXPECT_EQ(closed.queryToJson("select 1", 0, 0), "");
}

TEST_F(QueryJsonTest, StoredTextsNeverBreakTheReply) {
    const std::string sql = "select ID, NAME, INFO from HOSTILE order by ID";
    const std::string rows =
        R"([["1","say \"hi\" \\ back","{\"a\":\"b\"}"],["2","line1\nline2\r\t中文\u0001",""],)"
        R"(["3","","not json {"]])";
    struct Case {
        std::string text;
        std::string read;  // what the strict reader makes of it
    };
    // The expected texts list keys alphabetically, as the reader gives them back, so "field"
    // precedes "state" although the reply writes the state first. Shapes 4 and 8 are wrapped in
    // braces to make whole documents of them. In the cursor case 1e999 overflows to infinity,
    // which JSON numbers cannot express, hence the quoted "Inf"; x'41' is the single byte "A".
    const Case cases[] = {
        {Env().queryToJson(sql, 0, 0), R"({"field":["id","name","info"],"state":"1","value":)" + rows + "}"},
        {"{" + Env().queryToJson(sql, 4, 0) + "}", R"({"field":["id","name","info"],"value":)" + rows + "}"},
        {"{" + Env().queryToJson(sql, 8, 0) + "}", R"({"value":)" + rows + "}"},
        {Env().queryToJson(sql, 1, 1),
         R"({"id":"1","info":"{\"a\":\"b\"}","name":"say \"hi\" \\ back","state":"1"})"},
        {Env().queryToJson("select NAME as \"Odd\"\"Name\" from HOSTILE where ID = 2", 0, 1),
         R"({"state":"1","value":{"odd\"name":"line1\nline2\r\t中文\u0001"}})"},
        // Raw columns embed stored JSON as JSON, and anything that is not JSON as a string.
        {queryToJsonRawColumns(sql, 2, 0, {"info"}),
         R"({"state":"1","value":[["1","say \"hi\" \\ back",{"a":"b"}],["2","line1\nline2\r\t中文\u0001",""],)"
         R"(["3","","not json {"]]})"},
        {queryToJsonRawColumns(sql, 0, 1, {"INFO"}),
         R"({"state":"1","value":{"id":"1","info":{"a":"b"},"name":"say \"hi\" \\ back"}})"},
        {queryToJsonRawColumns("select INFO from HOSTILE where ID = 1", 2, 1, {"INFO"}),
         R"({"state":"1","value":{"a":"b"}})"},
        {queryToJsonRawColumns("select INFO from HOSTILE where ID = 3", 2, 1, {"INFO"}),
         R"({"state":"1","value":"not json {"})"},
        {queryToJsonRawColumns("select INFO from HOSTILE where ID = 2", 2, 1, {"INFO"}),
         R"({"state":"1","value":""})"},
        // Comma-joined values in a row array become cells of their own; in an object they stay one text.
        {queryToJsonRawColumns("select ID, '\"kg\",\"10\"' as OTHERS from HOSTILE where ID = 1", 2, 0,
                               {"others"}),
         R"({"state":"1","value":[["1","kg","10"]]})"},
        {queryToJsonRawColumns("select '\"kg\",\"10\"' as OTHERS from HOSTILE where ID = 1", 0, 1,
                               {"others"}),
         R"({"state":"1","value":{"others":"\"kg\",\"10\""}})"},
        // The cursor variant: numbers bare, a text that merely looks like one quoted, blobs quoted.
        {queryToJsonByCursor("select ID, AMOUNT, NAME, x'41' as B, 1e999 as BIG from HOSTILE order by ID", 2,
                             0),
         R"({"state":"1","value":[[1,1.5,"say \"hi\" \\ back","A","Inf"],)"
         R"([2,2.0,"line1\nline2\r\t中文\u0001","A","Inf"],[3,"x","","A","Inf"]]})"},
    };
    // The replies are gathered first so that one call of the reader checks them all.
    std::vector<std::string> texts;
    for (const Case& c : cases)
        texts.push_back(c.text);
    std::vector<std::string> read = ReadWithStrictJson(texts);
    // This must be an ASSERT: with fewer answers than texts, the loop below would index past the
    // end of read.
    ASSERT_EQ(read.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(read[i], cases[i].read) << "case " << i << ": " << texts[i];
}

}  // namespace

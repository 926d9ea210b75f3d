// SELECT texts from the list parameter: the templates' exact texts, the pages they select when run,
// and parameters written to break out of them.

#include "db/SelectBuilders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/EnvFixture.h"

namespace {

class SelectBuildersTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        // Twelve items of set A1 with codes 0101, 0101, 0102, 0102, ... 0106 (two per code), LAYER
        // alternating 2 and 1, one NAME NULL; and one item of set B2.
        ASSERT_EQ(
            Env().insertDB("create table LIST_ITEM(ISET_CODE VARCHAR(20), ID INTEGER, CODE VARCHAR(25), "
                           "NAME VARCHAR(100), LAYER INTEGER);"
                           "create table BYSTANDER(A);"),
            0);
        for (int i = 1; i <= 12; ++i) {
            char code[8];
            // The integer division gives two neighbours one code: 1 and 2 give 0101, 3 and 4 give
            // 0102, 11 and 12 give 0106. Equal codes make the ID decide the order within a code,
            // which key paging depends on.
            std::snprintf(code, sizeof code, "%04d", 100 + (i + 1) / 2);
            // Item 4 goes in with an empty name first; the update after the loop turns it into
            // NULL.
            ASSERT_EQ(Env().compileDB("insert into LIST_ITEM values('A1', ?, ?, ?, ?)",
                                      {std::to_string(i), code, i == 4 ? "" : "n" + std::to_string(i),
                                       std::to_string(1 + i % 2)}),
                      0);
        }
        ASSERT_EQ(Env().insertDB("update LIST_ITEM set NAME = NULL where ID = 4;"
                                 "insert into LIST_ITEM values('B2', 99, '0101', 'other', 1)"),
                  0);
    }

    // The IDs a statement selects, joined by blanks; "failed" when it does not run.
    std::string Ids(const std::optional<std::string>& sql) {
        // A builder that turns a parameter down returns no statement. "refused" keeps this apart
        // from a statement that fails when run, and from one that runs and selects nothing, which
        // gives empty text.
        if (!sql)
            return "refused";
        RowList rows;
        if (!Env().tryGetRows(*sql, rows))
            return "failed";
        std::string ids;
        for (const StringList& row : rows)
            ids += (ids.empty() ? "" : " ") + row[0];
        return ids;
    }

    // The columns of the listed table, read as a command reads them before it builds.
    StringList Columns(const std::string& table) {
        StringList columns;
        EXPECT_TRUE(ReadListColumns(table, columns));
        return columns;
    }

    // Columns whose values are written as quoted literals; values of other columns, such as LAYER
    // and ID, are written bare as numbers. The mixed case is on purpose: "code" here has to match
    // the column CODE.
    const StringList quoted = {"ISET_CODE", "code", "name"};
};

TEST_F(SelectBuildersTest, TemplatesKeepTheirShape) {
    // The object is left open after its last comma, so that the calls below can add their own
    // paging members and close it.
    const std::string listed =
        R"({"fields":["CODE","NAME"],"condition":[["code","like","01%"],["layer","=","2"]],"SortItem":["CODE"],)"
        R"("Desc":"0","onceRows":"20",)";
    // The names given as "code" and "layer" come out in the table's spelling, and the blanks,
    // doubled ones included, are part of the compared text.
    const std::string selected =
        "SELECT CODE,NAME FROM  LIST_ITEM  WHERE CODE like '01%' AND LAYER = 2  order by CODE ASC  LIMIT 20 "
        " ";
    const StringList columns = Columns("LIST_ITEM");
    // The first row counts from 1 while OFFSET counts the rows to skip, hence the -1: topRow 41
    // skips 40 rows.
    EXPECT_EQ(BuildPagedSelectSql(listed + R"("isper":"0","topRow":"41"})", "LIST_ITEM", quoted, "", columns),
              selected + "OFFSET 41-1 ");
    // A fraction is taken of the rows that pass the same filter, so the count statement must
    // repeat the WHERE clause of the page itself.
    EXPECT_EQ(
        BuildPagedSelectSql(listed + R"("isper":"1","percent":"0.5"})", "LIST_ITEM", quoted, "", columns),
        selected +
            "OFFSET round((SELECT count(*) FROM  LIST_ITEM  WHERE CODE like '01%' AND LAYER = 2 ) * "
            "0.5)-1 ");
    const std::string keyed =
        R"({"fields":["CODE","NAME"],"condition":[["ISET_CODE","=","A1"]],"SortItem":[["CODE","0105"]],)"
        R"("Key":{"ID":"37"},"Desc":"0","getAll":"0","onceRows":"50"})";
    // Paging goes on after the last row seen, here (0105, 37): rows with a greater CODE, or with
    // the same CODE and a greater ID. The key column is also added to the order; without it, rows
    // sharing a code could be skipped or repeated between pages.
    EXPECT_EQ(
        BuildSelectSql(keyed, "LIST_ITEM", quoted, columns),
        "SELECT CODE,NAME FROM  LIST_ITEM  WHERE  ISET_CODE = 'A1' AND ( ( CODE > '0105') OR ( CODE='0105' "
        "AND ID > 37)) order by CODE ASC, ID ASC  LIMIT 50");

    std::string where;
    std::string order;
    std::string limit;
    ASSERT_TRUE(BuildQueryTail(R"({"SortItem":[["CODE",""]],"Key":{"ID":"3"},"getAll":"0"})", quoted, true,
                               columns, where, order, limit));
    // Going down, nothing sorts below an empty value, so the first branch is the false 1=2. The
    // second goes on among the rows with an empty CODE, and ifnull counts NULL as empty there,
    // since a plain comparison with NULL would drop those rows.
    EXPECT_EQ(where, " WHERE  ( (  1=2 ) OR ( ifnull(CODE,'')='' AND ID < 3))");  // Desc absent: descending
    EXPECT_EQ(order, "order by CODE DESC, ID DESC");
    EXPECT_EQ(limit, "");
    // A condition whose column name is blank is left out rather than refused, and with no other
    // condition there is no WHERE at all.
    EXPECT_EQ(BuildWhereClause(R"({"condition":[[" ","=","1"]]})", quoted, columns), "");
    EXPECT_EQ(BuildOffsetClause(R"({"isper":"0"})", "c"), "");
    EXPECT_EQ(BuildOffsetClause(R"({"onceRows":"5"})", "c"), "");  // no fraction: the first page
    // The count in a fraction page is a number or our own count statement, never other text.
    EXPECT_EQ(BuildOffsetClause(R"({"percent":"0.5"})", "120"), " OFFSET round((120) * 0.5)-1");
    EXPECT_EQ(BuildOffsetClause(R"({"percent":"0.5"})", "select count(*) from  T"),
              " OFFSET round((select count(*) from  T) * 0.5)-1");
    EXPECT_EQ(BuildOffsetClause(R"({"percent":"0.5"})", "1); drop table T; --"), std::nullopt);
}

TEST_F(SelectBuildersTest, PagesSelectedByFiltersSortItemsAndKeys) {
    struct Case {
        const char* what;
        std::string parameter;
        bool keyPaging;  // BuildSelectSql, else BuildPagedSelectSql
        const char* ids;
    };
    // Three rows a page of set A1.
    const std::string inSetA1 = R"({"fields":["ID"],"condition":[["ISET_CODE","=","A1"]],"onceRows":"3",)";
    // In the first case LAYER 2 leaves the odd IDs 1 3 5 7 9 11; topRow 3 skips two, and two rows
    // follow: 5 7. The fraction skips 12 * 0.5 - 1 = 5 rows, so its page starts at 6. After (0102,
    // 3) comes 4, which has the same code, then 5 and 6 of 0103. Downwards from (0105, 10) come 9
    // of the same code, then 8 and 7 of 0104.
    const Case cases[] = {
        {"second page of a filter",
         R"({"fields":["ID"],"condition":[["ISET_CODE","=","A1"],["LAYER","=",2]],)"
         R"("SortItem":["CODE","ID"],"Desc":"0","onceRows":2,"isper":"0","topRow":3})",
         false, "5 7"},
        {"fraction of the rows",
         R"({"fields":["ID"],"condition":[["iset_code","=","A1"]],"SortItem":["ID"],)"
         R"("Desc":"0","onceRows":"3","percent":"0.5"})",
         false, "6 7 8"},
        {"IN list",
         R"j({"fields":["ID"],"condition":[["CODE","in","('0102', '0106')"]],"SortItem":["ID"],"Desc":"0"})j",
         false, "3 4 11 12"},
        {"NOT IN list",
         R"j({"fields":["ID"],"condition":[["CODE","not  in","('0101','0102','0103')"],)j"
         R"(["LAYER","<>","1"]],"SortItem":["ID"],"Desc":"0"})",
         false, "7 9 11"},
        {"first page of key paging",
         inSetA1 + R"("SortItem":[["CODE",""]],"Key":{"ID":""},"Desc":"0","getAll":"0"})", true, "1 2 3"},
        {"continuing after (0102, 3)",
         inSetA1 + R"("SortItem":[["CODE","0102"]],"Key":{"ID":"3"},"getAll":"0","Desc":"0"})", true,
         "4 5 6"},
        {"continuing downwards after (0105, 10)",
         inSetA1 + R"("SortItem":[["CODE","0105"]],"Key":{"ID":10},"Desc":"1","getAll":"0"})", true, "9 8 7"},
        {"getAll 1 starts again",
         inSetA1 + R"("SortItem":[["CODE","0102"]],"Key":{"ID":"3"},"getAll":"1","Desc":"0"})", true,
         "1 2 3"},
    };
    const StringList columns = Columns("LIST_ITEM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> sql =
            c.keyPaging ? BuildSelectSql(c.parameter, "LIST_ITEM", quoted, columns)
                        : BuildPagedSelectSql(c.parameter, "LIST_ITEM", quoted, "", columns);
        EXPECT_EQ(Ids(sql), c.ids) << sql.value_or("");
    }
}

TEST_F(SelectBuildersTest, HostileParametersAreRefusedOrHarmless) {
    struct Case {
        const char* what;
        const char* parameter;
        const char* pagedIds;  // what each builder's statement selects; "*" where it does not read the member
        const char* keyedIds;
    };
    // Names, operators, list items and page numbers become part of the statement's text, so one
    // that does not fit refuses the whole statement. A value is different: it may hold anything,
    // and the statement runs but compares with it as it stands. The last IN list therefore finds
    // n1 alone, as no name equals its second item.
    const Case cases[] = {
        {"column in fields", R"({"fields":["ID from BYSTANDER; drop table BYSTANDER; --"]})", "refused",
         "refused"},
        {"expression in fields", R"j({"fields":["count(*)"]})j", "refused", "refused"},
        {"unknown column", R"({"fields":["ID"],"condition":[["PASSWORD","=","1"]]})", "refused", "refused"},
        {"column in a condition", R"({"fields":["ID"],"condition":[["1=1 or ID","=","1"]]})", "refused",
         "refused"},
        {"column in SortItem", R"({"fields":["ID"],"SortItem":["ID; drop table BYSTANDER"]})", "refused",
         "refused"},
        {"column in Key", R"({"fields":["ID"],"Key":{"ID desc; drop table BYSTANDER; --":"1"},"getAll":"0"})",
         "*", "refused"},
        {"operator", R"({"fields":["ID"],"condition":[["ID","= 1 or 1 =","1"]]})", "refused", "refused"},
        {"operator with a comment", R"({"fields":["ID"],"condition":[["ID","--","1"]]})", "refused",
         "refused"},
        {"IN list holding SQL", R"j({"fields":["ID"],"condition":[["CODE","IN","('0101') or (1=1)"]]})j",
         "refused", "refused"},
        {"IN list with an open quote", R"j({"fields":["ID"],"condition":[["CODE","IN","('0101)"]]})j",
         "refused", "refused"},
        {"IN list with an expression", R"j({"fields":["ID"],"condition":[["ID","IN","(1, abs(-2))"]]})j",
         "refused", "refused"},
        {"short condition", R"({"fields":["ID"],"condition":[["ID","="]]})", "refused", "refused"},
        {"page size", R"({"fields":["ID"],"onceRows":"1; drop table BYSTANDER"})", "refused", "refused"},
        {"first row", R"({"fields":["ID"],"isper":"0","topRow":"1 union select A from BYSTANDER"})",
         "refused", "*"},
        {"fraction", R"({"fields":["ID"],"percent":"0.5) union select A from BYSTANDER --"})", "refused",
         "*"},
        // Values are only ever literals.
        {"quote in a quoted value", R"({"fields":["ID"],"condition":[["CODE","=","x' or '1'='1"]]})", "", ""},
        {"SQL as a number value", R"({"fields":["ID"],"condition":[["ID","=","1 or 1=1"]]})", "", ""},
        {"quote in an IN item",
         R"j({"fields":["ID"],"condition":[["NAME","in","('n1','x'' or ''1''=''1')"]]})j", "1", "1"},
        {"quote in a continuation value",
         R"({"fields":["ID"],"SortItem":[["ID","1) or (1=1"]],"Desc":"0","getAll":"0"})", "*", ""},
    };
    const StringList columns = Columns("LIST_ITEM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as std::string, because comparing two char pointers would compare addresses,
        // not texts.
        if (std::string(c.pagedIds) != "*")
            EXPECT_EQ(Ids(BuildPagedSelectSql(c.parameter, "LIST_ITEM", quoted, "", columns)), c.pagedIds);
        if (std::string(c.keyedIds) != "*")
            EXPECT_EQ(Ids(BuildSelectSql(c.parameter, "LIST_ITEM", quoted, columns)), c.keyedIds);
    }
    std::string total;
    std::string first;
    std::optional<std::string> keyed;
    // The return value and the statement answer different questions: true says that no read
    // failed, and an empty keyed says that the parameter was refused. Here the key column carries
    // a quote, so the call succeeds without a statement.
    ASSERT_TRUE(BuildKeyedSelectSql(R"({"fields":["ID"],"keys":{"CODE'":"1"}})", "LIST_ITEM", quoted, columns,
                                    keyed, total, first));
    EXPECT_FALSE(keyed);
    // The quote stays inside the literal. No item has such a code, so no record is located and the
    // page is the first two rows.
    ASSERT_TRUE(BuildKeyedSelectSql(R"({"fields":["ID"],"keys":{"CODE":"x' or '1'='1"},"onceRows":"2"})",
                                    "LIST_ITEM", quoted, columns, keyed, total, first));
    EXPECT_EQ(Ids(keyed), "1 2");
    // A table that is not there has no columns to read: the read fails, it is not an empty list.
    StringList missing = {"x"};
    // The list starts with an entry to show that a failed read empties it and leaves no old
    // columns behind.
    EXPECT_FALSE(ReadListColumns("MISSING", missing));
    EXPECT_TRUE(missing.empty());
    // BYSTANDER is the table the parameters above try to drop or read. It must still be there, and
    // LIST_ITEM must still hold its twelve items of A1 and one of B2.
    EXPECT_TRUE(Env().hasTable("BYSTANDER"));
    EXPECT_EQ(Rows("select count(*) from LIST_ITEM"), "13");
}

class LocateOffsetTest : public EnvFixture {
  protected:
    void SetUp() override {
        EnvFixture::SetUp();
        // Codes 0001..0100; FLAG 1 on the odd ones.
        ASSERT_EQ(Env().insertDB("create table LOCATED(CODE VARCHAR(10), FLAG INTEGER)"), 0);
        RowList rows;
        for (int i = 1; i <= 100; ++i) {
            char code[8];
            // Four digits with leading zeros make the text order of the codes the same as their
            // number order, so the count of rows before a record can be worked out from its code.
            std::snprintf(code, sizeof code, "%04d", i);
            rows.push_back({code, std::to_string(i % 2)});
        }
        ASSERT_EQ(Env().compileMulDB("insert into LOCATED values(?, ?)", rows), 0);
    }
};

TEST_F(LocateOffsetTest, ThePageHoldsTheRecordAboutInItsMiddle) {
    struct Case {
        const char* what;
        const char* parameter;
        const char* offset;
        const char* total;
        const char* first;
    };
    // The offset is the count of rows before the record less half a page: 40 stand before 0041, so
    // 40 - 10 = 30 are skipped and the first row is 31. It is held between 0 and total less page
    // size: 0096 would give 85 but gets 100 - 20 = 80. Descending, 59 rows come before 0041,
    // giving 49. With FLAG 1 on, 20 of 50 rows do, giving 10.
    const Case cases[] = {
        {"all rows fit",
         R"({"keys":{"CODE":"0012"},"onceRows":"20","Desc":"0","condition":[["CODE","<=","0015"]]})", "",
         "15", "1"},
        {"in the first half of the first page", R"({"keys":{"CODE":"0006"},"onceRows":"20","Desc":"0"})", "",
         "100", "1"},
        {"in the middle", R"({"keys":{"CODE":"0041"},"onceRows":"20","Desc":"0"})", "OFFSET 30", "100", "31"},
        {"near the end", R"({"keys":{"CODE":"0096"},"onceRows":"20","Desc":"0"})", "OFFSET 80", "100", "81"},
        {"descending", R"({"keys":{"CODE":"0041"},"onceRows":"20","Desc":"1"})", "OFFSET 49", "100", "50"},
        {"with a filter on",
         R"({"keys":{"CODE":"0041"},"onceRows":"20","Desc":"0","condition":[["FLAG","=","1"]]})", "OFFSET 10",
         "50", "11"},
        {"no page size", R"({"keys":{"CODE":"0041"}})", "", "100", "1"},
        {"no record named", R"({"onceRows":"20"})", "", "100", "1"},
    };
    StringList columns;
    ASSERT_TRUE(ReadListColumns("LOCATED", columns));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> count = BuildCountSql(c.parameter, "LOCATED", {"CODE"}, columns);
        ASSERT_TRUE(count);
        // The placeholder text shows that both numbers are written in each case, even where no
        // page size or no record is given.
        std::string total = "x";
        std::string first = "x";
        std::optional<std::string> offset;
        ASSERT_TRUE(BuildLocateOffset(c.parameter, "LOCATED", {"CODE"}, columns, *count, "keys", offset,
                                      total, first));
        // A page from the start is an offset of empty text, not a missing one: an empty optional
        // would not equal "".
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(first, c.first);
    }
}

TEST_F(LocateOffsetTest, ACountThatFailsLocatesNoPage) {
    StringList columns;
    ASSERT_TRUE(ReadListColumns("LOCATED", columns));
    const std::string parameter = R"({"keys":{"CODE":"0041"},"onceRows":"20","Desc":"0"})";
    const std::optional<std::string> count = BuildCountSql(parameter, "LOCATED", {}, columns);
    ASSERT_TRUE(count);
    // The first count, then the count of the rows before the record: either failing is no first page.
    for (long long failAt : {1, 2}) {
        SCOPED_TRACE("count " + std::to_string(failAt));
        std::string total = "x";
        std::string first = "x";
        std::optional<std::string> offset;
        // Armed after the columns are read and the count text is built, so that position 1 is the
        // first count run by BuildLocateOffset itself.
        ArmStatementFault(Env().connection.GetFilePath(), failAt, StatementFault::IoError);
        const bool located =
            BuildLocateOffset(parameter, "LOCATED", {}, columns, *count, "keys", offset, total, first);
        DisarmStatementFault();
        EXPECT_FALSE(located);
    }
    std::optional<std::string> sql;
    std::string total;
    std::string first;
    // The same failure seen through the builder on top: it must pass it on as false and not hand
    // out a statement for the first page.
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    const bool built = BuildKeyedSelectSql(R"({"fields":["CODE"],"keys":{"CODE":"0041"},"onceRows":"20"})",
                                           "LOCATED", {}, columns, sql, total, first);
    DisarmStatementFault();
    EXPECT_FALSE(built);
    // A column read that fails is told from a table without the named columns.
    StringList read;
    // LOCATED exists here, so false can come from the failed statement alone.
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    EXPECT_FALSE(ReadListColumns("LOCATED", read));
    DisarmStatementFault();
}

TEST_F(LocateOffsetTest, TheKeyedPageShowsTheRecordWhenAFilterIsOn) {
    // Both directions, because the rows before the record differ: among the 50 odd codes, 20 come
    // before 0041 going up and 29 going down. Less half a page this skips 10 or 19 rows, and the
    // record lands at index 10 either way.
    for (const char* desc : {"0", "1"}) {
        SCOPED_TRACE(std::string("Desc ") + desc);
        const std::string parameter =
            std::string(R"({"fields":["CODE"],"keys":{"CODE":"0041"},"onceRows":"20",)") +
            R"("SortItem":["CODE"],"condition":[["FLAG","=","1"]],"Desc":")" + desc + "\"}";
        std::string total;
        std::string first;
        StringList columns;
        ASSERT_TRUE(ReadListColumns("LOCATED", columns));
        std::optional<std::string> sql;
        ASSERT_TRUE(BuildKeyedSelectSql(parameter, "LOCATED", {"CODE"}, columns, sql, total, first));
        ASSERT_TRUE(sql);
        RowList page;
        ASSERT_TRUE(Env().tryGetRows(*sql, page));
        ASSERT_EQ(page.size(), 20u) << *sql;
        size_t at = 0;
        // If the record is not on the page, at ends as 20 and the upper bound below fails.
        while (at < page.size() && page[at][0] != "0041")
            ++at;
        EXPECT_GE(at, 8u) << *sql;
        EXPECT_LE(at, 11u) << *sql;
        // The total counts the rows that pass the filter, 50, and not the 100 of the table.
        EXPECT_EQ(total, "50");
    }
}

}  // namespace

// Partitions: creation, their data types, the catalogue lookups, and dropping a table type's storage
// when one of its partitions is shared.

#include "periods/StorePartitions.h"

#include <gtest/gtest.h>

#include "periods/StoreFixture.h"

namespace {

using Set = std::set<std::string>;

// Runs the partition functions against the fixture's SQLite store and judges them by their return
// values and by the tables and rows they leave. Tests prepare the catalogue with raw SQL, call the
// function, then read the result back as sets through Column, so row order and repeats don't
// count. The tests lean on how the fixture shares partitions: 1 and 3 belong to type 1 alone,
// while 2 serves types 2 and 3. Within a test the steps build on each other, so moving one changes
// what later expectations see.
class StorePartitionsTest : public StoreFixture {
  protected:
    // The pattern is a LIKE pattern in which a bare underscore matches any character. A literal
    // one is written as backslash underscore, doubled in the C++ string. The text goes into the
    // SQL as it is, so it must hold no single quote.
    Set Tables(const std::string& pattern) {
        return Column("select name from sqlite_master where type='table' and name like '" + pattern +
                      "' escape '\\'");
    }
};

TEST_F(StorePartitionsTest, DataTypesAndTheirSqlTypes) {
    EXPECT_EQ(GetDataTypeSqlType("CCHAR"), "VARCHAR(50)");
    EXPECT_EQ(GetDataTypeSqlType("NINT"), "INTEGER");
    EXPECT_EQ(GetDataTypeSqlType("nfloat"), "FLOAT");
    EXPECT_EQ(GetDataTypeSqlType("XDATE"), "DATE");

    // Starts with an entry to show that the types found are appended and the list is not cleared.
    StringList types = {"kept"};
    // The property mixes the accepted shapes: " CCHAR " is trimmed, the nested list is flattened,
    // the empty name is dropped and the second NINT is kept, giving CCHAR, NINT, NINT.
    Exec(
        "update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\" CCHAR \",[\"NINT\"],\"\",\"NINT\"]}' "
        "where "
        "TAB_TYPE_ID=2");
    EXPECT_TRUE(GetTabTypeFieldTypes("2", types));
    EXPECT_EQ(types, (StringList{"kept", "CCHAR", "NINT", "NINT"}));
    Exec("update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"other\":1}' where TAB_TYPE_ID=3");
    EXPECT_FALSE(GetTabTypeFieldTypes("3", types));
    EXPECT_FALSE(GetTabTypeFieldTypes("9", types));
    // Put into a query unchecked, this id would match every type, so it has to be refused.
    EXPECT_FALSE(GetTabTypeFieldTypes("1 or 1=1", types));
    // creation fails on a type without field types
    EXPECT_EQ(CreateStorePartition("3", "201005"), R"({"state":"0","value":"获取表种下的数据类型失败"})");

    Exec("update RE_FORM set STRU_DESC='{\"Item\":[[\"a\",\"NINT\"],[\"b\",\"nfloat\"]]}' where FORM_ID=11");
    Exec("update RE_FORM set STRU_DESC='{\"Item\":\"[\\\"CCHAR\\\",\\\"NFLOAT\\\"]\"}' where FORM_ID=31");
    Exec("update RE_FORM set STRU_DESC='{\"Item\":[[\"a\",\"NINT\"]]}' where FORM_ID=21");
    StringList formTypes;
    EXPECT_TRUE(GetFormDataTypes("F1", formTypes));
    // The result has no repeats and is in upper case. CCHAR and NINT are expected even where a
    // form doesn't list them: F3 names only CCHAR and NFLOAT, yet NINT stands between them.
    EXPECT_EQ(formTypes, (StringList{"CCHAR", "NINT", "NFLOAT"}));
    formTypes.clear();
    EXPECT_TRUE(GetFormDataTypes("F2", formTypes));
    EXPECT_EQ(formTypes, (StringList{"CCHAR", "NINT"}));
    formTypes.clear();
    EXPECT_TRUE(GetFormDataTypes("F3", formTypes)) << "a list in a string";
    EXPECT_EQ(formTypes, (StringList{"CCHAR", "NINT", "NFLOAT"}));
    Exec("update RE_FORM set STRU_DESC='' where FORM_ID=31");
    EXPECT_FALSE(GetFormDataTypes("F3", formTypes)) << "empty STRU_DESC";
}

TEST_F(StorePartitionsTest, StoreTablesOfOneDataType) {
    // an existing cell table answers at once, even with staging tables missing
    Exec("drop table CA_DA_1_NINT");
    EXPECT_EQ(CreateStoreTables("1", "NINT", 1), R"({"state":"1"})");
    // Still missing: the shortcut looks at the cell table only and does not repair the staging
    // tables around it.
    EXPECT_EQ(Tables("CA\\_DA\\_1\\_NINT"), Set{});
    // only an integer type gets a state table
    EXPECT_EQ(CreateStoreTables("8", " NFLOAT ", 1), R"({"state":"1"})");
    EXPECT_EQ(Tables("%\\_8\\_%"), (Set{"DA_8_NFLOAT", "CA_DA_8_NFLOAT", "DE_DA_8_NFLOAT"}));
    // The tables of partition 8 exist by now, so a third argument of 0 is refused before the
    // existing-table shortcut can answer.
    EXPECT_EQ(CreateStoreTables("8", "NFLOAT", 0), R"({"state":"0","value":"创建数据存储相关表失败"})");
    EXPECT_EQ(CreateStoreTables("8", "NINT; drop table RE_FORM", 1),
              R"({"state":"0","value":"创建数据存储相关表失败"})");
}

// A type without integer cells: no state table until a report step makes one; reads see no rows and
// make nothing; gaining integer cells keeps the made table and its rows; dropping the type drops it.
TEST_F(StorePartitionsTest, AStateTableOfATypeWithoutIntegerCells) {
    Exec(
        "update RE_TAB_TYPE set TAB_TYPE_PROPERTY='{\"field_type\":[\"CCHAR\",\"NFLOAT\"]}' where "
        "TAB_TYPE_ID=3");
    // Type 3 gives up its share of partition 2. Codes 1 to 3 stay taken by the other types, so the
    // partition made next is 4.
    Exec("delete from RE_RPT_DIV where TAB_TYPE_ID=3");
    ASSERT_EQ(CreateStorePartition("3", "201005"), R"({"state":"1","value":"报告期设置成功"})");
    EXPECT_EQ(Tables("%\\_4\\_%"), (Set{"DA_4_CCHAR", "CA_DA_4_CCHAR", "DE_DA_4_CCHAR", "DA_4_NFLOAT",
                                        "CA_DA_4_NFLOAT", "DE_DA_4_NFLOAT"}));
    EXPECT_FALSE(HasStateTable("4"));
    // With no state table, the source must still stand in a FROM clause and offer the columns the
    // readers name. The count is then 0 rather than an SQL error.
    EXPECT_EQ(Column("select count(*) from " + StateRowsSource("4") + " where SID=99"), Set{"0"});
    EXPECT_EQ(Column("select count(VAL) from " + CellRowsSource("4", "NINT") + " where VID=1"), Set{"0"});
    EXPECT_EQ(CellRowsSource("4", "NFLOAT"), "DA_4_NFLOAT");
    EXPECT_EQ(StateRowsSource("1"), "ST_1_NINT");
    EXPECT_EQ(Tables("ST\\_4%"), Set{});

    ASSERT_TRUE(EnsureStateTable("4"));
    // This row is the witness: if a later call dropped and remade the table, the count would fall
    // to 0.
    Exec("insert into ST_4_NINT values (6,99,5,1,8)");
    ASSERT_TRUE(EnsureStateTable("4"));
    EXPECT_EQ(Column("select count(*) from ST_4_NINT"), Set{"1"});
    EXPECT_EQ(CreateStoreTables("4", "NINT", 1), R"({"state":"1"})");
    EXPECT_EQ(Column("select count(*) from ST_4_NINT"), Set{"1"});
    EXPECT_EQ(Tables("%\\_4\\_NINT"), (Set{"ST_4_NINT", "DA_4_NINT", "CA_DA_4_NINT", "DE_DA_4_NINT"}));

    // Leaves the state table as the only integer table of partition 4, so the drop has to find it
    // without cell tables beside it.
    Exec("drop table DA_4_NINT; drop table CA_DA_4_NINT; drop table DE_DA_4_NINT");
    EXPECT_EQ(DropTabTypeStorage(R"({"tab_type_id":"3"})"), R"({"state":"1","value":"删除报告期成功"})");
    EXPECT_EQ(Tables("%\\_4%"), Set{});
}

TEST_F(StorePartitionsTest, CatalogueLookups) {
    StringList codes = {"x"};
    // Periods are passed as a ready SQL list, quotes included. Codes are appended, so "x" stays in
    // front.
    EXPECT_TRUE(GetStoreCodes("2", "'201003'", codes));
    EXPECT_EQ(codes, (StringList{"x", "2"}));
    EXPECT_FALSE(GetStoreCodes("2", "", codes));
    EXPECT_FALSE(GetStoreCodes("9", "'201003'", codes));
    std::string code = "x";
    // Unlike GetStoreCodes, this overwrites its output, and an empty period list succeeds with an
    // empty code.
    EXPECT_TRUE(GetNewStoreCode("1", "'201004'", code));
    EXPECT_EQ(code, "3");
    EXPECT_TRUE(GetNewStoreCode("1", "", code));
    EXPECT_EQ(code, "");
    // The same lookup answered 3 just above, so false here means a failed read, which a caller can
    // tell from finding no code. The fault must be disarmed before the next lookup.
    ArmStatementFault(Env().connection.GetFilePath(), 1, StatementFault::IoError);
    EXPECT_FALSE(GetNewStoreCode("1", "'201004'", code));
    DisarmStatementFault();
    EXPECT_TRUE(AreStoreCodesExclusive("1", "201003", {"1"}));
    EXPECT_FALSE(AreStoreCodesExclusive("2", "201003", {"2"}));
    // An empty list has no code that another type could share, so it counts as exclusive.
    EXPECT_TRUE(AreStoreCodesExclusive("2", "201003", {}));
}

TEST_F(StorePartitionsTest, DroppingATypeKeepsSharedPartitions) {
    EXPECT_EQ(DropTabTypeStorage(R"({"TAB_TYPE_ID":"2"})"), R"({"state":"1","value":"删除报告期成功"})");
    // partition 2 still serves type 3: its tables stay, type 2's reports and cells leave it
    EXPECT_EQ(Tables("%\\_2"), (Set{"RI_2", "CA_RI_2"}));
    EXPECT_EQ(Column("select VID from RI_2"), Set{"4"});
    EXPECT_EQ(Column("select distinct VID from DA_2_CCHAR"), Set{"4"});
    EXPECT_EQ(Column("select count(*) from ST_2_NINT"), Set{"0"});
    EXPECT_EQ(Column("select TAB_TYPE_ID from RE_RPT_DIV where CODE = 2"), Set{"3"});

    // One state row each for types 1 and 3, to show that the drop removes only its own type's row.
    Exec("insert into RE_PERIODS_STATE values (1,'201003',1,'2010','',''), (3,'201003',1,'2010','','')");
    EXPECT_EQ(DropTabTypeStorage(R"({"tab_type_id":"1"})"), R"({"state":"1","value":"删除报告期成功"})");
    EXPECT_EQ(Tables("%\\_1%"), Set{});
    EXPECT_EQ(Tables("%\\_3%"), Set{});
    EXPECT_EQ(Column("select TAB_TYPE_ID from RE_PERIODS_STATE"), Set{"3"});
    EXPECT_EQ(Column("select distinct TAB_TYPE_ID from RE_RPT_DIV"), Set{"3"});

    EXPECT_EQ(DropTabTypeStorage(R"({"tab_type_id":"3 or 1=1"})"),
              R"({"state":"0","value":"删除报告期失败"})");
    EXPECT_EQ(DropTabTypeStorage("{}"), R"({"state":"0","value":"删除报告期失败"})");
    // Type 3's row survives both refused calls. An unchecked "3 or 1=1" would have emptied the
    // catalogue.
    EXPECT_EQ(Column("select count(*) from RE_RPT_DIV"), Set{"1"});
}

TEST_F(StorePartitionsTest, FirstPartitionOfAnEmptyCatalogueIsOne) {
    // Types 2 and 3 share partition 2, so it goes only when the second of them is dropped.
    for (const char* type : {"1", "2", "3"})
        ASSERT_EQ(DropTabTypeStorage(std::string("{\"tab_type_id\":\"") + type + "\"}"),
                  R"({"state":"1","value":"删除报告期成功"})");
    EXPECT_EQ(CreateStorePartition("1", "201003"), R"({"state":"1","value":"报告期设置成功"})");
    EXPECT_EQ(Column("select CODE||'/'||NEW_FLAG from RE_RPT_DIV"), Set{"1/1"});
}

// A store made before the order index: opening it gives every partition the index (not to tables that
// only look like partitions), changes no row, and a second opening finds nothing to do.
TEST_F(StorePartitionsTest, OpeningAStoreGivesItsPartitionsTheOrderIndex) {
    Exec(FormatReportIndexCreateSql("7"));
    Exec(FormatReportIndexIndexSql("7"));
    // Stored as B then A, against the index order, so rows rewritten in sorted order would change
    // the text compared below from "2B,1A".
    Exec("insert into RI_7 values (2,1,'B','201001','11',1,1), (1,1,'A','201001','11',1,1)");
    // Has the prefix but no number, and no RPT_CODE column, so an attempt to index it would fail.
    Exec("create table RI_X (VID)");
    const std::string rows =
        "select group_concat(VID||RPT_CODE, ',') from (select * from RI_7 order by rowid)";
    const Set before = Column(rows);
    const Set indexesBefore =
        Column("select name from sqlite_master where type='index' and name like '%_ORDER'");

    ASSERT_TRUE(EnsurePartitionOrderIndexes());
    EXPECT_EQ(Column("select sql from sqlite_master where name='index_RI_7_ORDER'"),
              Set{"CREATE INDEX index_RI_7_ORDER on RI_7(RPT_CODE, VID)"});
    EXPECT_EQ(Column("select count(*) from sqlite_master where name='index_RI_X_ORDER'"), Set{"0"});
    EXPECT_EQ(Column(rows), before);
    // The partitions of the fixture got theirs too; a second opening adds none.
    const Set indexesAfter =
        Column("select name from sqlite_master where type='index' and name like '%_ORDER'");
    EXPECT_GT(indexesAfter.size(), indexesBefore.size());
    ASSERT_TRUE(EnsurePartitionOrderIndexes());
    EXPECT_EQ(Column("select name from sqlite_master where type='index' and name like '%_ORDER'"),
              indexesAfter);
    // The report list's first page reads the index rather than sorting the partition.
    CppSQLite3Table plan =
        Env().getTable("explain query plan select VID from RI_7 order by RPT_CODE, VID limit 20");
    // A separate sort would add a second row to the plan.
    ASSERT_EQ(plan.GetRowCountOrZero(), 1);
    plan.SelectRow(0);
    // The index holds both RPT_CODE and VID, so the table itself is not read. The wording is
    // SQLite's own and may differ between its releases.
    EXPECT_EQ(plan.GetCellTextByName("detail"), "SCAN RI_7 USING COVERING INDEX index_RI_7_ORDER");
}

}  // namespace

// Plain grids written as workbooks, read back by openpyxl.

#include "env/ExcelTableExport.h"

#include <gtest/gtest.h>

#include <iterator>

#include <fstream>

#include <filesystem>

#include "support/EnvFixture.h"
#include "support/IoFaults.h"
#include "util/SideFiles.h"
#include "util/WorkbookReader.h"

namespace {

// Each test gets table T with the values a spreadsheet tends to spoil: a code with leading zeros,
// a name outside ASCII and a null.
class ExcelTableExportTest : public EnvFixture {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because the table is created through Env().
        EnvFixture::SetUp();
        ASSERT_EQ(Env().compileDB({"create table T(CODE, NAME, NOTE)",
                                   "insert into T values ('00123', '中文名', null)",
                                   "insert into T values ('7', 'b', 'x')"}),
                  0);
    }
    std::string Target(const std::string& name) { return app.Path() + "/" + name; }
};

TEST_F(ExcelTableExportTest, TableCellsAreTextsWithoutAHeaderRow) {
    std::string message;
    // The descending order puts '中文名' before 'b', since its first UTF-8 byte is above any ASCII
    // letter, so the 00123 row lands in row 1. Two data rows and a max_row of 2 show that no
    // column names were written.
    ASSERT_TRUE(
        ExportTableToExcel("select CODE, NAME, NOTE from T order by NAME desc", Target("t.xlsx"), message));
    EXPECT_EQ(message, "");
    Json::Value book = ReadWorkbook(Target("t.xlsx"));
    ASSERT_EQ(book["sheets"].size(), 1u);
    const Json::Value& sheet = book[book["sheets"][0].asString()];
    EXPECT_TRUE(sheet["grid"].asBool());
    EXPECT_EQ(sheet["max_row"].asInt(), 2);
    EXPECT_EQ(sheet["max_col"].asInt(), 3);
    const Json::Value& cells = sheet["cells"];
    // A numeric cell would show 123. The string type together with Excel's text format "@" keeps
    // the zeros, also when the cell is edited later.
    EXPECT_EQ(cells["A1"]["value"].asString(), "00123");
    EXPECT_EQ(cells["A1"]["type"].asString(), "s");
    EXPECT_EQ(cells["A1"]["format"].asString(), "@");
    EXPECT_EQ(cells["B1"]["value"].asString(), "中文名");
    // A null becomes a cell without a value, yet it still carries the text format like its
    // neighbours.
    EXPECT_TRUE(cells["C1"]["value"].isNull());
    EXPECT_EQ(cells["C1"]["format"].asString(), "@");
    EXPECT_EQ(cells["A2"]["value"].asString(), "7");
}

TEST_F(ExcelTableExportTest, RefusesNoDataAndMoreRowsThanASheetTakes) {
    // The recursive query counts from 1 up to the number put in for %d, so it yields exactly that
    // many rows without filling a table first.
    const std::string rows =
        "with recursive N(I) as (select 1 union all select I + 1 from N where I < %d) select I from N";
    auto select = [&](int count) {
        char text[200];
        std::snprintf(text, sizeof text, rows.c_str(), count);
        return std::string(text);
    };
    std::string message;
    // An empty result and a query that cannot run are both refused with false.
    EXPECT_FALSE(ExportTableToExcel("select * from T where 0", Target("none.xlsx"), message));
    EXPECT_EQ(message, "没有可以导出的数据，不能生成Excel文件");
    EXPECT_FALSE(ExportTableToExcel("select * from NO_SUCH_TABLE", Target("none.xlsx"), message));
    EXPECT_EQ(message, "没有可以导出的数据，不能生成Excel文件");
    message.clear();
    // The limit is tested from both sides: 65536 rows are refused and leave no file, while 65535
    // rows are written in full.
    EXPECT_FALSE(ExportTableToExcel(select(65536), Target("big.xlsx"), message));
    EXPECT_EQ(message, "数据条数过多，生成excel文件太大，无法下载到您的电脑，请选择文本格式导出，并下载!");
    EXPECT_FALSE(std::filesystem::exists(Target("big.xlsx")));

    message.clear();
    ASSERT_TRUE(ExportTableToExcel(select(65535), Target("full.xlsx"), message));
    Json::Value book = ReadWorkbook(Target("full.xlsx"), 0);
    EXPECT_EQ(book[book["sheets"][0].asString()]["max_row"].asInt(), 65535);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ExcelTableExportTest, QueryRowsFollowTheFirstRowsWidth) {
    // The first row has two cells and so fixes two columns. "beyond" in the second row is dropped,
    // and the short third row leaves B3 without a value.
    ASSERT_TRUE(ExportQueryResultToExcel({{"a", "0012"}, {"b", "c", "beyond"}, {"d"}}, Target("q.xlsx")));
    Json::Value book = ReadWorkbook(Target("q.xlsx"));
    const Json::Value& sheet = book[book["sheets"][0].asString()];
    EXPECT_EQ(sheet["max_row"].asInt(), 3);
    EXPECT_EQ(sheet["max_col"].asInt(), 2);
    EXPECT_EQ(sheet["cells"]["B1"]["value"].asString(), "0012");
    EXPECT_EQ(sheet["cells"]["B2"]["value"].asString(), "c");
    EXPECT_TRUE(sheet["cells"]["B3"]["value"].isNull());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ExcelTableExportTest, AFileThatCannotBeWrittenIsAFailure) {
    // An empty row list fails silently, whereas a path that cannot be written puts one message
    // before the host. ExportTableToExcel reports the same kind of failure through its message
    // argument instead.
    EXPECT_FALSE(ExportQueryResultToExcel({}, Target("empty.xlsx")));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(ExportQueryResultToExcel({{"a"}}, Target("no/such/q.xlsx")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "生成文件" + Target("no/such/q.xlsx") + "失败");
    std::string message;
    EXPECT_FALSE(ExportTableToExcel("select * from T", Target("no/such/t.xlsx"), message));
    EXPECT_EQ(message, "AutoWrap:SaveAs失败！");
    // A save that fails (a full disk) leaves the workbook that was there before, and nothing beside it.
    const std::string kept = Target("keep/keep.xlsx");
    // The workbook gets a folder of its own, so that the count of entries at the end sees only
    // what this export left there.
    std::filesystem::create_directories(Target("keep"));
    { std::ofstream(kept, std::ios::binary) << "old"; }
    {
        // The inner block ends the fault object's life right after the export, before the old file
        // is read back.
        CIoFault full(IoFaultKind::FullDisk, 1);
        EXPECT_FALSE(ExportQueryResultToExcel({{"a"}}, kept));
    }
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Target("keep")), {}), 1);
}

// The workbook library keeps its temporary files in the program's work folder, never beside a target
// the user named, where no start may sweep them.
TEST_F(ExcelTableExportTest, TheLibrarysTemporaryFilesLieInTheWorkFolder) {
    // This folder is separate from the program's own, so a temporary file beside the target can be
    // told from one in the work folder.
    CTempDir chosen;
    CIoFault counting(IoFaultKind::WriteError, 0);
    std::string message;
    ASSERT_TRUE(ExportTableToExcel("select CODE, NAME, NOTE from T", chosen.File("t.xlsx"), message));
    int temporaries = 0;
    for (const CIoFile& file : ListIoFaultFiles()) {
        // Each file of the recorded list is sorted by its parent folder: in the chosen folder only
        // the target or a side file may appear, and files in temp are counted.
        const std::string folder = std::filesystem::path(file.path).parent_path().string();
        if (folder == chosen.Path())
            EXPECT_TRUE(file.path == chosen.File("t.xlsx") ||
                        IsSideFileName(std::filesystem::path(file.path).filename().string()))
                << file.path;
        temporaries += folder == app.Path() + "/temp";
    }
    // Without this check the loop would also pass on a list that held no temporary file at all.
    EXPECT_GT(temporaries, 0);
}

}  // namespace

// Peak resident memory of the workbook exports at the largest sheet: one summary page of N row items by
// 254 column items and the row head's two columns (256 sheet columns; N = 16,384 and 65,535), laid out as a
// run and its page division leave it and exported by the command's operation; and a table of N rows by
// 256 columns written by the grid writer. The peak (the process's, so the smaller size runs first) is
// reported per run; the target is under 400 MB. The last case times the check of the finished workbook
// alone against the whole export of the largest page (target: at most 10%). Run by hand:
// build/SummaryExportMemory_bench.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "env/ExcelTableExport.h"
#include "env/SysEnv.h"
#include "handlers/SummaryExportHandlers.h"
#include "json/JsonPath.h"
#include "summary/SummaryResultTables.h"
#include "support/AppFolder.h"
#include "support/SpecialitySession.h"
#include "util/ExcelSheet.h"

namespace {

constexpr int kColumns = 254;
constexpr int kGridColumns = 256;

double PeakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

class CExportStore {
  public:
    explicit CExportStore(int rows) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), " ");
        const std::string n = std::to_string(rows), c = std::to_string(kColumns);
        env.beginTransaction();
        // The table, its items and a finished run's result for one unit, as the run writes them. The print
        // sizes are the designer's standard ones: without them the title's height is below a line's and
        // the sheet is refused.
        env.updateDB("insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, COMPILE_STATE) values "
                     "(1,'BIG','大表','{\"print\":{\"paginal_line\":\"65535\",\"paginal_column\":\"256\","
                     "\"total_height\":\"800\",\"width\":\"1024\",\"title_height\":\"100\",\"bl_height\":\"50\"}}',3)");
        InitSummaryExecIndex({"1"}, {"1"});
        EnsureSummaryResultTables({"1"});
        for (const std::string& sql : {
                 "create temp table N as with recursive a(i) as (select 1 union all select i+1 from a where i<" + n +
                     ") select i from a",
                 std::string("insert into SUMMARY_TABLE_XY_DESC (TABLE_CODE, XY_FLAG, ORDER_NUM, SHOW_CODE, NAME, "
                             "MEASURE, LAYER, COMB_CODE, SHOW_SWITCH, DATA_TYPE) values "
                             "('BIG',0,0,'代码','项目','',1,'',2,'')"),
                 "insert into SUMMARY_TABLE_XY_DESC (TABLE_CODE, XY_FLAG, ORDER_NUM, SHOW_CODE, NAME, MEASURE, "
                 "LAYER, COMB_CODE, SHOW_SWITCH, DATA_TYPE) select 'BIG', 1, i, 'C'||i, '列'||i, '元', 1, 'C'||i, "
                 "2, '1' from N where i <= " +
                     c + " union all select 'BIG', 2, i, 'R'||i, '行'||i, '元', 1, 'R'||i, 2, '' from N",
                 "insert into SUMMARY_RESULT_X_0 select 'BIG', 'C'||i, i from N where i <= " + c,
                 std::string("insert into SUMMARY_UNIT_INDEX_0 values ('BIG',' ','全国',1,1,0)"),
                 // Values of four to nine digits, as sums come.
                 "insert into SUMMARY_TABLE_DATA_0 select 'BIG', ' ', 'R'||r.i, r.i, '[' || (select "
                 "group_concat(r.i * 1000 + k.i, ',') from N k where k.i <= " +
                     c + ") || ']' from N r",
                 std::string("update SUMMARY_TABLE_INDEX_0 set EXEC_STATE=3"),
                 // The grid: a table of the same size.
                 "create table GRID as select i as C1" + [&] {
                     std::string more;
                     for (int k = 2; k <= kGridColumns; ++k)
                         more += ", i * " + std::to_string(k) + " as C" + std::to_string(k);
                     return more;
                 }() + " from N",
             })
            env.updateDB(sql);
        env.commitTransaction();
    }

    CAppFolder app;
};

void SummaryPageWorkbook(benchmark::State& state) {
    CExportStore store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The command, whose transaction puts the workbook in place before it commits.
        const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["BIG"]]})");
        if (ReadJsonPathText(reply, "state#") != "1")
            state.SkipWithError(reply.c_str());
        // A page the sheet refused leaves an empty workbook of a few kilobytes.
        else if (std::filesystem::file_size(ReadJsonPathText(reply, "value#")) < (1u << 20))
            state.SkipWithError("the page was not written");
    }
    state.counters["peak_rss_MB"] = PeakResidentMb();
}

// The check of the finished workbook (every part read, its CRC and XML; VerifyWorkbookFile) alone,
// against the whole export of the same page that includes it: counters in seconds and the check's share.
void SummaryPageWorkbookCheck(benchmark::State& state) {
    CExportStore store(static_cast<int>(state.range(0)));
    double exportSeconds = 0, checkSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = collectRptBrowse_exportExcel(R"({"option":"1","table_code":[["BIG"]]})");
        const auto exported = std::chrono::steady_clock::now();
        if (ReadJsonPathText(reply, "state#") != "1") {
            state.SkipWithError(reply.c_str());
            break;
        }
        // No tallies: every part is read and parsed all the same, only the counts are not compared.
        std::string error;
        if (!VerifyWorkbookFile(ReadJsonPathText(reply, "value#"), {}, error))
            state.SkipWithError(error.c_str());
        const auto checked = std::chrono::steady_clock::now();
        exportSeconds += std::chrono::duration<double>(exported - start).count();
        checkSeconds += std::chrono::duration<double>(checked - exported).count();
    }
    state.counters["export_s"] = exportSeconds;
    state.counters["check_s"] = checkSeconds;
    state.counters["check_share"] = exportSeconds > 0 ? checkSeconds / exportSeconds : 0;
}

void GridWorkbook(benchmark::State& state) {
    CExportStore store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string message;
        if (!ExportTableToExcel("select * from GRID", store.app.File("grid.xlsx"), message))
            state.SkipWithError(message.c_str());
    }
    state.counters["peak_rss_MB"] = PeakResidentMb();
}

}  // namespace

BENCHMARK(SummaryPageWorkbook)->Arg(16384)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GridWorkbook)->Arg(16384)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryPageWorkbook)->Arg(65535)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GridWorkbook)->Arg(65535)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryPageWorkbookCheck)->Arg(65535)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// The report list's pages, keyed by RPT_CODE with the count passed back as the page does after its
// first request:
// - 100000 reports of one type and period stored in two partitions: the first page against the page
//   after row 50000 reached by keyset paging;
// - one partition per period, as period creation lays it out, at 10000 and 100000 reports: the first
//   page against the plain SQL of the same rows (ordered by RPT_CODE, VID, 20 of them).
// Run by hand: build/ReportList_bench.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "env/SysEnv.h"
#include "reportdata/ReportList.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"

namespace {

constexpr int kReports = 100000;

// Type 1 keeps 100000 reports in partitions 1 and 2; types 2 and 3 keep 100000 and 10000 reports in a
// partition each (3 and 4). Every type is of period 201001.
struct CPartitionFill {
    int tabTypeId;
    const char* code;
    int reports;
    const char* taken;  // which numbers of 1..reports this partition stores
};
constexpr CPartitionFill kFills[] = {
    // Codes alternate between the two partitions, so every page draws on both.
    {1, "1", kReports, "i%2=0"},
    {1, "2", kReports, "i%2=1"},
    {2, "3", kReports, "1"},
    {3, "4", kReports / 10, "1"},
};

// A program folder with the store filled once for all benchmarks of the run.
class CListStore {
  public:
    CListStore() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        CGSysEnv& env = GetSysEnv();
        env.PrepareForCommands();
        env.beginTransaction();
        env.updateDB(
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD) "
            "values (1,'T1','T1','YB','201001'), (2,'T2','T2','YB','201001'), (3,'T3','T3','YB','201001')");
        for (const CPartitionFill& fill : kFills) {
            const std::string code = fill.code;
            env.updateDB("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (" +
                         std::to_string(fill.tabTypeId) + ",'201001'," + code + "," +
                         (code == "1" ? "0" : "1") + ")");
            CreatePartitionTables(code);
            env.updateDB("insert into RI_" + code +
                         " with recursive n(i) as (select 1 union all select i+1 " + "from n where i<" +
                         std::to_string(fill.reports) + ") select i," + std::to_string(fill.tabTypeId) +
                         ",'U'||substr('00000'||i,-6,6),'201001','11',i,i from n where " + fill.taken);
        }
        env.commitTransaction();
    }
    ~CListStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    // The number of reports of a type.
    std::string Stored(int tabTypeId) {
        std::string sum;
        for (const CPartitionFill& fill : kFills)
            if (fill.tabTypeId == tabTypeId)
                sum += (sum.empty() ? "" : "+") + std::string("(select count(*) from RI_") + fill.code + ")";
        std::string count;
        bool found = false;
        if (!GetSysEnv().tryGetFirstCell("select " + sum, count, found))
            throw std::runtime_error("the reports cannot be counted");
        return count;
    }

  private:
    CAppFolder app;
};

CListStore& Store() {
    static CListStore store;
    return store;
}

std::string Page(int tabTypeId, int reports, const std::string& after) {
    char code[16];
    std::snprintf(code, sizeof(code), "U%06d", std::stoi(after));
    return R"({"condition":[["tab_type_id","=",")" + std::to_string(tabTypeId) +
           R"("],["period","=","201001"]],"SortItem":[["RPT_CODE",")" +
           (after == "0" ? std::string() : std::string(code)) + R"("]],"Key":{"VID":")" +
           (after == "0" ? std::string() : after) + R"("},"getAll":")" + (after == "0" ? "1" : "0") +
           R"(","Desc":"0","onceRows":"20","count":")" + std::to_string(reports) + "\"}";
}

void RunPage(benchmark::State& state, int tabTypeId, int reports, const std::string& after) {
    if (Store().Stored(tabTypeId) != std::to_string(reports))
        state.SkipWithError(("reports stored: " + Store().Stored(tabTypeId)).c_str());
    const std::string request = Page(tabTypeId, reports, after);
    for (auto _ : state) {
        std::string reply = GetRptList(request);
        if (reply.rfind("{\"state\":\"1\",\"value\":[[", 0) != 0)
            state.SkipWithError(reply.c_str());
        benchmark::DoNotOptimize(reply);
    }
}

void BM_ReportListFirstPage(benchmark::State& state) {
    RunPage(state, 1, kReports, "0");
}
BENCHMARK(BM_ReportListFirstPage)->Unit(benchmark::kMillisecond);

void BM_ReportListPageAfterRow50000(benchmark::State& state) {
    RunPage(state, 1, kReports, "50000");
}
BENCHMARK(BM_ReportListPageAfterRow50000)->Unit(benchmark::kMillisecond);

// One partition; the argument is the number of reports.
int OnePartitionType(int reports) {
    return reports == kReports ? 2 : 3;
}

void BM_OnePartitionFirstPage(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    RunPage(state, OnePartitionType(reports), reports, "0");
}
BENCHMARK(BM_OnePartitionFirstPage)->Arg(kReports / 10)->Arg(kReports)->Unit(benchmark::kMillisecond);

// The same 20 rows by the plain SQL, read into the same reply form.
void BM_OnePartitionPlainSql(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    const int type = OnePartitionType(reports);
    const std::string code = type == 2 ? "3" : "4";
    const std::string sql = "select VID,RPT_CODE," + code + " as CODE from RI_" + code +
                            " where TAB_TYPE_ID=" + std::to_string(type) +
                            " and PERIOD='201001' order by RPT_CODE, VID limit 20";
    if (Store().Stored(type) != std::to_string(reports))
        state.SkipWithError(("reports stored: " + Store().Stored(type)).c_str());
    for (auto _ : state) {
        std::string reply = GetSysEnv().queryToJson(sql, 8, 0);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_OnePartitionPlainSql)->Arg(kReports / 10)->Arg(kReports)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

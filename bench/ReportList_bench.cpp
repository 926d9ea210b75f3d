// The report list on 100000 reports of one table type and period stored in two partitions: the first
// page against the page after row 50000 reached by keyset paging, with the count passed back as the
// page does after its first request. Run by hand: build/ReportList_bench.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "env/SysEnv.h"
#include "reportdata/ReportList.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"

namespace {

constexpr int kReports = 100000;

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
            "values "
            "(1,'T1','T1','YB','201001')");
        env.updateDB(
            "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,0), "
            "(1,'201001',2,1)");
        // Codes alternate between the partitions, so every page draws on both.
        for (const char* code : {"1", "2"}) {
            CreatePartitionTables(code);
            env.updateDB(std::string("insert into RI_") + code +
                         " with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                         std::to_string(kReports) +
                         ") select i,1,'U'||substr('00000'||i,-6,6),'201001','11',i,i "
                         "from n where i%2=" +
                         (code[0] == '1' ? "0" : "1"));
        }
        env.commitTransaction();
        stored =
            env.getTable("select (select count(*) from RI_1)+(select count(*) from RI_2)").GetCellText(0);
    }
    std::string stored;  // the number of reports in the store
    ~CListStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

  private:
    CAppFolder app;
};

CListStore& Store() {
    static CListStore store;
    return store;
}

std::string Page(const std::string& after) {
    char code[16];
    std::snprintf(code, sizeof(code), "U%06d", std::stoi(after));
    return R"({"condition":[["tab_type_id","=","1"],["period","=","201001"]],"SortItem":[["RPT_CODE",")" +
           (after == "0" ? std::string() : std::string(code)) + R"("]],"Key":{"VID":")" +
           (after == "0" ? std::string() : after) + R"("},"getAll":")" + (after == "0" ? "1" : "0") +
           R"(","Desc":"0","onceRows":"20","count":")" + std::to_string(kReports) + "\"}";
}

void RunPage(benchmark::State& state, const std::string& after) {
    if (Store().stored != std::to_string(kReports))
        state.SkipWithError(("reports stored: " + Store().stored).c_str());
    const std::string request = Page(after);
    for (auto _ : state) {
        std::string reply = GetRptList(request);
        if (reply.rfind("{\"state\":\"1\",\"value\":[[", 0) != 0)
            state.SkipWithError(reply.c_str());
        benchmark::DoNotOptimize(reply);
    }
}

void BM_ReportListFirstPage(benchmark::State& state) {
    RunPage(state, "0");
}
BENCHMARK(BM_ReportListFirstPage)->Unit(benchmark::kMillisecond);

void BM_ReportListPageAfterRow50000(benchmark::State& state) {
    RunPage(state, "50000");
}
BENCHMARK(BM_ReportListPageAfterRow50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

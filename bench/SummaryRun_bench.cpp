// A summary run over a level tree of 10 x 10 x N units below the current level (N = 10 and 100), one
// report of 50 number cells on each lowest level, 10 row by 5 column items, every level a unit, run by
// the speciality manager with the Lua data database current; against one GROUP BY of the same cells by
// level on the main database. The first run, with its compile and transfer, is printed. Run by hand:
// build/SummaryRun_bench.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchStore.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "summary/SummaryExecution.h"
#include "summary/SummaryResultTables.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"
#include "support/SpecialitySession.h"

namespace {

const char* const kGroupBy =
    "select r.MGT_LEVEL,d.SID,d.XID,d.YID,sum(d.VAL) from DA_1_NINT d join RI_1 r on r.VID=d.VID "
    "group by r.MGT_LEVEL,d.SID,d.XID,d.YID";

std::string Style() {
    std::string rows, cols;
    for (int r = 1; r <= 10; ++r)
        rows += std::string(r > 1 ? "," : "") + "{\"comb\":\"R" + std::to_string(r) +
                "\",\"row\":\"1:" + std::to_string(r) + "\"}";
    for (int c = 1; c <= 5; ++c)
        cols += std::string(c > 1 ? "," : "") + "{\"comb\":\"C" + std::to_string(c) + "\",\"expr\":\"A[1:#," +
                std::to_string(c) + "]\"}";
    return R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this","",""]]}},"rows":[)" +
           rows + "],\"cols\":[" + cols + "]}";
}

bool Ok(const std::string& reply) {
    return reply.find("\"state\":\"1\"") != std::string::npos;
}

class CSummaryStore {
  public:
    explicit CSummaryStore(int lowest) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), " ");
        env.beginTransaction();
        AddLevelTree(lowest);
        for (const std::string& sql : {
                 std::string("update US_ROLE set ROLE_TYPE=1 where ROLE_ID=1"),
                 std::string(
                     "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                     "INDICATOR_NAME) with recursive a(i) as (select 1 union all select i+1 from a "
                     "where i<10) select 'R1', i, i, ''||i, 1, 'r'||i from a union all select 'C1', i, "
                     "i, ''||i, 1, 'c'||i from a where i<=5 union all select 'YB', 1, 1, '201003', 1, "
                     "'m'"),
                 std::string("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) "
                             "values ('R1','r',1,'[{\"fields\":\"code\",\"name\":\"c\"}]'), "
                             "('C1','c',1,'[{\"fields\":\"code\",\"name\":\"c\"}]')"),
                 std::string(
                     "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, "
                     "CUR_PERIOD, STOP_FLAG, TAB_TYPE_PROPERTY) values (1,'T1','T1','YB','201003',1,"
                     "'{\"field_type\":[\"CCHAR\",\"NINT\",\"NFLOAT\"]}')"),
                 std::string("insert into RE_SPECIALITY_PERIODS values ('TJ','YB','201003')"),
                 std::string(
                     "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, "
                     "STRU_DESC) values (1,'F1','T1','F1',1,'{\"sub\":{\"1\":[1,\"C1\",\"R1\"]}}')"),
                 std::string("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values "
                             "(1,'201003',1,1)"),
             })
            env.updateDB(sql);
        CreatePartitionTables("1");
        env.updateDB(
            "insert into RI_1 select rowid, 1, 'U'||rowid, '201003', MGT_LEVEL_CODE, 1, 1 from "
            "US_MGT_LEVEL where LAYER=4");
        env.updateDB(
            "insert into DA_1_NINT with recursive x(i) as (select 1 union all select i+1 from x where "
            "i<10), y(j) as (select 1 union all select j+1 from y where j<5) select r.VID, 1, i, j, "
            "(r.VID*7+i*3+j)%1000 from RI_1 r, x, y");
        env.compileDB(
            "insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, COMPILE_STATE) values "
            "(1,'S1','S1',?,3)",
            {Style()});
        env.commitTransaction();
        units = env.getTable("select count(*) from US_MGT_LEVEL").GetCellText(0);
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = Run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("first run (compile and transfer), %s units: %.3f s, %s\n", units.c_str(), seconds,
                    reply.c_str());
        const std::string state =
            env.getTable(
                   "select EXEC_STATE||' '||ifnull(ERROR_MSG,'')||' '||(select count(*) from "
                   "SUMMARY_TABLE_DATA_0) from SUMMARY_TABLE_INDEX_0")
                .GetCellText(0);
        std::printf("state, message and result rows: %s\n", state.c_str());
        ready = Ok(reply) && state.rfind("3 ", 0) == 0;
    }
    ~CSummaryStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    std::string Run() {
        CGSysEnv& env = GetSysEnv();
        env.beginTransaction();
        InitSummaryExecIndex({"1"}, {"1"});
        const std::string reply = ExecuteSummaryTables(R"({"table_id":["1"]})");
        if (Ok(reply))
            env.commitTransaction();
        else
            env.rollbackTransaction();
        return reply;
    }

    bool ready = false;
    std::string units;

  private:
    CAppFolder app;
};

CSummaryStore& Store(int lowest) {
    static std::unique_ptr<CSummaryStore> store;
    static int size = 0;
    if (!store || size != lowest) {
        store.reset();
        store = std::make_unique<CSummaryStore>(lowest);
        size = lowest;
    }
    return *store;
}

void SummaryRun(benchmark::State& state) {
    CSummaryStore& store = Store(static_cast<int>(state.range(0)));
    if (!store.ready)
        state.SkipWithError("the first run failed");
    for (auto _ : state) {
        const std::string reply = store.Run();
        if (!Ok(reply))
            state.SkipWithError(reply.c_str());
    }
    state.SetLabel(store.units + " units");
}

void GroupByOnMainDatabase(benchmark::State& state) {
    CSummaryStore& store = Store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const RowList rows = GetSysEnv().getRows(kGroupBy);
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetLabel(store.units + " units");
}

// Each size's store is built once: both measurements of a size run one after the other.
BENCHMARK(SummaryRun)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupByOnMainDatabase)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryRun)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupByOnMainDatabase)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

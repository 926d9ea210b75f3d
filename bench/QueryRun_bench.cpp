// Query runs after new data, the data transfer included, each from its saved row to the loaded result
// table: the SQL query (query_executeForMany: one SELECT over the period's cells joined by report)
// beside a hand-written Lua program running the same SELECT on the main database's cell tables and
// writing the same rows there, and beside its floor: the direct copy of the cells (EngineStore.h), then
// the user's SELECT over that copy written by hand in python3 + sqlite3, its rows written into a table
// of the main database (the same rows as the run's, compared whole); and the multi-report query (two
// selected formulas, one condition) beside the same SELECT on the data database, its rows inserted into
// a table of the main database by a prepared statement, and beside its floor, the direct copy then that
// SELECT on the copy. The SQL query's peak memory is that of a whole process: the run after new data
// in a process of its own (this program started again to run the command alone), beside the floor
// program's. 10^4 and 10^5 reports (EngineStore.h), half of them found; each alone and with a busy loop
// on every core beside it (BusyLoops.h; the peak is measured alone). Run by hand: build/QueryRun_bench.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BusyLoops.h"
#include "EngineStore.h"
#include "checks/DataTransfer.h"
#include "handlers/QueryHandlers.h"
#include "query/SavedQueries.h"
#include "support/FileBytes.h"
#include "support/Shell.h"

namespace {

const char* const kSelect =
    "select c.VAL, a.VAL, b.VAL * 2 from A c join A a on a.VID = c.VID and a.SID = 1 and a.XID = 1 and "
    "a.YID = 1 join A b on b.VID = c.VID and b.SID = 1 and b.XID = 2 and b.YID = 3 where c.SID = 0 and "
    "c.XID = 0 and c.YID = 1 and a.VAL >= 5";

const char* const kHandQuery = R"lua(
local values, format = {}, string.format
local cur = run("select c.VAL, a.VAL, b.VAL * 2 from DA_1_CCHAR c join DA_1_NINT a on a.VID = c.VID and " ..
  "a.SID = 1 and a.XID = 1 and a.YID = 1 join DA_1_NINT b on b.VID = c.VID and b.SID = 1 and b.XID = 2 and " ..
  "b.YID = 3 where c.SID = 0 and c.XID = 0 and c.YID = 1 and a.VAL >= 5 and c.VID in (select VID from RI_1 " ..
  "where TAB_TYPE_ID = 1 and PERIOD = '201003')")
local row = cur:fetch({}, "n")
while row do
  values[#values + 1] = format("('Q1',%d,'%s',2,'%d,%d')", #values + 1, (row[1]:gsub("'", "''")), row[2], row[3])
  row = cur:fetch(row, "n")
end
cur:close()
writerows("HAND_QUERY", "NUM, ROW_NUM, RPT_CODE, TYPE, DATA", "", values)
)lua";

// The floor's own work: the user's SELECT over the direct copy (the sources made views as the query
// script makes them), each row written into a table of the main database as the run loads it: number,
// report code, the other values joined by commas. Arguments: the copy, the main database, the SELECT.
// It prints the wall and CPU seconds of that work, the interpreter's start left out (over a second on
// a loaded machine, where the run it is set beside starts nothing), and its resident high-water mark
// in KiB.
const char* const kFloorQuery = R"py(
import sqlite3, sys, time
wall, cpu = time.perf_counter(), time.process_time()
copy, main, select = sys.argv[1:4]
data = sqlite3.connect(copy)
data.execute("create temp view A as select VID, SID, XID, YID, VAL from dat_1_201003")
out = sqlite3.connect(main, isolation_level=None)
out.execute("create table if not exists FLOOR_QUERY (FORMULA_NUM VARCHAR(20) not null, ROW_NUM INTEGER not null, "
            "RPT_CODE VARCHAR(2000), FORMULA_TYPE INTEGER, DATA LONG VARBINARY, "
            "primary key (FORMULA_NUM, ROW_NUM, FORMULA_TYPE))")
out.execute("begin immediate")
out.execute("delete from FLOOR_QUERY where FORMULA_NUM = 'Q1'")
out.executemany("insert into FLOOR_QUERY values ('Q1', ?, ?, 2, ?)",
                ((n, row[0], ",".join(str(v) for v in row[1:])) for n, row in enumerate(data.execute(select), 1)))
out.execute("commit")
out.close()
data.close()
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
peak = [line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM:")][0]
print(wall, cpu, peak)
)py";

// The command line that makes this program run one query after new data as a process of its own.
const char* const kChildRun = "--query-run-child";

class CQueryStore : public CEngineStore {
  public:
    explicit CQueryStore(int reports) : CEngineStore(reports) {
        Save(std::string(R"({"FORMULA_NUM":"Q1","Formula_desc":"q","top":0,"source":[["A","1","201003"]],)") +
                 R"("des":{"value":[["","","","","","1","","1","201003"]]},"sql":")" + kSelect + "\"}",
             "2");
        Save(
            R"({"FORMULA_NUM":"M1","Formula_desc":"m","top":0,"from":[["A","F1","","201003","","--","--"]],)"
            R"("select":[[{"expression":"A[1:01,1]","name":"a"}],[{"expression":"A[1:02,3] * 2","name":"b"}]],)"
            R"("where":"A[1:01,1] >= 5"})",
            "3");
    }
    static void Save(const std::string& parameter, const char* type) {
        const std::string reply = SaveQueryFormula(parameter, type);
        if (reply.find("\"state\":\"1\"") == std::string::npos)
            throw std::runtime_error(reply);
    }
};

// Wall and CPU seconds of a piece of work.
struct CSpan {
    double wall = 0;
    double cpu = 0;
};

template <typename Work>
CSpan MeasureSpan(Work&& work) {
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
    };
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuNow();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
            cpuNow() - cpuStart};
}

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A query run after new data (its reply `done`, its rows of result type `type`) beside a baseline doing
// the same work: `baseline` is timed and sets failure when it fails, `baselineRows` counts its rows;
// and beside the floor, the direct copy followed by `floorWork` (of the same signature, answering the
// span of its own work), whose result `floorCheck` judges against the run's number of rows (a
// failure's text, else empty).
template <typename Baseline, typename BaselineRows, typename FloorWork, typename FloorCheck>
void QueryRunAfterNewData(benchmark::State& state, std::string (*command)(std::string),
                          const std::string& formula, const std::string& type, const std::string& done,
                          const std::string& name, Baseline baseline, BaselineRows baselineRows,
                          FloorWork floorWork, FloorCheck floorCheck) {
    CQueryStore& store = StoreOfSize<CQueryStore>(static_cast<int>(state.range(0)));
    const CBusyLoops busy(state.range(1) ? CBusyLoops::CoreCount() : 0);
    CRunTimes engine, base;
    std::vector<double> copyWall, floorWall, floorCpu;
    std::string found;
    for (auto _ : state) {
        state.PauseTiming();
        store.NewData();
        state.ResumeTiming();
        std::string reply;
        engine.Time([&] { reply = command(R"({"FORMULA_NUM":")" + formula + "\"}"); });
        state.PauseTiming();
        std::string failure =
            reply != done || FirstCell("select EXEC_MSG from QUERY_FORMULA_LOGIN where FORMULA_NUM = '" +
                                       formula + "'") != "5"
                ? reply
                : "";
        base.Time([&] {
            if (failure.empty())
                baseline(store, failure);
        });
        found = FirstCell("select count(*) from QUERY_RESULT_0_TJ where FORMULA_TYPE = " + type);
        const std::string theirs = failure.empty() ? baselineRows() : std::string();
        if (failure.empty() && found != theirs)
            failure = "the query found " + found + " rows, the " + name + " baseline " + theirs;
        if (failure.empty()) {
            const CSpan copy = MeasureSpan([&] { store.DirectCopy(true); });
            const CSpan work = floorWork(store, failure);
            copyWall.push_back(copy.wall);
            floorWall.push_back(copy.wall + work.wall);
            floorCpu.push_back(copy.cpu + work.cpu);
        }
        if (failure.empty())
            failure = floorCheck(found);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, engine, base, name);
    const double floorS = MedianOf(floorWall), floorCpuS = MedianOf(floorCpu);
    state.counters["copy_s"] = MedianOf(copyWall);
    state.counters["floor_s"] = floorS;
    state.counters["floor_cpu_s"] = floorCpuS;
    state.counters["x_floor"] = floorS > 0 ? engine.Wall() / floorS : 0;
    state.counters["x_floor_cpu"] = floorCpuS > 0 ? engine.Cpu() / floorCpuS : 0;
    state.counters["rows"] = std::atof(found.c_str());
    state.counters["busy_loops"] = state.range(1) ? CBusyLoops::CoreCount() : 0;
}

// The rows of the SQL query in a result table, in order, as one text.
std::string SqlQueryRows(const std::string& table) {
    return FirstCell(
        "select group_concat(ROW_NUM || '|' || RPT_CODE || '|' || DATA, ';') from (select * from " + table +
        " where FORMULA_NUM = 'Q1' and FORMULA_TYPE = 2 order by ROW_NUM)");
}

// The command alone in a process of its own, after new data: its peak memory (MB), and its reply and
// outcome checked.
double SqlQueryPeak(CQueryStore& store, const std::string& done, std::string& failure) {
    store.NewData();
    const std::string errors = store.Path() + "/child.err";
    std::string said;
    const int code = RunShell("/proc/" + std::to_string(getpid()) + "/exe " + kChildRun + " '" +
                                  store.Path() + "' Q1 2>'" + errors + "'",
                              &said);
    const size_t line = said.find('\n');
    if (code != 0 || line == std::string::npos || said.substr(0, line) != done) {
        failure = "the query in a process of its own answered " + said + ReadWholeFile(errors);
        return 0;
    }
    return std::atof(said.c_str() + line + 1) * 1024 / 1e6;
}

void SqlQueryAfterNewData(benchmark::State& state) {
    const auto hand = [](CQueryStore& store, std::string& failure) {
        if (!store.RunHand("hand_query.lua", kHandQuery, failure) && failure.empty())
            failure = "the hand-written program failed";
    };
    double floorPeak = 0;
    const auto onCopy = [&](CQueryStore& store, std::string& failure) {
        const std::string program = store.Path() + "/floor_query.py";
        if (!std::filesystem::exists(program))
            WriteUtf8FileRaw(program, kFloorQuery);
        const std::string errors = store.Path() + "/floor.err";
        std::string output;
        const int code = RunShell("python3 '" + program + "' '" + store.DirectCopyPath() + "' '" +
                                      store.Path() + "/DB/tabron.db' '" + kSelect + "' 2>'" + errors + "'",
                                  &output);
        CSpan span;
        double peakKib = 0;
        if (code != 0 || std::sscanf(output.c_str(), "%lf %lf %lf", &span.wall, &span.cpu, &peakKib) != 3)
            failure = "the floor's program failed: " + ReadWholeFile(errors);
        floorPeak = std::max(floorPeak, peakKib * 1024 / 1e6);
        return span;
    };
    const std::string done = R"({"state":"1","value":"查询执行完毕"})";
    QueryRunAfterNewData(
        state, query_executeForMany, "Q1", "2", done, "hand", hand,
        [] { return FirstCell("select count(*) from HAND_QUERY"); }, onCopy,
        [](const std::string&) {
            return SqlQueryRows("QUERY_RESULT_0_TJ") == SqlQueryRows("FLOOR_QUERY")
                       ? std::string()
                       : std::string("the floor's rows differ from the query's");
        });
    if (state.error_occurred() || state.range(1))
        return;
    std::string failure;
    const double peak =
        SqlQueryPeak(StoreOfSize<CQueryStore>(static_cast<int>(state.range(0))), done, failure);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.counters["peak_mb"] = peak;
    state.counters["floor_peak_mb"] = floorPeak;
    state.counters["x_floor_peak"] = floorPeak > 0 ? peak / floorPeak : 0;
}

// The least a query run does once the data is transferred: the SELECT on the data database (the
// transfer's, or the direct copy laid out as it), its rows inserted into a table of the main database by
// a prepared statement; the number of rows.
long long PlainSelectAndInsert(const std::string& folder, const std::string& dataDb) {
    const std::string select = std::string("with A as (select * from dat_1_201003) ") + kSelect;
    sqlite3* data = nullptr;
    sqlite3* main = nullptr;
    sqlite3_open(dataDb.c_str(), &data);
    sqlite3_open((folder + "/DB/plain.db").c_str(), &main);
    sqlite3_exec(main,
                 "create table if not exists R (NUM, ROW_NUM, RPT_CODE, TYPE, DATA); begin; delete from R",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(data, select.c_str(), -1, &query, nullptr);
    sqlite3_prepare_v2(main, "insert into R values ('M1',?,?,3,?)", -1, &insert, nullptr);
    long long rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const std::string values = std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 1))) +
                                   "," + reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
        sqlite3_bind_int64(insert, 1, ++rows);
        sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), -1,
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, values.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(query);
    sqlite3_finalize(insert);
    sqlite3_exec(main, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(main);
    sqlite3_close(data);
    return rows;
}

void MultiReportQueryAfterNewData(benchmark::State& state) {
    long long rows = 0;
    QueryRunAfterNewData(
        state, query_exeMultiReportQuery, "M1", "3", R"({"state":"1","value":"成功提交查询"})", "plain",
        [&](CQueryStore& store, std::string&) {
            rows = PlainSelectAndInsert(store.Path(), store.Path() + "/" + GetLuaDataDbName());
        },
        [&] { return std::to_string(rows); },
        [&](CQueryStore& store, std::string&) {
            return MeasureSpan([&] { rows = PlainSelectAndInsert(store.Path(), store.DirectCopyPath()); });
        },
        [&](const std::string& found) {
            return found == std::to_string(rows)
                       ? std::string()
                       : "the query found " + found + " rows, the floor " + std::to_string(rows);
        });
}

// Each size's store is built once: the measurements of a size run one after the other. The second
// argument: busy loops beside (1) or not (0).
BENCHMARK(SqlQueryAfterNewData)->Args({10000, 0})->Args({10000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiReportQueryAfterNewData)->Args({10000, 0})->Args({10000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SqlQueryAfterNewData)->Args({100000, 0})->Args({100000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiReportQueryAfterNewData)->Args({100000, 0})->Args({100000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

// The child's part: the SQL query `formula` run as the benchmark runs it, in the store at `folder`; it
// prints the reply, then its resident high-water mark in KiB.
int RunQueryChild(const std::string& folder, const std::string& formula) {
    StartSpecialitySession(folder, " ");
    const std::string reply = query_executeForMany(R"({"FORMULA_NUM":")" + formula + "\"}");
    ResetSysEnv();
    std::printf("%s\n%.0f\n", reply.c_str(), ReadPeakResidentKib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kChildRun)
        return RunQueryChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

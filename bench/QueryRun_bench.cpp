// Query runs after new data, the data transfer included, each from its saved row to the loaded result
// table: the SQL query (query_executeForMany: one SELECT over the period's cells joined by report)
// beside a hand-written Lua program running the same SELECT on the main database's cell tables and
// writing the same rows there; and the multi-report query (two selected formulas, one condition) beside
// the same SELECT on the data database, its rows inserted into a table of the main database by a
// prepared statement. Each also beside its floor: the direct copy of the cells (EngineStore.h), then
// the hand-written program, or the same SELECT on the copy. 10^4 and 10^5 reports (EngineStore.h),
// half of them found. Run by hand:
// build/QueryRun_bench.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "EngineStore.h"
#include "checks/DataTransfer.h"
#include "handlers/QueryHandlers.h"
#include "query/SavedQueries.h"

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

// A query run after new data (its reply `done`, its rows of result type `type`) beside a baseline doing
// the same work: `baseline` is timed and sets failure when it fails, `baselineRows` counts its rows;
// and beside the floor, the direct copy followed by `floorWork` (of the same signature).
template <typename Baseline, typename BaselineRows, typename FloorWork>
void QueryRunAfterNewData(benchmark::State& state, std::string (*command)(std::string),
                          const std::string& formula, const std::string& type, const std::string& done,
                          const std::string& name, Baseline baseline, BaselineRows baselineRows,
                          FloorWork floorWork) {
    CQueryStore& store = StoreOfSize<CQueryStore>(static_cast<int>(state.range(0)));
    CRunTimes engine, base, floorBase;
    CFloorTimes floor;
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
        floor.Time(store, floorBase, [&] {
            if (failure.empty())
                floorWork(store, failure);
        });
        const std::string onCopy = failure.empty() ? baselineRows() : std::string();
        if (failure.empty() && found != onCopy)
            failure = "the query found " + found + " rows, the floor " + onCopy;
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, engine, base, name);
    floor.SetCounters(state, engine);
    state.counters["rows"] = std::atof(found.c_str());
}

void SqlQueryAfterNewData(benchmark::State& state) {
    const auto hand = [](CQueryStore& store, std::string& failure) {
        if (!store.RunHand("hand_query.lua", kHandQuery, failure) && failure.empty())
            failure = "the hand-written program failed";
    };
    QueryRunAfterNewData(
        state, query_executeForMany, "Q1", "2", R"({"state":"1","value":"查询执行完毕"})", "hand", hand,
        [] { return FirstCell("select count(*) from HAND_QUERY"); }, hand);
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
            rows = PlainSelectAndInsert(store.Path(), store.DirectCopyPath());
        });
}

// Each size's store is built once: the measurements of a size run one after the other.
BENCHMARK(SqlQueryAfterNewData)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiReportQueryAfterNewData)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SqlQueryAfterNewData)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(MultiReportQueryAfterNewData)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

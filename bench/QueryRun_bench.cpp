// The SQL query run after new data (query_executeForMany: one SELECT over the period's cells joined by
// report, its rows loaded into the result table, the data transfer included) beside a hand-written
// Lua program running the same SELECT on the main database's cell tables and writing the same rows
// there. 10^4 and 10^5 reports (EngineStore.h), half of them found. Run by hand: build/QueryRun_bench.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "EngineStore.h"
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
        const std::string reply = SaveQueryFormula(
            std::string(R"({"FORMULA_NUM":"Q1","Formula_desc":"q","top":0,"source":[["A","1","201003"]],)") +
                R"("des":{"value":[["","","","","","1","","1","201003"]]},"sql":")" + kSelect + "\"}",
            "2");
        if (reply.find("\"state\":\"1\"") == std::string::npos)
            throw std::runtime_error(reply);
    }
};

void SqlQueryAfterNewData(benchmark::State& state) {
    CQueryStore& store = StoreOfSize<CQueryStore>(static_cast<int>(state.range(0)));
    CRunTimes engine, hand;
    std::string found;
    for (auto _ : state) {
        state.PauseTiming();
        store.NewData();
        state.ResumeTiming();
        std::string reply;
        engine.Time([&] { reply = query_executeForMany(R"({"FORMULA_NUM":"Q1"})"); });
        state.PauseTiming();
        std::string failure =
            reply != R"({"state":"1","value":"查询执行完毕"})" ||
                    FirstCell("select EXEC_MSG from QUERY_FORMULA_LOGIN where FORMULA_NUM = 'Q1'") != "5"
                ? reply
                : "";
        hand.Time([&] {
            if (failure.empty() && !store.RunHand("hand_query.lua", kHandQuery, failure) && failure.empty())
                failure = "the hand-written program failed";
        });
        found = FirstCell("select count(*) from QUERY_RESULT_0_TJ where FORMULA_TYPE = 2");
        const std::string theirs = FirstCell("select count(*) from HAND_QUERY");
        if (failure.empty() && found != theirs)
            failure = "the query found " + found + " rows, the hand-written program " + theirs;
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, engine, hand, "hand");
    state.counters["rows"] = std::atof(found.c_str());
}

// Each size's store is built once: the measurements of a size run one after the other.
BENCHMARK(SqlQueryAfterNewData)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SqlQueryAfterNewData)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

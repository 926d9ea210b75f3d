// The summary run after new data (collectRptBrowse_exeCollectRpt: one row of 5 of the 30 cells summed
// for each of the 1,111 units, the data transfer included) beside a hand-written Lua program summing
// the same 5 cells by level straight from the main database, rolling them up the level tree and
// writing one row per unit there, and beside its floor (the direct copy of the cells, then that
// program). 10^4 and 10^5 reports (EngineStore.h). Run by hand:
// build/SummaryRun_bench.

#include <benchmark/benchmark.h>

#include <string>

#include "EngineStore.h"
#include "handlers/SummaryHandlers.h"

namespace {

// One row item (row 1 of sub-table 1) by five column items (its five cells).
std::string Style() {
    std::string cols;
    for (int c = 1; c <= 5; ++c)
        cols += std::string(c > 1 ? "," : "") + "{\"comb\":\"C" + std::to_string(c) + "\",\"expr\":\"A[1:#," +
                std::to_string(c) + "]\"}";
    return R"({"iset_code":[["R1"],["C1"]],"setting":{"1":{"data_source":[["A","F1","this","",""]]}},)"
           R"("rows":[{"comb":"R1","row":"1:01"}],"cols":[)" +
           cols + "]}";
}

const char* const kHandSummary = R"lua(
local parent, units = {}, {}
local cur = run("select MGT_LEVEL_CODE, SMGT_LEVEL_CODE from US_MGT_LEVEL order by ORDER_NUM")
local row = cur:fetch({}, "n")
while row do
  units[#units + 1] = row[1]
  if row[2] and row[2] ~= row[1] then parent[row[1]] = row[2] end
  row = cur:fetch(row, "n")
end
cur:close()
local sums = {}
cur = run("select r.MGT_LEVEL, d.YID, sum(d.VAL) from RI_1 r join DA_1_NINT d on d.VID=r.VID and d.SID=1 and " ..
  "d.XID=1 and d.YID between 1 and 5 where r.TAB_TYPE_ID=1 and r.PERIOD='201003' group by r.MGT_LEVEL, d.YID")
row = cur:fetch({}, "n")
while row do
  local unit = row[1]
  while unit do
    local s = sums[unit]
    if not s then
      s = { 0, 0, 0, 0, 0 }
      sums[unit] = s
    end
    s[row[2]] = s[row[2]] + row[3]
    unit = parent[unit]
  end
  row = cur:fetch(row, "n")
end
cur:close()
local values = {}
for _, unit in ipairs(units) do
  local s = sums[unit] or { 0, 0, 0, 0, 0 }
  values[#values + 1] = string.format("('%s','[%d,%d,%d,%d,%d]')", (unit:gsub("'", "''")), s[1], s[2], s[3], s[4], s[5])
end
writerows("HAND_SUMMARY", "UNIT_CODE, ROW_DATA", "", values)
)lua";

class CSummaryStore : public CEngineStore {
  public:
    explicit CSummaryStore(int reports) : CEngineStore(reports) {
        if (GetSysEnv().compileDB("insert into SUMMARY_TABLE (TABLE_ID, TABLE_CODE, TABLE_NAME, STYLE, "
                                  "COMPILE_STATE) values (1,'S1','S1',?,3)",
                                  {Style()}) != 0)
            throw std::runtime_error("the summary table could not be made");
    }
};

void SummaryRunAfterNewData(benchmark::State& state) {
    CSummaryStore& store = StoreOfSize<CSummaryStore>(static_cast<int>(state.range(0)));
    CRunTimes engine, hand;
    CFloorTimes floor;
    for (auto _ : state) {
        state.PauseTiming();
        store.NewData();
        state.ResumeTiming();
        std::string reply;
        engine.Time([&] { reply = collectRptBrowse_exeCollectRpt(R"({"table_id":["1"]})"); });
        state.PauseTiming();
        std::string failure = reply.find("\"state\":\"1\"") == std::string::npos ? reply : "";
        floor.Time(store, hand, [&] {
            if (failure.empty() && !store.RunHand("hand_summary.lua", kHandSummary, failure) &&
                failure.empty())
                failure = "the hand-written program failed";
        });
        // The whole tree's sums, and the number of units, the same on both sides.
        const std::string ours = FirstCell("select ROW_DATA from SUMMARY_TABLE_DATA_0 where UNIT_CODE=' '");
        const std::string theirs = FirstCell("select ROW_DATA from HAND_SUMMARY where UNIT_CODE=' '");
        const std::string units = FirstCell("select count(*) from SUMMARY_TABLE_DATA_0");
        if (failure.empty() && (ours != theirs || units != FirstCell("select count(*) from HAND_SUMMARY")))
            failure =
                "the summary gave " + ours + " over " + units + " units, the hand-written program " + theirs;
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, engine, hand, "hand");
    floor.SetCounters(state, engine);
}

// Each size's store is built once: the measurements of a size run one after the other.
BENCHMARK(SummaryRunAfterNewData)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(SummaryRunAfterNewData)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The check run after new data (5 formulas over the 30 cells, through batchcheck_exeFormula, the
// data transfer included) beside a hand-written Lua program reading the changed reports' cells from
// the main database, evaluating the same formulas and writing the same error rows there, and beside its
// floor (the direct copy of the cells, then that program; EngineStore.h). The data transfer alone is
// measured by DataTransfer_bench. 10^4 and 10^5 reports (EngineStore.h). Run by hand:
// build/CheckRun_bench.

#include <benchmark/benchmark.h>
#include <stdexcept>
#include <string>

#include "EngineStore.h"
#include "checks/CheckCompile.h"
#include "checks/CheckDefinitions.h"
#include "checks/CheckSaving.h"
#include "handlers/BatchCheckHandlers.h"

namespace {

// Rows R1: 6 indicators (XID 1..6, codes 01..06), columns C1: 5 (YID 1..5).
const char* const kFormulas[][4] = {
    {"1", "1", "A[1:#,1]>=1", "0"},
    {"2", "1", "A[1:#,1]+A[1:#,2]>=A[1:#,3]", "0"},
    {"3", "0", "A[1:01,#]<=A[1:06,#]*2", "0"},
    {"4", "1", "A[1:#,5]<>7", "1"},
    {"5", "0", "sum(A[1:*,#])>=12", "0"},
};

// The same five formulas written by hand over the changed reports' cells c[x][y], their errors
// replacing those of the reports in a table of the main database.
const char* const kHandCheck = R"lua(
local changed = "(select VID from RI_1 where TAB_TYPE_ID=1 and PERIOD='201003' and LAST_MODIFY>" .. changedAfter .. ")"
-- The error rows are kept until the cells are read, then written 500 to a statement.
local values, format = {}, string.format
local function emit(vid, flg, num, code, iset, kind, a, b)
  values[#values + 1] = format("(%d,%d,%d,'%s','%s',%d,'%s,%s')", vid, flg, num, code, iset, kind, a, b)
end
local rowcodes = { "01", "02", "03", "04", "05", "06" }
local function check(vid, c)
  local function v(x, y) return (c[x] and c[x][y]) or 0 end
  for x = 1, 6 do
    if not (v(x,1) >= 1) then emit(vid, 1, 1, rowcodes[x], "R1", 0, v(x,1), 1) end
    if not (v(x,1) + v(x,2) >= v(x,3)) then emit(vid, 1, 2, rowcodes[x], "R1", 0, v(x,1)+v(x,2), v(x,3)) end
    if not (v(x,5) ~= 7) then emit(vid, 1, 4, rowcodes[x], "R1", 1, v(x,5), 7) end
  end
  for y = 1, 5 do
    if not (v(1,y) <= v(6,y) * 2) then emit(vid, 2, 3, y, "C1", 0, v(1,y), v(6,y)*2) end
    local s = 0
    for x = 1, 6 do s = s + v(x,y) end
    if not (s >= 12) then emit(vid, 2, 5, y, "C1", 0, s, 12) end
  end
end
local cur = run("select VID,XID,YID,VAL from DA_1_NINT where SID=1 and VID in " .. changed .. " order by VID")
local vid, cells = nil, {}
local row = cur:fetch({}, "n")
while row do
  if row[1] ~= vid then
    if vid then check(vid, cells) end
    vid, cells = row[1], {}
  end
  cells[row[2]] = cells[row[2]] or {}
  cells[row[2]][row[3]] = row[4]
  row = cur:fetch(row, "n")
end
if vid then check(vid, cells) end
cur:close()
writerows("HAND_CHECK_ERRORS", "VID,CHK_FLG,ERR_NUM,ROW_COL_CODE,ROW_COL_ISET,ERR_TYPE,ERR_DATA",
  " where VID in " .. changed, values)
)lua";

class CCheckStore : public CEngineStore {
  public:
    explicit CCheckStore(int reports) : CEngineStore(reports) {
        CheckCreateBase(
            R"({"FORM_CODE":"F1","CHECK_CODE":"K1","CHECK_NAME":"K1","BEGIN_DATE":"201001","END_DATE":"201012"})");
        std::string rows;
        for (const auto& f : kFormulas)
            rows += std::string(rows.empty() ? "" : ",") + "[\"" + f[0] + "\",\"" + f[1] + "\",\"" + f[2] +
                    "\",\"m\",\"\",\"\",\"1\",\"" + f[3] + "\",\"\"]";
        const std::string parameter =
            R"({"CHECK_CODE":"K1","check_object":{"datasource":{"field":["no","source","period","type"],"value":[["A","F1","this","1"]]},"list":{"field":["FORMULA_NUM","IF_ROW_CHECK","FORMULA_EXPRESSIONS","FORMULA_ERRMSG","FORMULA_ERRDATA","FORMULA_EXCEPTION","IF_USED","FORMULA_TYPE","SHAREDCODE"],"value":[)" +
            rows + "]}}}";
        int inUse = 0;
        CheckModifyCheckObject(parameter, inUse);
        std::string answer;
        CompileCheck(answer, parameter);
        if (answer != R"({"state":"1","value":"验证成功"})")
            throw std::runtime_error(answer);
    }
};

void CheckRunAfterNewData(benchmark::State& state) {
    CCheckStore& store = StoreOfSize<CCheckStore>(static_cast<int>(state.range(0)));
    CRunTimes engine, hand;
    CFloorTimes floor;
    double engineErrors = 0, handErrors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.NewData();
        state.ResumeTiming();
        std::string reply;
        engine.Time([&] { reply = batchcheck_exeFormula(R"({"CHECK_CODE":[["K1"]]})"); });
        state.PauseTiming();
        std::string failure = reply != R"({"state":"1","value":"成功"})" ? reply : "";
        floor.Time(store, hand, [&] {
            if (failure.empty() && !store.RunHand("hand_check.lua", kHandCheck, failure) && failure.empty())
                failure = "the hand-written program failed";
        });
        engineErrors = std::atof(FirstCell("select count(*) from CK_VID_K1_CONTENT").c_str());
        handErrors = std::atof(FirstCell("select count(*) from HAND_CHECK_ERRORS").c_str());
        if (failure.empty() && engineErrors != handErrors)
            failure = "the check run and the hand-written program found different errors";
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, engine, hand, "hand");
    floor.SetCounters(state, engine);
    state.counters["errors"] = engineErrors;
}

// Each size's store is built once: the measurements of a size run one after the other.
BENCHMARK(CheckRunAfterNewData)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckRunAfterNewData)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

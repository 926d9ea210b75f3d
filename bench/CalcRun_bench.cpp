// The batch calculation run (compute_exeCompute) after new data, beside a hand-written python3 + sqlite3
// program doing the same selection, arithmetic and writes directly on the main database, in the same run.
// The engines' store (EngineStore.h: a 1,111-unit level tree, one form of 30 number cells, rows 01..06
// by columns 1..5) with 10^4 or 10^5 reports; the formula makes row 03 the sum of rows 01 and 02 and
// column 5 the sum of columns 1..4. Before each timed run new data changes every report, so the run pays
// the transfer into the scripts' database too; the run after a transfer of the same change done
// beforehand shows the run without it. Counters: medians of each (wall and CPU, the program's CPU
// including its own children) and the ratios to the hand-written program.
// Run by hand: build/CalcRun_bench --benchmark_repetitions=3.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "EngineStore.h"
#include "checks/DataTransfer.h"
#include "compute/CalcCompile.h"
#include "compute/CalcDefinitions.h"
#include "compute/CalcRun.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "support/Shell.h"
#include "util/Files.h"
#include "util/Time.h"

namespace {

std::string FormulaText() {
    std::string text;
    for (int y = 1; y <= 4; ++y) {
        const std::string c = std::to_string(y);
        text += "[1:03," + c + "] := [1:01," + c + "] + [1:02," + c + "]\n";
    }
    return text + "[1:#,5] := sum([1:#,1..4])\n";
}

// The same selection, arithmetic and writes, by hand: the reports of the run's level that have no state
// row, their cells of sub-table 1, the 10 cells computed in the formula's order, written in one
// transaction with the reports' change time.
const char* const kHandProgram = R"PY(import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
cells = {}
for vid, x, y, v in db.execute(
        "select d.VID, d.XID, d.YID, d.VAL from RI_1 r join DA_1_NINT d on d.VID = r.VID "
        "where r.TAB_TYPE_ID = 1 and r.PERIOD = '201003' and trim(r.MGT_LEVEL) like ? and d.SID = 1 "
        "and r.VID not in (select VID from ST_1_NINT)", ('%',)):
    cells.setdefault(vid, {})[(x, y)] = v
writes = []
for vid, c in cells.items():
    for y in range(1, 5):
        c[(3, y)] = (c.get((1, y)) or 0) + (c.get((2, y)) or 0)
        writes.append((vid, 3, y, c[(3, y)]))
    for x in range(1, 7):
        c[(x, 5)] = sum(c.get((x, y)) or 0 for y in range(1, 5))
        writes.append((vid, x, 5, c[(x, 5)]))
db.executemany("insert or replace into DA_1_NINT (VID, SID, XID, YID, VAL) values (?, 1, ?, ?, ?)", writes)
now = int(time.time() * 1000)
db.executemany("update RI_1 set LAST_MODIFY = ? where VID = ?", [(now, vid) for vid in cells])
db.commit()
)PY";

// Computed cells that do not hold what the formula says, over every report.
const char* const kWrongCells =
    "select count(*) from DA_1_NINT t where t.SID = 1 and ((t.XID = 3 and t.YID < 5 and t.VAL <> "
    "(select sum(VAL) from DA_1_NINT s where s.VID = t.VID and s.SID = 1 and s.XID in (1, 2) and s.YID = "
    "t.YID)) or (t.YID = 5 and t.VAL <> (select sum(VAL) from DA_1_NINT s where s.VID = t.VID and s.SID = 1 "
    "and s.XID = t.XID and s.YID < 5)))";

class CCalcStore : public CEngineStore {
  public:
    explicit CCalcStore(int reports) : CEngineStore(reports) {
        CGSysEnv& env = GetSysEnv();
        if (ComputeCreateFormula(R"({"Form_id":"1","calc_formula_Code":"K1","calc_formula_Name":"k",)"
                                 R"("Start_time":"201001","End_time":"201012","exec_type":"2"})") !=
            R"({"state":"1", "value":"添加成功"})")
            throw std::runtime_error("the formula was not created");
        formulaId = env.getRows("select CALC_FORMULA_ID from CALC_FORMULA")[0][0];
        env.compileDB("update CALC_FORMULA set CALC_TXT=? where CALC_FORMULA_ID=?", {FormulaText(), formulaId});
        std::string answer;
        env.beginTransaction();
        CompileCalcFormula(answer, R"({"calc_formula_id":")" + formulaId + "\"}");
        env.commitTransaction();
        if (answer != R"({"state":"1","value":"计算公式编译完成"})")
            throw std::runtime_error(answer);
        WriteUtf8FileRaw(Path() + "/hand.py", kHandProgram);
        // The first run, with the first transfer of every report.
        std::string reply;
        const double first = CRunTimes().Time([&] { reply = Run(); });
        std::printf("%d reports: first run %.3f s, %s\n", reports, first, reply.c_str());
    }

    // The command as its handler runs it: in a transaction, the temporary files removed after it.
    std::string Run() {
        return RunTransactionWithCleanup([&] { return ExecBathCompute(R"({"calc_formula_id":[")" + formulaId + R"("],"mgt_level":" "})", nullptr); });
    }

    std::string Transfer() {
        return RunDataTransfer(std::to_string(GetCurrentTimeMs()), 0, {"1"}, {"201003"}, {"F1"});
    }

    int RunHand() { return RunShell("python3 '" + Path() + "/hand.py' '" + Path() + "/DB/tabron.db'"); }

    std::string WrongCells() { return GetSysEnv().getRows(kWrongCells)[0][0]; }

    std::string formulaId;
};

void BM_CalcRunAfterNewData(benchmark::State& state) {
    CCalcStore& store = StoreOfSize<CCalcStore>(static_cast<int>(state.range(0)));
    CRunTimes run, transfer, warm, hand;
    for (auto _ : state) {
        std::string reply, wrong, moved;
        int handExit = 0;
        store.NewData();
        state.SetIterationTime(run.Time([&] { reply = store.Run(); }));
        wrong = store.WrongCells();
        store.NewData();
        transfer.Time([&] { moved = store.Transfer(); });
        warm.Time([&] { reply += store.Run(); });
        wrong += store.WrongCells();
        store.NewData();
        hand.Time([&] { handExit = store.RunHand(); });
        wrong += store.WrongCells();
        if (reply != R"({"state":"1","value":"成功"}{"state":"1","value":"成功"})" || wrong != "000" ||
            moved != R"({"state":"1"})" || handExit != 0) {
            state.SkipWithError((reply + " wrong " + wrong + " " + moved + " hand " + std::to_string(handExit)).c_str());
            break;
        }
    }
    SetRatioCounters(state, run, hand, "hand", "run");
    SetRatioCounters(state, warm, hand, "hand", "warm");
    state.counters["transfer_s"] = transfer.Wall();
}

BENCHMARK(BM_CalcRunAfterNewData)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

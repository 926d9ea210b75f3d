// The batch calculation run (compute_exeCompute) after new data, beside a hand-written python3 + sqlite3
// program doing the same selection, arithmetic and writes directly on the main database, in the same run,
// and beside the run's floor: the direct copy of the cells the run transfers (EngineStore.h), then that
// program. The engines' store (EngineStore.h: a 1,111-unit level tree, one form of 30 number cells, rows
// 01..06 by columns 1..5) with 10^4 or 10^5 reports. Two formulas: the heavy one makes row 03 the sum of
// rows 01 and 02 and column 5 the sum of columns 1..4 (5 statements, 10 cells of each report); the light
// one is one statement, cell 30 (row 06, column 5) the sum of cells 1 and 2 (row 01, columns 1 and 2),
// where the transfer and the writing back are most of the run. Before each timed run new data changes
// every report, so the run pays the transfer into the scripts' database too; the hand-written program
// then runs over the same cells, and the digests of the cells the two computed must be equal. The heavy
// formula's run after a transfer of the same change done beforehand shows the run without it. Counters:
// medians of each (wall and CPU, the program's CPU including its own children) and the ratios to the
// hand-written program and to the floor. The second argument, when 1, runs both the calculation and its
// floor beside busy loops, one spinning process a core, as on a machine others keep busy: a run that
// waits on the disk or on other processes more than its floor does shows it there.
// Run by hand: build/CalcRun_bench.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BusyLoops.h"
#include "EngineStore.h"
#include "checks/DataTransfer.h"
#include "compute/CalcCompile.h"
#include "compute/CalcDefinitions.h"
#include "compute/CalcRun.h"
#include "env/SysEnv.h"
#include "handlers/ComputeHandlers.h"
#include "handlers/HandlerFamily.h"
#include "support/Shell.h"
#include "users/LoginCheck.h"
#include "util/Files.h"
#include "util/Time.h"

namespace {

std::string HeavyFormulaText() {
    std::string text;
    for (int y = 1; y <= 4; ++y) {
        const std::string c = std::to_string(y);
        text += "[1:03," + c + "] := [1:01," + c + "] + [1:02," + c + "]\n";
    }
    return text + "[1:#,5] := sum([1:#,1..4])\n";
}

const char* const kLightFormulaText = "[1:06,5] := [1:01,1] + [1:01,2]\n";

// The same selection, arithmetic and writes, by hand: the reports of the run's level that have no state
// row, their cells of sub-table 1 (those the formula reads), the cells computed in the formula's order
// (argument "heavy": the 10 cells; "light": cell 30), written in one transaction with the reports'
// change time.
const char* const kHandProgram = R"PY(import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
heavy = sys.argv[2] == "heavy"
cells = {}
for vid, x, y, v in db.execute(
        "select d.VID, d.XID, d.YID, d.VAL from RI_1 r join DA_1_NINT d on d.VID = r.VID "
        "where r.TAB_TYPE_ID = 1 and r.PERIOD = '201003' and trim(r.MGT_LEVEL) like ? and d.SID = 1 "
        "and r.VID not in (select VID from ST_1_NINT)" + ("" if heavy else " and d.XID = 1 and d.YID in (1, 2)"),
        ('%',)):
    cells.setdefault(vid, {})[(x, y)] = v
writes = []
for vid, c in cells.items():
    if not heavy:
        writes.append((vid, 6, 5, (c.get((1, 1)) or 0) + (c.get((1, 2)) or 0)))
        continue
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

// Computed cells that do not hold what the heavy formula says, over every report.
const char* const kHeavyWrongCells =
    "select count(*) from DA_1_NINT t where t.SID = 1 and ((t.XID = 3 and t.YID < 5 and t.VAL <> "
    "(select sum(VAL) from DA_1_NINT s where s.VID = t.VID and s.SID = 1 and s.XID in (1, 2) and s.YID = "
    "t.YID)) or (t.YID = 5 and t.VAL <> (select sum(VAL) from DA_1_NINT s where s.VID = t.VID and s.SID = 1 "
    "and s.XID = t.XID and s.YID < 5)))";

// The cells each formula computes.
const char* const kHeavyCells = "SID = 1 and (XID = 3 or YID = 5)";
const char* const kLightCells = "SID = 1 and XID = 6 and YID = 5";

// A digest of the computed cells of every report, in key order.
std::string Digest(const std::string& cells) {
    return ComputeMd5Hex(
        FirstCell("select group_concat(VID||':'||XID||':'||YID||'='||VAL, ';') from (select "
                  "VID,XID,YID,VAL from DA_1_NINT where " +
                  cells + " order by VID,SID,XID,YID)"));
}

// Reports whose cell 30 does not hold what the light formula says.
const char* const kLightWrongCells =
    "select count(*) from RI_1 r where ifnull((select VAL from DA_1_NINT where VID = r.VID and SID = 1 and "
    "XID = 6 and YID = 5), -1) <> (select sum(VAL) from DA_1_NINT where VID = r.VID and SID = 1 and XID = 1 "
    "and YID in (1, 2))";

class CCalcStore : public CEngineStore {
  public:
    explicit CCalcStore(int reports) : CEngineStore(reports) {
        heavyId = Create("K1", HeavyFormulaText());
        lightId = Create("K2", kLightFormulaText);
        WriteUtf8FileRaw(Path() + "/hand.py", kHandProgram);
        // The first run, with the first transfer of every report.
        std::string reply;
        const double first = CRunTimes().Time([&] { reply = Run(heavyId); });
        std::printf("%d reports: first run %.3f s, %s\n", reports, first, reply.c_str());
    }

    // A formula of the form F1, compiled; its id.
    static std::string Create(const std::string& code, const std::string& text) {
        CGSysEnv& env = GetSysEnv();
        if (ComputeCreateFormula(R"({"Form_id":"1","calc_formula_Code":")" + code +
                                 R"(","calc_formula_Name":"k","Start_time":"201001","End_time":"201012",)"
                                 R"("exec_type":"2"})") != R"({"state":"1", "value":"添加成功"})")
            throw std::runtime_error("the formula was not created");
        std::string id;
        bool found = false;
        if (!env.tryGetFirstCell(
                "select CALC_FORMULA_ID from CALC_FORMULA where CALC_FORMULA_CODE='" + code + "'", id,
                found) ||
            !found)
            throw std::runtime_error("the formula cannot be read");
        env.compileDB("update CALC_FORMULA set CALC_TXT=? where CALC_FORMULA_ID=?", {text, id});
        std::string answer;
        env.beginTransaction();
        CompileCalcFormula(answer, R"({"calc_formula_id":")" + id + "\"}");
        env.commitTransaction();
        if (answer != R"({"state":"1","value":"计算公式编译完成"})")
            throw std::runtime_error(answer);
        return id;
    }

    // The command as its handler runs it: in a transaction, the temporary files removed after it.
    static std::string Run(const std::string& formulaId) {
        return RunTransactionWithCleanup([&] {
            return ExecBathCompute(R"({"calc_formula_id":[")" + formulaId + R"("],"mgt_level":" "})",
                                   nullptr);
        });
    }

    std::string Transfer() {
        return RunDataTransfer(std::to_string(GetCurrentTimeMs()), 0, {"1"}, {"201003"}, {"F1"});
    }

    int RunHand(const char* kind) {
        return RunShell("python3 '" + Path() + "/hand.py' '" + Path() + "/DB/tabron.db' " + kind);
    }

    std::string heavyId, lightId;
};

const char* const kDone = R"({"state":"1","value":"成功"})";

void BM_CalcRunAfterNewData(benchmark::State& state) {
    CCalcStore& store = StoreOfSize<CCalcStore>(static_cast<int>(state.range(0)));
    CRunTimes run, transfer, warm, hand;
    CFloorTimes floor;
    const CBusyLoops busy(state.range(1) != 0 ? CBusyLoops::CoreCount() : 0);
    for (auto _ : state) {
        std::string reply, wrong, moved;
        int handExit = 0;
        store.NewData();
        state.SetIterationTime(run.Time([&] { reply = store.Run(store.heavyId); }));
        wrong = FirstCell(kHeavyWrongCells);
        const std::string computed = Digest(kHeavyCells);
        floor.Time(store, hand, [&] { handExit = store.RunHand("heavy"); });
        wrong += FirstCell(kHeavyWrongCells);
        const std::string byHand = Digest(kHeavyCells);
        store.NewData();
        transfer.Time([&] { moved = store.Transfer(); });
        warm.Time([&] { reply += store.Run(store.heavyId); });
        wrong += FirstCell(kHeavyWrongCells);
        if (reply != std::string(kDone) + kDone || wrong != "000" || computed != byHand ||
            moved != R"({"state":"1"})" || handExit != 0) {
            state.SkipWithError((reply + " wrong " + wrong + " digests " + computed + " " + byHand + " " +
                                 moved + " hand " + std::to_string(handExit))
                                    .c_str());
            break;
        }
    }
    SetRatioCounters(state, run, hand, "hand", "run");
    SetRatioCounters(state, warm, hand, "hand", "warm");
    floor.SetCounters(state, run, "run");
    state.counters["transfer_s"] = transfer.Wall();
    state.counters["busy_loops"] = busy.Count();
}

// The light formula after new data: mostly the transfer and the writing back.
void BM_CalcLightRunAfterNewData(benchmark::State& state) {
    CCalcStore& store = StoreOfSize<CCalcStore>(static_cast<int>(state.range(0)));
    CRunTimes run, hand;
    CFloorTimes floor;
    const CBusyLoops busy(state.range(1) != 0 ? CBusyLoops::CoreCount() : 0);
    for (auto _ : state) {
        std::string reply, wrong;
        int handExit = 0;
        store.NewData();
        state.SetIterationTime(run.Time([&] { reply = store.Run(store.lightId); }));
        wrong = FirstCell(kLightWrongCells);
        const std::string computed = Digest(kLightCells);
        floor.Time(store, hand, [&] { handExit = store.RunHand("light"); });
        wrong += FirstCell(kLightWrongCells);
        const std::string byHand = Digest(kLightCells);
        if (reply != kDone || wrong != "00" || computed != byHand || handExit != 0) {
            state.SkipWithError((reply + " wrong " + wrong + " digests " + computed + " " + byHand +
                                 " hand " + std::to_string(handExit))
                                    .c_str());
            break;
        }
    }
    SetRatioCounters(state, run, hand, "hand", "run");
    floor.SetCounters(state, run, "run");
    state.counters["busy_loops"] = busy.Count();
}

// The line a child prints last: its peak resident memory, the high-water mark the kernel keeps for its
// own memory since it started its program (the wait's resource usage would count the pages it shared
// with this process before that).
const char* const kPeakLine = "VmHWM:";

// Runs a program as a child process, its standard output into file `out`, which it ends with its line
// from /proc/self/status that begins with kPeakLine; answers that peak in MB, the output before it
// through `output` and the wall seconds through `seconds`. Raises when it cannot start, does not exit
// 0 or tells no peak.
double RunChildPeakMb(const std::vector<std::string>& args, const std::string& out, std::string& output,
                      double& seconds) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " " + args[1] + " failed");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    output.clear();
    const size_t at = ReadFileBytes(out, output) ? output.rfind(kPeakLine) : std::string::npos;
    if (at == std::string::npos)
        throw std::runtime_error(args[0] + " " + args[1] + " told no peak");
    const double kb = std::stod(output.substr(at + std::string(kPeakLine).size()));
    output.resize(at);
    return kb / 1024.0;
}

// Prints this process's peak line.
void PrintPeakLine() {
    std::printf("%s %.0f kB\n", kPeakLine, ReadPeakResidentKib());
}

// Python's lines that print the peak line last.
const char* const kPythonPeak =
    "\nprint([l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0], end='')";

// This program started again for one run of the calculation: the command as the page bridge runs it, on
// the store's folder, in the session the store was made in; the reply on the standard output.
const char* const kChildMode = "--calc-run";

int RunCalcChild(const std::string& folder, const std::string& formulaId) {
    StartSpecialitySession(folder, " ");
    std::printf(
        "%s\n",
        compute_exeCompute(R"({"calc_formula_id":[[")" + formulaId + R"("]],"mgt_level":" "})").c_str());
    ResetSysEnv();
    PrintPeakLine();
    return 0;
}

// The peak memory of the whole process that runs the calculation, after new data: a process started
// for the one command (this program in its child mode), against its floor's, the larger peak of the
// direct copy (python3's sqlite3 running the same statements) and the hand-written program, each a
// process of its own. Both formulas; the wall time of each beside.
void BM_CalcRunPeakMemory(benchmark::State& state) {
    CCalcStore& store = StoreOfSize<CCalcStore>(static_cast<int>(state.range(0)));
    const std::string out = store.Path() + "/child.out", copy = store.Path() + "/copy.sql";
    WriteUtf8FileRaw(copy, store.DirectCopySql());
    for (auto _ : state) {
        for (const auto& [kind, id] : {std::pair<std::string, std::string>{"heavy", store.heavyId},
                                       std::pair<std::string, std::string>{"light", store.lightId}}) {
            store.NewData();
            double runSeconds = 0, copySeconds = 0, handSeconds = 0;
            std::string reply, output;
            const double run =
                RunChildPeakMb({"/proc/self/exe", kChildMode, store.Path(), id}, out, reply, runSeconds);
            if (reply.find(kDone) == std::string::npos) {
                state.SkipWithError(("the run answered " + reply).c_str());
                return;
            }
            std::filesystem::remove(store.DirectCopyPath());
            const double copyPeak = RunChildPeakMb(
                {"/usr/bin/python3", "-c",
                 std::string(
                     "import sqlite3, sys\nsqlite3.connect(sys.argv[1], isolation_level=None).executescript("
                     "open(sys.argv[2]).read())") +
                     kPythonPeak,
                 store.DirectCopyPath(), copy},
                out, output, copySeconds);
            const double handPeak = RunChildPeakMb(
                {"/usr/bin/python3", "-c",
                 std::string("import runpy, sys\nsys.argv = sys.argv[1:]\nrunpy.run_path(sys.argv[0], "
                             "run_name='__main__')") +
                     kPythonPeak,
                 store.Path() + "/hand.py", store.Path() + "/DB/tabron.db", kind},
                out, output, handSeconds);
            const double floor = std::max(copyPeak, handPeak);
            state.counters[kind + "_peak_mb"] = run;
            state.counters[kind + "_floor_peak_mb"] = floor;
            state.counters["x_" + kind + "_floor_peak"] = run / floor;
            state.counters[kind + "_run_s"] = runSeconds;
            state.counters[kind + "_floor_s"] = copySeconds + handSeconds;
        }
    }
}

// Each size's store is built once: the measurements of a size run one after the other, alone (busy 0)
// then beside busy loops (busy 1), three rounds each.
BENCHMARK(BM_CalcRunAfterNewData)
    ->ArgsProduct({{10000}, {0, 1}})
    ->ArgNames({"reports", "busy"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcLightRunAfterNewData)
    ->ArgsProduct({{10000}, {0, 1}})
    ->ArgNames({"reports", "busy"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcRunPeakMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcRunAfterNewData)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"reports", "busy"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcLightRunAfterNewData)
    ->ArgsProduct({{100000}, {0, 1}})
    ->ArgNames({"reports", "busy"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcRunPeakMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kChildMode)
        return RunCalcChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

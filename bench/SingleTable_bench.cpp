// The single-table export (oneTabExport_beginExport) and import (oneTabImport_beginImport) of every
// report of one form, as a text file and as a DBF table, beside a hand-written python3 + sqlite3
// program doing the same work on the main database: the export writes one GBK line per report (code,
// level and the 30 number cells, a title line first), the import reads such a file and rewrites every
// listed report whole. The store is the engines' (EngineStore.h: 1,111 units, one form of 30 number
// cells), with 10^4 and 10^5 reports. Each iteration times the first run after new data (every cell
// and change time altered) and a warm rerun of the same command, then the program after new data.
// Counters: medians of each (wall and CPU, the program's CPU including its own children) and their
// ratios (x_hand for the first run, x_warm_hand for the rerun). Run by hand:
// build/SingleTable_bench --benchmark_repetitions=3.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "EngineStore.h"
#include "handlers/CommandTable.h"
#include "support/Shell.h"
#include "util/Files.h"

namespace fs = std::filesystem;

namespace {

// The export's columns: the report's code and level, then the 30 cells of sub-table 1 (rows 1-6 by
// columns 1-5), each a 4-digit DBF field.
std::string ExportColumns() {
    std::string cols = R"("1":[["RPT_CODE"],[""],["CCHAR"],[""],["CODE:c"],["代码"],["12"],["0"]],)"
                       R"("2":[["MGT_LEVEL"],[""],["CCHAR"],[""],["LVL:l"],["级别"],["12"],["0"]])";
    int k = 3;
    for (int x = 1; x <= 6; ++x)
        for (int y = 1; y <= 5; ++y, ++k) {
            const std::string cell = std::to_string(x) + std::to_string(y);
            cols += ",\"" + std::to_string(k) + "\":[[\"1\"],[\"" + std::to_string(y) + "\"],[\"NINT\"],[\"" +
                    std::to_string(x) + "\"],[\"C" + cell + ":c\"],[\"格" + cell + "\"],[\"4\"],[\"0\"]]";
        }
    return "{" + cols + "}";
}

// The import's relation over the same columns.
std::string ImportRelation() {
    std::string relation = R"("1":[["RPT_CODE"],[""],[""],["CCHAR"],[""],[""]],)"
                           R"("2":[["MGT_LEVEL"],[""],[""],["CCHAR"],[""],[""]])";
    int k = 3;
    for (int x = 1; x <= 6; ++x)
        for (int y = 1; y <= 5; ++y, ++k)
            relation += ",\"" + std::to_string(k) + "\":[[\"1\"],[\"" + std::to_string(y) + "\"],[\"" +
                        std::to_string(x) + "\"],[\"NINT\"],[\"" + std::to_string(x) + "\"],[\"R1\"]]";
    return "{" + relation + "}";
}

std::string ExportRequest(const std::string& type) {
    return R"({"task_id":"1","setting":{"source":{"form_code":"F1","period":{"codes":[["201003"]]},)"
           R"("mgt_Level":{"code":"a"}},"file":{"separator":"TAB","has_title":"1","type":")" +
           type + R"("},"inputquery":{"is_include":"0"},"cols":)" + ExportColumns() + "}}";
}

std::string ImportRequest(const std::string& task) {
    return R"({"task_id":")" + task +
           R"(","setting":{"deal_way":"1","has_title":"1","codeCol":"","iset_code":"",)"
           R"("option":{"repeat":{"setting":"0","like_mgt_is_recode":"0"},"affirm":"0"},"separator":"TAB",)"
           R"("code":"","relation":)" +
           ImportRelation() +
           R"(,"search_condition":"","target":{"period":{"code":[["201003"]]},"form_code":"F1",)"
           R"("mgt_Level":{"code":" "},"form_name":"F1"}}})";
}

// The same export by hand: the reports of the level with their cells, pivoted to one line each.
const char* const kHandExport = R"PY(import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
cells = {}
for vid, x, y, val in db.execute("select VID,XID,YID,VAL from DA_1_NINT where SID=1 order by VID"):
    cells.setdefault(vid, {})[(x, y)] = str(val)
keys = [(x, y) for x in range(1, 7) for y in range(1, 6)]
lines = ['\t'.join(['代码', '级别'] + ['格%d%d' % key for key in keys])]
for vid, code, level in db.execute("select VID,RPT_CODE,MGT_LEVEL from RI_1 where PERIOD='201003' "
                                   "and MGT_LEVEL like 'a%' order by VID"):
    row = cells.get(vid, {})
    lines.append('\t'.join([code, level] + [row.get(key, '') for key in keys]))
with open(sys.argv[2], 'w', encoding='gbk', newline='') as out:
    out.write('\r\n'.join(lines) + '\r\n')
)PY";

// The same import by hand: each line's report found by its code and rewritten whole.
const char* const kHandImport = R"PY(import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
keys = [(x, y) for x in range(1, 7) for y in range(1, 6)]
with open(sys.argv[2], encoding='gbk', newline='') as source:
    lines = source.read().splitlines()[1:]
vids = dict(db.execute("select RPT_CODE, VID from RI_1 where PERIOD='201003'"))
now = int(time.time() * 1000)
db.execute("begin immediate")
db.execute("create temp table listed(VID integer primary key)")
numbers, texts = [], []
for line in lines:
    fields = line.split('\t')
    vid = vids[fields[0]]
    db.execute("insert into listed values (?)", (vid,))
    texts += [(vid, 0, 0, 1, fields[0]), (vid, 0, 0, 3, '201003'), (vid, 0, 0, 4, fields[1])]
    numbers.append((vid, 0, 0, 2, 1))
    numbers += [(vid, 1, x, y, int(v)) for (x, y), v in zip(keys, fields[2:]) if v != '']
db.execute("delete from DA_1_NINT where VID in (select VID from listed)")
db.execute("delete from DA_1_CCHAR where VID in (select VID from listed)")
db.executemany("insert into DA_1_NINT values (?,?,?,?,?)", numbers)
db.executemany("insert into DA_1_CCHAR values (?,?,?,?,?)", texts)
db.execute("update RI_1 set LAST_MODIFY=? where VID in (select VID from listed)", (now,))
db.execute("commit")
)PY";

class CSingleTableStore : public CEngineStore {
  public:
    explicit CSingleTableStore(int reports) : CEngineStore(reports) {
        GetSysEnv().SetLoginName("system");
        if (Command("oneTabExport_create", R"({"type":"1"})") !=
            R"({"state":"1","value":"任务创建成功","task_id":"1"})")
            throw std::runtime_error("the export task was not created");
        WriteUtf8FileRaw(Path() + "/hand_export.py", kHandExport);
        WriteUtf8FileRaw(Path() + "/hand_import.py", kHandImport);
        // Each export once, kept as the files the imports read back.
        for (const char* type : {"1", "2"}) {
            const std::string reply = Export(type);
            if (reply != kExported)
                throw std::runtime_error(std::string("the export failed: ") + reply);
            const std::string file = Result(type[0] == '1' ? ".txt" : ".dbf");
            fs::copy_file(file, Path() + (type[0] == '1' ? "/upload.txt" : "/upload.dbf"),
                          fs::copy_options::overwrite_existing);
            std::printf("%d reports: %s, %lld bytes\n", reports, file.c_str(),
                        static_cast<long long>(fs::file_size(file)));
        }
        // The hand-written export writes what ours does, line ends aside.
        if (RunHandExport() != 0 ||
            RunShellOutput("tr -d '\\r' < '" + Path() + "/upload.txt' | md5sum") !=
                RunShellOutput("tr -d '\\r' < '" + Path() + "/hand.txt' | md5sum"))
            throw std::runtime_error("the hand-written export differs from ours");
        for (const char* file : {"upload.txt", "upload.dbf"}) {
            const std::string reply = Command(
                "oneTabImport_uploadFile", "{\"file\":\"" + Path() + "/" + file + "\",\"file_type\":\"1\"}");
            if (reply.find("任务创建成功") == std::string::npos)
                throw std::runtime_error("the import task was not created: " + reply);
        }
    }

    static constexpr const char* kExported = R"({"state":"1","value":"导出数据成功"})";
    static constexpr const char* kImported = R"({"state":"1","value":"导入完成"})";

    static std::string Command(const std::string& name, const std::string& parameter) {
        std::string reply;
        DispatchCommand(name, parameter, reply);
        return reply;
    }
    static std::string Export(const std::string& type) {
        return Command("oneTabExport_beginExport", ExportRequest(type));
    }
    // Task 2 imports the text, task 3 the DBF table.
    static std::string Import(const std::string& type) {
        return Command("oneTabImport_beginImport", ImportRequest(type == "1" ? "2" : "3"));
    }

    std::string Result(const std::string& extension) const {
        for (const fs::directory_entry& entry : fs::directory_iterator(Path() + "/Export"))
            if (entry.path().extension() == extension && entry.path().filename().string().find('_') !=
                                                             std::string::npos)
                return entry.path().string();
        return std::string();
    }

    int RunHandExport() const {
        return RunShell("python3 '" + Path() + "/hand_export.py' '" + Path() + "/DB/tabron.db' '" + Path() +
                        "/hand.txt'");
    }
    int RunHandImport() const {
        return RunShell("python3 '" + Path() + "/hand_import.py' '" + Path() + "/DB/tabron.db' '" + Path() +
                        "/upload.txt'");
    }
};

// One command's first run after new data and its warm rerun, against the program after new data.
template <typename Ours, typename Hand>
void TimeRoad(benchmark::State& state, CSingleTableStore& store, const char* expected, Ours ours, Hand hand,
              const char* road) {
    CRunTimes first, warm, program;
    for (auto _ : state) {
        store.NewData();
        std::string reply, rerun;
        state.SetIterationTime(first.Time([&] { reply = ours(); }));
        warm.Time([&] { rerun = ours(); });
        store.NewData();
        int handExit = 0;
        program.Time([&] { handExit = hand(); });
        if (reply != expected || rerun != expected || handExit != 0) {
            state.SkipWithError((reply + " / " + rerun + " hand " + std::to_string(handExit)).c_str());
            break;
        }
    }
    SetRatioCounters(state, first, program, "hand", road);
    SetRatioCounters(state, warm, program, "hand", std::string("warm_") + road);
}

// Roads by number, so that one store of a size serves all four before the next size is built: 0 the
// text export, 1 the DBF export, 2 the text import, 3 the DBF import.
void BM_SingleTable(benchmark::State& state) {
    CSingleTableStore& store = StoreOfSize<CSingleTableStore>(static_cast<int>(state.range(0)));
    const int road = static_cast<int>(state.range(1));
    const std::string type = road % 2 == 0 ? "1" : "2";
    state.SetLabel(std::string(road < 2 ? "export " : "import ") + (road % 2 == 0 ? "text" : "DBF"));
    if (road < 2)
        TimeRoad(state, store, CSingleTableStore::kExported, [&] { return CSingleTableStore::Export(type); },
                 [&] { return store.RunHandExport(); }, "export");
    else
        TimeRoad(state, store, CSingleTableStore::kImported, [&] { return CSingleTableStore::Import(type); },
                 [&] { return store.RunHandImport(); }, "import");
}

BENCHMARK(BM_SingleTable)
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

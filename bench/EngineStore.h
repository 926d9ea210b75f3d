#pragma once
// The store the engine benchmarks share, and their side-by-side measurement. The speciality manager's
// session at the root of a 1,111-unit level tree (the root, 10, 100 and 1,000 units); table type 1 with
// the form F1 of one sub-table "1" of 6 rows (R1) by 5 columns (C1), 30 number cells; period 201003 in
// one partition; N reports spread over the 1,000 lowest units, each with its code as a text header cell.
// NewData() changes every cell and every report's change time, as saving all reports does, so that the
// next engine run pays the data transfer as a user pays it. An engine run and a hand-written program
// doing the same work straight on the main database are timed in the same iteration, wall and CPU (the
// CPU of the children waited for included, so that a program run as a child counts as one run inside);
// the counters give the medians and their ratios. Beside the hand-written program each run is also timed
// against its floor: every run first copies the form's cells into the scripts' data database, so none
// can cost less than a direct copy of those cells followed by the program's own work.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchReads.h"
#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"
#include "support/SpecialitySession.h"
#include "util/Files.h"
#include "util/Time.h"

// The head of every hand-written program: the main database, and the writing of its results (VALUES
// tuples) into a table of it, in place of the rows a condition selects, 500 to a statement.
inline const char* const kHandHead = R"lua(
local luasql = require("luasql.sqlite3")
local env = luasql.sqlite3()
local conn = env:connect(dbpath)
local function run(sql)
  local result, err = conn:execute(sql)
  if not result then error(err) end
  return result
end
local function writerows(name, columns, condition, values)
  run("create table if not exists " .. name .. "(" .. columns .. ")")
  run("BEGIN IMMEDIATE")
  run("delete from " .. name .. condition)
  for first = 1, #values, 500 do
    run("insert into " .. name .. " values" .. table.concat(values, ",", first, math.min(first + 499, #values)))
  end
  run("COMMIT")
end
)lua";

class CEngineStore {
  public:
    explicit CEngineStore(int reports) : reports(reports) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), " ");
        env.beginTransaction();
        const std::string n = std::to_string(reports);
        const std::string counter =
            "with recursive a(i) as (select 0 union all select i+1 from a where i<9) ";
        for (const std::string& sql : {
                 std::string("update US_ROLE set ROLE_TYPE=1 where ROLE_ID=1"),
                 std::string("delete from US_MGT_LEVEL where MGT_LEVEL_CODE<>' '"),
                 "insert into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, "
                 "LAYER) " +
                     counter + "select 'a'||i, 'a'||i, ' ', i, 2 from a",
                 "insert into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, "
                 "LAYER) " +
                     counter +
                     "select p.MGT_LEVEL_CODE||'b'||i, p.MGT_LEVEL_CODE||'b'||i, p.MGT_LEVEL_CODE, " +
                     "10+p.ORDER_NUM*10+i, 3 from a, US_MGT_LEVEL p where p.LAYER=2",
                 "insert into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, "
                 "LAYER) " +
                     counter +
                     "select p.MGT_LEVEL_CODE||'c'||i, p.MGT_LEVEL_CODE||'c'||i, p.MGT_LEVEL_CODE, " +
                     "1000+(p.ORDER_NUM-10)*10+i, 4 from a, US_MGT_LEVEL p where p.LAYER=3",
                 std::string(
                     "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                     "INDICATOR_NAME, LOGIC_TYPE) with recursive a(i) as (select 1 union all select i+1 "
                     "from a where i<6) select 'R1', i, i, '0'||i, 1, 'r'||i, null from a union all select "
                     "'C1', i, i, ''||i, 1, 'c'||i, 'NINT' from a where i<=5 union all select 'YB', 1, 1, "
                     "'201003', 1, 'm', null"),
                 std::string("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) "
                             "values ('R1','r',1,'[{\"fields\":\"code\",\"name\":\"c\"}]'), "
                             "('C1','c',1,'[{\"fields\":\"code\",\"name\":\"c\"}]')"),
                 std::string(
                     "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, "
                     "CUR_PERIOD, STOP_FLAG, TAB_TYPE_PROPERTY) values (1,'T1','T1','YB','201003',1,"
                     "'{\"field_type\":[\"CCHAR\",\"NINT\"]}')"),
                 std::string("insert into RE_SPECIALITY_PERIODS values ('TJ','YB','201003')"),
                 std::string(
                     "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, "
                     "STRU_DESC, STRU_DESC_BASIC) values (1,'F1','T1','F1',1,'{\"Item\":[\"CCHAR\",\"NINT\"],"
                     "\"sub\":{\"1\":[1,\"C1\",\"R1\"]}}',"
                     "'{\"sub\":{\"0\":[\"5\",\"\",\"\"],\"1\":[\"2\",\"C1\",\"R1\"]}}')"),
                 std::string("insert into RL_FORM_INDICATOR select 1, 1, INDICATOR_ID, CODE, case ISET_CODE "
                             "when 'C1' then 1 else 2 end, ISET_CODE from IN_INDICATOR where ISET_CODE in "
                             "('R1','C1') union all select 1, 0, 1, 'H1', 1, 'C1'"),
                 std::string(
                     "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1)"),
                 std::string("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values "
                             "(1,'201003',1,1)"),
             })
            Run(sql);
        CreatePartitionTables("1");
        const std::string numbers =
            "with recursive n(i) as (select 1 union all select i+1 from n where i<" + n + ")";
        Run("insert into RI_1 " + numbers +
            " select i, 1, 'U'||i, '201003', l.MGT_LEVEL_CODE, 1, 1 from n join US_MGT_LEVEL l on l.LAYER=4 "
            "and l.ORDER_NUM=1000+(i-1)%1000");
        Run("insert into DA_1_CCHAR select VID, 0, 0, 1, RPT_CODE from RI_1");
        Run("insert into DA_1_NINT " + numbers +
            ", x(x) as (values(1),(2),(3),(4),(5),(6)), y(y) as (values(1),(2),(3),(4),(5)) "
            "select i, 1, x, y, (i*7+x*3+y)%10 from n, x, y");
        Run("update KM_VID set MAX_VALUE=" + n);
        env.commitTransaction();
        NewData();
    }
    ~CEngineStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    CEngineStore(const CEngineStore&) = delete;
    CEngineStore& operator=(const CEngineStore&) = delete;

    // Every cell and every report changed, at a later time than any before, the engines' own writes
    // (stamped with the clock) included.
    void NewData() {
        changedAfter = changeTime;
        changeTime = std::max<long long>(changeTime, GetCurrentTimeMs()) + 1000;
        CGSysEnv& env = GetSysEnv();
        env.beginTransaction();
        Run("update DA_1_NINT set VAL=(VAL+3)%10");
        Run("update RI_1 set LAST_MODIFY=" + std::to_string(changeTime));
        env.commitTransaction();
    }

    // Runs a hand-written Lua program with the globals dbpath (the main database) and changedAfter (the
    // change time after which reports changed, as a number), and in reach the connection `conn`,
    // run(sql) and writerows(table, columns, condition, values); false with the message when it fails.
    bool RunHand(const std::string& name, const std::string& body, std::string& message) {
        const std::string path = app.Path() + "/" + name;
        WriteUtf8FileRaw(path, std::string(kHandHead) + body + "\nconn:close()\nenv:close()\nreturn true\n");
        const LuaRunOutcome run = RunLuaFile(
            path, true, {{"dbpath", "DB/tabron.db"}, {"changedAfter", std::to_string(changedAfter)}},
            {{-1, LuaResultKind::Truth}});
        message = run.failed ? run.errorText : std::string();
        return !run.failed;
    }

    // The copy a user could make by hand of what the data transfer copies: the main database attached
    // and the period's cells, header rows and report index copied by INSERT ... SELECT into
    // DB/direct.db, laid out as the scripts' data database (the same tables; the VID index made after
    // the rows, as the transfer makes it, and the report index by code); a new file when `fresh`, else
    // in place of the rows copied before. Raises when a statement fails.
    void DirectCopy(bool fresh) const {
        const std::string path = DirectCopyPath();
        if (fresh)
            std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        const std::string sql = DirectCopySql();
        char* error = nullptr;
        const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (status != SQLITE_OK)
            throw std::runtime_error(message);
    }
    // The statements of that copy, run on DB/direct.db.
    std::string DirectCopySql() const {
        return "attach database '" + app.Path() +
               "/DB/tabron.db' as m; begin;"
               "create table if not exists dat_1_201003(VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, "
               "VAL);"
               "create table if not exists rpt_1_201003(VID INTEGER PRIMARY KEY, RPT_CODE TEXT, MGT_LEVEL "
               "TEXT, "
               "LAST_MODIFY);"
               "delete from dat_1_201003; delete from rpt_1_201003; drop index if exists "
               "idx_dat_1_201003_VID;"
               "drop index if exists idx_rpt_1_201003_CODE;"
               "insert into dat_1_201003 select VID,SID,XID,YID,VAL from m.DA_1_NINT union all select "
               "VID,0,0,5,LAST_MODIFY from m.RI_1 union all select VID,0,0,6,CREAT_TIME from m.RI_1;"
               "insert into dat_1_201003 select VID,SID,XID,YID,VAL from m.DA_1_CCHAR;"
               "create index idx_dat_1_201003_VID on dat_1_201003(VID);"
               "insert into rpt_1_201003 select VID,RPT_CODE,MGT_LEVEL,LAST_MODIFY from m.RI_1;"
               "create index idx_rpt_1_201003_CODE on rpt_1_201003(RPT_CODE);"
               "commit; detach database m;";
    }
    std::string DirectCopyPath() const { return app.Path() + "/DB/direct.db"; }

    std::string Path() const { return app.Path(); }
    int Reports() const { return reports; }
    static void Run(const std::string& sql) {
        if (GetSysEnv().updateDB(sql) != 0)
            throw std::runtime_error(sql + ": " + GetSysEnv().lastError());
    }

    const int reports;
    long long changeTime = 1000000000000LL;
    long long changedAfter = 0;

  private:
    CAppFolder app;
};

// The first value of a query on the main database, "(none)" without a row.
inline std::string FirstCell(const std::string& sql) {
    return ReadBenchCell(GetSysEnv(), sql);
}

// The wall and CPU seconds of a piece of work, over the iterations of a benchmark.
class CRunTimes {
  public:
    // The wall seconds of this piece.
    template <typename Work>
    double Time(Work&& work) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        work();
        cpu.push_back(CpuSeconds() - cpuStart);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        return wall.back();
    }
    double Wall() const { return Median(wall); }
    double Cpu() const { return Median(cpu); }

  private:
    // The process's and its waited-for children's.
    static double CpuSeconds() {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
        return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
               seconds(children.ru_stime);
    }
    static double Median(std::vector<double> values) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    std::vector<double> wall, cpu;
};

// The medians of a road of the engine and of its baseline, and the road's ratios to it (x_<baseline>
// for the engine's one road, x_<road> where a benchmark sets several beside one baseline).
inline void SetRatioCounters(benchmark::State& state, const CRunTimes& engine, const CRunTimes& baseline,
                             const std::string& name = "base", const std::string& road = "engine") {
    state.counters[road + "_s"] = engine.Wall();
    state.counters[road + "_cpu_s"] = engine.Cpu();
    state.counters[name + "_s"] = baseline.Wall();
    state.counters[name + "_cpu_s"] = baseline.Cpu();
    const std::string ratio = "x_" + (road == "engine" ? name : road);
    state.counters[ratio] = baseline.Wall() > 0 ? engine.Wall() / baseline.Wall() : 0;
    state.counters[ratio + "_cpu"] = baseline.Cpu() > 0 ? engine.Cpu() / baseline.Cpu() : 0;
}

// A run's floor beside its baseline: the floor is the direct copy followed by the baseline's own work,
// timed as one, the copy also on its own. `road` names the run as for SetRatioCounters.
class CFloorTimes {
  public:
    template <typename Work>
    void Time(const CEngineStore& store, CRunTimes& baseline, Work&& work) {
        floor.Time([&] {
            copy.Time([&] { store.DirectCopy(true); });
            baseline.Time(work);
        });
    }
    // The medians of the copy and of the floor, and the road's ratios to the floor (x_floor, or
    // x_<road>_floor beside other roads).
    void SetCounters(benchmark::State& state, const CRunTimes& engine,
                     const std::string& road = "engine") const {
        const std::string ratio = road == "engine" ? "x_floor" : "x_" + road + "_floor";
        state.counters["copy_s"] = copy.Wall();
        state.counters["floor_s"] = floor.Wall();
        state.counters["floor_cpu_s"] = floor.Cpu();
        state.counters[ratio] = floor.Wall() > 0 ? engine.Wall() / floor.Wall() : 0;
        state.counters[ratio + "_cpu"] = floor.Cpu() > 0 ? engine.Cpu() / floor.Cpu() : 0;
    }

  private:
    CRunTimes copy, floor;
};

// This process's resident high-water mark in KiB (its VmHWM), 0 when it cannot be read: a process tells
// its own, since a child's ru_maxrss counts the memory of the process it was started from, as it stood
// at the exec.
inline double ReadPeakResidentKib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atof(line + 6);
    std::fclose(status);
    return kib;
}

// The store of a size, built once while the benchmarks of that size run one after the other.
template <typename Store>
Store& StoreOfSize(int reports) {
    static std::unique_ptr<Store> store;
    if (!store || store->Reports() != reports) {
        store.reset();
        store = std::make_unique<Store>(reports);
    }
    return *store;
}

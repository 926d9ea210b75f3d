#pragma once
// What the engine benchmarks share: their stores, laid out as the program lays them out (a level tree
// of 10 x 10 x N units below the top level; a program folder with the speciality manager's session
// holding one form F1 of table type T1 whose sub-table 1 holds rows 01..03 by columns 1..10 of number
// cells, with reports of period 201003 in one partition), and the clocks and counters that set a road
// of the program beside a hand-written program doing the same work.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "env/SysEnv.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"
#include "support/SpecialitySession.h"

// Wall and CPU seconds of a piece of work; the CPU of the process and of the children it waited for, so
// that a hand-written program run as a child is measured as the program is.
struct BenchClock {
    double wall = 0, cpu = 0;
    BenchClock& operator+=(const BenchClock& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

inline double ProcessCpuSeconds() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

template <typename Work>
BenchClock MeasureClock(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ProcessCpuSeconds() - cpu};
}

// The per-iteration seconds of a road and of the hand-written program beside it (wall and CPU), and the
// road's ratios to the hand-written program, as counters named after the road.
inline void SetRatioCounters(benchmark::State& state, const std::string& road, const BenchClock& measured,
                             const BenchClock& hand) {
    const double n = static_cast<double>(state.iterations());
    state.counters[road + "_s"] = measured.wall / n;
    state.counters[road + "_cpu_s"] = measured.cpu / n;
    state.counters["hand_s"] = hand.wall / n;
    state.counters["hand_cpu_s"] = hand.cpu / n;
    state.counters["x_" + road] = measured.wall / hand.wall;
    state.counters["x_" + road + "_cpu"] = measured.cpu / hand.cpu;
}

// The store of one size, made when a benchmark of that size first asks and kept for the next.
template <typename Store>
Store& StoreOfSize(int reports) {
    static std::unique_ptr<Store> store;
    if (!store || store->reports != reports) {
        store.reset();
        store = std::make_unique<Store>(reports);
    }
    return *store;
}

// Runs the statements in order; raises with the first that fails.
inline void RunBenchSql(const StringList& statements) {
    CGSysEnv& env = GetSysEnv();
    for (const std::string& sql : statements)
        if (env.updateDB(sql) != 0)
            throw std::runtime_error(sql + ": " + env.lastError());
}

// The units a1..a10 below the top level, b1..b10 below each, and `lowest` units c1.. below each of those
// (LAYER 4), in place of the shipped levels.
inline void AddLevelTree(int lowest) {
    const std::string tree = "insert into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, ORDER_NUM, "
                             "LAYER) with recursive a(i) as (select 1 union all select i+1 from a where i<";
    RunBenchSql({
        "delete from US_MGT_LEVEL where MGT_LEVEL_CODE<>' '",
        tree + "10) select 'a'||i, 'a'||i, ' ', i, 2 from a",
        tree + "10) select p.MGT_LEVEL_CODE||'b'||i, p.MGT_LEVEL_CODE||'b'||i, p.MGT_LEVEL_CODE, 0, 3 from a, "
               "US_MGT_LEVEL p where p.LAYER=2",
        tree + std::to_string(lowest) +
            ") select p.MGT_LEVEL_CODE||'c'||i, p.MGT_LEVEL_CODE||'c'||i, p.MGT_LEVEL_CODE, 0, 4 from a, "
            "US_MGT_LEVEL p where p.LAYER=3",
    });
}

// The 1,111-unit tree (10 x 10 x 10 below the top) and `reports` reports of form F1 of period 201003,
// report i (code U<i>, VID i) on lowest unit i mod 1000, with its header cells (code, table type,
// period, level) and 30 number cells (VID*7 + row*3 + column) mod 100.
class CFormStore {
  public:
    explicit CFormStore(int reports) : reports(reports) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), " ");
        env.beginTransaction();
        AddLevelTree(10);
        const std::string n = std::to_string(reports);
        RunBenchSql({
            "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, LOGIC_TYPE) "
            "with recursive a(i) as (select 1 union all select i+1 from a where i<10) select 'R1', i, i, '0'||i, 1, "
            "'r'||i, null from a where i<=3 union all select 'C1', i, i, ''||i, 1, 'c'||i, 'NINT' from a union all "
            "select 'YB', 1, 1, '201003', 1, 'm', null",
            "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) values "
            "('R1','r',1,'[{\"fields\":\"code\",\"name\":\"c\"}]'), ('C1','c',1,'[{\"fields\":\"code\",\"name\":\"c\"}]')",
            "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD, STOP_FLAG, "
            "TAB_TYPE_PROPERTY) values (1,'T1','T1','YB','201003',1,'{\"field_type\":[\"CCHAR\",\"NINT\",\"NFLOAT\"]}')",
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, STRU_DESC, "
            "STRU_DESC_BASIC) values (1,'F1','T1','F1',1,'{\"Item\":[\"CCHAR\",\"NINT\"],\"sub\":{\"1\":[1,\"C1\","
            "\"R1\"]}}','{\"sub\":{\"0\":[\"5\",\"\",\"\"],\"1\":[\"2\",\"C1\",\"R1\"]}}')",
            "insert into RL_FORM_INDICATOR select 1, 1, INDICATOR_ID, CODE, case ISET_CODE when 'C1' then 1 else 2 "
            "end, ISET_CODE from IN_INDICATOR where ISET_CODE in ('R1','C1') union all select 1, 0, 1, 'H1', 1, 'C1'",
            "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1)",
            "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201003',1,1)",
        });
        if (!CreatePartitionTables("1"))
            throw std::runtime_error("the partition tables were not made");
        RunBenchSql({
            "insert into RI_1 with recursive n(i) as (select 1 union all select i+1 from n where i<" + n +
                ") select n.i, 1, 'U'||n.i, '201003', u.MGT_LEVEL_CODE, 1, 1 from n join (select MGT_LEVEL_CODE, "
                "row_number() over (order by MGT_LEVEL_CODE) - 1 as k from US_MGT_LEVEL where LAYER=4) u on "
                "u.k = n.i % 1000",
            "insert into DA_1_CCHAR select VID, 0, 0, 1, RPT_CODE from RI_1 union all select VID, 0, 0, 3, PERIOD "
            "from RI_1 union all select VID, 0, 0, 4, MGT_LEVEL from RI_1",
            "insert into DA_1_NINT select VID, 0, 0, 2, 1 from RI_1",
            "insert into DA_1_NINT with recursive x(x) as (select 1 union all select x+1 from x where x<3), y(y) as "
            "(select 1 union all select y+1 from y where y<10) select r.VID, 1, x, y, (r.VID*7+x*3+y)%100 from "
            "RI_1 r, x, y",
            "update KM_VID set MAX_VALUE=" + n,
        });
        env.commitTransaction();
    }
    ~CFormStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    CFormStore(const CFormStore&) = delete;
    CFormStore& operator=(const CFormStore&) = delete;

    std::string Path() { return app.Path(); }

    const int reports;

  private:
    CAppFolder app;
};

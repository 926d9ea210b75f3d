// Loading an indicator file into a set's working copy, at 10000 and 20000 indicators: into a new set
// (every line inserted), again over a set that holds the file's indicators (every line matched), and
// over a set that holds its codes under other names (every line matched and rewritten). Each run merges
// in a transaction that is rolled back, so every run starts from the same store. Run by hand:
// build/IndicatorImport_bench.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "BenchReads.h"
#include "env/SysEnv.h"
#include "indicators/IndicatorImport.h"
#include "indicators/IndicatorImportLoad.h"
#include "indicators/SetCheckOut.h"
#include "support/AppFolder.h"

namespace {

// The store of one size: set "NEW" without indicators; sets "SAME" and "OTHER" holding the file's codes
// in their working copies, with the file's names and with other names; and the validated file of the
// user named after the size.
class CImportStore {
  public:
    explicit CImportStore(int count) : userId(std::to_string(count)) {
        CGSysEnv& env = GetSysEnv();
        const std::string rows = "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                                 std::to_string(count) + ") ";
        env.beginTransaction();
        for (const std::string& set : {Set(kNew), Set(kSame), Set(kOther)})
            env.updateDB("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('" + set +
                         "', '" + set + "', '')");
        for (const char* kind : {kSame, kOther}) {
            const std::string name = kind == kSame ? "'新'" : "'旧'";
            env.updateDB(
                "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, "
                "INDICATOR_NAME, OTHERS, INDICATOR_GUID, LOGIC_TYPE) " +
                rows + "select '" + Set(kind) + "', i, i, 'C'||substr('000000'||i,-6,6), 1, " + name +
                "||i, '', 'G'||i, '' from n");
            CheckOutIndicatorSetOnDb(Set(kind), env, userId);
        }
        // The file as validation leaves it: the same codes, other names.
        const std::string table = GetIndicatorImportTable(userId);
        env.updateDB("create table " + table +
                     " (ISET_CODE VARCHAR2(20),INDICATOR_ID INTEGER,SEQ_NUM INTEGER,CODE VARCHAR2(25),LAYER "
                     "INTEGER,INDICATOR_NAME VARCHAR2(100),INDICATOR_GUID VARCHAR2(40),LOGIC_TYPE "
                     "VARCHAR2(10),OTHERS VARCHAR2(1000))");
        env.updateDB("create index INDEX_IN_INDICATOR_IMP_" + userId + " on " + table +
                     " (INDICATOR_ID ASC)");
        env.updateDB("insert into " + table + " " + rows +
                     "select '', i, i, 'C'||substr('000000'||i,-6,6), 1, '新'||i, 'G'||i, '', '' from n");
        env.commitTransaction();
    }

    static constexpr const char* kNew = "NEW";
    static constexpr const char* kSame = "SAME";
    static constexpr const char* kOther = "OTHER";
    std::string Set(const char* kind) const { return kind + userId; }

    const std::string userId;
};

CAppFolder& App() {
    static CAppFolder* app = [] {
        auto* folder = new CAppFolder;
        CGSysEnv::SetAppPath(folder->Path());
        ResetSysEnv();
        GetSysEnv().PrepareForCommands();
        return folder;
    }();
    return *app;
}

CImportStore& Store(int count) {
    App();
    static std::map<int, std::unique_ptr<CImportStore>> stores;
    std::unique_ptr<CImportStore>& store = stores[count];
    if (!store)
        store = std::make_unique<CImportStore>(count);
    return *store;
}

void RunMerge(benchmark::State& state, const char* kind) {
    CImportStore& store = Store(static_cast<int>(state.range(0)));
    CGSysEnv& env = GetSysEnv();
    const std::string set = store.Set(kind);
    for (auto _ : state) {
        env.beginTransaction();
        const bool merged = MergeIndicatorImport(set, "1", env, store.userId);
        const std::string held =
            ReadBenchCell(env, "select count(*) from IN_INDICATOR2 where ISET_CODE='" + set + "'");
        env.rollbackTransaction();
        if (!merged || held != std::to_string(state.range(0))) {
            state.SkipWithError(("merge failed; rows held: " + held).c_str());
            break;
        }
    }
}

void BM_ImportIntoNewSet(benchmark::State& state) {
    RunMerge(state, CImportStore::kNew);
}
BENCHMARK(BM_ImportIntoNewSet)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReimportOverTheSameIndicators(benchmark::State& state) {
    RunMerge(state, CImportStore::kSame);
}
BENCHMARK(BM_ReimportOverTheSameIndicators)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReimportOverOtherNames(benchmark::State& state) {
    RunMerge(state, CImportStore::kOther);
}
BENCHMARK(BM_ReimportOverOtherNames)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

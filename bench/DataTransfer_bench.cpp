// The data transfer into the scripts' database (RunDataTransfer, the copy every engine run makes first)
// beside a direct copy of the same cells: ATTACH of the main database and INSERT ... SELECT into a new
// file laid out as the transfer lays it out, its indexes made after the rows (EngineStore.h, the copy of
// the engines' floors); and beside the same direct copy made in place of the rows it copied before.
// Two roads of the transfer: after new data (every cell and report changed, EngineStore.h, over the copy
// made before: the road an engine run after new data pays) and into a new scripts' database. Each round
// runs the transfer, then the copies; three rounds, the counters their medians; the copies must hold the
// same rows (compared by digest). 10^4 and 10^5 reports, alone and with a busy loop on every core beside
// them (BusyLoops.h). Run by hand: build/DataTransfer_bench.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BusyLoops.h"
#include "EngineStore.h"
#include "checks/DataTransfer.h"
#include "db/DatabaseHolder.h"

namespace {

// An order-free digest of the copied cells and report rows of a data database.
std::string CopyDigest(const std::string& path) {
    CDatabaseHolder db;
    if (!db.openDB(path))
        return "(no database)";
    std::string digest;
    for (const RowList& rows :
         {ReadBenchRows(db,
                        "select count(*), sum(VID), sum(SID), sum(XID), sum(YID), total(case when typeof(VAL) "
                        "in ('integer','real') then VAL end), sum(typeof(VAL)='text'), sum(length(case "
                        "typeof(VAL) when 'text' then VAL end)), sum(VAL is null) from dat_1_201003"),
          ReadBenchRows(db, "select count(*), sum(VID), sum(length(RPT_CODE)), sum(length(MGT_LEVEL)), "
                            "total(LAST_MODIFY) from rpt_1_201003")})
        for (const StringList& row : rows)
            for (const std::string& value : row)
                digest += value + "|";
    db.closeDB();
    return digest;
}

void Transfer(benchmark::State& state, bool afterNewData) {
    CEngineStore& store = StoreOfSize<CEngineStore>(static_cast<int>(state.range(0)));
    const CBusyLoops busy(state.range(1) ? CBusyLoops::CoreCount() : 0);
    const std::string dataDb = store.Path() + "/" + GetLuaDataDbName();
    static int task = 1;
    if (RunDataTransfer(std::to_string(task++), 0, {"1"}, {"201003"}, {"F1"}) != R"({"state":"1"})")
        state.SkipWithError("the transfer before the runs failed");
    CRunTimes transfer, direct, inPlace;
    for (auto _ : state) {
        state.PauseTiming();
        if (afterNewData)
            store.NewData();
        else
            std::filesystem::remove(dataDb);
        state.ResumeTiming();
        std::string reply;
        transfer.Time([&] { reply = RunDataTransfer(std::to_string(task++), 0, {"1"}, {"201003"}, {"F1"}); });
        state.PauseTiming();
        if (reply != R"({"state":"1"})") {
            state.SkipWithError(reply.c_str());
            break;
        }
        direct.Time([&] { store.DirectCopy(true); });
        const std::string expected = CopyDigest(store.DirectCopyPath());
        inPlace.Time([&] { store.DirectCopy(false); });
        if (CopyDigest(dataDb) != expected || CopyDigest(store.DirectCopyPath()) != expected) {
            state.SkipWithError("the transfer and the direct copy hold other rows");
            break;
        }
        state.ResumeTiming();
    }
    SetRatioCounters(state, transfer, direct, "direct");
    SetRatioCounters(state, transfer, inPlace, "in_place", "in_place");
    state.counters["cells"] = static_cast<double>(store.Reports()) * 33;
    state.counters["busy_loops"] = state.range(1) ? CBusyLoops::CoreCount() : 0;
}

void TransferAfterNewData(benchmark::State& state) {
    Transfer(state, true);
}

void FirstTransfer(benchmark::State& state) {
    Transfer(state, false);
}

// Each size's store is built once: the measurements of a size run one after the other. The second
// argument: busy loops beside (1) or not (0).
BENCHMARK(TransferAfterNewData)->Args({10000, 0})->Args({10000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstTransfer)->Args({10000, 0})->Args({10000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TransferAfterNewData)->Args({100000, 0})->Args({100000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstTransfer)->Args({100000, 0})->Args({100000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

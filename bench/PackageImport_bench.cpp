// Importing a data package of N reports x 300 cells (mode "1", headless, into an empty store), at 5000
// and 10000 reports, beside the plain rate of the same cells written with one prepared INSERT per cell
// table in one transaction into empty tables made by the store's CREATE texts. Each import runs in a
// transaction that is rolled back, so every run starts from the same empty store. Run by hand:
// build/PackageImport_bench; compare the cells_per_s counters of the two.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchReads.h"
#include "datapackage/PackageImport.h"
#include "env/SysEnv.h"
#include "periods/StorePartitions.h"
#include "support/AppFolder.h"
#include "util/InfoZip.h"

namespace {

// Two benchmarks share one store and report the same rate, so their figures can be set side by
// side. App builds the store at its first use, with one form whose row R1 crosses kCells number
// columns. Package then writes, zips and registers one package per size and hands back the request
// that imports it. Both measured loops open a transaction, write, count the NINT rows while these
// are still visible, and roll back; a wrong count stops the benchmark with an error. Store and
// packages must therefore be made before a loop opens its transaction, or the rollback would take
// their rows away.
constexpr int kCells = 300;

// The static pointer runs the lambda once, at the first call from either benchmark, and the folder
// object is never deleted, so it lasts until the process ends.
CAppFolder& App() {
    static CAppFolder* app = [] {
        auto* folder = new CAppFolder;
        CGSysEnv::SetAppPath(folder->Path());
        ResetSysEnv();
        CGSysEnv& env = GetSysEnv();
        env.PrepareForCommands();
        env.SetLoginName("system");
        env.SetSpecCode("PK");
        env.SetUserRoleId("1");
        env.SetManagementLevelCode("1");
        // The statements run in order: the indicators must be in IN_INDICATOR before
        // RL_FORM_INDICATOR is filled by selecting them. Indicators 1 to 300 get flag 1, and 1000
        // gets flag 2. C1 is linked twice, under sub-table 1 and under sub-table 0.
        std::string sql =
            "insert into RE_TAB_TYPE values (1,'TM','主表种','YB',0,'202401',3,0,'{\"field_type\":[\"CCHAR\",\"NINT\"]}');"
            "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, BEGIN_DATE, END_DATE, DESIGN_STATE, "
            "STRU_DESC, STRU_DESC_BASIC) values (1,'M1','TM','主表','202001','209912',1,'{\"Item\":[\"CCHAR\","
            "\"NINT\"]}','{\"sub\":{\"0\":[\"5\",\"\",\"\"],\"1\":[\"1\",\"S1\",\"S1\"]}}');"
            "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('S1','集','[]');"
            "insert into RL_ROLE_RIGHT_CLS (ROLE_ID, RIGHT_CLS_ID, RIGHT_CONTENT) values "
            "(1,2,'{\"field\":[\"form_id\"],\"value\":[[\"1\"]]}');"
            "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
            std::to_string(kCells) +
            ") insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
            "LOGIC_TYPE) select 'S1', i, i, 'C'||i, 1, '指标'||i, 'NINT' from n;"
            "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, LOGIC_TYPE) "
            "values ('S1',1000,1000,'R1',1,'行','CCHAR');"
            "insert into RL_FORM_INDICATOR select 1,1,INDICATOR_ID,CODE,case when INDICATOR_ID=1000 then 2 else 1 "
            "end,'S1' from IN_INDICATOR where ISET_CODE='S1';"
            "insert into RL_FORM_INDICATOR values (1,0,1,'C1',1,'S1');";
        env.updateDB(sql);
        // Needs the table type row inserted above. It runs before either loop begins a
        // transaction, so the partition outlasts their rollbacks.
        CreateStorePartition("1", "202401");
        return folder;
    }();
    return *app;
}

// The package of `reports` reports as another installation writes it, registered as import task = reports.
std::string Package(int reports) {
    // The store has to exist first: the files go into its folder and the task row into its
    // database.
    App();
    static std::map<int, std::string> made;
    // An empty entry means this size is not built yet. The library may call a benchmark function
    // several times while it settles the iteration count, and a second build would insert the same
    // task number again.
    std::string& parameter = made[reports];
    if (!parameter.empty())
        return parameter;
    const std::string folder = App().Path() + "/pkg" + std::to_string(reports) + "/";
    std::filesystem::create_directories(folder);
    const std::string index = folder + "1_1_index_2024011.txt", chars = folder + "1_1_data_2024011_CCHAR.txt",
                      ints = folder + "1_1_data_2024011_NINT.txt", guide = folder + "1_MuTabExp_index.txt",
                      version = folder + "zipVerDesc.txt";
    {
        // The inner block closes these three streams at its end, so their buffered lines are on
        // disk before ZipFiles reads the files.
        std::ofstream i(index, std::ios::binary), c(chars, std::ios::binary), n(ints, std::ios::binary);
        for (int v = 1; v <= reports; ++v) {
            const std::string code = "U" + std::to_string(v);
            i << v << "\t1\t" << code << "\t202401\t11\n";
            // Three text cells per report repeat its index line under sub-table 0. Report 7 gives
            // column 1 = U7, column 3 = 202401 and column 4 = 11.
            c << v << "\t0\t0\t1\t" << code << "\n" << v << "\t0\t0\t3\t202401\n" << v << "\t0\t0\t4\t11\n";
            for (int y = 1; y <= kCells; ++y)
                n << v << "\t1\t1000\t" << y << "\t" << (v + y) << "\n";
        }
        std::ofstream(version, std::ios::binary) << R"({"verId":"V1","zipDate":"2024-01-01 00:00:00","zipDataType":"3","verNs":""})";
        // The guide lists the data files under a foreign folder; only their base names match the
        // zipped files, so a renamed file must be renamed here too. The report count is the number
        // of index lines written above.
        std::ofstream(guide, std::ios::binary)
            << R"({"submituser":"s","tabList":[{"tabNum":"M1","period":"202401","files":{"1":[["C:\/a\/1_1_index_2024011.txt",""],["C:\/a\/1_1_data_2024011_CCHAR.txt","CCHAR"],["C:\/a\/1_1_data_2024011_NINT.txt","NINT"]]},"tabName":"主表","periodName":"202401","tabCode":"TM","tabID":"1","rptCount":")"
            << reports << R"(","mgtLevel":"11"}],"outFile":"p.zip","readme":"","submittime":""})";
    }
    const std::string zip = App().Path() + "/p" + std::to_string(reports) + ".zip";
    ZipFiles(zip, {index, chars, ints, version, guide});
    // The size serves as the task number, so 5000 and 10000 have separate rows, and the request
    // below names the same number.
    GetSysEnv().compileDB("insert into EX_TASK_QUEUE (TASK_ID, STATE, EXE_STATE, MODEL_TYPE, BUSI_TYPE, FILE_TYPE, "
                          "UPLOAD_FILE) values (" + std::to_string(reports) + ",1,1,1,3,5,?)",
                          {zip});
    parameter = R"({"task_id":")" + std::to_string(reports) +
                R"(","import_mode":"1","tabs":{"value":[["0","M1","202401","1","{\"indicator\":\"1\",\"mgt_level\":\"1\",\"repeat\":{\"like_mgt_is_recode\":\"0\",\"setting\":\"1\"},\"affirm\":\"0\"}"]]}})";
    return parameter;
}

void BM_ImportPackage(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    // Called ahead of the loop, so building the package is not timed.
    const std::string parameter = Package(reports);
    CGSysEnv& env = GetSysEnv();
    for (auto _ : state) {
        env.beginTransaction();
        const std::string reply = ImportDataPackage(parameter, nullptr);
        // Counted before the rollback, which removes the imported rows.
        const std::string stored = ReadBenchCell(env, "select count(*) from DA_1_NINT");
        env.rollbackTransaction();
        // The rollback undoes only database changes, so temporary files are removed separately in
        // each run.
        env.DeleteTempPathFile();
        // The import has to leave one NINT row per report beyond the 300 in the package: 5000
        // reports give 5000 * 301 = 1505000.
        if (reply != R"({"state":"1","value":"导入成功"})" || stored != std::to_string(reports * (kCells + 1))) {
            state.SkipWithError((reply + " cells " + stored).c_str());
            break;
        }
    }
    // The library multiplies this by the iterations and divides by the elapsed time, which
    // UseRealTime makes wall time. Only the 300 package cells per report count, here and in the
    // plain insert, so the two rates compare.
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(reports) * kCells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportPackage)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPreparedInsert(benchmark::State& state) {
    // Opens the store even when this benchmark is run alone through a filter.
    App();
    const int reports = static_cast<int>(state.range(0));
    CGSysEnv& env = GetSysEnv();
    // This is the environment's own connection, so the statements prepared on it work inside the
    // transaction begun through env.
    sqlite3* db = env.connection.GetConnection();
    for (auto _ : state) {
        env.beginTransaction();
        // SQLite rolls back table creation too, so the RAW tables vanish after each run and can be
        // created again in the next.
        env.updateDB(FormatCellTableCreateSql("RAW", "NINT", "INTEGER"));
        env.updateDB(FormatCellTableCreateSql("RAW", "CCHAR", "VARCHAR(50)"));
        // The indexes exist before the first row, so every insert also pays for keeping them up to
        // date.
        env.updateDB("create index DA_RAW_NINT_VID on DA_RAW_NINT (VID)");
        env.updateDB("create index DA_RAW_CCHAR_VID on DA_RAW_CCHAR (VID)");
        sqlite3_stmt* ints = nullptr;
        sqlite3_stmt* chars = nullptr;
        // Preparing needs the tables to exist, so it follows their creation and is repeated in
        // each run.
        sqlite3_prepare_v2(db, "insert into DA_RAW_NINT values (?,?,?,?,?)", -1, &ints, nullptr);
        sqlite3_prepare_v2(db, "insert into DA_RAW_CCHAR values (?,?,?,?,?)", -1, &chars, nullptr);
        for (int v = 1; v <= reports; ++v) {
            // Writes the same three text cells per report as the package's CCHAR file.
            for (int y : {1, 3, 4}) {
                const std::string value = y == 1 ? "U" + std::to_string(v) : y == 3 ? "202401" : "11";
                sqlite3_bind_int64(chars, 1, v);
                sqlite3_bind_int(chars, 2, 0);
                sqlite3_bind_int(chars, 3, 0);
                sqlite3_bind_int(chars, 4, y);
                // SQLITE_TRANSIENT makes SQLite copy the text: the binding survives the reset,
                // while value is gone at the end of this pass.
                sqlite3_bind_text(chars, 5, value.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(chars);
                // A stepped statement must be reset before it takes new bindings for the next row.
                sqlite3_reset(chars);
            }
            for (int y = 1; y <= kCells; ++y) {
                sqlite3_bind_int64(ints, 1, v);
                sqlite3_bind_int(ints, 2, 1);
                sqlite3_bind_int(ints, 3, 1000);
                sqlite3_bind_int(ints, 4, y);
                sqlite3_bind_int64(ints, 5, v + y);
                sqlite3_step(ints);
                sqlite3_reset(ints);
            }
        }
        // Both statements are prepared anew in each run, so each run has to release its own.
        sqlite3_finalize(ints);
        sqlite3_finalize(chars);
        const std::string stored = ReadBenchCell(env, "select count(*) from DA_RAW_NINT");
        env.rollbackTransaction();
        // Exactly the cells written here, with no extra row per report as in the import: 5000 *
        // 300 = 1500000.
        if (stored != std::to_string(reports * kCells)) {
            state.SkipWithError(("raw cells " + stored).c_str());
            break;
        }
    }
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(reports) * kCells, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawPreparedInsert)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

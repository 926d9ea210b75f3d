// A rule package of one indicator set at 50000 and 100000 indicators: writing it (the export run) and
// loading it back into the staging tables (the upload, in a transaction rolled back so every run starts
// from the same store). Run by hand: build/RulePackage_bench.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "BenchReads.h"
#include "env/SysEnv.h"
#include "json/JsonPath.h"
#include "rulepackage/RuleExport.h"
#include "rulepackage/RuleImportUpload.h"
#include "support/AppFolder.h"

namespace {

// The tail of the request that Request() begins: all sections other than the indicators, left
// without entries. Its last brace closes the object Request() opens, so the two only parse when
// joined.
const std::string kEmptyRest =
    R"("rule":{"rule":[],"form":[],"rl":[],"option":"1"},"check":{"check_code":[],"formula":[]},"calc":{"calc":[]},)"
    R"("summary":{"class":[],"table":[],"rl":[]},"model":{"s_export":{"model_id":[]},"s_import":{"model_id":[]}},"query":{"query":[]}})";

// Built on the first call and kept on the heap without a delete, so the folder object's destructor
// does not run at exit. The application path is set before the environment is reset and fetched.
CAppFolder& App() {
    static CAppFolder* app = [] {
        auto* folder = new CAppFolder;
        CGSysEnv::SetAppPath(folder->Path());
        ResetSysEnv();
        GetSysEnv().PrepareForCommands();
        GetSysEnv().SetCurrentUserID("1");
        return folder;
    }();
    return *app;
}

// The speciality of a size: one system, one set of `count` indicators.
std::string Speciality(int count) {
    App();
    // Both benchmarks share this map, and the library may call a benchmark function several times
    // for one size, so the rows of a size are inserted only while its entry is empty.
    static std::map<int, std::string> made;
    std::string& spec = made[count];
    if (spec.empty()) {
        spec = "B" + std::to_string(count);
        CGSysEnv& env = GetSysEnv();
        env.beginTransaction();
        env.updateDB("insert into IN_ISYS(ISYS_CODE,ISYS_NAME,ORDER_NUM) values('" + spec + "','体系',1)");
        env.updateDB("insert into IN_INDICATOR_SET(ISET_CODE,ISET_NAME,STRU_DESC) values('" + spec + "','指标集','{}')");
        env.updateDB("insert into RL_ISET_ISYS(ISET_CODE,ISYS_CODE,ORDER_NUM) values('" + spec + "','" + spec + "',1)");
        // The recursion stops once i reaches count, giving ids 1 to count: 50000 yields C1 to
        // C50000. The upload benchmark relies on this exact number.
        env.updateDB("insert into IN_INDICATOR(ISET_CODE,INDICATOR_ID,SEQ_NUM,CODE,LAYER,INDICATOR_NAME,OTHERS) "
                     "with recursive n(i) as (select 1 union all select i+1 from n where i<" +
                     std::to_string(count) + ") select '" + spec + "', i, i, 'C'||i, 1, '指标'||i, '' from n");
        env.commitTransaction();
    }
    // Set on every call, not just after filling, because the previous call may have been for the
    // other size.
    GetSysEnv().SetSpecCode(spec);
    return spec;
}

std::string Request(const std::string& spec) {
    return R"({"indicator":{"in_sys":[")" + spec + R"("],"iset_code":[")" + spec + R"("],"rl":[[")" + spec + "\",\"" +
           spec + "\"]]}," + kEmptyRest;
}

std::string ExportedZip(const std::string& spec) {
    std::string zip;
    GetJsonPathValue(zip, "value#url#", RuleExportFindExportFileUrl("{}"), 1);
    return zip;
}

void BM_ExportIndicatorPackage(benchmark::State& state) {
    const std::string spec = Speciality(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        RuleExportBeginExp(Request(spec));
        if (ExportedZip(spec).empty()) {
            state.SkipWithError("no package");
            break;
        }
    }
}
BENCHMARK(BM_ExportIndicatorPackage)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UploadIndicatorPackage(benchmark::State& state) {
    const std::string spec = Speciality(static_cast<int>(state.range(0)));
    RuleExportBeginExp(Request(spec));
    const std::string zip = App().Path() + "/" + spec + ".zip";
    // Overwriting is needed because a repeated call for the same size finds the earlier copy, on
    // which copy_file would otherwise throw.
    std::filesystem::copy_file(ExportedZip(spec), zip, std::filesystem::copy_options::overwrite_existing);
    CGSysEnv& env = GetSysEnv();
    for (auto _ : state) {
        env.beginTransaction();
        const std::string reply = RuleImportUploadFile(R"({"file":")" + zip + "\"}");
        // Counted before the roll-back, which takes the staged rows away. The count and the
        // roll-back are part of the measured time.
        const std::string held = ReadBenchCell(env, "select count(*) from Temp_RuleImp_Ind_" + spec);
        env.rollbackTransaction();
        // As a command's roll-back does: the files kept for the commit go back as they were.
        env.EndFilesForCommit(false);
        if (held != std::to_string(state.range(0))) {
            state.SkipWithError(("upload failed: " + reply).c_str());
            break;
        }
    }
}
BENCHMARK(BM_UploadIndicatorPackage)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

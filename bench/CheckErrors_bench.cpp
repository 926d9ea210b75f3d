// A batch check's errors at two sizes, 10,000 and 100,000 reports of one table type and period (one
// partition, as creating the period makes it), each report with a unit name and one error: a middle
// page of the error list with the count passed back as the page does after its first request, and the
// text export of all errors, whose indexed work tables find each error's name and formula. Run by
// hand: build/CheckErrors_bench.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "checks/BatchCheckErrors.h"
#include "checks/CheckResultTables.h"
#include "env/SysEnv.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"

namespace {

// A program folder with the store and the check's tables filled for one size.
class CErrorStore {
  public:
    explicit CErrorStore(int reports) {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        CGSysEnv& env = GetSysEnv();
        env.PrepareForCommands();
        env.SetManagementLevelCode("11");
        const std::string n = std::to_string(reports);
        const std::string rows =
            "with recursive n(i) as (select 1 union all select i+1 from n where i<" + n + ") ";
        env.beginTransaction();
        CreatePartitionTables("1");
        CreateCheckResultTables("C1");
        env.compileDB(
            {"insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, RPT_PERIOD, CUR_PERIOD) values "
             "(1,'T1','YB',"
             "'201001')",
             "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE) values (1,'F1','T1')",
             "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201001',1,1)",
             "insert into CK_CHECK (CHECK_CODE, CHECK_OBJECT, SUSPEND_FLAG, COMPILE_STATE) values "
             "('C1','F1',1,1)",
             "insert into CK_FORMULA (FORMULA_ID, CHECK_CODE, FORMULA_NUM, FORMULA_EXPRESSIONS, "
             "FORMULA_ERRMSG) values (1,'C1','1','[1]=[2]','不等')",
             rows +
                 "insert into RI_1 select i,1,'U'||substr('00000'||i,-6,6),'201001','11'||(i%10),i,i from n",
             rows + "insert into DA_1_CCHAR select i,0,0,10,'单位'||i from n",
             rows + "insert into CK_VID_C1 (ID, CHECK_FLAG, PERIODS, MGT_LEVEL, RPT_CODE) select "
                    "i,3,'201001','11'||(i%10),'U'||substr('00000'||i,-6,6) from n",
             rows + "insert into CK_VID_C1_CONTENT (VID, CHK_FLG, ERR_NUM, ROW_COL_CODE, ERR_TYPE, ERR_DATA) "
                    "select i,1,'1',i,0,'e'||i from n"});
        env.commitTransaction();
        bool found = false;
        if (!env.tryGetFirstCell("select count(*) from CK_VID_C1_CONTENT", stored, found))
            throw std::runtime_error("the errors cannot be counted");
    }
    ~CErrorStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    std::string stored;  // the number of errors

  private:
    CAppFolder app;
};

// One store at a time: a benchmark of another size replaces it.
CErrorStore& Store(int reports) {
    static std::map<int, std::unique_ptr<CErrorStore>> stores;
    if (!stores.count(reports)) {
        stores.clear();
        stores[reports] = std::make_unique<CErrorStore>(reports);
    }
    return *stores[reports];
}

void BM_ErrorListMiddlePage(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    if (Store(reports).stored != std::to_string(reports))
        state.SkipWithError("errors not stored");
    const std::string request =
        R"({"condition":[["check_code","=","C1"],["mgt_level","like","11"]],"isper":"0","topRow":")" +
        std::to_string(reports / 2) + R"(","onceRows":"20","count":")" + std::to_string(reports) +
        R"(","fields":["VID","err_num","row_col_code","err_data"],"SortItem":[["row_col_code"]],"Desc":"0"})";
    for (auto _ : state) {
        std::string reply = BatchcheckFindErrors(request);
        if (reply.rfind("{\"state\":\"1\",\"value\":[[", 0) != 0)
            state.SkipWithError(reply.c_str());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ErrorListMiddlePage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ErrorTextExport(benchmark::State& state) {
    const int reports = static_cast<int>(state.range(0));
    if (Store(reports).stored != std::to_string(reports))
        state.SkipWithError("errors not stored");
    for (auto _ : state) {
        std::string reply = BatchcheckExportErrors(R"({"condition":[["check_code","=","C1"]],"type":"1"})");
        if (reply.rfind("{\"state\":\"1\"", 0) != 0)
            state.SkipWithError(reply.c_str());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ErrorTextExport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

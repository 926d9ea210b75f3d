// Query runs over stored reports of 20 number cells and a header, transferred once into the Lua data
// database: the multi-report query (two selected formulas, one condition) and the SQL query of the
// same rows, each from its saved row to the loaded result table, against a plain baseline that runs
// the same SELECT on the data database with the SQLite C interface and inserts its rows into a table
// of the main database with a prepared statement. Two sizes, 10^4 and 10^5 reports, one partition per
// period. Run by hand: build/QueryRun_bench.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "checks/DataTransfer.h"
#include "env/SysEnv.h"
#include "query/QueryRuns.h"
#include "query/SavedQueries.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"
#include "support/SpecialitySession.h"

namespace {

const char* const kSelect =
    "select c.VAL, a.VAL, b.VAL * 2 from A c join A a on a.VID = c.VID and a.SID = 1 and a.XID = 1 and "
    "a.YID = 1 join A b on b.VID = c.VID and b.SID = 1 and b.XID = 2 and b.YID = 3 where c.SID = 0 and "
    "c.XID = 0 and c.YID = 1 and a.VAL >= 5";

class CQueryStore {
  public:
    explicit CQueryStore(int reports) : reports(reports) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), "");
        env.beginTransaction();
        for (const char* sql : {
                 "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, CUR_PERIOD, "
                 "STOP_FLAG, TAB_TYPE_PROPERTY) values "
                 "(1,'T1','T1','YB','201003',1,'{\"field_type\":[\"CCHAR\",\"NINT\"]}')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, STRU_DESC, "
                 "STRU_DESC_BASIC) values (1,'F1','T1','F1',1,'{\"Norm\":{}}','{\"Sub\":{\"1\":[1,\"\"]}}')",
                 "insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID) values (1,1,1)",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1)",
                 "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201003',1,1)",
             })
            env.updateDB(sql);
        CreatePartitionTables("1");
        const std::string n = std::to_string(reports);
        const std::string numbers = "with recursive n(i) as (select 1 union all select i+1 from n where i<" + n + ")";
        env.updateDB("insert into RI_1 " + numbers + " select i,1,'U'||i,'201003','11',i,i from n");
        env.updateDB("insert into DA_1_CCHAR " + numbers + " select i,0,0,1,'U'||i from n");
        env.updateDB("insert into DA_1_NINT " + numbers +
                     ", x(x) as (values(1),(2),(3),(4)), y(y) as (values(1),(2),(3),(4),(5)) "
                     "select i,1,x,y,(i*7+x*3+y)%10 from n, x, y");
        env.commitTransaction();
        Save(R"({"FORMULA_NUM":"M1","Formula_desc":"m","top":0,"from":[["A","F1","","201003","","--","--"]],)"
             R"("select":[[{"expression":"A[1:1,1]","name":"a"}],[{"expression":"A[1:2,3] * 2","name":"b"}]],)"
             R"("where":"A[1:1,1] >= 5"})",
             "3");
        Save(std::string(R"({"FORMULA_NUM":"Q1","Formula_desc":"q","top":0,"source":[["A","1","201003"]],)") +
                 R"("des":{"value":[["","","","","","1","","1","201003"]]},"sql":")" + kSelect + "\"}",
             "2");
        const std::string transfer = RunDataTransfer("1", 0, {"1"}, {"201003"}, {"F1"});
        if (transfer != R"({"state":"1"})")
            throw std::runtime_error(transfer);
    }
    ~CQueryStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    static void Save(const std::string& parameter, const char* type) {
        const std::string reply = SaveQueryFormula(parameter, type);
        if (reply.find("\"state\":\"1\"") == std::string::npos)
            throw std::runtime_error(reply);
    }
    std::string Path() { return app.Path(); }
    int reports;

  private:
    CAppFolder app;
};

std::unique_ptr<CQueryStore>& Store(int reports) {
    static std::unique_ptr<CQueryStore> store;
    if (!store || store->reports != reports) {
        store.reset();
        store = std::make_unique<CQueryStore>(reports);
    }
    return store;
}

double CountResultRows(const char* type) {
    return std::stod(
        GetSysEnv().getRows(std::string("select count(*) from QUERY_RESULT_0_TJ where FORMULA_TYPE = ") + type)[0][0]);
}

void BM_MultiReportQuery(benchmark::State& state) {
    Store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string reply = ExecuteMultiReportQuery(R"({"FORMULA_NUM":"M1"})", "");
        if (reply != R"({"state":"1","value":"成功提交查询"})" ||
            GetSysEnv().getRows("select EXEC_MSG from QUERY_FORMULA_LOGIN where FORMULA_NUM = 'M1'")[0][0] != "5")
            state.SkipWithError(reply.c_str());
    }
    state.counters["rows"] = CountResultRows("3");
}

void BM_SqlQuery(benchmark::State& state) {
    Store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string reply = QueryExecuteForMany(R"({"FORMULA_NUM":"Q1"})", "");
        if (reply != R"({"state":"1","value":"查询执行完毕"})" ||
            GetSysEnv().getRows("select EXEC_MSG from QUERY_FORMULA_LOGIN where FORMULA_NUM = 'Q1'")[0][0] != "5")
            state.SkipWithError(reply.c_str());
    }
    state.counters["rows"] = CountResultRows("2");
}

// The least a run does: the SELECT on the data database, its rows inserted into the main database.
void BM_PlainSelectAndInsert(benchmark::State& state) {
    CQueryStore& store = *Store(static_cast<int>(state.range(0)));
    const std::string select = std::string("with A as (select * from dat_1_201003) ") + kSelect;
    long long rows = 0;
    for (auto _ : state) {
        sqlite3* data = nullptr;
        sqlite3* main = nullptr;
        sqlite3_open((store.Path() + "/" + GetLuaDataDbName()).c_str(), &data);
        sqlite3_open((store.Path() + "/DB/plain.db").c_str(), &main);
        sqlite3_exec(main, "create table if not exists R (NUM, ROW_NUM, RPT_CODE, TYPE, DATA); begin; delete from R",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* query = nullptr;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(data, select.c_str(), -1, &query, nullptr);
        sqlite3_prepare_v2(main, "insert into R values ('Q1',?,?,2,?)", -1, &insert, nullptr);
        rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            const std::string values = std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 1))) +
                                       "," + reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
            sqlite3_bind_int64(insert, 1, ++rows);
            sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, values.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(query);
        sqlite3_finalize(insert);
        sqlite3_exec(main, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(main);
        sqlite3_close(data);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_MultiReportQuery)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlQuery)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectAndInsert)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

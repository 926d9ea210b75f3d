// A check run over stored reports of 20 number cells with 5 formulas, against a hand-written luasql
// loop over the same cells and formulas writing the same kind of error file; and the first transfer of
// those cells against a C++ prepared-insert loop of the same rows into an empty table of the same
// shape. Two sizes, 10^4 and 10^5 reports, one partition per period. Run by hand: build/CheckRun_bench.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "checks/CheckCompile.h"
#include "checks/CheckDefinitions.h"
#include "checks/CheckRuns.h"
#include "checks/CheckSaving.h"
#include "checks/DataTransfer.h"
#include "env/SysEnv.h"
#include "indicators/LuaRun.h"
#include "support/AppFolder.h"
#include "support/ReportStore.h"
#include "support/SpecialitySession.h"
#include "util/Files.h"

namespace {

// rows R1: 4 indicators (XID 1..4), columns C1: 5 (YID 1..5).
const char* const kFormulas[][4] = {
    {"1", "1", "A[1:#,1]>=1", "0"},
    {"2", "1", "A[1:#,1]+A[1:#,2]>=A[1:#,3]", "0"},
    {"3", "0", "A[1:01,#]<=A[1:04,#]*2", "0"},
    {"4", "1", "A[1:#,5]<>7", "1"},
    {"5", "0", "sum(A[1:*,#])>=12", "0"},
};

// The same five formulas written by hand over the report's cells c[x][y].
const char* const kHandLoop = R"(
local luasql = require("luasql.sqlite3")
local env = luasql.sqlite3()
local conn = env:connect(dbpath)
local out = io.open(errpath, "wb")
local cur = conn:execute("select VID,SID,XID,YID,VAL from dat_1_201003 where SID=1 order by VID")
local function emit(vid, flg, num, code, iset, kind, a, b)
  out:write(vid, "\t", flg, "\t", num, "\t", code, "\t", iset, "\t", kind, "\t", a, ",", b, "\n")
end
local function check(vid, c)
  local function v(x, y) return (c[x] and c[x][y]) or 0 end
  for x = 1, 4 do
    if not (v(x,1) >= 1) then emit(vid, 1, 1, x, "R1", 0, v(x,1), 1) end
    if not (v(x,1) + v(x,2) >= v(x,3)) then emit(vid, 1, 2, x, "R1", 0, v(x,1)+v(x,2), v(x,3)) end
    if not (v(x,5) ~= 7) then emit(vid, 1, 4, x, "R1", 1, v(x,5), 7) end
  end
  for y = 1, 5 do
    if not (v(1,y) <= v(4,y) * 2) then emit(vid, 2, 3, y, "C1", 0, v(1,y), v(4,y)*2) end
    local s = v(1,y) + v(2,y) + v(3,y) + v(4,y)
    if not (s >= 12) then emit(vid, 2, 5, y, "C1", 0, s, 12) end
  end
end
local vid, cells = nil, {}
local row = cur:fetch({}, "n")
while row do
  if row[1] ~= vid then
    if vid then check(vid, cells) end
    vid, cells = row[1], {}
  end
  cells[row[3]] = cells[row[3]] or {}
  cells[row[3]][row[4]] = row[5]
  row = cur:fetch(row, "n")
end
if vid then check(vid, cells) end
cur:close(); conn:close(); env:close(); out:close()
return true
)";

class CCheckStore {
  public:
    explicit CCheckStore(int reports) : reports(reports) {
        CGSysEnv& env = StartSpecialitySession(app.Path(), "");
        env.beginTransaction();
        for (const char* sql : {
                 "insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME) "
                 "values "
                 "('YB',1,1,'201003',1,'三月'), ('R1',1,1,'01',1,'a'), ('R1',2,2,'02',1,'b'), "
                 "('R1',3,3,'03',1,'c'), "
                 "('R1',4,4,'04',1,'d'), ('C1',1,1,'1',1,'a'), ('C1',2,2,'2',1,'b'), ('C1',3,3,'3',1,'c'), "
                 "('C1',4,4,'4',1,'d'), ('C1',5,5,'5',1,'e')",
                 "insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, LAST_MODIFY, STRU_DESC) values "
                 "('R1','r',1,'[{\"fields\":\"code\",\"name\":\"c\"}]'), "
                 "('C1','c',1,'[{\"fields\":\"code\",\"name\":\"c\"}]')",
                 "insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, "
                 "CUR_PERIOD, STOP_FLAG, "
                 "TAB_TYPE_PROPERTY) values "
                 "(1,'T1','T1','YB','201003',1,'{\"field_type\":[\"CCHAR\",\"NINT\"]}')",
                 "insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, DESIGN_STATE, "
                 "STRU_DESC) values "
                 "(1,'F1','T1','F1',1,'{\"sub\":{\"1\":[1,\"C1\",\"R1\"]}}')",
                 "insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1,'201003',1)",
                 "insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1,'201003',1,1)",
             })
            env.updateDB(sql);
        CreatePartitionTables("1");
        const std::string n = std::to_string(reports);
        env.updateDB(
            "insert into RI_1 with recursive n(i) as (select 1 union all select i+1 from n where i<" + n +
            ") select i,1,'U'||i,'201003','11',i,i from n");
        env.updateDB(
            "insert into DA_1_NINT with recursive n(i) as (select 1 union all select i+1 from n where i<" +
            n +
            "), x(x) as (values(1),(2),(3),(4)), y(y) as (values(1),(2),(3),(4),(5)) "
            "select i,1,x,y,(i*7+x*3+y)%10 from n, x, y");
        env.commitTransaction();
        CheckCreateBase(
            R"({"FORM_CODE":"F1","CHECK_CODE":"K1","CHECK_NAME":"K1","BEGIN_DATE":"201001","END_DATE":"201012"})");
        std::string rows;
        for (const auto& f : kFormulas)
            rows += std::string(rows.empty() ? "" : ",") + "[\"" + f[0] + "\",\"" + f[1] + "\",\"" + f[2] +
                    "\",\"m\",\"\",\"\",\"1\",\"" + f[3] + "\",\"\"]";
        parameter =
            R"({"CHECK_CODE":"K1","check_object":{"datasource":{"field":["no","source","period","type"],"value":[["A","F1","this","1"]]},"list":{"field":["FORMULA_NUM","IF_ROW_CHECK","FORMULA_EXPRESSIONS","FORMULA_ERRMSG","FORMULA_ERRDATA","FORMULA_EXCEPTION","IF_USED","FORMULA_TYPE","SHAREDCODE"],"value":[)" +
            rows + "]}}}";
        SaveAndCompile();
    }
    ~CCheckStore() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }
    // A formula save: every report counts as changed at the next run.
    void SaveAndCompile() {
        int inUse = 0;
        CheckModifyCheckObject(parameter, inUse);
        std::string answer;
        CompileCheck(answer, parameter);
        if (answer != R"({"state":"1","value":"验证成功"})")
            throw std::runtime_error(answer);
    }
    std::string Path() { return app.Path(); }
    int reports;
    std::string parameter;

  private:
    CAppFolder app;
};

std::unique_ptr<CCheckStore>& Store(int reports) {
    static std::unique_ptr<CCheckStore> store;
    if (!store || store->reports != reports) {
        store.reset();
        store = std::make_unique<CCheckStore>(reports);
    }
    return store;
}

void BM_FirstTransfer(benchmark::State& state) {
    CCheckStore& store = *Store(static_cast<int>(state.range(0)));
    int task = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(store.Path() + "/" + GetLuaDataDbName());
        state.ResumeTiming();
        const std::string reply = RunDataTransfer(std::to_string(task++), 0, {"1"}, {"201003"}, {"F1"});
        if (reply != R"({"state":"1"})")
            state.SkipWithError(reply.c_str());
    }
    state.counters["rows"] = static_cast<double>(state.range(0)) * 22;
}

void BM_PreparedInsert(benchmark::State& state) {
    CCheckStore& store = *Store(static_cast<int>(state.range(0)));
    const RowList rows = GetSysEnv().getRows(
        "select * from (select VID,SID,XID,YID,VAL from DA_1_NINT union all select VID,0,0,5,LAST_MODIFY "
        "from RI_1 "
        "union all select VID,0,0,6,CREAT_TIME from RI_1) order by VID");
    const std::string path = store.Path() + "/DB/plain.db";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "create table dat (VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, VAL)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into dat values (?,?,?,?,?)", -1, &insert, nullptr);
        for (const StringList& row : rows) {
            for (int i = 0; i < 4; ++i)
                sqlite3_bind_int64(insert, i + 1, std::stoll(row[i]));
            sqlite3_bind_double(insert, 5, std::stod(row[4]));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "create index dat_vid on dat(VID)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_ExeSinCheck(benchmark::State& state) {
    CCheckStore& store = *Store(static_cast<int>(state.range(0)));
    RunDataTransfer("1", 0, {"1"}, {"201003"}, {"F1"});
    for (auto _ : state) {
        state.PauseTiming();
        store.SaveAndCompile();
        state.ResumeTiming();
        bool marked = false;
        const std::string reply = ExeSinCheck("K1", marked);
        if (reply != R"({"state":"1","value":"成功提交审核任务"})")
            state.SkipWithError(reply.c_str());
    }
    state.counters["errors"] = std::stod(GetSysEnv().getRows("select count(*) from CK_VID_K1_CONTENT")[0][0]);
}

void BM_HandLoop(benchmark::State& state) {
    CCheckStore& store = *Store(static_cast<int>(state.range(0)));
    RunDataTransfer("1", 0, {"1"}, {"201003"}, {"F1"});
    const std::string script = store.Path() + "/hand.lua";
    WriteUtf8FileRaw(script, kHandLoop);
    long long errors = 0;
    for (auto _ : state) {
        const LuaRunOutcome run = RunLuaFile(
            script, true, {{"dbpath", GetLuaDataDbName()}, {"errpath", store.Path() + "/hand_err.txt"}},
            {{-1, LuaResultKind::Truth}});
        if (run.failed)
            state.SkipWithError(run.errorText.c_str());
    }
    std::string bytes;
    ReadFileBytes(store.Path() + "/hand_err.txt", bytes);
    for (char c : bytes)
        errors += c == '\n';
    state.counters["errors"] = static_cast<double>(errors);
}

BENCHMARK(BM_ExeSinCheck)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoop)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTransfer)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedInsert)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

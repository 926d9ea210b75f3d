// Publishing a designed form (`reportDesign_replaceReportTableByID`) over a table type whose storage
// partition holds 10^4 and 10^5 reports, the design new before each run, against a plain floor of the
// same outcome: the form's row replaced and its two page files written, synced and renamed into place in
// one transaction. The design keeps every indicator's type, so no cell moves: what is timed is the
// publication's own reading of the stored data and its files, which go into place with its commit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "env/SysEnv.h"
#include "handlers/ReportDesignHandlers.h"
#include "support/AppFolder.h"

namespace {

const char* kStructure =
    R"({"sub":{"1":["2","A","B"]},"Norm":{"A":{"A1":[0,11,0,0,"NINT"],"A2":[0,12,0,0,"NINT"],)"
    R"("A3":[0,13,0,0,"CCHAR"]},"B":{"B1":[0,21,0,0,"CCHAR"],"B2":[0,22,0,0,"CCHAR"]}}})";

// A program folder holding one published form over `reports` reports of one period, three cells each.
class CBenchEnv {
  public:
    explicit CBenchEnv(long long reports) {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        CGSysEnv& env = GetSysEnv();
        ready = env.PrepareForCommands().empty();
        env.SetCurrentUserID("0");
        Run("insert into IN_INDICATOR_SET (ISET_CODE, ISET_NAME, STRU_DESC) values ('A','列','[]'), "
            "('B','行','[]')");
        Run("insert into IN_INDICATOR (ISET_CODE, INDICATOR_ID, SEQ_NUM, CODE, LAYER, INDICATOR_NAME, "
            "LOGIC_TYPE) values ('A',11,1,'A1',1,'甲','NINT'), ('A',12,2,'A2',1,'乙','NINT'), "
            "('A',13,3,'A3',1,'丙','CCHAR'), ('B',21,1,'B1',1,'一','CCHAR'), ('B',22,2,'B2',1,'二','CCHAR')");
        Run("insert into RE_TAB_TYPE (TAB_TYPE_ID, TAB_TYPE_CODE, TAB_TYPE_NAME, RPT_PERIOD, TAB_TYPE_PROPERTY) "
            "values (1,'T1','一号表','YB','{\"field_type\":[\"CCHAR\",\"NINT\"]}')");
        ready = ready && env.compileDB("insert into RE_FORM (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, "
                                       "FORM_LOOK, STRU_DESC, DESIGN_STATE, MODIFY_STATE, MODIFY_USER) values "
                                       "(1,'F1','T1','一号表','<p>表</p>',?,1,1,0)",
                                       {kStructure}) == 0;
        Run("insert into RL_FORM_INDICATOR (FORM_ID, SID, INDICATOR_ID, INDICATOR_CODE, XY_FLAG, ISET_CODE) "
            "values (1,1,11,'A1',1,'A'), (1,1,12,'A2',1,'A'), (1,1,13,'A3',1,'A'), (1,1,21,'B1',2,'B'), "
            "(1,1,22,'B2',2,'B')");
        // One partition, as period creation lays it out.
        Run("insert into RE_RPT_DIV (TAB_TYPE_ID, PERIOD, CODE, NEW_FLAG) values (1, '201001', 1, 1)");
        Run("insert into RE_PERIODS_STATE (TAB_TYPE_ID, PERIOD, STATE) values (1, '201001', 1)");
        Run("create table RI_1 (VID NUMERIC(20) not null,TAB_TYPE_ID BIGINT,RPT_CODE VARCHAR(20) not null,"
            "PERIOD VARCHAR(8) not null,MGT_LEVEL VARCHAR(30) not null,LAST_MODIFY FLOAT,CREAT_TIME FLOAT not "
            "null, primary key (VID))");
        Run("create table DA_1_NINT (VID NUMERIC(20) not null, SID INTEGER, XID INTEGER, YID INTEGER, VAL "
            "INTEGER, primary key (VID, SID, XID, YID))");
        Run("create table DA_1_CCHAR (VID NUMERIC(20) not null, SID INTEGER, XID INTEGER, YID INTEGER, VAL "
            "VARCHAR(50), primary key (VID, SID, XID, YID))");
        const std::string count = std::to_string(reports);
        Run("with recursive n(v) as (select 1 union all select v+1 from n where v < " + count +
            ") insert into RI_1 select v, 1, 'U' || v, '201001', ' ', 0, 0 from n");
        Run("insert into DA_1_NINT select VID, 1, 21, 11, VID % 97 from RI_1");
        Run("insert into DA_1_NINT select VID, 1, 21, 12, VID % 89 from RI_1");
        Run("insert into DA_1_CCHAR select VID, 1, 21, 13, 'x' || VID from RI_1");
    }
    ~CBenchEnv() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    void Run(const std::string& sql) { ready = ready && GetSysEnv().insertDB(sql) == 0; }

    // A new design of the form: its name changed, its structure as published.
    void Design(int round) {
        ready = ready &&
                GetSysEnv().compileDB("insert into RE_FORM2 (FORM_ID, FORM_CODE, TAB_TYPE_CODE, FORM_NAME, "
                                      "FORM_NUM, FORM_LOOK, STRU_DESC) values (1,'F1','T1',?,'表1',?,?)",
                                      {"一号表" + std::to_string(round), "<p>新表</p>", kStructure}) == 0;
    }

    CAppFolder app;
    bool ready = false;
};

void BM_PublishForm(benchmark::State& state) {
    CBenchEnv env(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        env.Design(++round);
        state.ResumeTiming();
        const std::string reply = reportDesign_replaceReportTableByID(R"({"FORM_ID":"1"})");
        if (!env.ready || reply.find(R"("state":"1")") == std::string::npos) {
            state.SkipWithError(("the publication failed: " + reply).c_str());
            break;
        }
    }
}

// Writes the bytes to `path` beside it, synced, and renames it into place with its folder synced.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
    const std::string writing = path + ".tmp";
    const int file = open(writing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const bool written = file >= 0 && write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         fsync(file) == 0;
    if (file >= 0)
        close(file);
    if (!written || rename(writing.c_str(), path.c_str()) != 0)
        return false;
    const int folder = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (folder >= 0)
        close(folder);
    return synced;
}

void BM_PlainPublishFloor(benchmark::State& state) {
    CBenchEnv env(state.range(0));
    CGSysEnv& db = GetSysEnv();
    const std::string folder = env.app.Path() + "/WEBAPP/velmo/collectionProcess/dataEdit/content";
    int round = 0;
    for (auto _ : state) {
        ++round;
        const bool done =
            db.beginTransaction() == 0 &&
            db.compileDB("update RE_FORM set FORM_NAME=?, FORM_LOOK=? where FORM_ID=1",
                         {"一号表" + std::to_string(round), "<p>新表</p>"}) == 0 &&
            WriteInPlace(folder + "/F1_form.htm", "<p>新表</p>") &&
            WriteInPlace(folder + "/F1_des.js", std::string("tableDES = ") + kStructure) &&
            db.commitTransaction() == 0;
        if (!env.ready || !done) {
            state.SkipWithError("the floor failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_PublishForm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPublishFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

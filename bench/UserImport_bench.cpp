// Importing a user file against a plain prepared insert of the same rows. The import loads a staging
// table, checks every row, sets the default passwords and copies the valid rows: it should cost a
// constant factor over the plain insert at any size, never grow with the square of the rows.

#include <benchmark/benchmark.h>

#include <string>

#include "env/SysEnv.h"
#include "handlers/UserHandlers.h"
#include "support/AppFolder.h"
#include "users/LoginCheck.h"
#include "util/Text.h"

namespace {

// A fresh program folder with the databases open, the system user logged in at the top level and a
// level "11" for the users.
class CBenchEnv {
  public:
    CBenchEnv() {
        CGSysEnv::SetAppPath(app.Path());
        ResetSysEnv();
        ready = GetSysEnv().PrepareForCommands().empty() &&
                GetSysEnv().insertDB(
                    "insert or ignore into US_MGT_LEVEL (MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE, "
                    "ORDER_NUM, LAYER) values ('11','北京',' ',2,2)") == 0;
        GetSysEnv().SetLoginName("system");
        GetSysEnv().SetManagementLevelCode(" ");
    }
    ~CBenchEnv() {
        ResetSysEnv();
        CGSysEnv::SetAppPath("");
    }

    CAppFolder app;
    bool ready = false;
};

RowList UserRows(int count) {
    RowList rows;
    for (int i = 1; i <= count; ++i) {
        const std::string login = "user" + std::to_string(i);
        rows.push_back(
            {"2", login, "用户" + std::to_string(i), "U1", "单位一", "139", "010-1234", "u@x.cn", "11"});
    }
    return rows;
}

std::string UserFile(const RowList& rows) {
    std::string text;
    for (const StringList& row : rows) {
        for (size_t c = 0; c < row.size(); ++c)
            text += (c ? "," : "") + row[c];
        text += "\n";
    }
    return text;
}

bool RemoveImportedUsers() {
    return GetSysEnv().deleteDB("delete from US_USER where USR_ID > 0") == 0;
}

void BM_ImportUsers(benchmark::State& state) {
    CBenchEnv env;
    const std::string path = env.app.Write("upload/users.txt", UserFile(UserRows(state.range(0))));
    const std::string parameter = "{\"filepath\":\"" + path + "\"}";
    for (auto _ : state) {
        const std::string reply = user_importUsers(parameter);
        state.PauseTiming();
        if (!env.ready || reply.find("导入用户成功") == std::string::npos || !RemoveImportedUsers()) {
            state.SkipWithError(("the import failed: " + reply).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same rows, with their default passwords, by one prepared insert in one transaction.
void BM_PlainInsertOfTheSameUsers(benchmark::State& state) {
    CBenchEnv env;
    const RowList users = UserRows(state.range(0));
    for (auto _ : state) {
        RowList rows;
        long long id = 0;
        for (const StringList& user : users) {
            StringList row = user;
            row.insert(row.begin(), std::to_string(++id));
            row.push_back(ComputeMd5Hex(user[1]));
            rows.push_back(std::move(row));
        }
        CGSysEnv& sys = GetSysEnv();
        const bool done = sys.beginTransaction() == 0 &&
                          sys.compileMulDB(
                              "insert into US_USER(usr_id,usr_cls_code,login_name,usr_name,unit_code,"
                              "unit_name,mob_tel,fix_tel,usr_email,mgt_level,login_pwd) values "
                              "(?,?,?,?,?,?,?,?,?,?,?)",
                              rows) == 0 &&
                          sys.commitTransaction() == 0;
        state.PauseTiming();
        if (!env.ready || !done || !RemoveImportedUsers()) {
            state.SkipWithError("the insert failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ImportUsers)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainInsertOfTheSameUsers)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

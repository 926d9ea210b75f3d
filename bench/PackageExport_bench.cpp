// The data package export (dataExport_createDataPackage) of every report of one form, beside a
// hand-written python3 + sqlite3 program writing the same members from the same data (index file, data
// files, version file and guide) and zipping them the same way (deflate, level 9), in the same run. The
// store is the engines' (EngineStore.h: 1,111 units, one form of 30 number cells), with 10^4 and 10^5
// reports. Counters: medians of each (wall and CPU, the program's CPU including its own children) and
// their ratios. Run by
// hand: build/PackageExport_bench --benchmark_repetitions=3.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "EngineStore.h"
#include "datapackage/PackageExport.h"
#include "env/SysEnv.h"
#include "handlers/HandlerFamily.h"
#include "json/JsonPath.h"
#include "onetable/ExportTasks.h"
#include "support/Shell.h"
#include "util/Files.h"
#include "util/InfoZip.h"

namespace fs = std::filesystem;

namespace {

const char* const kRequest =
    R"({"task_id":"1","desc":"d","tabs":{"field":[["form_id","period","mgt_level","query"]],)"
    R"("value":[["1","201003","a",""]]},"inputquery":{"is_include":"0"}})";

// The same members by hand: the reports of the level's units, their cells of the form's sub-tables, the
// version file and the guide, zipped in the package's member order.
const char* const kHandProgram = R"PY(import csv, json, os, sqlite3, sys, time, zipfile
db = sqlite3.connect(sys.argv[1])
folder, package = sys.argv[2], sys.argv[3]
stamp = str(int(time.time() * 1000))
os.makedirs(folder, exist_ok=True)
reports = "select VID from RI_1 where TAB_TYPE_ID in ('1') and PERIOD in ('201003') and MGT_LEVEL like 'a%'"
def write(name, sql):
    path = os.path.join(folder, name)
    rows = db.execute(sql).fetchall()
    with open(path, 'w', encoding='gbk', newline='') as out:
        csv.writer(out, delimiter='\t', lineterminator='\n', quoting=csv.QUOTE_NONE).writerows(rows)
    return path, len(rows)
members, files = [], []
path, count = write('1_1_index_201003' + stamp + '.txt',
                    "select VID,TAB_TYPE_ID,RPT_CODE,PERIOD,MGT_LEVEL from RI_1 where VID in (" + reports + ")")
members.append(path)
files.append([path, ''])
for kind in ('CCHAR', 'NINT'):
    path, _ = write('1_1_data_201003' + stamp + '_' + kind + '.txt',
                    "select VID,SID,XID,YID,VAL from DA_1_" + kind + " where VID in (" + reports + ") and SID in (0, 1)")
    members.append(path)
    files.append([path, kind])
now = time.strftime('%Y-%m-%d %H:%M:%S')
version = os.path.join(folder, 'zipVerDesc.txt')
with open(version, 'w', encoding='gbk') as out:
    out.write(json.dumps({"verId": "", "zipDate": now, "zipDataType": "3", "verNs": ""}, ensure_ascii=False))
members.append(version)
guide = json.dumps({"submituser": "", "tabList": [{"tabNum": "F1", "period": "201003", "files": {"1": files},
                    "tabName": "F1", "periodName": "201003", "tabCode": "T1", "tabID": "1", "rptCount": str(count),
                    "mgtLevel": "a"}], "outFile": os.path.basename(package), "readme": "d", "submittime": now},
                   ensure_ascii=False, separators=(',', ':'))
path = os.path.join(folder, stamp + '_MuTabExp_index.txt')
with open(path, 'w', encoding='gbk') as out:
    out.write(guide)
members.append(path)
with zipfile.ZipFile(package, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for member in members:
        z.write(member, os.path.basename(member))
db.execute("update EX_TASK_QUEUE set EXE_STATE=3, STATE=10, UPLOAD_FILE=?, DESC_GUIDE=? where TASK_ID=1",
           (os.path.basename(package), guide))
db.commit()
)PY";

// The members of a package (name pattern -> bytes), with the stamps of the names left out.
std::map<std::string, std::string> Members(const std::string& zip, const std::string& folder) {
    fs::remove_all(folder);
    std::map<std::string, std::string> members;
    if (UnzipFile(zip, folder) != 1)
        return members;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string(), bytes;
        ReadFileBytes(entry.path().string(), bytes);
        if (name.find("_index_") != std::string::npos || name.find("_data_") != std::string::npos)
            members[name.substr(0, name.find("201003") + 6) + name.substr(name.find("201003") + 19)] = bytes;
    }
    return members;
}

class CExportStore : public CEngineStore {
  public:
    explicit CExportStore(int reports) : CEngineStore(reports) {
        CGSysEnv& env = GetSysEnv();
        env.SetLoginName("system");
        if (OneTabExportCreate(R"({"type":"3"})") != R"({"state":"1","value":"任务创建成功","task_id":"1"})")
            throw std::runtime_error("the export task was not created");
        WriteUtf8FileRaw(Path() + "/hand.py", kHandProgram);
        const std::string reply = Run();
        const std::string ours = Package(), hand = Path() + "/hand.zip";
        if (ours.empty())
            throw std::runtime_error("no package: " + reply);
        std::printf("%d reports: %s, %lld bytes\n", reports, reply.c_str(),
                    static_cast<long long>(fs::file_size(ours)));
        // The zip layer reads a path in the system code page: the package is compared under a plain name.
        fs::copy_file(ours, Path() + "/ours.zip", fs::copy_options::overwrite_existing);
        const auto members = Members(Path() + "/ours.zip", Path() + "/ours");
        if (RunHand() != 0 || members.size() != 3 || members != Members(hand, Path() + "/theirs"))
            throw std::runtime_error("the hand-written members differ from the package's");
    }

    std::string Package() {
        if (!fs::is_directory(Path() + "/Export"))
            return std::string();
        for (const fs::directory_entry& entry : fs::directory_iterator(Path() + "/Export"))
            if (entry.path().extension() == ".zip")
                return entry.path().string();
        return std::string();
    }

    // The command as its handler runs it: in a transaction, the temporary files removed after it.
    std::string Run() {
        return RunTransactionWithCleanup([&] { return WriteDataPackage(kRequest, nullptr); });
    }

    int RunHand() {
        fs::remove_all(Path() + "/handwork");
        return RunShell("python3 '" + Path() + "/hand.py' '" + Path() + "/DB/tabron.db' '" + Path() +
                        "/handwork' '" + Path() + "/hand.zip'");
    }
};

void BM_PackageExport(benchmark::State& state) {
    CExportStore& store = StoreOfSize<CExportStore>(static_cast<int>(state.range(0)));
    CRunTimes ours, hand;
    for (auto _ : state) {
        std::string reply;
        int handExit = 0;
        state.SetIterationTime(ours.Time([&] { reply = store.Run(); }));
        hand.Time([&] { handExit = store.RunHand(); });
        // The reply also names the package and its task: its state and value tell success.
        if (ReadJsonPathText(reply, "state#") != "1" || ReadJsonPathText(reply, "value#") != "成功" ||
            handExit != 0) {
            state.SkipWithError((reply + " hand " + std::to_string(handExit)).c_str());
            break;
        }
    }
    SetRatioCounters(state, ours, hand, "hand", "export");
}

BENCHMARK(BM_PackageExport)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

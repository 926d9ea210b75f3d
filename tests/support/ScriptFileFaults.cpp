#include "support/ScriptFileFaults.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "env/SysEnv.h"
#include "support/FaultSweep.h"
#include "support/FileBytes.h"
#include "support/FullDiskVfs.h"

namespace fs = std::filesystem;

namespace {

// The files of the program folder's DB folder whose name holds `fileName` (databases and journals).
std::vector<fs::path> ListScriptDatabaseFiles(const std::string& fileName) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CGSysEnv::GetAppPath() + "/DB", error))
        if (entry.is_regular_file() && entry.path().filename().string().find(fileName) != std::string::npos)
            files.push_back(entry.path());
    return files;
}

// The scripts' databases, each read as a database (a journal left beside one is part of it).
std::string FingerprintScriptDatabases(const std::string& fileName) {
    std::map<std::string, std::string> prints;
    for (const fs::path& file : ListScriptDatabaseFiles(fileName))
        if (file.extension() == ".db")
            prints[file.filename().string()] = FingerprintDatabaseFile(file.string());
    std::string print;
    for (const auto& [name, content] : prints)
        print += "database " + name + "\n" + content;
    return print;
}

// The scripts' database files as bytes, to be put back before every run.
class CScriptDatabases {
  public:
    explicit CScriptDatabases(const std::string& fileName) : fileName(fileName) {
        for (const fs::path& file : ListScriptDatabaseFiles(fileName))
            kept[file] = ReadWholeFile(file.string());
    }
    void Restore() const {
        std::error_code error;
        for (const fs::path& file : ListScriptDatabaseFiles(fileName))
            fs::remove(file, error);
        for (const auto& [file, bytes] : kept)
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

  private:
    std::string fileName;
    std::map<fs::path, std::string> kept;
};

const char* KindName(FileFaultKind kind) {
    switch (kind) {
        case FileFaultKind::Read:
            return "read";
        case FileFaultKind::Write:
            return "write";
        case FileFaultKind::Sync:
            return "sync";
        default:
            return "full disk at write";
    }
}

// The first line where two readings differ, to say what a run left wrong.
std::string FirstDifferentLine(const std::string& found, const std::string& expected) {
    std::istringstream a(found), b(expected);
    std::string lineA, lineB;
    while (true) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || lineA != lineB)
            return "found \"" + (moreA ? lineA : "<end>") + "\" expected \"" + (moreB ? lineB : "<end>") +
                   "\"";
    }
}

// What keeps the next command from running on the main database's holder ("" when nothing).
std::string JudgeHolder() {
    CGSysEnv& env = GetSysEnv();
    if (env.isTransactionLost())
        return "the holder still owns a transaction the engine rolled back";
    if (env.isInTransaction())
        return "a transaction is left open on the holder";
    return "";
}

}  // namespace

std::vector<std::string> SweepScriptFileFaults(const CEngineRun& engine, CEngineOutcome& faultFree,
                                               const std::string& fileName, size_t mostFindings) {
    std::vector<std::string> findings;
    const bool trace = std::getenv("TABRON_SWEEP_TRACE") != nullptr;
    CFixtureSnapshot snapshot;
    const CScriptDatabases databases(fileName);
    const auto outcome = [&](const std::string& reply) {
        return CEngineOutcome{reply, engine.marks(), engine.data()};
    };
    const CEngineOutcome before = outcome("");

    ArmFileFault(fileName, FileFaultKind::Read, 0);
    const std::string reply = engine.run();
    const CFileCallCounts calls = CountFileCalls();
    DisarmFileFault();
    faultFree = outcome(reply);
    const std::string copies = FingerprintScriptDatabases(fileName);
    if (calls.reads == 0 || calls.writes == 0)
        findings.push_back("the fault-free run did not both read and write the files of " + fileName);
    if (trace)
        std::fprintf(stderr, "file faults: %lld reads, %lld writes, %lld syncs; fault-free reply %s\n",
                     calls.reads, calls.writes, calls.syncs, faultFree.reply.c_str());

    std::string error;
    const auto restore = [&] {
        if (!snapshot.Restore(error)) {
            findings.push_back(error);
            return false;
        }
        databases.Restore();
        return true;
    };
    for (FileFaultKind kind :
         {FileFaultKind::Read, FileFaultKind::Write, FileFaultKind::Sync, FileFaultKind::FullDisk}) {
        for (long long k = 1; k <= calls.Of(kind) && findings.size() < mostFindings; ++k) {
            if (!restore())
                return findings;
            ArmFileFault(fileName, kind, k);
            const std::string faultedReply = engine.run();
            const bool fired = HasFileFaultFired();
            DisarmFileFault();
            const CEngineOutcome faulted = outcome(faultedReply);
            const std::string fault = std::string(KindName(kind)) + " " + std::to_string(k) + " of " +
                                      std::to_string(calls.Of(kind)) + (fired ? "" : " (not met)");
            if (trace)
                std::fprintf(stderr, "file faults: %s: %s\n", fault.c_str(), faulted.reply.c_str());
            if (const std::string problem = engine.judge(faulted, before, faultFree); !problem.empty())
                findings.push_back(fault + ": " + problem);
            if (const std::string problem = JudgeHolder(); !problem.empty()) {
                findings.push_back(fault + ": " + problem);
                continue;
            }
            // A run that succeeded made the copies the fault-free run made; after one that failed, the
            // next run does, as if the faulted one had never been.
            const bool succeeded = faulted.reply == faultFree.reply && faulted.marks == faultFree.marks &&
                                   faulted.data == faultFree.data;
            if (succeeded) {
                if (const std::string found = FingerprintScriptDatabases(fileName); found != copies)
                    findings.push_back(fault +
                                       ": the run succeeded but left the scripts' databases otherwise: " +
                                       FirstDifferentLine(found, copies));
                continue;
            }
            const CEngineOutcome next = outcome(engine.run());
            if (next.reply != faultFree.reply)
                findings.push_back(fault + ": the next run answered " + next.reply);
            else if ((next.marks != faultFree.marks && !engine.failureMarksStay) ||
                     next.data != faultFree.data)
                findings.push_back(fault + ": the next run left\n" + next.marks + "\n" + next.data +
                                   "\ninstead of\n" + faultFree.marks + "\n" + faultFree.data);
            else if (const std::string found = FingerprintScriptDatabases(fileName); found != copies)
                findings.push_back(fault + ": the next run left the scripts' databases otherwise: " +
                                   FirstDifferentLine(found, copies));
        }
    }
    if (restore())
        engine.run();
    return findings;
}

std::string JudgeEngineOutcome(const CEngineOutcome& faulted, const CEngineOutcome& before,
                               const CEngineOutcome& faultFree, const std::vector<std::string>& failedMarks) {
    if (faulted.reply == faultFree.reply && faulted.marks == faultFree.marks &&
        faulted.data == faultFree.data)
        return "";
    for (const std::string& marks : failedMarks)
        if (faulted.marks == marks && faulted.data == before.data)
            return "";
    return "answered " + faulted.reply + " leaving\n" + faulted.marks + "\n" + faulted.data;
}

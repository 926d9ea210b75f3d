#include "support/PowerCut.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace {

std::string ParentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

bool IsWriteCall(const std::string& call) {
    static const std::set<std::string> writes = {
        "write",    "pwrite",     "pwrite64",        "writev",   "pwritev",   "pwritev64",   "pwritev2",
        "sendfile", "sendfile64", "copy_file_range", "truncate", "ftruncate", "ftruncate64", "create"};
    return writes.count(call) > 0;
}

bool IsSyncCall(const std::string& call) {
    return call == "fsync" || call == "fdatasync";
}

bool IsRenameCall(const std::string& call) {
    return call.rfind("rename", 0) == 0;
}

bool IsLinkCall(const std::string& call) {
    return call == "link" || call == "linkat";
}

bool IsRemoveCall(const std::string& call) {
    return call == "unlink" || call == "unlinkat" || call == "remove" || call == "rmdir";
}

bool IsFolderMadeCall(const std::string& call) {
    return call == "mkdir" || call == "mkdirat";
}

// What a placement sets aside (placement/FilePlacement.h): "<path>.<id>.tabron-old", "<path>.<id>.kept" and
// the folder it is linked in first; a path below one counts too.
const std::regex& SetAsidePattern() {
    static const std::regex pattern(R"((\.[0-9a-f]{16})?\.(tabron-old|kept|kept\.linking)$)");
    return pattern;
}

bool IsSetAside(const std::string& path) {
    for (std::string at = path; !at.empty() && at != "/"; at = ParentOf(at))
        if (std::regex_search(NameOf(at), SetAsidePattern()))
            return true;
    return false;
}

// The file or folder a folder set aside under `kept` keeps; empty when `kept` is no such name.
std::string OriginalOfKeptFolder(const std::string& kept) {
    static const std::regex pattern(R"((\.[0-9a-f]{16})?\.kept$)");
    std::smatch match;
    if (!std::regex_search(kept, match, pattern))
        return "";
    return kept.substr(0, static_cast<size_t>(match.position(0)));
}

// What the run did to one file or folder, however it was named meanwhile.
struct CNode {
    bool folder = false;
    long long lastWrite = -1;  // the trace's index of its last write, -1 when none
    long long lastSync = -1;
};

// The names the run knows, each naming a node; a name it never made names a node standing before it.
class CNameTable {
  public:
    int At(const std::string& path) {
        auto found = names.find(path);
        if (found != names.end())
            return found->second;
        return Make(path, false);
    }
    int Make(const std::string& path, bool folder) {
        Remove(path);
        nodes.push_back({});
        nodes.back().folder = folder;
        names[path] = static_cast<int>(nodes.size()) - 1;
        return names[path];
    }
    bool Knows(const std::string& path) const { return names.count(path) > 0; }
    void Remove(const std::string& path) {
        for (auto it = names.lower_bound(path);
             it != names.end() && it->first.compare(0, path.size(), path) == 0;)
            it = IsAtOrBelow(it->first, path) ? names.erase(it) : std::next(it);
    }
    void Move(const std::string& from, const std::string& to) {
        std::map<std::string, int> moved;
        for (auto it = names.lower_bound(from);
             it != names.end() && it->first.compare(0, from.size(), from) == 0;) {
            if (!IsAtOrBelow(it->first, from)) {
                ++it;
                continue;
            }
            moved[to + it->first.substr(from.size())] = it->second;
            it = names.erase(it);
        }
        if (moved.empty()) {
            nodes.push_back({});
            moved[to] = static_cast<int>(nodes.size()) - 1;
        }
        Remove(to);
        names.insert(moved.begin(), moved.end());
    }
    void Link(const std::string& from, const std::string& to) {
        const int node = At(from);
        Remove(to);
        names[to] = node;
    }
    bool Stands(const std::string& path, int node) const {
        auto found = names.find(path);
        return found != names.end() && found->second == node;
    }
    bool IsAlive(int node) const {
        for (const auto& [path, named] : names)
            if (named == node)
                return true;
        return false;
    }
    CNode& Node(int node) { return nodes[static_cast<size_t>(node)]; }

  private:
    std::map<std::string, int> names;
    std::vector<CNode> nodes;
};

// A sync a rule waits for, and what it waits for it.
struct CPending {
    std::string folder;    // the folder whose sync ends the wait
    std::string call;      // the call that began it, as the findings name it
    int node = -1;         // the file or folder it concerns
    std::string name;      // the name that must stand at the run's end; empty: any name of the node
    std::string original;  // for a copy set aside: what it keeps
    bool below = false;    // the original is a folder: a change below it counts
};

// A finding that stands only when its file still stands at the run's end.
struct CProvisional {
    std::string what;
    int node = -1;
    std::string name;
};

class CPowerCutJudge {
  public:
    explicit CPowerCutJudge(const std::string& mainDatabase)
        : mainDatabase(mainDatabase), databases(ParentOf(mainDatabase)) {}

    void Judge(const std::vector<CIoKillCall>& trace) {
        long long number = 0;
        for (size_t index = 0; index < trace.size(); ++index) {
            const CIoKillCall& call = trace[index];
            if (call.counted)
                ++number;
            if (call.failed)
                continue;
            const std::string named =
                (call.counted ? "call " + std::to_string(number) : std::string("a folder's sync")) + " (" +
                call.call + " " + call.path + (call.other.empty() ? "" : " -> " + call.other) + ")";
            if (!call.counted) {
                if (IsSyncCall(call.call))
                    SyncFolder(call.path);
                continue;
            }
            const long long at = static_cast<long long>(index);
            if (IsSyncCall(call.call)) {
                if (call.path.find("(deleted)") == std::string::npos)
                    names.Node(names.At(call.path)).lastSync = at;
                continue;
            }
            if (call.call == "close")
                continue;
            JudgeChange(call, named);
            Apply(call, named, at);
        }
        EndWait("the run's end");
        for (const CProvisional& provisional : provisionals)
            if (provisional.name.empty() ? names.IsAlive(provisional.node)
                                         : names.Stands(provisional.name, provisional.node))
                findings.push_back(provisional.what);
    }

    std::vector<std::string> TakeFindings() { return std::move(findings); }

  private:
    bool IsJournal(const std::string& path) const {
        static const std::regex journal(R"(placing-[0-9a-f]{16}\.(journal|decided))");
        return ParentOf(path) == databases && std::regex_match(NameOf(path), journal);
    }

    // Whether the journal or copy set aside at `path` is of a placement that marked itself decided.
    bool IsSelfDecided(const std::string& path) const {
        static const std::regex id(R"((?:placing-|\.)([0-9a-f]{16})\.)");
        for (std::string at = path; !at.empty() && at != "/"; at = ParentOf(at)) {
            const std::string name = NameOf(at);
            for (auto found = std::sregex_iterator(name.begin(), name.end(), id);
                 found != std::sregex_iterator(); ++found)
                if (selfDecided.count((*found)[1]))
                    return true;
        }
        return false;
    }

    // The paths a call changes: the names it makes, replaces or removes, and the file it writes.
    static std::vector<std::string> ChangedPaths(const CIoKillCall& call) {
        if (IsRenameCall(call.call))
            return {call.path, call.other};
        return {call.path};
    }

    void SyncFolder(const std::string& folder) {
        if (folder == databases) {
            journalNamed.reset();
            commitUnsynced.reset();
            journalRemoved.reset();
        }
        const auto synced = [&](const CPending& pending) { return pending.folder == folder; };
        setAside.erase(std::remove_if(setAside.begin(), setAside.end(), synced), setAside.end());
        untilCommit.erase(std::remove_if(untilCommit.begin(), untilCommit.end(), synced), untilCommit.end());
    }

    // The rules whose wait this change ends unsynced.
    void JudgeChange(const CIoKillCall& call, const std::string& named) {
        const std::vector<std::string> changed = ChangedPaths(call);
        if (journalNamed) {
            for (const std::string& path : changed)
                if (!IsAtOrBelow(path, databases)) {
                    findings.push_back(named + ": the databases' folder was not synced after " +
                                       *journalNamed + " put a placement journal in place");
                    journalNamed.reset();
                    break;
                }
        }
        for (auto pending = setAside.begin(); pending != setAside.end();) {
            bool touches = false;
            for (const std::string& path : changed)
                touches = touches ||
                          (pending->below ? IsAtOrBelow(path, pending->original) : path == pending->original);
            if (!touches) {
                ++pending;
                continue;
            }
            findings.push_back(named + " changes " + pending->original + " while " + pending->call +
                               ", which set it aside, is not synced in " + pending->folder);
            pending = setAside.erase(pending);
        }
        // A placement that decides itself (a snapshot) marks its journal decided, synced, before anything
        // of it goes: no commit of the main database decides its files.
        static const std::regex decided(R"(placing-([0-9a-f]{16})\.decided)");
        std::smatch match;
        const std::string destination = NameOf(call.other);
        if (IsRenameCall(call.call) && std::regex_match(destination, match, decided))
            selfDecided.insert(match[1]);
        if (commitUnsynced && (IsRemoveCall(call.call) || IsRenameCall(call.call)) &&
            (IsSetAside(call.path) || IsJournal(call.path)) && !IsSelfDecided(call.path)) {
            findings.push_back(named + ": the databases' folder was not synced after the commit at " +
                               *commitUnsynced + " before what decided the files goes");
            commitUnsynced.reset();
        }
        if (journalRemoved && IsWriteCall(call.call) && call.path == mainDatabase) {
            findings.push_back(named + ": the databases' folder was not synced after " + *journalRemoved +
                               " removed a placement journal, before the main database was written again");
            journalRemoved.reset();
        }
        if (IsRemoveCall(call.call) && call.path == mainDatabase + "-journal") {
            EndWait(named + ", a commit of the main database,");
            commitUnsynced = named;
        }
    }

    // The names a rename, a link or a folder made waits for its folder's sync: unsynced at `deadline`,
    // each is a finding when it still stands at the run's end.
    void EndWait(const std::string& deadline) {
        for (const CPending& pending : untilCommit)
            provisionals.push_back({pending.call + ": its folder " + pending.folder +
                                        " was not synced after it before " + deadline,
                                    pending.node, pending.name});
        untilCommit.clear();
    }

    void Apply(const CIoKillCall& call, const std::string& named, long long at) {
        if (IsWriteCall(call.call)) {
            if (call.path.find("(deleted)") != std::string::npos)
                return;
            const int node = call.call == "create" && !names.Knows(call.path) ? names.Make(call.path, false)
                                                                              : names.At(call.path);
            names.Node(node).lastWrite = at;
        } else if (IsRenameCall(call.call)) {
            const int node = names.At(call.path);
            const CNode file = names.Node(node);
            if (!file.folder && file.lastWrite >= 0 && file.lastSync < file.lastWrite) {
                const std::string what =
                    named + ": the file was not synced after its last write before the rename";
                if (IsJournal(call.other))
                    findings.push_back(what);
                else
                    provisionals.push_back({what, node, call.other});
            }
            names.Move(call.path, call.other);
            if (IsJournal(call.other))
                journalNamed = named;
            const std::string original = OriginalOfKeptFolder(call.other);
            if (file.folder && !original.empty())
                setAside.push_back({ParentOf(call.other), named, node, "", original, true});
            untilCommit.push_back({ParentOf(call.other), named, node, call.other, "", false});
        } else if (IsLinkCall(call.call)) {
            names.Link(call.other, call.path);
            const int node = names.At(call.path);
            setAside.push_back({ParentOf(call.path), named, node, "", call.other, false});
            untilCommit.push_back({ParentOf(call.path), named, node, call.path, "", false});
        } else if (IsRemoveCall(call.call)) {
            if (IsJournal(call.path))
                journalRemoved = named;
            names.Remove(call.path);
        } else if (IsFolderMadeCall(call.call)) {
            const int node = names.Make(call.path, true);
            untilCommit.push_back({ParentOf(call.path), named, node, "", "", false});
        }
    }

    std::string mainDatabase, databases;
    CNameTable names;
    std::optional<std::string> journalNamed;    // the rename that put a journal in place, unsynced
    std::optional<std::string> commitUnsynced;  // the commit not yet made durable
    std::set<std::string> selfDecided;          // the ids of the placements that decided themselves
    std::optional<std::string> journalRemoved;  // the removal of a journal not yet made durable
    std::vector<CPending> setAside, untilCommit;
    std::vector<CProvisional> provisionals;
    std::vector<std::string> findings;
};

}  // namespace

std::vector<std::string> CheckPowerCutOrder(const std::vector<CIoKillCall>& trace,
                                            const std::string& mainDatabase) {
    CPowerCutJudge judge(mainDatabase);
    judge.Judge(trace);
    return judge.TakeFindings();
}

std::vector<std::string> CheckJournalEndOrder(const std::vector<CIoKillCall>& trace,
                                              const std::string& mainDatabase) {
    static const std::regex journal(R"(placing-[0-9a-f]{16}\.(journal|decided))");
    const std::string databases = ParentOf(mainDatabase);
    std::vector<std::string> findings;
    std::map<std::string, std::string> unsynced;  // by folder: the first change not yet synced in it
    long long number = 0;
    for (const CIoKillCall& call : trace) {
        if (call.counted)
            ++number;
        if (call.failed)
            continue;
        if (!call.counted) {
            if (IsSyncCall(call.call))
                unsynced.erase(call.path);
            continue;
        }
        const std::string named =
            "call " + std::to_string(number) + " (" + call.call + " " + call.path +
            (call.other.empty() ? "" : " -> " + call.other) + ")";
        if (IsRemoveCall(call.call) && ParentOf(call.path) == databases &&
            std::regex_match(NameOf(call.path), journal)) {
            for (const auto& [folder, change] : unsynced)
                findings.push_back(named + " removes the journal while " + change + " is not synced in " +
                                   folder);
            unsynced.clear();
            continue;
        }
        if (!IsRenameCall(call.call) && !IsLinkCall(call.call) && !IsRemoveCall(call.call) &&
            !IsFolderMadeCall(call.call))
            continue;
        std::vector<std::string> changed = {call.path};
        if (IsRenameCall(call.call))
            changed.push_back(call.other);
        for (const std::string& path : changed)
            if (!IsAtOrBelow(path, databases) && path.find("(deleted)") == std::string::npos)
                unsynced.try_emplace(ParentOf(path), named);
    }
    return findings;
}

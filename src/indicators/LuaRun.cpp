#include "indicators/LuaRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "db/CppSQLite3.h"
#include "env/SysEnv.h"
#include "indicators/ScriptFileGuard.h"
#include "util/FileIo.h"
#include "util/NumberText.h"
#include "util/SideFiles.h"

namespace {

constexpr int kHookInstructions = 10000;

// How the scripts' file library (files.lua) begins the error it raises for a file it could not read or
// write whole.
constexpr const char* kScriptFileFault = "文件读写失败";

std::mutex& LuaRunLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<bool> g_stopRuns{false};

// The state of one run's limits; the interpreter's allocator data, so the hook finds it too.
struct CRunBounds {
    size_t used = 0;
    size_t cap = 0;
    std::chrono::steady_clock::time_point deadline;
    LuaRunLimits limits;
    std::string tripped;  // why the run was stopped; empty while it is within its limits
    bool ended = false;   // out of time or asked to stop: every instruction raises
};

void* BoundedAlloc(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* bounds = static_cast<CRunBounds*>(data);
    if (newSize == 0) {
        std::free(block);
        bounds->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && bounds->used + (newSize - oldSize) > bounds->cap) {
        bounds->tripped = "脚本占用内存超过" + std::to_string(bounds->limits.megabytes) + "MB，已中止";
        return nullptr;  // the interpreter raises its memory error
    }
    void* moved = std::realloc(block, newSize);
    if (moved != nullptr)
        bounds->used = bounds->used - oldSize + newSize;
    return moved;
}

// Every few thousand instructions: a stop request or the deadline ends the run with an error. From
// then on the hook raises it at every instruction, so a script that catches it in pcall meets it again
// right after, outside that pcall, until it reaches the top.
void BoundsHook(lua_State* state, lua_Debug*) {
    void* data = nullptr;
    lua_getallocf(state, &data);
    auto* bounds = static_cast<CRunBounds*>(data);
    if (!bounds->ended) {
        if (g_stopRuns.load())
            bounds->tripped = "程序正在退出，脚本已中止";
        else if (std::chrono::steady_clock::now() > bounds->deadline)
            bounds->tripped = "脚本运行超过" + std::to_string(bounds->limits.seconds) + "秒，已中止";
        else
            return;
        bounds->ended = true;
        lua_sethook(state, BoundsHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(state, "%s", bounds->tripped.c_str());
}

int Panic(lua_State* state) {
    std::fprintf(stderr, "tabron: lua: %s\n", lua_tostring(state, -1) ? lua_tostring(state, -1) : "?");
    return 0;
}

LuaRunOutcome FailedRun(std::string text) {
    LuaRunOutcome outcome;
    outcome.failed = true;
    outcome.errorText = text;
    outcome.message = std::move(text);
    return outcome;
}

// The current folder for the length of a run, the previous one restored at the end.
class CCurrentFolderSwitch {
  public:
    explicit CCurrentFolderSwitch(bool active) {
        if (!active)
            return;
        std::error_code error;
        previous = std::filesystem::current_path(error);
        if (error)
            return;
        std::filesystem::current_path(CGSysEnv::GetAppPath(), error);
        switched = !error;
    }
    ~CCurrentFolderSwitch() {
        if (switched) {
            std::error_code error;
            std::filesystem::current_path(previous, error);
        }
    }

  private:
    std::filesystem::path previous;
    bool switched = false;
};

std::string ReadStackText(lua_State* state, int position) {
    if (position >= 0 || -position > lua_gettop(state))
        return {};
    int type = lua_type(state, position);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return {};
    size_t length = 0;
    const char* text = lua_tolstring(state, position, &length);
    return text ? std::string(text, length) : std::string();
}

bool ReadStackTruth(lua_State* state, int position) {
    if (position >= 0 || -position > lua_gettop(state))
        return false;
    return lua_toboolean(state, position) != 0;
}

// side_file_name(target): the name files.lua writes a file under beside its target, one of its own,
// listed (util/SideFiles.h) so that a start after a kill removes it wherever it lies; nil when it
// cannot be given.
int GiveSideFileName(lua_State* state) {
    size_t length = 0;
    const char* target = luaL_checklstring(state, 1, &length);
    std::string name;
    try {
        std::string path(target, length);
        // Listed whole: the current folder may change before the list is read.
        if (!path.empty() && path[0] != '/')
            path = std::filesystem::absolute(path).string();
        name = MakeSideFileName(path, "writing");
    } catch (...) {
        name.clear();
    }
    if (name.empty())
        lua_pushnil(state);
    else
        lua_pushlstring(state, name.data(), name.size());
    return 1;
}

// side_file_ended(name): the file took its target's name or was removed; it need not be listed.
int EndSideFileName(lua_State* state) {
    size_t length = 0;
    const char* name = luaL_checklstring(state, 1, &length);
    try {
        NoteSideFileEnded(std::string(name, length));
    } catch (...) {
    }
    return 0;
}

// side_file_place(name, target): the file written under its side name is synced, takes its target's
// name and its folder is synced, so that a power cut leaves the old file or the whole new one; true, or
// nil and the message. Neither may be a file a database connection of the process holds, as for os.rename.
int PlaceSideFile(lua_State* state) {
    size_t nameLength = 0, targetLength = 0;
    const char* name = luaL_checklstring(state, 1, &nameLength);
    const char* target = luaL_checklstring(state, 2, &targetLength);
    for (const int argument : {1, 2})
        if (PushHeldFileRefusal(state, argument)) {
            lua_pushnil(state);
            lua_insert(state, -2);
            return 2;
        }
    bool placed = false;
    int error = 0;
    try {
        const std::string written(name, nameLength);
        placed = SyncFile(written) && RenameFileOver(written, std::string(target, targetLength));
        error = errno;
    } catch (...) {
    }
    if (placed) {
        lua_pushboolean(state, 1);
        return 1;
    }
    lua_pushnil(state);
    lua_pushstring(state, std::strerror(error ? error : EIO));
    return 2;
}

// file_exists(path): whether a name stands (true or false), told by the file's status without opening
// it, so that a database the program holds is never opened beside the engine; nil and the message when
// that cannot be told.
int TellFileExists(lua_State* state) {
    size_t length = 0;
    const char* path = luaL_checklstring(state, 1, &length);
    if (std::strlen(path) != length) {
        lua_pushnil(state);
        lua_pushstring(state, std::strerror(EINVAL));
        return 2;
    }
    struct stat info;
    if (stat(path, &info) == 0) {
        lua_pushboolean(state, 1);
        return 1;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushnil(state);
    lua_pushstring(state, std::strerror(error));
    return 2;
}

// real_beyond_precision(text, places): nil when a real's text keeps every significant digit at the places
// its cell declares (below 0 for none), else the words that refuse it.
int TellRealBeyondPrecision(lua_State* state) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const lua_Number places = luaL_optnumber(state, 2, -1);
    if (FitsRealDigits(std::string(text, length),
                       places < 0 || places > 100 ? -1 : static_cast<int>(places))) {
        lua_pushnil(state);
        return 1;
    }
    const std::string words = DescribeBeyondPrecision();
    lua_pushlstring(state, words.data(), words.size());
    return 1;
}

// The standard libraries (their file roads guarded), the side-file names of files.lua and the globals (a
// LuaGlobalList, the light userdata).
int SetUpInterpreter(lua_State* state) {
    const auto* globals = static_cast<const LuaGlobalList*>(lua_touserdata(state, 1));
    luaL_openlibs(state);
    GuardScriptFileRoads(state);
    lua_register(state, "side_file_name", GiveSideFileName);
    lua_register(state, "side_file_ended", EndSideFileName);
    lua_register(state, "side_file_place", PlaceSideFile);
    lua_register(state, "file_exists", TellFileExists);
    lua_register(state, "real_beyond_precision", TellRealBeyondPrecision);
    for (const auto& [name, value] : *globals) {
        lua_pushlstring(state, value.data(), value.size());
        lua_setfield(state, LUA_GLOBALSINDEX, name.c_str());
    }
    return 0;
}

// Loads the script as luaL_loadfile would (a first line beginning with "#" passed over, the line count
// kept), from bytes read whole: a read that fails or ends early fails the load instead of running what
// came before it.
// Read whole by the checked reader: a script cut underneath or failing to read fails the run, never runs
// as far as it was read. A first line beginning with '#' is skipped as the stand-alone interpreter skips
// it; its line feed stays, so that line numbers hold.
int LoadScript(lua_State* state, const std::string& scriptPath) {
    std::string source;
    CFileReader file;
    if (!file.Open(scriptPath) || !file.ReadRest(source)) {
        lua_pushstring(state, file.Error().c_str());
        return LUA_ERRFILE;
    }
    if (!source.empty() && source[0] == '#')
        source.erase(0, std::min(source.find('\n'), source.size()));
    return luaL_loadbuffer(state, source.data(), source.size(), ("@" + scriptPath).c_str());
}

LuaRunOutcome RunInInterpreter(lua_State* state, const std::string& scriptPath, const LuaGlobalList& globals,
                               const std::vector<LuaResultSlot>& results) {
    LuaRunOutcome outcome;
    // In protected mode too: a global larger than the memory cap fails the run, not the program.
    int status = lua_cpcall(state, SetUpInterpreter, const_cast<LuaGlobalList*>(&globals));
    if (status == 0)
        status = LoadScript(state, scriptPath);
    if (status == 0)
        status = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (status != 0) {
        outcome.failed = true;
        outcome.message = ReadStackText(state, -1);
        outcome.errorText = PrepareLuaErrorText(outcome.message);
        return outcome;
    }
    for (const LuaResultSlot& slot : results) {
        if (slot.kind == LuaResultKind::Text)
            outcome.texts.push_back(ReadStackText(state, slot.position));
        else
            outcome.truths.push_back(ReadStackTruth(state, slot.position));
    }
    lua_settop(state, 0);
    return outcome;
}

void NoteScriptFaultText(const std::string& text) {
    if (NoteEngineFaultText(text))
        return;
    if (text.find(kScriptFileFault) != std::string::npos)
        NoteFileFault();
}

}  // namespace

std::string PrepareLuaErrorText(const std::string& text) {
    std::string prepared = text;
    for (char& c : prepared) {
        if (c == '\\')
            c = '/';
        else if (c == '"')
            c = '\'';
    }
    return prepared;
}

std::string QuoteLuaString(const std::string& value) {
    std::string quoted = "\"";
    for (unsigned char c : value) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\%03d", c);
                    quoted += escaped;
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

std::string BuildLuaAssignments(const LuaGlobalList& globals) {
    std::string head;
    for (const auto& [name, value] : globals)
        head += name + " = " + QuoteLuaString(value) + "\n";
    return head;
}

void RequestLuaRunsStop() {
    g_stopRuns = true;
}

LuaRunOutcome RunLuaFile(const std::string& scriptPath, bool setDirectory, const LuaGlobalList& globals,
                         const std::vector<LuaResultSlot>& results) {
    const SysPreferences& prefs = GetSysEnv().prefs;
    return RunLuaFileWithLimits(scriptPath, setDirectory, globals, results,
                                {prefs.luaRunSeconds, prefs.luaMemoryMegabytes});
}

LuaRunOutcome RunLuaFileWithLimits(const std::string& scriptPath, bool setDirectory,
                                   const LuaGlobalList& globals, const std::vector<LuaResultSlot>& results,
                                   const LuaRunLimits& limits) {
    try {
        std::lock_guard<std::mutex> guard(LuaRunLock());
        if (g_stopRuns.load())
            return FailedRun("程序正在退出，脚本已中止");
        CCurrentFolderSwitch folder(setDirectory);
        CRunBounds bounds;
        bounds.limits = limits;
        bounds.cap = static_cast<size_t>(std::max<long long>(limits.megabytes, 1)) << 20;
        bounds.deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(std::max<long long>(limits.seconds, 1));
        std::unique_ptr<lua_State, decltype(&lua_close)> state(lua_newstate(BoundedAlloc, &bounds),
                                                               &lua_close);
        if (!state)
            return FailedRun("not enough memory");
        lua_atpanic(state.get(), Panic);
        lua_sethook(state.get(), BoundsHook, LUA_MASKCOUNT, kHookInstructions);
        LuaRunOutcome outcome = RunInInterpreter(state.get(), scriptPath, globals, results);
        if (outcome.failed && !bounds.tripped.empty())
            outcome.errorText = outcome.message = bounds.tripped;
        // A script that met a fault of its database, or of a file it read or wrote, says so in its error
        // or in the message it returns: that is a fault beneath the run, which fails it, not a refusal by
        // the data.
        if (outcome.failed)
            NoteScriptFaultText(outcome.message);
        for (const std::string& text : outcome.texts)
            NoteScriptFaultText(text);
        return outcome;
    } catch (...) {
        return FailedRun("lua run failed");
    }
}

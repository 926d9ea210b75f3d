#include "indicators/LuaRun.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "env/SysEnv.h"

namespace {

std::mutex& LuaRunLock() {
    static std::mutex lock;
    return lock;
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

LuaRunOutcome RunInInterpreter(lua_State* state, const std::string& scriptPath, const LuaGlobalList& globals,
                               const std::vector<LuaResultSlot>& results) {
    LuaRunOutcome outcome;
    luaL_openlibs(state);
    for (const auto& [name, value] : globals) {
        lua_pushlstring(state, value.data(), value.size());
        lua_setfield(state, LUA_GLOBALSINDEX, name.c_str());
    }
    int status = luaL_loadfile(state, scriptPath.c_str());
    if (status == 0)
        status = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (status != 0) {
        outcome.failed = true;
        outcome.errorText = PrepareLuaErrorText(ReadStackText(state, -1));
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

LuaRunOutcome RunLuaFile(const std::string& scriptPath, bool setDirectory, const LuaGlobalList& globals,
                         const std::vector<LuaResultSlot>& results) {
    try {
        std::lock_guard<std::mutex> guard(LuaRunLock());
        CCurrentFolderSwitch folder(setDirectory);
        std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
        if (!state) {
            LuaRunOutcome outcome;
            outcome.failed = true;
            outcome.errorText = "not enough memory";
            return outcome;
        }
        return RunInInterpreter(state.get(), scriptPath, globals, results);
    } catch (...) {
        LuaRunOutcome outcome;
        outcome.failed = true;
        outcome.errorText = "lua run failed";
        return outcome;
    }
}

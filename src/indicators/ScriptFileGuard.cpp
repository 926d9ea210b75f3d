#include "indicators/ScriptFileGuard.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "util/DatabaseFiles.h"

// The interpreter raises its errors by a long jump: no function below holds an object with a destructor
// while it calls into the interpreter.

namespace {

// How the C loaders of require name a module's opening function (as the package library does).
constexpr const char* kOpenFunctionPrefix = "luaopen_";
constexpr const char* kOpenFunctionSeparator = "_";

// How a road answers a file it cannot open.
enum class EFileRoadAnswer {
    kNilMessageNumber,  // io.open, os.remove, os.rename: nil, the message and the error number
    kNilMessageOpen,    // package.loadlib: nil, the message and "open"
    kNilMessage,        // loadfile: nil and the message
    kArgumentError,     // io.lines, io.input, io.output: a bad argument
    kError,             // dofile: the message raised
};

bool IsHeldScriptPath(const char* path, size_t length) noexcept {
    try {
        return IsHeldDatabaseFile(std::string(path, length));
    } catch (...) {
        return true;  // not told: refused rather than risk the locks
    }
}

// A guarded road (upvalues: the road of the standard library, its EFileRoadAnswer, how many of its first
// arguments name files).
int CallUnheldFileRoad(lua_State* state) {
    const auto answer = static_cast<EFileRoadAnswer>(lua_tointeger(state, lua_upvalueindex(2)));
    const int named = static_cast<int>(lua_tointeger(state, lua_upvalueindex(3)));
    const bool required =
        answer == EFileRoadAnswer::kNilMessageNumber || answer == EFileRoadAnswer::kNilMessageOpen;
    for (int argument = 1; argument <= named; ++argument) {
        if (required)
            luaL_checkstring(state, argument);  // the road's own complaint, naming it
        if (!PushHeldFileRefusal(state, argument))
            continue;
        switch (answer) {
            case EFileRoadAnswer::kNilMessageNumber:
                lua_pushnil(state);
                lua_insert(state, -2);
                lua_pushinteger(state, EBUSY);
                return 3;
            case EFileRoadAnswer::kNilMessageOpen:
                lua_pushnil(state);
                lua_insert(state, -2);
                lua_pushliteral(state, "open");
                return 3;
            case EFileRoadAnswer::kNilMessage:
                lua_pushnil(state);
                lua_insert(state, -2);
                return 2;
            case EFileRoadAnswer::kArgumentError:
                return luaL_argerror(state, argument, lua_tostring(state, -1));
            case EFileRoadAnswer::kError:
                return lua_error(state);
        }
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

void GuardRoad(lua_State* state, int table, const char* name, EFileRoadAnswer answer, int named) {
    lua_getfield(state, table, name);
    lua_pushinteger(state, static_cast<lua_Integer>(answer));
    lua_pushinteger(state, named);
    lua_pushcclosure(state, CallUnheldFileRoad, 3);
    lua_setfield(state, table, name);
}

// ---- require's file loaders: the package library's, but for the check before each file is tried ----
// Their upvalues: the package table, and the unguarded package.loadlib for the C loaders.

// The next template of a search path pushed, and where the rest begins; null at the end.
const char* PushNextTemplate(lua_State* state, const char* path) {
    while (*path == *LUA_PATHSEP)
        ++path;
    if (*path == '\0')
        return nullptr;
    const char* end = std::strchr(path, *LUA_PATHSEP);
    if (end == nullptr)
        end = path + std::strlen(path);
    lua_pushlstring(state, path, static_cast<size_t>(end - path));
    return end;
}

// Asked without opening the file: closing a descriptor of a database file would drop its locks.
bool IsReadableFile(const char* path) {
    return access(path, R_OK) == 0;
}

// The first file of package[field]'s templates for the module `name` that opens, pushed and answered;
// else null, what was tried pushed (a held file passed over with its refusal).
const char* FindModuleFile(lua_State* state, const char* name, const char* field) {
    name = luaL_gsub(state, name, ".", LUA_DIRSEP);
    lua_getfield(state, lua_upvalueindex(1), field);
    const char* path = lua_tostring(state, -1);
    if (path == nullptr)
        luaL_error(state, "'package.%s' must be a string", field);
    lua_pushliteral(state, "");  // what was tried
    while ((path = PushNextTemplate(state, path)) != nullptr) {
        const char* file = luaL_gsub(state, lua_tostring(state, -1), LUA_PATH_MARK, name);
        lua_remove(state, -2);  // the template
        if (PushHeldFileRefusal(state, -1)) {
            lua_pushliteral(state, "\n\t");
            lua_insert(state, -2);
            lua_concat(state, 2);
        } else if (IsReadableFile(file)) {
            return file;
        } else {
            lua_pushfstring(state, "\n\tno file '%s'", file);
        }
        lua_remove(state, -2);  // the file's name
        lua_concat(state, 2);
    }
    return nullptr;
}

int RaiseModuleLoadFailure(lua_State* state, const char* file) {
    return luaL_error(state, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(state, 1), file,
                      lua_tostring(state, -1));
}

const char* PushOpenFunctionName(lua_State* state, const char* module) {
    if (const char* mark = std::strchr(module, *LUA_IGMARK))
        module = mark + 1;
    const char* name = luaL_gsub(state, module, ".", kOpenFunctionSeparator);
    name = lua_pushfstring(state, "%s%s", kOpenFunctionPrefix, name);
    lua_remove(state, -2);
    return name;
}

enum class ELibraryLoad { kLoaded, kNoLibrary, kNoFunction };

// The function `function` of the library `file` pushed, or the message why not.
ELibraryLoad PushLibraryFunction(lua_State* state, const char* file, const char* function) {
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushstring(state, file);
    lua_pushstring(state, function);
    lua_call(state, 2, 3);
    if (lua_isfunction(state, -3)) {
        lua_pop(state, 2);
        return ELibraryLoad::kLoaded;
    }
    const char* kind = lua_tostring(state, -1);
    const bool noFunction = kind != nullptr && std::strcmp(kind, "init") == 0;
    lua_pop(state, 1);
    lua_remove(state, -2);
    return noFunction ? ELibraryLoad::kNoFunction : ELibraryLoad::kNoLibrary;
}

int LoadLuaModule(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const char* file = FindModuleFile(state, name, "path");
    if (file == nullptr)
        return 1;
    if (luaL_loadfile(state, file) != 0)
        return RaiseModuleLoadFailure(state, file);
    return 1;
}

int LoadCModule(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const char* file = FindModuleFile(state, name, "cpath");
    if (file == nullptr)
        return 1;
    const char* function = PushOpenFunctionName(state, name);
    if (PushLibraryFunction(state, file, function) != ELibraryLoad::kLoaded)
        return RaiseModuleLoadFailure(state, file);
    return 1;
}

// A submodule "a.b" from the library of its root "a".
int LoadCRootModule(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return 0;
    lua_pushlstring(state, name, static_cast<size_t>(dot - name));
    const char* file = FindModuleFile(state, lua_tostring(state, -1), "cpath");
    if (file == nullptr)
        return 1;
    const char* function = PushOpenFunctionName(state, name);
    switch (PushLibraryFunction(state, file, function)) {
        case ELibraryLoad::kLoaded:
            return 1;
        case ELibraryLoad::kNoFunction:
            lua_pushfstring(state, "\n\tno module '%s' in file '%s'", name, file);
            return 1;
        case ELibraryLoad::kNoLibrary:
            break;
    }
    return RaiseModuleLoadFailure(state, file);
}

void SetModuleLoader(lua_State* state, int loaders, int position, lua_CFunction loader, int package,
                     int loadlib) {
    lua_pushvalue(state, package);
    lua_pushvalue(state, loadlib);
    lua_pushcclosure(state, loader, 2);
    lua_rawseti(state, loaders, position);
}

}  // namespace

bool PushHeldFileRefusal(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    lua_pushvalue(state, index);  // a number turned into its text on the copy only
    size_t length = 0;
    const char* path = lua_tolstring(state, -1, &length);
    if (!IsHeldScriptPath(path, length)) {
        lua_pop(state, 1);
        return false;
    }
    lua_pushfstring(
        state, "%s: a database file the program holds is read and written through the database only", path);
    lua_remove(state, -2);
    return true;
}

void GuardScriptFileRoads(lua_State* state) {
    const int top = lua_gettop(state);
    lua_getglobal(state, "package");
    const int package = lua_gettop(state);
    lua_getfield(state, package, "loadlib");
    const int loadlib = lua_gettop(state);  // unguarded: the loaders check before they call it
    lua_getfield(state, package, "loaders");
    const int loaders = lua_gettop(state);
    // The searchers of the package library in their order: the preloaded, Lua files, C files, C roots.
    SetModuleLoader(state, loaders, 2, LoadLuaModule, package, loadlib);
    SetModuleLoader(state, loaders, 3, LoadCModule, package, loadlib);
    SetModuleLoader(state, loaders, 4, LoadCRootModule, package, loadlib);
    lua_settop(state, top);

    static constexpr struct {
        const char* library;  // null: a global function
        const char* name;
        EFileRoadAnswer answer;
        int named;
    } kRoads[] = {
        {"package", "loadlib", EFileRoadAnswer::kNilMessageOpen, 1},
        {"io", "open", EFileRoadAnswer::kNilMessageNumber, 1},
        {"io", "lines", EFileRoadAnswer::kArgumentError, 1},
        {"io", "input", EFileRoadAnswer::kArgumentError, 1},
        {"io", "output", EFileRoadAnswer::kArgumentError, 1},
        {"os", "remove", EFileRoadAnswer::kNilMessageNumber, 1},
        {"os", "rename", EFileRoadAnswer::kNilMessageNumber, 2},
        {nullptr, "loadfile", EFileRoadAnswer::kNilMessage, 1},
        {nullptr, "dofile", EFileRoadAnswer::kError, 1},
    };
    for (const auto& road : kRoads) {
        int table = LUA_GLOBALSINDEX;
        if (road.library != nullptr) {
            lua_getglobal(state, road.library);
            table = lua_gettop(state);
        }
        GuardRoad(state, table, road.name, road.answer, road.named);
        lua_settop(state, top);
    }
}

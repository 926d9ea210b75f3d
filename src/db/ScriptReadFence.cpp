#include "db/ScriptReadFence.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <random>

namespace {

// The fence of this thread's runs; one connection state per connection opened under it.
struct FenceState {
    std::string key;
    std::string refused;
};

thread_local std::shared_ptr<FenceState> t_fence;

// A connection outlives the fence only by mistake; its state keeps the fence's alive till it closes.
struct ConnectionFence {
    std::shared_ptr<FenceState> fence;
    bool closed = false;  // the script said "pragma query_only": its statements from now on
};

bool StartsWith(const char* text, const std::string& prefix) {
    return text && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

bool IsSchemaTable(const char* table) {
    return table && (sqlite3_stricmp(table, "sqlite_master") == 0 || sqlite3_stricmp(table, "sqlite_schema") == 0 ||
                     sqlite3_stricmp(table, "sqlite_temp_master") == 0 ||
                     sqlite3_stricmp(table, "sqlite_temp_schema") == 0);
}

int Authorize(void* data, int action, const char* first, const char*, const char* database, const char* source) {
    auto* connection = static_cast<ConnectionFence*>(data);
    if (action == SQLITE_PRAGMA && first && sqlite3_stricmp(first, "query_only") == 0) {
        connection->closed = true;
        return SQLITE_OK;
    }
    if (!connection->closed)
        return SQLITE_OK;
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH || action == SQLITE_PRAGMA)
        return SQLITE_DENY;
    if (action != SQLITE_READ)
        return SQLITE_OK;
    if ((database && sqlite3_stricmp(database, "temp") == 0) || IsSchemaTable(first) ||
        StartsWith(source, connection->fence->key))
        return SQLITE_OK;
    if (connection->fence->refused.empty() && first)
        connection->fence->refused = first;
    return SQLITE_DENY;
}

// Every connection of the process passes here as it opens; only those opened under a fence get one.
int FenceOnOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
    if (!t_fence)
        return SQLITE_OK;
    auto* connection = new ConnectionFence{t_fence};
    // The state goes when the connection closes.
    if (sqlite3_trace_v2(
            db, SQLITE_TRACE_CLOSE,
            [](unsigned, void* state, void*, void*) {
                delete static_cast<ConnectionFence*>(state);
                return 0;
            },
            connection) != SQLITE_OK) {
        delete connection;
        return SQLITE_ERROR;
    }
    sqlite3_set_authorizer(db, Authorize, connection);
    return SQLITE_OK;
}

std::string MakeKey() {
    std::random_device device;
    std::string key = "fence_";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        key += digits[device() % 16];
    return key + "_";
}

}  // namespace

CScriptReadFence::CScriptReadFence() : key_(MakeKey()) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(FenceOnOpen));
    });
    t_fence = std::make_shared<FenceState>(FenceState{key_, std::string()});
}

CScriptReadFence::~CScriptReadFence() {
    t_fence.reset();
}

std::string CScriptReadFence::refusedTable() const {
    return t_fence ? t_fence->refused : std::string();
}

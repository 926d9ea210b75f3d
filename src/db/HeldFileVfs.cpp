#include "db/HeldFileVfs.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <mutex>

#include "util/DatabaseFiles.h"

namespace {

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_held;

// The methods of a file the engine's layer opened, with its close noting the file's end; one copy for
// each set of methods the layer gives out. Never destroyed: connections may close while the program ends.
struct CWrappedMethods {
    std::mutex lock;
    std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> wrapped;
    std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> original;
};

CWrappedMethods& WrappedMethods() {
    static CWrappedMethods* methods = new CWrappedMethods;
    return *methods;
}

int CloseHeld(sqlite3_file* file) {
    const sqlite3_io_methods* original = nullptr;
    {
        CWrappedMethods& methods = WrappedMethods();
        std::lock_guard<std::mutex> lock(methods.lock);
        original = methods.original.at(file->pMethods);
    }
    NoteDatabaseFileClosed(file);
    file->pMethods = original;
    return original->xClose(file);
}

const sqlite3_io_methods* WrapMethods(const sqlite3_io_methods* given) {
    CWrappedMethods& methods = WrappedMethods();
    std::lock_guard<std::mutex> lock(methods.lock);
    std::unique_ptr<sqlite3_io_methods>& wrapped = methods.wrapped[given];
    if (!wrapped) {
        wrapped = std::make_unique<sqlite3_io_methods>(*given);
        wrapped->xClose = CloseHeld;
        methods.original[wrapped.get()] = given;
    }
    return wrapped.get();
}

int OpenHeld(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int result = g_system->xOpen(g_system, name, file, flags, outFlags);
    if (result == SQLITE_OK && file->pMethods) {
        // Named files only: the engine's temporary files have no name another opener could reach.
        if (name)
            NoteDatabaseFileOpened(file, name);
        file->pMethods = WrapMethods(file->pMethods);
    }
    return result;
}

}  // namespace

void InstallHeldFileVfs() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_system = sqlite3_vfs_find(nullptr);
        if (!g_system)
            return;
        g_held = *g_system;
        g_held.zName = "tabron-held";
        g_held.pNext = nullptr;
        g_held.xOpen = OpenHeld;
        sqlite3_vfs_register(&g_held, 1);
    });
}

#pragma once
// Files no reader may trust, made at a path the caller chooses (inside a temporary folder it removes):
// a pipe that no one writes, the endless /dev/zero, a sparse file of 1 GB and a folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct HostileFileKind {
    const char* what;
    // Makes the file at the path (nothing may stand there yet); false when it could not.
    bool (*make)(const std::string& path);
};

inline const std::vector<HostileFileKind>& HostileFileKinds() {
    static const std::vector<HostileFileKind> kinds = {
        {"a pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        {"/dev/zero", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
        {"a sparse file of 1 GB",
         [](const std::string& path) {
             std::FILE* file = std::fopen(path.c_str(), "wb");
             return file && std::fclose(file) == 0 && truncate(path.c_str(), 1LL << 30) == 0;
         }},
        {"a folder", [](const std::string& path) { return std::filesystem::create_directory(path); }},
    };
    return kinds;
}

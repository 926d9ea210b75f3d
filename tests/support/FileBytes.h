#pragma once
// The bytes of a whole file (the empty text when it cannot be read).

#include <sys/stat.h>

#include <fstream>
#include <string>

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::string();
    // Read at once into a string of the file's size: the sweeps read the same files again and again.
    struct stat info;
    std::string bytes;
    if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<size_t>(info.st_size));
    char piece[1 << 16];
    while (file.read(piece, sizeof piece) || file.gcount() > 0)
        bytes.append(piece, static_cast<size_t>(file.gcount()));
    return bytes;
}

#pragma once
// Runs a shell command and answers what it wrote to standard output; for asking outside tools.

#include <cstdio>
#include <memory>
#include <string>

inline std::string RunShell(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe.get()))
        output += buffer;
    return output;
}

#pragma once
// A fixture for file tests: a fresh folder per test, with raw file helpers that do not go through the
// code under test and a way to run the outside tools that check our files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempDir.h"

class FileTestFolder : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    static void WriteRaw(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string ReadRaw(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }

    // Runs a shell command; answers its exit status and collects its standard output.
    static int RunShell(const std::string& command, std::string* output = nullptr) {
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            if (output)
                output->append(buffer, count);
        }
        int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CTempDir dir;
    const std::string root = dir.Path();
};

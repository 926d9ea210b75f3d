#pragma once
// A fixture for file tests: a fresh folder per test, with raw file helpers that do not go through the
// code under test and a way to run the outside tools that check our files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/FileBytes.h"
#include "support/Shell.h"
#include "support/TempDir.h"

class FileTestFolder : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }

    static void WriteRaw(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string ReadRaw(const std::string& path) { return ReadWholeFile(path); }
    static bool Exists(const std::string& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path));
    }

    CTempDir dir;
    const std::string root = dir.Path();
};

// Which files a page may name to a command: a folder whose name only begins with that of an allowed
// one is no part of it.

#include "env/CommandFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "env/SysEnv.h"
#include "support/TempDir.h"

namespace {

TEST(CommandFiles, AFolderNamedLikeAnAllowedOneIsNotBelowIt) {
    CTempDir app;
    CGSysEnv::SetAppPath(app.Path());
    const struct {
        const char* path;
        bool chosen;    // an upload's or a download's
        bool produced;  // what the program produced for its user
    } cases[] = {
        {"temp/upload/t1/a.txt", true, true},
        {"temp/download/d1/a.txt", true, true},
        {"temp/upload-x/a.txt", false, true},  // below temp/ all the same
        {"temp/uploads/a.txt", false, true},
        {"temp/download2/a.txt", false, true},
        {"Export/a.txt", false, true},
        {"Export-old/a.txt", false, false},
        {"temp-x/a.txt", false, false},
        {"tempo/a.txt", false, false},
        {"RuleTransfer/Tmp/ZipRule/a.zip", false, true},
        {"RuleTransfer/Tmp/ZipRule2/a.zip", false, false},
    };
    for (const auto& c : cases) {
        const std::string path = app.Write(c.path, "x");
        EXPECT_EQ(RefuseOutsideFile(path).empty(), c.chosen) << c.path;
        EXPECT_EQ(RefuseUnproducedFile(path).empty(), c.produced) << c.path;
    }
    CGSysEnv::SetAppPath("");
}

}  // namespace

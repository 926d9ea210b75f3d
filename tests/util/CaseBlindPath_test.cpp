/*
 * Checks the lookup of a path below a root folder on a real directory tree with symbolic links.
 * Each case runs one path through FindPathBelow and compares both the answer and the output
 * string, which must stay as it was on a refusal.
 */
#include "util/CaseBlindPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

TEST(CaseBlindPath, FindsNamesWithoutRegardToCaseAndStaysBelowTheRoot) {
    CTempDir temp;
    const std::string root = temp.Path() + "/app";
    temp.Write("app/WEBAPP/velmo/Login/login_local.htm", "page");
    // Two folders that differ only in case need a case-sensitive file system.
    temp.Write("app/Export/a.txt", "upper");
    temp.Write("app/export/a.txt", "lower");
    temp.Write("secret.txt", "outside");
    // This link leads to the parent of the root, where secret.txt does exist, so its refusal
    // cannot come from a missing file.
    std::filesystem::create_directory_symlink(temp.Path(), root + "/up");
    std::filesystem::create_directory_symlink(root + "/WEBAPP", root + "/web");

    struct Case {
        std::string path;
        const char* expected;  // below the root; nullptr when refused
    } const cases[] = {
        {"WEBAPP/velmo/Login/login_local.htm", "WEBAPP/velmo/Login/login_local.htm"},
        {"\\webapp\\VELMO\\login\\LOGIN_LOCAL.HTM", "WEBAPP/velmo/Login/login_local.htm"},
        {"/webapp//./velmo/login/login_local.htm", "WEBAPP/velmo/Login/login_local.htm"},
        {"export/a.txt", "export/a.txt"},  // the exact spelling wins
        {"EXPORT/a.txt", "Export/a.txt"},  // else the first in byte order
        {"web/velmo", "web/velmo"},        // a link that stays inside
        {"", ""},
        {"WEBAPP/velmo/missing.htm", nullptr},
        {"../secret.txt", nullptr},
        {"WEBAPP/../../secret.txt", nullptr},
        {"up/secret.txt", nullptr},  // a link that leads outside
        {std::string("WEBAPP\0x", 8), nullptr},
    };
    for (const Case& c : cases) {
        std::string found = "untouched";
        bool ok = FindPathBelow(root, c.path, found);
        if (c.expected) {
            EXPECT_TRUE(ok) << c.path;
            // An empty expected text stands for the root itself, without a trailing slash.
            EXPECT_EQ(found, *c.expected ? root + "/" + c.expected : root) << c.path;
        } else {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_EQ(found, "untouched") << c.path;
        }
    }
}

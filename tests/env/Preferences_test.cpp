/*
 * Checks how settings come out of an ini file, first as the typed fields of SysPreferences, then
 * key by key through CIni. SysPreferences needs its path set before ReadIni can succeed, and its
 * fields are read after that call. A CIni is tied to one path and one section when it is
 * constructed, so a lookup names only the key. Tests that need file content write it into a
 * temporary folder of their own.
 */
#include <gtest/gtest.h>

#include "env/Ini.h"
#include "env/Preferences.h"
#include "support/TempDir.h"

TEST(Preferences, MissingFileGivesDefaults) {
    CTempDir dir;
    SysPreferences prefs;
    EXPECT_FALSE(prefs.ReadIni());  // no path set
    prefs.SetIniPath(dir.File("sysconfig.ini"));
    // A path to a file that does not exist still counts as a successful read; only an unset path
    // gives false.
    EXPECT_TRUE(prefs.ReadIni());
    EXPECT_FALSE(prefs.keepTempFiles);
    EXPECT_FALSE(prefs.isLogging);
    EXPECT_EQ(prefs.windowTitle, "");
    EXPECT_EQ(prefs.verId, "");
    EXPECT_FALSE(prefs.isWindows60);
}

TEST(Preferences, ReadsEverySection) {
    CTempDir dir;
    SysPreferences prefs;
    prefs.SetIniPath(
        dir.Write("sysconfig.ini",
                  "[debug]\r\nReservationsTempFile=1\r\n[log]\r\nisLogging=2\r\n"
                  "[version]\r\nverId=3.1\r\nverNs=ns\r\nsuportedVerId_Rule=3.0,3.1\r\n"
                  "suportedVerId_Data=3.1\r\n[param]\r\ntabronTitle=统计报表\r\nsuportconunt=9\r\n"
                  "[control]\r\nisMainSubTable=yes\r\nisVerifyIndWhenImp=1\r\n"));
    ASSERT_TRUE(prefs.ReadIni());
    EXPECT_TRUE(prefs.keepTempFiles);
    // The file says 2, so a flag is on for numbers other than 1 too.
    EXPECT_TRUE(prefs.isLogging);
    EXPECT_EQ(prefs.verId, "3.1");
    EXPECT_EQ(prefs.verNs, "ns");
    EXPECT_EQ(prefs.suportedVerId_Rule, "3.0,3.1");
    EXPECT_EQ(prefs.suportedVerId_Data, "3.1");
    EXPECT_EQ(prefs.windowTitle, "统计报表");
    // This setting stays text although its value is a digit.
    EXPECT_EQ(prefs.suportconunt, "9");
    EXPECT_FALSE(prefs.isMainSubTable);  // "yes" is not a number
    EXPECT_TRUE(prefs.isVerifyIndWhenImp);
}

TEST(Preferences, TitleInSystemCodePageIsConverted) {
    CTempDir dir;
    SysPreferences prefs;
    // "中文" in GBK
    prefs.SetIniPath(dir.Write("sysconfig.ini", "[param]\ntabronTitle=\xD6\xD0\xCE\xC4\n"));
    ASSERT_TRUE(prefs.ReadIni());
    // The four bytes are not valid UTF-8, while the title in the test above is written in UTF-8.
    // Both must arrive as UTF-8 text.
    EXPECT_EQ(prefs.windowTitle, "中文");
}

// One row of the table below: the file's content, the section and key to look up, and what the
// same value must give as text and as a flag.
struct IniCase {
    const char* file;
    const char* section;
    const char* key;
    const char* text;
    bool flag;
};

TEST(Ini, ProfileSemantics) {
    // The flag follows the number at the start of the value: "2abc" counts as 2 and "-1" is not
    // zero, so both are true. "0", "v", "true" and an empty or absent value are false.
    const IniCase cases[] = {
        {"[A]\nk=v\n", "a", "K", "v", false},                  // names without regard to case
        {"[A]\n  k  =  v w  \n", "A", "k", "v w", false},      // blanks around names and values
        {"[A]\nk=\"quoted \"\n", "A", "k", "quoted ", false},  // one pair of quotes removed
        {"[A]\n;k=1\n", "A", "k", "", false},                  // comment line
        {"[A]\nk=1\nk=2\n", "A", "k", "1", true},              // first key wins
        {"[A]\nk=1\n[A]\nk=2\n", "A", "k", "1", true},         // first section wins
        {"[A]\n[B]\nk=1\n", "A", "k", "", false},              // key of another section
        {"[A]\nk=2abc\n", "A", "k", "2abc", true},             // leading digits count
        {"[A]\nk=-1\n", "A", "k", "-1", true},
        {"[A]\nk=0\n", "A", "k", "0", false},
        {"[A]\nk=true\n", "A", "k", "true", false},
        {"[A]\nk=\n", "A", "k", "", false},
        {"[A]\nnovalue\nk=x\n", "A", "k", "x", false},  // a line without "=" is skipped
        {"[A]\nk=a=b\n", "A", "k", "a=b", false},
    };
    for (const IniCase& c : cases) {
        // A new folder for each row keeps one case's t.ini away from the next. The file text is
        // printed on failure because the rows have no names.
        CTempDir dir;
        CIni ini(dir.Write("t.ini", c.file), c.section);
        EXPECT_EQ(ini.GetString(c.key), c.text) << c.file;
        EXPECT_EQ(ini.GetBool(c.key), c.flag) << c.file;
    }
}

TEST(Ini, LongValuesAreCutTo255Characters) {
    CTempDir dir;
    std::string longValue;
    for (int i = 0; i < 300; ++i)
        longValue += "表";
    CIni ini(dir.Write("t.ini", "[A]\nk=" + longValue + "\n"), "A");
    std::string value = ini.GetString("k");
    // The 300 characters take 900 bytes in UTF-8. The cut leaves 255 whole characters, which is
    // 765 bytes, and splits none of them.
    EXPECT_EQ(value.size(), 255u * 3);  // characters, not bytes
    // The object also keeps the text of the last lookup, already cut.
    EXPECT_EQ(ini.lastValue, value);
}

TEST(Ini, PathRules) {
    CIni relative("sysconfig.ini", "");
    EXPECT_TRUE(std::filesystem::path(relative.GetPath()).is_absolute());
    EXPECT_EQ(std::filesystem::path(relative.GetPath()).filename(), "sysconfig.ini");
    // An empty section name falls back to "tabron".
    EXPECT_EQ(relative.section, "tabron");
    CIni unnamed("", "s");
    // An empty path still yields a path ending in .ini, whereas an absolute path is kept exactly
    // as given.
    EXPECT_EQ(std::filesystem::path(unnamed.GetPath()).extension(), ".ini");
    CIni absolute("/etc/x.ini", "s");
    EXPECT_EQ(absolute.GetPath(), "/etc/x.ini");
}

#pragma once
// The installation's switches and version texts, read once from sysconfig.ini in the program folder.

#include <string>

struct SysPreferences {
    std::string iniPath;
    bool keepTempFiles = false;       // [debug] ReservationsTempFile: keep registered temporary files
    bool isLogging = false;           // [log] isLogging: write the operation log
    std::string verId;                // [version] verId: written into exported packages
    std::string verNs;                // [version] verNs
    std::string suportedVerId_Rule;   // [version] versions accepted on rule-package import
    std::string suportedVerId_Data;   // [version] versions accepted on data-package import
    std::string suportconunt;         // [param] suportconunt: kept, read by nothing
    std::string windowTitle;          // [param] tabronTitle: the main window's title
    bool isMainSubTable = false;      // [control] honour main-form and sub-form links
    bool isWindows60 = false;         // never true here: no such operating system version
    bool isVerifyIndWhenImp = false;  // [control] check indicators on data-package exchange
    // [lua] runSeconds, memoryMB: the limits of one script run (a missing, zero or unreadable value
    // keeps the default)
    long long luaRunSeconds = 600;
    long long luaMemoryMegabytes = 1024;

    void SetIniPath(const std::string& path) { iniPath = path; }
    // Reads the file; false, with nothing read, when no path is set. A missing file, section or key
    // leaves the default.
    bool ReadIni();
};

#include "env/Preferences.h"

#include <utility>

#include "env/Ini.h"
#include "util/Text.h"

bool SysPreferences::ReadIni() {
    if (iniPath.empty())
        return false;
    CIni ini(iniPath, "debug");
    keepTempFiles = ini.GetBool("ReservationsTempFile");
    ini.section = "log";
    isLogging = ini.GetBool("isLogging");
    ini.section = "version";
    verId = ini.GetString("verId");
    verNs = ini.GetString("verNs");
    suportedVerId_Rule = ini.GetString("suportedVerId_Rule");
    suportedVerId_Data = ini.GetString("suportedVerId_Data");
    ini.section = "param";
    windowTitle = ini.GetString("tabronTitle");
    suportconunt = ini.GetString("suportconunt");
    ini.section = "control";
    isMainSubTable = ini.GetBool("isMainSubTable");
    isVerifyIndWhenImp = ini.GetBool("isVerifyIndWhenImp");
    ini.section = "lua";
    for (auto [key, value] : {std::pair{"runSeconds", &luaRunSeconds}, {"memoryMB", &luaMemoryMegabytes}})
        if (const long long read = ReadLeadingInteger(ini.GetString(key)); read > 0)
            *value = read;
    isWindows60 = false;
    return true;
}

#pragma once
// A fresh environment over a program folder with the speciality manager's session (speciality TJ, role
// 1, user 0) at a management level, as the benchmarks build their stores.

#include <string>

#include "env/SysEnv.h"

inline CGSysEnv& StartSpecialitySession(const std::string& appPath, const std::string& mgtLevel) {
    CGSysEnv::SetAppPath(appPath);
    ResetSysEnv();
    CGSysEnv& env = GetSysEnv();
    env.PrepareForCommands();
    env.SetSpecCode("TJ");
    env.SetUserRoleId("1");
    env.SetCurrentUserID("0");
    env.SetManagementLevelCode(mgtLevel);
    return env;
}

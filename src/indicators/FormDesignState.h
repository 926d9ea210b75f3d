#pragma once
// The design state of the forms that use an indicator set, which a change of the set resets.

#include <string>

// Sets the DESIGN_STATE of the form "form_id" of the parameter; lock and copy stay as they are.
// {"state":"1","value":"成功"} or {"state":"0","value":"失败"}.
std::string SetFormDesignState(const std::string& parameter, int designState);

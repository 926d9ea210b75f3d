#pragma once
// The files pages offer their user, as the clean-up of the work folders asks about them (the holds
// themselves: CGSysEnv::HoldOfferedFile and ReleaseOfferedFile).

#include <string>

// Whether a page offers the path or a file below it (a folder); the clean-up that asks passes them
// over, as it passes over a registered one, and the release deletes them.
bool PassOverOfferedBelow(const std::string& path);

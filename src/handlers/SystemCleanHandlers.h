#pragma once
// Handlers of the group "systemClean".

#include <string>

// Forwards to SystemCleanCleanGarbage without a transaction (its vacuum needs none open); the
// parameter is not read.
std::string systemClean_cleanGarbage(std::string parameter);

#pragma once
// Handlers of the single-table export page's task commands.

#include <string>

std::string oneTabExport_create(std::string parameter);

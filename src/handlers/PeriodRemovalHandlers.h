#pragma once
// Handler of "reportPeriod_remove": a transaction of its own with the period
// record held around the removal, which keeps its partition codes and data
// types there.
#include <string>

std::string reportPeriod_remove(std::string parameter);

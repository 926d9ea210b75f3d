#pragma once
// A write that must stand whatever became of the command's own transaction: a failed run's marks, a
// background job's last word. It runs in a transaction of its own, begun after the command's one ended;
// a fault is mostly passing, so a try that fails is rolled back and the write tried again.

#include <functional>

#include "db/DatabaseHolder.h"

// Runs `write` (false: it failed) in a transaction of its own on the holder, up to `tries` times, each
// failed try rolled back. False when every try failed.
bool WriteInOwnTransaction(CDatabaseHolder& database, const std::function<bool()>& write, int tries = 3);

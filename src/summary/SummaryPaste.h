#pragma once
// Cutting a summary table from one class and pasting it into another, at a place among that class's
// tables: on the live tree a move (the table takes the new class's period); in the archive also a
// copy, and a new period kind and period that replace the user's entries of the same code, kind and
// period. Runs inside the caller's transaction.

#include <string>

#include "summary/SummaryClasses.h"

std::string CutPasteCollectRpt(const std::string& parameter, ESummaryTree tree);

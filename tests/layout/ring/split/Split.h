#pragma once
// One unit's code in two files: Split.cpp calls what SplitMore.cpp defines of this header. No file
// needs one that needs it back, so this is no ring.

int First();
int Second();

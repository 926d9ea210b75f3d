#pragma once
// Includes the header of a file that includes it back: a ring of includes.
#include "right/Right.h"

int LeftValue();

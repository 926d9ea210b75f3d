#pragma once
// A plain file call that leans on the folder helpers above it in util/'s layers: the layout check must
// refuse it, while the names below it pass.

#include "util/FileIo.h"
#include "util/Files.h"
#include "util/PathNames.h"

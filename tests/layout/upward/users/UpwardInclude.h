#pragma once
// A business file that leans on the desktop shell above it: the layout check must refuse it.

#include "shell/PageBridge.h"
#include "users/Session.h"
#include "util/Text.h"

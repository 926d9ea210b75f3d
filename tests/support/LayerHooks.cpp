// Every test program starts as the program does: the lower folders get what they need from above
// before any test runs.
#include "shell/Startup.h"

namespace {
const bool g_layerHooksRegistered = (RegisterLayerHooks(), true);
}  // namespace

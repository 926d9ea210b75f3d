#pragma once
// The command half of the page bridge. The script injected into every page does the page half: on
// each status-text change it writes "local" into "Target" of the frame "Agency", and on "Local..." it
// reads "Run", "Method" and "Parameter" (stopping when one is missing), posts them, and writes the
// answer into "Get". The server hands the posted fields to the UI thread, which runs this.

#include <string>

#include "platform/BridgeServer.h"

// Runs the command Run + "_" + Method with the parameter as the page wrote it, and answers the reply
// for "Get" (the empty text when no command answered). With operation logging on, and unless the
// method is exactly "trackSession", a row of CL_OPERATIONLIST is written before the command (name as
// the page wrote it, input with every backslash doubled) and completed after it (output likewise,
// end time, milliseconds since the request began). Logging failures are ignored.
std::string OnStatusTextChange(const BridgeFields& fields);

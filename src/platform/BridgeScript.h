#pragma once
// The page half of the bridge: the script injected into every page and frame of ours. It stands in for
// the browser's status-text event: when a page sets its status text to "Local..." it reads the fields
// of the frame "Agency", posts them to the bridge (BridgeCalls.h) and writes the reply into "Get"
// before the page's next statement runs. It holds no secret: it adds the one our origin's storage keeps
// (BridgeKeys.h) to each request for our origin, and to no other.

#include <string>

// The script, without its element.
std::string GetBridgeScript();

// Inserts the script element into an HTML page where it runs before any script of the page: after the
// opening <head> tag, else after <html>, else after a doctype, else at the very start.
std::string InjectBridgeScript(const std::string& html, const std::string& script);

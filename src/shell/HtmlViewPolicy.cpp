/*
 * Decides which context menus and URL actions the browser view allows, and builds the scripts it
 * runs in pages. Nothing here runs a script or keeps state: the builders return JavaScript text,
 * and state between scripts lives in the page's window. A function call is one script whose text
 * outcome ReadPageScriptOutcome decodes. Leaving a page takes two: the question stores its
 * progress in window.__tabronLeaving, and the answer script is run afterwards until it stops
 * giving "asking".
 */
#include "shell/HtmlViewPolicy.h"

#include <cstring>

#include "util/JsonText.h"

bool AllowsBrowserContextMenu(int mode, int kind, const std::function<bool()>& custom) {
    switch (mode) {
        case 0:
            return false;
        case 2:
            return kind == kContextMenuTextSelection || kind == kContextMenuControl;
        case 3:
            // An empty custom counts as a refusal; calling it unchecked would throw
            // std::bad_function_call.
            return kind == kContextMenuTextSelection || (custom && custom());
        default:
            return true;
    }
}

bool IsUrlActionAllowed(unsigned int action) {
    if (action >= 0x1200 && action <= 0x13FF)
        return true;
    if ((action >= 0x1C00 && action <= 0x1CFF) || action == 0x1605)
        return false;
    return action >= 0x1400 && action <= 0x15FF;
}

long ProcessUrlAction(unsigned int action, unsigned char* policy, unsigned int policySize) {
    // Checked before the buffer, so a refused action gives the default answer even with a null
    // policy.
    if (!IsUrlActionAllowed(action))
        return kUrlActionDefault;
    if (!policy || policySize < 4)
        return kUrlActionBufferTooSmall;
    std::memset(policy, 0, 4);
    return kUrlActionAllowed;
}

std::string FormatErrorText(unsigned int code) {
    switch (code) {
        case kErrorUnknownName:
            return "未知名称。";
        case kErrorException:
            return "发生意外。";
        default:
            return "FormatMessage Netive Error";
    }
}

std::string BuildPageScriptCall(const std::string& function, const StringList& arguments) {
    std::string list;
    for (const std::string& argument : arguments) {
        if (!list.empty())
            list += ",";
        // QuoteJsonText supplies the quotes, so a text cannot break out of its literal: a and b
        // become "a","b".
        list += QuoteJsonText(argument);
    }
    // The "ok:" prefix keeps results apart from failures: a function returning "unknown" yields
    // "ok:unknown".
    return "(function () {\n"
           "  var f = window[" +
           QuoteJsonText(function) +
           "];\n"
           "  if (typeof f !== 'function') return 'unknown';\n"
           "  try {\n"
           "    var r = f.call(window" +
           (list.empty() ? "" : ", " + list) +
           ");\n"
           "    return 'ok:' + (r === undefined || r === null ? '' : String(r));\n"
           "  } catch (e) {\n"
           "    return 'exception';\n"
           "  }\n"
           "})()";
}

std::string BuildFrameNavigation(const std::string& frame, const std::string& url) {
    // Touching a frame of another origin throws; the try inside the loop skips it and the search
    // goes on.
    return "(function () {\n"
           "  var frames = window.top.frames;\n"
           "  for (var i = 0; i < frames.length; i++) {\n"
           "    try {\n"
           "      if (frames[i].name === " +
           QuoteJsonText(frame) +
           ") {\n"
           "        frames[i].location.href = " +
           QuoteJsonText(url) +
           ";\n"
           "        return true;\n"
           "      }\n"
           "    } catch (e) {}\n"
           "  }\n"
           "  return false;\n"
           "})()";
}

std::string BuildLeaveQuestion() {
    // ask runs inside then(), so a synchronous throw also becomes a rejection and ends as "no".
    // Only an exact false refuses; undefined counts as "yes".
    return "(function () {\n"
           "  if (window.__tabronLeaving === 'asking') return 'asking';\n"
           "  var ask = null;\n"
           "  for (var i = 0; i < window.frames.length && !ask; i++) {\n"
           "    try {\n"
           "      var frame = window.frames[i];\n"
           "      if (frame.name === 'mainframe' && typeof frame.tabronMayLeave === 'function')\n"
           "        ask = frame.tabronMayLeave;\n"
           "    } catch (e) {}\n"
           "  }\n"
           "  if (!ask && typeof window.tabronMayLeave === 'function') ask = window.tabronMayLeave;\n"
           "  if (!ask) return 'yes';\n"
           "  window.__tabronLeaving = 'asking';\n"
           "  Promise.resolve().then(function () { return ask(); }).then(\n"
           "    function (agreed) { window.__tabronLeaving = agreed === false ? 'no' : 'yes'; },\n"
           "    function () { window.__tabronLeaving = 'no'; });\n"
           "  return 'asking';\n"
           "})()";
}

std::string BuildLeaveAnswerRead() {
    // "asking" is left in place, since the question script relies on it to avoid asking twice.
    return "(function () {\n"
           "  var answer = window.__tabronLeaving || '';\n"
           "  if (answer !== 'asking') window.__tabronLeaving = '';\n"
           "  return answer;\n"
           "})()";
}

bool ReadPageScriptOutcome(const std::string& outcome, std::string& result, std::string& failure) {
    // rfind from position 0 matches only at the start; "ok:5" gives "5". Success leaves failure
    // untouched, and the reverse.
    if (outcome.rfind("ok:", 0) == 0) {
        result = outcome.substr(3);
        return true;
    }
    if (outcome == "unknown")
        failure = FormatErrorText(kErrorUnknownName);
    else if (outcome == "exception")
        failure = FormatErrorText(kErrorException);
    else
        failure = kNoPageScriptText;
    return false;
}

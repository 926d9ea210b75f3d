#pragma once
// How the browser view answers its browser: which context menus it lets the browser show, which URL
// actions it allows, how calls of page functions are written and how their failures are told. The Qt
// view applies these; they are kept apart from it so that they hold without a window.

#include <functional>
#include <string>

#include "util/Text.h"

// The kinds of context menu the browser asks about.
enum ContextMenuKind : int {
    kContextMenuDefault = 0,
    kContextMenuImage = 1,
    kContextMenuControl = 2,
    kContextMenuTable = 3,
    kContextMenuTextSelection = 4,
    kContextMenuAnchor = 5,
};

// Whether the browser may show its own menu of that kind in the view's context-menu mode: mode 0
// shows none, mode 2 only those of text selections and controls, mode 3 asks `custom` (true: the
// browser's menu) for every kind but a text selection, and every other mode (1 at first) shows all.
bool AllowsBrowserContextMenu(int mode, int kind, const std::function<bool()>& custom);

// Answers of the URL-action policy.
enum : long {
    kUrlActionAllowed = 0,                              // the policy was written: allow
    kUrlActionBufferTooSmall = 1,                       // allow, but the buffer cannot hold the policy
    kUrlActionDefault = static_cast<long>(0x800C0011),  // left to the browser's zone settings
};
// ActiveX controls and plug-ins (0x1200..0x13FF) and scripting (0x1400..0x15FF) are allowed without a
// prompt; applet permissions (0x1C00..0x1CFF), 0x1605 and everything else keep the browser's default.
// Allowing writes the policy 0 into a buffer of at least 4 bytes.
long ProcessUrlAction(unsigned int action, unsigned char* policy, unsigned int policySize);
// Whether the policy allows the action.
bool IsUrlActionAllowed(unsigned int action);

// The failure messages of page-function calls.
inline constexpr const char* kNoPageScriptText = "函数GetJScrip调用失败！";
inline constexpr unsigned int kErrorUnknownName = 0x80020006;
inline constexpr unsigned int kErrorException = 0x80020009;
// The text shown for an error code of a page-function call; "FormatMessage Netive Error" for a code
// with no text of its own.
std::string FormatErrorText(unsigned int code);

// A script that calls the page's global function with the texts as its string arguments, in order,
// and evaluates to a text telling the outcome, read by ReadPageScriptOutcome.
std::string BuildPageScriptCall(const std::string& function, const StringList& arguments);
// A script that loads the address into the top page's own frame of that name (frames nested deeper
// are not searched) and evaluates to whether the page has such a frame.
std::string BuildFrameNavigation(const std::string& frame, const std::string& url);
// A script that asks the page shown whether it may be left: the work frame's page (the frame
// "mainframe" of the top page), else the top page itself, answers through its tabronMayLeave, which
// may put a question to its user first. It evaluates to "yes" when no page asks, else to "asking";
// the answer then comes through BuildLeaveAnswerRead. A question already open is not asked again.
std::string BuildLeaveQuestion();
// A script that evaluates to the answer of the open leave question: "asking" while it is open, then
// "yes" or "no" once (later reads give the empty text).
std::string BuildLeaveAnswerRead();
// The question put before the page is left by the browser's own leave prompt.
inline constexpr const char* kLeavePageText = "本页有未保存的修改，离开将丢失这些修改。确定离开？";
// Reads the outcome of a BuildPageScriptCall script: true with the function's result as text (the
// empty text for none); false with the message to show when the function is missing or threw.
bool ReadPageScriptOutcome(const std::string& outcome, std::string& result, std::string& failure);

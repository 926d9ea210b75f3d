#pragma once
// The reply of every command (`JsonReply`): one JSON object whose member "state" is the text "1" on
// success and "0" on failure; "value" carries the payload or, on failure, a Chinese message. The
// handlers' transaction wrapper commits only when "state" is "1".

#include <string>

// Common failure messages.
inline constexpr const char* kReplyBadParameter = "传入参数不符要求";  // a required key missing or unreadable
inline constexpr const char* kReplyFailed = "失败";
inline constexpr const char* kReplyAddFailed = "添加失败";
inline constexpr const char* kReplyModifyFailed = "修改失败";
inline constexpr const char* kReplyDeleteFailed = "删除失败";
// A file a page names that is no regular file (a pipe, a device, a folder) or is too large to read.
inline constexpr const char* kReplyFileUnreadable = "文件无法读取：须为不大于256MB的普通文件";

// {"state":"1"}
std::string BuildSuccessReply();
// {"state":"1","value":"<text>"}, the text escaped.
std::string BuildSuccessReply(const std::string& value);
// {"state":"1","value":<json>}, for a payload that already is JSON (an object or an array of rows).
std::string BuildSuccessReplyJson(const std::string& valueJson);
// {"state":"1",<members>,"count":"<count>","topRow":"<topRow>"} for a page of a list; `members` is JSON
// member text such as "value":[...].
std::string BuildPagedReply(const std::string& members, const std::string& count, const std::string& topRow);
// {"state":"0"}
std::string BuildFailureReply();
// {"state":"0","value":"<message>"}, the message escaped.
std::string BuildFailureReply(const std::string& message);
// {"state":"0","value":"传入参数不符要求"}
std::string BuildBadParameterReply();
// {"state":"1"} joined with a JSON object text into one object: "state" first, then the members of the
// object as the text writes them. A text that is no object (after blanks) is answered as
// {"state":"1"} alone.
std::string JoinStateOne(const std::string& objectText);

#pragma once
// What the parts of the page server share: random tokens, the path of an address, and the answers
// that refuse or hold JSON. Nothing here decides who may ask for what.

#include <string>

#include "platform/HttpForward.h"

// Random hexadecimal digits from the system's random source, eight a word.
std::string MakeRandomHex(int words);

// The path with every character outside a URL path's own set percent-encoded ('/' kept): nothing in
// it ends a quoted text of HTML or JavaScript.
std::string EncodeUrlPath(const std::string& path);

// The body length the head announces; 0 without one, the largest number for one too long to read.
unsigned long long GetContentLength(const httplib::Request& request);

// Refuses the request with the status: the rest of its body is not read, and the connection ends
// after the answer.
void SetRefusal(httplib::Response& response, int status);

// A refusal a page shows: the failure reply of a command, with the message, refused as above.
void SetRefusalReply(httplib::Response& response, int status, const std::string& message);

// "Not Found", as plain text.
void SetNotFound(httplib::Response& response);

// A JSON answer that no cache keeps.
void SetJson(httplib::Response& response, const std::string& json);

// Removes a folder with what it holds; a failure leaves it to the next start's clean-up.
void RemoveFolder(const std::string& folder);

// The name of the program folder's "temp" as it is spelled there ("temp" when there is none yet).
std::string GetWorkFolderName(const std::string& programFolder);

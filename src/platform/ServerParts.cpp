#include "platform/ServerParts.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include "json/JsonReply.h"
#include "platform/BridgeConnection.h"
#include "util/CaseBlindPath.h"
#include "util/Files.h"

std::string MakeRandomHex(int words) {
    std::random_device device;
    std::string text;
    char digits[9];
    for (int i = 0; i < words; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(device()));
        text += digits;
    }
    return text;
}

std::string EncodeUrlPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string::npos;
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return encoded;
}

unsigned long long GetContentLength(const httplib::Request& request) {
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return text.size() > 18 ? ~0ull : std::stoull(text);
}

void SetRefusal(httplib::Response& response, int status) {
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(status == 403   ? "Forbidden"
                         : status == 413 ? "Payload Too Large"
                                         : "Refused",
                         "text/plain");
    if (CConnectionStream* stream = CPageHttpServer::GetCurrentStream())
        stream->Refuse();
}

void SetRefusalReply(httplib::Response& response, int status, const std::string& message) {
    SetRefusal(response, status);
    response.set_content(BuildFailureReply(message), "application/json; charset=utf-8");
}

void SetNotFound(httplib::Response& response) {
    response.status = 404;
    response.set_content("Not Found", "text/plain");
}

void SetJson(httplib::Response& response, const std::string& json) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, "application/json; charset=utf-8");
}

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string GetWorkFolderName(const std::string& programFolder) {
    std::string found;
    return FindPathBelow(programFolder, "temp", found) ? GetPathFileName(found) : "temp";
}

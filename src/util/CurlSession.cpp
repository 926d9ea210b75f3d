#include "util/CurlSession.h"

namespace {

// A server that stops sending for this long ends the transfer as a network error. The stall time also
// runs while a server works on a large upload before it answers, so it is long: it only stops a dead
// server from holding the program for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 30 * 60;

}  // namespace

void EnsureCurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)ready;
}

void SetCurlSessionOptions(CURL* handle, const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
}

CurlHandle OpenCurlSession(const std::string& url) {
    EnsureCurlReady();
    CurlHandle handle(curl_easy_init());
    if (handle)
        SetCurlSessionOptions(handle.get(), url);
    return handle;
}

size_t AppendCurlText(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

#pragma once
// The HTTP sessions of the outside-service clients: one libcurl easy handle per request, owned by a
// smart pointer, with the time-outs and redirect rules every client shares.

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Initialises libcurl once per process.
void EnsureCurlReady();

// The shared options on a fresh handle: the URL, no signals, a connect time-out, a stalled transfer
// ended as a network error, and up to five redirects followed.
void SetCurlSessionOptions(CURL* handle, const std::string& url);

// A fresh handle with the shared options; null when libcurl cannot make one.
CurlHandle OpenCurlSession(const std::string& url);

// A write callback that appends the received bytes to the std::string behind `text`.
size_t AppendCurlText(char* data, size_t size, size_t count, void* text);

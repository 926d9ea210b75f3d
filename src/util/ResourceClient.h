#pragma once
// The resource download client: asks the resource server's service page where the resource package
// of a first login lies, and downloads it, continuing a partial download left by an earlier attempt.
//
// The download is written to the local path followed by ".df!" and moved to the local path only when
// it is complete. A failed attempt keeps the partial file, and the next attempt asks only for the
// bytes after it. Failures are shown in message boxes (CHostUi) and answered as the empty text or 0.
// Every call is synchronous on the calling thread.

#include <functional>
#include <string>

// The suffix of a partial download beside its local path.
inline constexpr const char* kPartialDownloadSuffix = ".df!";

class CResourceClient {
  public:
    // Asks the service page (a form post "action=QueryResAddress") for the resource address and
    // answers the response text trimmed of white space at both ends. The empty text when the service
    // cannot be reached ("网络无法连通，请稍候再试!") or the request fails or is answered with a status
    // other than success ("错误：'%s'\n").
    std::string QueryResAddress();

    // Downloads the resource into the local path. The resource address must be an http or https URL
    // ("PathIsURL failed" otherwise) and the local path must not exist yet (the caller removes an old
    // file). A complete download that the check refuses is removed ("更新失败! 错误 : %s\n" with the
    // check's text), so that the next attempt starts afresh. 1 when the whole resource is in place
    // under the local path; 0 otherwise.
    int GetResFile();

    // Brings the partial file up to the whole resource: from its length on when it is not empty,
    // from the start otherwise. A server that answers a resumed request with the whole resource (200)
    // restarts the file; any status but 200 or 206 (or a 206 for another range) is a failure whose
    // body is never written. 1 when the partial file holds the whole resource; 0 otherwise, the bytes
    // received before the failure kept for the next attempt.
    int DownloadWithResume();

    std::string serviceUrl;   // the service page that answers "QueryResAddress"
    std::string resourceUrl;  // the resource to download, as QueryResAddress answered it
    std::string localPath;    // where the complete resource is stored
    // What a complete download must pass before it takes the local path, called with the partial
    // file's path: the empty text when it may, else why not. None: every complete download is taken.
    std::function<std::string(const std::string& path)> checkComplete;
};

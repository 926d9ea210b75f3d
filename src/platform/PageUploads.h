#pragma once
// The files a page uploads for the next command that opens one (POST /.tabron/upload?name=…), in place
// of the window's open-file dialog. Each is placed in a folder of its own below the program folder's
// temp/upload/ and waits, under a token, for the bridge request that names it (BridgeCalls.h), which
// takes it for its command; it is removed after that command, or when the page lets it go. No upload waits longer than an hour, and
// when too many wait, or they take too much room together, the oldest waiting one makes room.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/HttpForward.h"

// Where uploads lie, below the program folder's "temp": "upload/<token>/", a token being 32 lower-case
// hexadecimal digits.
inline constexpr const char* kUploadFolderName = "upload";

// The refusal of an upload larger than a file the program reads (kMaxReadFileBytes).
inline constexpr const char* kUploadTooLarge = "上传的文件须不大于256MB";

class CPageUploads {
  public:
    // What the uploads waiting for their command (and those arriving) may take together: two files of
    // the largest the program reads.
    static constexpr unsigned long long kDefaultQuotaBytes = 2ull * 256 * 1024 * 1024;

    explicit CPageUploads(std::string programFolder, unsigned long long quotaBytes = kDefaultQuotaBytes);

    // Answers POST /.tabron/upload?name=<file name> (the caller admitted it: the secret, our origin, a
    // body no larger than a file the program reads): the body is written, as it arrives, into a new
    // upload under the name's last part, and the answer is {"token","name","path"}. A refused name, a
    // body too large (sent in chunks too), the uploads' room used up, a file that cannot be written
    // and a body cut short are refused with the failure reply of a command, and nothing stays.
    void Receive(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& readBody);

    // Takes the upload of the token for one command: its file's path, no longer waiting (the caller
    // removes its folder after the command). False when no such upload waits (never made, taken, or
    // dropped to make room or for its age).
    bool Spend(const std::string& token, std::string& path);

    // Removes a waiting upload the page is done with (a flow of several commands, or one given up);
    // nothing when none waits under the token.
    void Release(const std::string& token);
    // Removes the uploads no command took within their time, even when no other upload comes.
    void DropExpired();

    // Removes every upload still waiting (the end of the server).
    void RemoveAll();

  private:
    // An uploaded file waiting for the command that names it.
    struct WaitingUpload {
        std::string path;
        unsigned long long bytes = 0;
        std::chrono::steady_clock::time_point placed;
    };

    // Removes the uploads no command took within their time, then the oldest while more than `keep`
    // wait: a page that uploads and never names its file cannot block the uploads after it. Under
    // filesMutex.
    void DropStaleUploads(size_t keep);
    // Counts bytes of an upload arriving, making room by dropping the oldest waiting uploads; false,
    // counting nothing, when they would pass the quota even so.
    bool ReserveUploadBytes(unsigned long long bytes);
    void ReleaseUploadBytes(unsigned long long bytes);

    const std::string programFolder;
    const unsigned long long quotaBytes;
    std::mutex filesMutex;
    std::map<std::string, WaitingUpload> uploads;  // token -> the uploaded file, not yet taken by a command
    unsigned long long waitingUploadBytes = 0;     // of the uploads waiting and those being received
};

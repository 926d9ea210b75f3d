#pragma once
// Grants and downloads: how a browser reads a file of the user's data it follows without any header
// of ours (a link, a frame, a download).
//
// A grant is an address for one file, /.tabron/grant/<token>/<name>, its token 64 hexadecimal digits
// from the system's random source, made only for a holder of the secret: for a page's link to
// /.tabron/file/<path> (POST /.tabron/grant), and for each file a command wrote into its download
// folder (headless: the bridge reply lists them in kOfferedFilesHeader). It answers that address alone,
// the file's own name after the token, and the file is served as the user's files are (PageFiles.h). A
// grant ends with the server, or an hour after it was made; the oldest go when too many are kept.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpForward.h"
#include "platform/PageFiles.h"

// The header of a bridge reply that lists the files a command wrote into its download folder, as JSON
// in ASCII: [{"name":"…","url":"/.tabron/grant/…"}].
inline constexpr const char* kOfferedFilesHeader = "X-Tabron-Files";

// Where download folders lie, below the program folder's "temp": "download/<token>/", a token being 32
// lower-case hexadecimal digits.
inline constexpr const char* kDownloadFolderName = "download";

// How long a grant answers.
inline constexpr std::chrono::steady_clock::duration kGrantLifetime = std::chrono::hours(1);

class CFileGrants {
  public:
    // `files` finds the user's files; it must outlive this. Each grant answers for `lifetime`.
    CFileGrants(std::string programFolder, const CPageFiles& files,
                std::chrono::steady_clock::duration lifetime = kGrantLifetime);

    // A grant to read the file (found below the program folder) without the secret:
    // "/.tabron/grant/<token>/<name>", the name percent-encoded.
    std::string GrantFile(const std::string& file);

    // The files below the download folder (relative to the program folder) as kOfferedFilesHeader lists
    // them, each with a grant; the folder is kept until RemoveDownloads when it holds any, else removed.
    std::string OfferDownloadFolder(const std::string& relativeFolder);

    // Answers POST /.tabron/grant from a holder of the secret, whose body is the path of a page's link
    // to /.tabron/file/<path>: {"url": a grant for that file}, or 404 with a failure reply when it names
    // no file of the user's.
    void AnswerGrantRequest(const httplib::Request& request, httplib::Response& response);

    // Answers GET /.tabron/grant/<rest>, from anyone: the file of the grant whose address `rest`
    // (decoded) completes, "<token>/<the file's name>", as a download when asked. 404 for a token not
    // granted, or granted for another name, or past its time, and for a file no longer there; a
    // browser sent there is told in words that the address no longer opens a file.
    void ServeGrant(const std::string& rest, const httplib::Request& request, httplib::Response& response);

    // Removes the download folders offered (the end of the server).
    void RemoveDownloads();

  private:
    // A file the holder may hand to the browser, and when it was granted.
    struct Grant {
        std::string file;
        std::chrono::steady_clock::time_point made;
    };

    std::string AddGrant(const std::string& file);
    // The file of a grant still in its time; false for any other token.
    bool FindGrant(const std::string& token, std::string& file);

    const std::string programFolder;
    const CPageFiles& files;
    const std::chrono::steady_clock::duration lifetime;
    std::mutex grantsMutex;
    std::map<std::string, Grant> grants;  // token -> its grant
    std::deque<std::string> grantOrder;   // the tokens, oldest first
    std::mutex downloadsMutex;
    std::vector<std::string> downloadFolders;  // offered to the page until the end
};

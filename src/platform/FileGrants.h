#pragma once
// Grants and downloads: how a browser reads a file of the user's data it follows without any header
// of ours (a link, a frame, a download).
//
// A grant is an address for one file, /.tabron/grant/<token>/<name>, its token 64 hexadecimal digits
// from the system's random source, made only for a holder of the secret: for a page's link to
// /.tabron/file/<path> (POST /.tabron/grant), and for each file a command wrote into its download
// folder (headless: the bridge reply lists them in kOfferedFilesHeader). The file is served as the
// user's files are (PageFiles.h). The grants live with the server; the oldest go when too many are kept.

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

class CFileGrants {
  public:
    // `files` finds the user's files; it must outlive this.
    CFileGrants(std::string programFolder, const CPageFiles& files);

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

    // Answers GET /.tabron/grant/<rest>, from anyone: the file of the grant whose token `rest` begins
    // with, as a download when asked; 404 for a token not granted or a file no longer there.
    void ServeGrant(const std::string& rest, const httplib::Request& request, httplib::Response& response);

    // Removes the download folders offered (the end of the server).
    void RemoveDownloads();

  private:
    std::string AddGrant(const std::string& file);
    bool FindGrant(const std::string& token, std::string& file);

    const std::string programFolder;
    const CPageFiles& files;
    std::mutex grantsMutex;
    std::map<std::string, std::string> grants;  // token -> a file the holder may hand to the browser
    std::deque<std::string> grantOrder;         // the tokens, oldest first
    std::mutex downloadsMutex;
    std::vector<std::string> downloadFolders;  // offered to the page until the end
};

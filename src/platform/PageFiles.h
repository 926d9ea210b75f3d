#pragma once
// The files of the program folder a browser may read, and the policies they are served under.
//
// Only WEBAPP/ is served as pages, and of it the program's own pages (WEBAPP/velmo/) to anyone here;
// what the program writes below WEBAPP from the user's data (the forms' written pages and scripts in
// collectionProcess/dataEdit/content/, WEBAPP/lua/, WEBAPP/initdata/, WEBAPP/temp/) only to a holder
// of the secret, which the caller tells. The user's files (below temp/, Export/ and WEBAPP/temp/) are
// reached through their own address, /.tabron/file/<path>, or a grant (FileGrants.h). Whatever holds
// the user's data is served without our script under a sandbox policy that runs none of its own and
// loads nothing from another server, or as a download; every HTML page of ours carries the bridge's
// script (BridgeScript.h).

#include <string>

#include "platform/HttpForward.h"

class CPageFiles {
  public:
    // The folder need not hold anything yet: it is searched at each request.
    explicit CPageFiles(std::string programFolder);

    // The regular file below "temp", "Export" or the pages' "WEBAPP/temp" that the path (relative to
    // the program folder, '/' between its names) names, case ignored, never through a link that leaves
    // the area; false when there is none.
    bool FindUserFile(const std::string& relativePath, std::string& file) const;

    // Answers GET /.tabron/file/<relativePath> (the caller holds the secret): the user's file, as a
    // download when asked, else 404.
    void ServeFileAddress(const std::string& relativePath, bool download, httplib::Response& response) const;

    // Answers a GET of any other address: the file below WEBAPP/ it names (case ignored), 404 for
    // anything else. To a request without the secret (`holder` false) only the program's own pages are
    // served; for the rest, there or not, a browser sent there is told in words that it opens only in
    // the program's pages, and any other request is refused 403.
    void ServePage(const httplib::Request& request, bool holder, httplib::Response& response) const;

  private:
    std::string programFolder;
    std::string runName;  // "~<name>": where the program's modules are addressed during this run
};

// Serves a file of the user's data (found below the program folder): as a download when asked, else as
// data that runs nothing and loads nothing from elsewhere (no script of ours, a sandbox and a policy of
// `default-src 'none'` for its own), whatever it holds. 404 when it cannot be opened.
void ServeUserFile(const std::string& file, bool download, httplib::Response& response);

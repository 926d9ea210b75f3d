#pragma once
// The program's loopback HTTP server: it serves the pages of the program folder's WEBAPP to the browser
// and is the road from a page to the commands. Every HTML page it serves carries a script of ours
// (BridgeScript.h) that stands in for the browser's status-text event and posts the frame "Agency"'s
// fields to the bridge (BridgeCalls.h), which has the UI thread run the command.
//
// Only this machine is served, and the run's data only to the holder of this run's secret
// (BridgeKeys.h). The server listens on an address of the run's own in 127.0.0.0/8, answers only
// loopback connections whose Host header names this server (so a foreign web site cannot reach it
// through a name that resolves here) and no request a browser marks as coming from another site, the
// one-time address alone excepted. A request that changes anything (POST) must come from the server's
// own origin. Each address says in one table what it needs: nothing (the program's own pages; the
// user's data below WEBAPP needs the secret, and a browser without it is told so in words), the secret
// (the bridge and every other /.tabron/ address), or a grant (/.tabron/grant/, FileGrants.h). Request
// heads are limited in size and time (BridgeConnection.h) and bodies in size (however they are sent),
// all before anything is read into memory, so slow or huge requests cannot stall the other clients or
// fill the memory; nor can a client that does not take its answers, or sends requests without end. The
// connections held stay well within the files the process may open. No answer serves byte ranges.
//
// The parts, each guarding its own: the key and the secret (BridgeKeys.h); grants and downloads
// (FileGrants.h); uploads (PageUploads.h); the bridge and its body (BridgeCalls.h); the program's
// pages and the user's files with their policies (PageFiles.h).

#include <memory>
#include <string>

#include "platform/BridgeCalls.h"
#include "platform/BridgeKeys.h"
#include "platform/BridgeScript.h"
#include "platform/FileGrants.h"
#include "platform/PageUploads.h"

// The header of a bridge reply when the server had to close connections to make room within the last
// minute (BridgeConnection.h): how many it closed since the start. Another program on the machine may
// be opening them; the pages tell the user.
inline constexpr const char* kCrowdedHeader = "X-Tabron-Crowded";

class CBridgeServer {
  public:
    using UiPoster = CBridgeCalls::UiPoster;
    using BridgeHandler = CBridgeCalls::BridgeHandler;
    using WobbleHandler = CBridgeCalls::WobbleHandler;
    using MenuHandler = CBridgeCalls::MenuHandler;
    using CommandRunner = CBridgeCalls::CommandRunner;

    // The folder must exist when Start is called. Nothing listens before Start.
    CBridgeServer(std::string programFolder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post);
    ~CBridgeServer();
    CBridgeServer(const CBridgeServer&) = delete;
    CBridgeServer& operator=(const CBridgeServer&) = delete;

    // Offers the menu to pages at /.tabron/menu; without it that address is not found (the window shows
    // the menu in its own menu bar). Call before Start.
    void SetMenuHandler(MenuHandler menu);
    // Serving a browser without a window: each bridge request gets a download folder and its reply the
    // files written there, and /.tabron/mode answers "headless". Call before Start.
    void SetHeadless(bool headless);
    // Without a window: the commands run on the connections' threads through the runner, one at a
    // time, instead of being handed to the UI thread and back. Call before Start.
    void SetCommandRunner(CommandRunner runner);

    // Listens on GetHost() at the port (0: a free port the system picks) on a thread of its own.
    // False, with a message in `error`, when the port cannot be bound.
    bool Start(int port, std::string& error);
    // Stops listening, ends every connection at once (idle keep-alive ones included) and waits for the
    // requests in progress; a request still waiting for the UI thread is answered 503. Then removes the
    // uploads no command took and the download folders. Harmless when not started.
    void Stop();

    int GetPort() const { return port; }
    // The run's secret (64 hexadecimal digits), new with every server.
    const std::string& GetSecret() const;
    // The address the server listens on: 127.x.y.z, new with every server (127.0.0.1 where the system
    // offers no other).
    const std::string& GetHost() const { return host; }
    // "http://<GetHost()>:<port>".
    std::string GetOrigin() const;
    // The address of a file of the program folder: the origin + GetPagePath(relativePath).
    std::string GetPageUrl(const std::string& relativePath) const;
    // The page's address (no query part of its own) with a new one-time key. The first request that
    // carries the key is answered with a page that keeps the secret in our origin's storage and goes on
    // to the page; the key is spent then, and a later request with it is told so in words.
    std::string MakeOneTimePageUrl(const std::string& relativePath);

  private:
    struct Impl;

    std::string programFolder;
    std::string host = "127.0.0.1";
    int port = 0;
    std::unique_ptr<Impl> impl;
};

// The path part of a file's address: "/" + the relative path with '/' for '\' (leading separators
// dropped, characters outside the URL's path set percent-encoded, any query part kept as it is).
std::string GetPagePath(const std::string& relativePath);

#pragma once
// The program's loopback HTTP server: it serves the pages of the program folder to the browser and is
// the road from a page to the commands. Every HTML page it serves carries a script of ours
// (GetBridgeScript) that stands in for the browser's status-text event: when a page sets its status
// text to "Local..." the script reads the fields of the frame "Agency" and posts them to the bridge
// endpoint; the server has the UI thread run them and answers the reply, which the script writes into
// "Get" before the page's next statement runs.
//
// Only this machine is served: the server listens on 127.0.0.1, answers only connections from
// loopback whose Host header names this server (so a foreign web site cannot reach it through a
// name that resolves here), serves only files below the program folder, and runs a command only
// for a request carrying the per-run token that the injected script holds.

#include <functional>
#include <memory>
#include <string>

// The three fields the page bridge reads from the frame "Agency".
struct BridgeFields {
    std::string run;        // the command group
    std::string method;     // the method within the group
    std::string parameter;  // the JSON parameter text, as the page wrote it
};

class CBridgeServer {
  public:
    // Hands a job to the UI thread; answers at once. The job must run exactly once, later, on that
    // thread (after Stop it may be dropped instead).
    using UiPoster = std::function<void(std::function<void()> job)>;
    // Run on the UI thread for each bridge request; answers the text to write into "Get".
    using BridgeHandler = std::function<std::string(const BridgeFields& fields)>;
    // Run on the UI thread when a page calls the external object's WobbleWnd.
    using WobbleHandler = std::function<void()>;

    // The folder must exist when Start is called. Nothing listens before Start.
    CBridgeServer(std::string programFolder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post);
    ~CBridgeServer();
    CBridgeServer(const CBridgeServer&) = delete;
    CBridgeServer& operator=(const CBridgeServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: a free port the system picks) on a thread of its own.
    // False, with a message in `error`, when the port cannot be bound.
    bool Start(int port, std::string& error);
    // Stops listening and waits for the requests in progress; a request still waiting for the UI
    // thread is answered 503. Harmless when not started.
    void Stop();

    int GetPort() const { return port; }
    const std::string& GetToken() const { return token; }
    // The address of a file of the program folder: "http://127.0.0.1:<port>/" + the path with '/' for
    // '\' (a leading separator dropped, any query part kept as it is).
    std::string GetPageUrl(const std::string& relativePath) const;
    // The script injected into every page and frame, holding this run's token.
    std::string GetBridgeScript() const;

  private:
    struct Impl;

    std::string programFolder;
    std::string token;
    int port = 0;
    std::unique_ptr<Impl> impl;
};

// The bridge script with the token written into it.
std::string BuildBridgeScript(const std::string& token);

// Inserts the script element into an HTML page where it runs before any script of the page: after the
// opening <head> tag, else after <html>, else after a doctype, else at the very start.
std::string InjectBridgeScript(const std::string& html, const std::string& script);

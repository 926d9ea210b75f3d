#pragma once
// The program's loopback HTTP server: it serves the pages of the program folder's WEBAPP to the browser
// and is the road from a page to the commands. Every HTML page it serves carries a script of ours
// (GetBridgeScript) that stands in for the browser's status-text event: when a page sets its status
// text to "Local..." the script reads the fields of the frame "Agency" and posts them to the bridge
// endpoint; the server has the UI thread run them and answers the reply, which the script writes into
// "Get" before the page's next statement runs.
//
// Only this machine is served, and the run's data only to the holder of this run's secret. The server
// listens on an address of the run's own in 127.0.0.0/8, answers only loopback connections whose Host
// header names this server (so a foreign web site cannot reach it through a name that resolves here)
// and no request a browser marks as coming from another site. The program's own pages (WEBAPP/velmo/)
// are served to any such request, what it writes below WEBAPP from the user's data only to a holder; the bridge, the other /.tabron/ addresses and every file of the user's
// data answer only a request carrying the secret in the header kBridgeSecretHeader, or, for one file,
// a grant (/.tabron/grant/<token>/<name>) handed to a holder. Cookies count for nothing: any other
// server on the machine (any port of any 127.x address) may read or set those of our host. The window's
// browser engine adds the header itself; a browser on --headless opens the one-time address
// MakeOneTimePageUrl gives once, whose answer keeps the secret in the storage of our exact origin, where
// the script of our pages (GetBridgeScript) takes it for each request to our origin. No other answer
// holds the secret. A request that changes anything (POST) must come from the server's own origin.
// Request heads are limited in size and time and bodies in size (however they are sent), a command's
// parameter in its nesting and number of values, all before anything is read into memory, so slow or
// huge requests cannot stall the other clients or fill the memory. A file of the user's data (temp/,
// Export/) is served without our script under a sandbox policy that runs none of its own, or as a
// download; a form's written page likewise.
//
// Besides the pages and the bridge, for pages in any browser: /.tabron/upload takes a file for the next
// command that opens one (a bridge request names it with "upload"; it waits until that command has run,
// until the page lets it go (/.tabron/upload/release), or an hour at most, and the oldest waiting one
// makes room when too many wait), in the window /.tabron/choose shows the program's own open dialog for a
// page instead, /.tabron/home tells the program folder, a bridge reply lists the files a command wrote for
// the user as grants (kOfferedFilesHeader, headless), /.tabron/grant turns a page's link to
// /.tabron/file/<path> into a grant, /.tabron/progress and /.tabron/cancel follow and cancel the running
// progress job without the UI thread, and /.tabron/mode tells window or headless.

#include <functional>
#include <memory>
#include <string>

namespace httplib {
struct Response;
}

// The header through which a request proves that it holds the secret (the window's browser engine adds
// it; in a browser the pages' script does).
inline constexpr const char* kBridgeSecretHeader = "X-Tabron-Secret";
// The query member of the one-time address that carries the one-time key.
inline constexpr const char* kOneTimeKeyName = "tabron-key";
// The member of our origin's local storage in which a browser keeps the secret.
inline constexpr const char* kSecretStorageName = "tabron-secret";
// The largest request body the bridge reads (a command's parameter text).
inline constexpr size_t kMaxBridgeBody = 64u << 20;

// The three fields the page bridge reads from the frame "Agency", and what the server adds for the
// command's dialogs.
struct BridgeFields {
    std::string run;        // the command group
    std::string method;     // the method within the group
    std::string parameter;  // the JSON parameter text, as the page wrote it
    // The file a page uploaded for this command (/.tabron/upload); every open-file dialog of the headless
    // host answers it while the command runs. Empty for none. Removed after the command.
    std::string uploadedFile;
    // Headless only: the folder (not yet made) that save-file and folder dialogs answer; what the command
    // writes there is offered to the page as downloads. Empty in the window.
    std::string downloadFolder;
};

// The header of a bridge reply that lists the files a command wrote into its download folder, as JSON
// in ASCII: [{"name":"…","url":"/.tabron/file/…"}].
inline constexpr const char* kOfferedFilesHeader = "X-Tabron-Files";

class CBridgeServer {
  public:
    // Hands a job to the UI thread; answers at once. The job must run exactly once, later, on that
    // thread (after Stop it may be dropped instead).
    using UiPoster = std::function<void(std::function<void()> job)>;
    // Run on the UI thread for each bridge request; answers the text to write into "Get".
    using BridgeHandler = std::function<std::string(const BridgeFields& fields)>;
    // Run on the UI thread when a page calls the external object's WobbleWnd.
    using WobbleHandler = std::function<void()>;
    // Run on the UI thread when the main page asks for the menu it shows as links (a browser has no
    // menu bar of ours); answers the JSON text of WriteMenuLinks (platform/MainFrameMenu.h).
    using MenuHandler = std::function<std::string()>;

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

    // Listens on GetHost() at the port (0: a free port the system picks) on a thread of its own.
    // False, with a message in `error`, when the port cannot be bound.
    bool Start(int port, std::string& error);
    // Stops listening, ends every connection at once (idle keep-alive ones included) and waits for the
    // requests in progress; a request still waiting for the UI thread is answered 503. Then removes the
    // uploads no command took and the download folders. Harmless when not started.
    void Stop();

    int GetPort() const { return port; }
    // The run's secret (64 hexadecimal digits), new with every server.
    const std::string& GetSecret() const { return secret; }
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

    // The name of the program folder's "temp" as it is spelled there ("temp" when there is none yet).
    std::string GetWorkFolderName() const;
    // The files below the download folder (relative to the program folder) as the header lists them;
    // the folder is kept until the end when it holds any, else removed.
    std::string OfferDownloadFolder(const std::string& relativeFolder);
    // The file below "temp", "Export" or "WEBAPP/temp" that the relative path names (case ignored);
    // false when none.
    bool FindUserFile(const std::string& relativePath, std::string& file) const;
    // The address of a grant to read the file (found below the program folder) without the secret:
    // "/.tabron/grant/<token>/<name>".
    std::string GrantFile(const std::string& file);

    std::string programFolder;
    std::string secret;
    std::string host = "127.0.0.1";
    int port = 0;
    std::unique_ptr<Impl> impl;
};

// Where uploads and download folders lie, below the program folder's "temp": "upload/<token>/" and
// "download/<token>/", a token being 32 lower-case hexadecimal digits.
inline constexpr const char* kUploadFolderName = "upload";
inline constexpr const char* kDownloadFolderName = "download";

// The path part of a file's address: "/" + the relative path with '/' for '\' (leading separators
// dropped, characters outside the URL's path set percent-encoded, any query part kept as it is).
std::string GetPagePath(const std::string& relativePath);

// The script injected into every page and frame of ours. It holds no secret: it adds the one our
// origin's storage keeps to each request for our origin.
std::string GetBridgeScript();

// Inserts the script element into an HTML page where it runs before any script of the page: after the
// opening <head> tag, else after <html>, else after a doctype, else at the very start.
std::string InjectBridgeScript(const std::string& html, const std::string& script);

#pragma once
// The bridge and its body: a page's command call, POST /.tabron/bridge with a JSON object of "run",
// "method" and "parameter" (texts) and "upload" (an upload's token, or null), run on the UI thread,
// whose reply is the answer. Beside it, what a page has of the commands without the UI thread: the
// running progress job followed and cancelled (/.tabron/progress, /.tabron/cancel), window or headless
// (/.tabron/mode), the program folder (/.tabron/home); and through the UI thread the external object's
// WobbleWnd (/.tabron/wobble), the menu a browser shows as links (/.tabron/menu) and, in the window, the
// program's open dialog for a page (/.tabron/choose). Every caller here has been admitted as a holder
// of the secret (from our origin, for a POST).
//
// A body is bounded in size however it is sent, and a parameter in its nesting and number of values,
// before anything is read into values; a long parameter is held at most twice (the body and its text).

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/HttpForward.h"

class CPageUploads;
class CFileGrants;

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

class CBridgeCalls {
  public:
    // Hands a job to the UI thread; answers at once. The job must run exactly once, later, on that
    // thread (after Stop it may be dropped instead).
    using UiPoster = std::function<void(std::function<void()> job)>;
    // Where no UI thread is needed (no window): runs the job on the calling thread, one at a time with
    // every other command; false, without running it, once giveUp answers true while it waits
    // (CCommandThread::RunHere).
    using CommandRunner =
        std::function<bool(const std::function<void()>& job, const std::function<bool()>& giveUp)>;
    // Run on the UI thread for each bridge request; answers the text to write into "Get".
    using BridgeHandler = std::function<std::string(const BridgeFields& fields)>;
    // Run on the UI thread when a page calls the external object's WobbleWnd.
    using WobbleHandler = std::function<void()>;
    // Run on the UI thread when the main page asks for the menu it shows as links (a browser has no
    // menu bar of ours); answers the JSON text of WriteMenuLinks (platform/MainFrameMenu.h).
    using MenuHandler = std::function<std::string()>;

    // `uploads` and `grants` must outlive this.
    CBridgeCalls(std::string programFolder, BridgeHandler bridge, WobbleHandler wobble, UiPoster post,
                 CPageUploads& uploads, CFileGrants& grants);

    // Offers the menu; without it /.tabron/menu is not found. Before the server starts.
    void SetMenuHandler(MenuHandler menu) { this->menu = std::move(menu); }
    // Headless: each bridge request gets a download folder, and its reply the files written there
    // (kOfferedFilesHeader). Before the server starts.
    void SetHeadless(bool headless) { this->headless = headless; }
    // Runs the commands through the runner instead of posting them to the UI thread. Before the server
    // starts.
    void SetCommandRunner(CommandRunner runner) { runHere = std::move(runner); }

    // From Open to Close the UI thread's answers are waited for; after Close a request still waiting
    // is answered 503, and none waits any more.
    void Open() { stopping = false; }
    void Close() { stopping = true; }

    // POST /.tabron/bridge: 413 for a body too large, 400 with the failure reply "传入参数不正确" for
    // one that is no object of the texts, the failure reply "传入参数过大" for a parameter beyond its
    // bounds and 400 with a failure reply for an upload no longer waiting; else the command's reply
    // (500 when the command ended by an exception, 503 when the server stopped first). The upload it
    // named is removed after the command; headless, the reply lists the files the command wrote.
    void Call(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& readBody);
    // POST /.tabron/wobble, GET /.tabron/menu (404 without a menu), both through the UI thread.
    void Wobble(httplib::Response& response);
    void Menu(httplib::Response& response);
    // GET /.tabron/progress, POST /.tabron/cancel, GET /.tabron/mode: answered at once.
    void Progress(httplib::Response& response);
    void Cancel(httplib::Response& response);
    void Mode(httplib::Response& response);
    // POST /.tabron/choose, in the window only (404 headless, where a page uploads instead): the
    // program's own open dialog for a page ({"title", "filter"} as FileDialogRequest has them), through
    // the UI thread; answers {"path","name"}, empty for a cancel. The path may then be named to a command.
    void Choose(const httplib::Request& request, httplib::Response& response);
    // GET /.tabron/home: the program folder, where the paths in the commands' replies lie.
    void Home(httplib::Response& response);
    // POST /.tabron/offer?file=… (hold) and /.tabron/offer/release?file=…: a page offers the user a file
    // a command made (a path as the reply named it) and lets it go once taken or left; the clean-up of
    // temporary files keeps it meanwhile (CGSysEnv::HoldOfferedFile). 404 for a file the program did
    // not produce.
    void Offer(const httplib::Request& request, bool hold, httplib::Response& response);

  private:
    // Runs the job on the UI thread (or through the command runner) and waits for it. False when the
    // server stops first, when the job was dropped, and when it ended by an exception, which must not
    // unwind through the UI thread's event loop.
    bool RunOnUiThread(const std::function<std::string()>& job, std::string& result);

    const std::string programFolder;
    BridgeHandler bridge;
    WobbleHandler wobble;
    MenuHandler menu;
    UiPoster post;
    CommandRunner runHere;
    CPageUploads& uploads;
    CFileGrants& grants;
    bool headless = false;
    std::atomic<bool> stopping{false};
};

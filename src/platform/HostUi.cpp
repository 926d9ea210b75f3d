/*
 * Keeps one process-wide pointer to the current window host and falls back to a built-in headless
 * host while that pointer is null, so ShowMessage has a host to call even before one is installed.
 */
#include "platform/HostUi.h"

#include <atomic>

#include "platform/HeadlessHostUi.h"
#include "shell/MainFrameMenu.h"

namespace {
CHeadlessHostUi g_headlessHost;
std::atomic<CHostUi*> g_host{nullptr};
}  // namespace

CHeadlessHostUi& GetHeadlessHostUi() {
    return g_headlessHost;
}

CHostUi& GetHostUi() {
    CHostUi* host = g_host.load();
    return host ? *host : g_headlessHost;
}

void SetHostUi(CHostUi* host) {
    g_host.store(host);
}

const std::string& GetAppTitle() {
    static const std::string title = "TABRON";
    return title;
}

bool CHostUi::BuildMenuFromJson(const std::string& description) {
    MenuItems bar;
    return ReadMenuDescription(description, bar);
}

int ShowMessage(const std::string& text, unsigned int type) {
    return GetHostUi().ShowMessageBox(text, "", type);
}

std::string ApplyDefaultExtension(const std::string& path, const std::string& defaultExtension) {
    if (defaultExtension.empty())
        return path;
    // Only the last path component is searched for a dot: with "txt", "/a.b/c" becomes
    // "/a.b/c.txt", while "/a.b/" and "c.tar" come back unchanged.
    size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    if (path.find('.', nameStart) != std::string::npos || nameStart == path.size())
        return path;
    return path + "." + defaultExtension;
}

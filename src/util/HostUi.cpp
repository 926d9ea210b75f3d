/*
 * Routes message boxes to the installed host, or to the fallback while none is installed, choosing
 * anew at each call.
 */
#include "util/HostUi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Atomic because a progress job's worker thread may come here through ShowMessage; the pointers
// are not owned, so a host must outlive its registration.
std::atomic<CHostUi*> g_host{nullptr};
std::atomic<CHostUi*> g_fallbackHost{nullptr};
std::atomic<MenuDescriptionCheck> g_menuCheck{nullptr};
}  // namespace

CHostUi& GetHostUi() {
    CHostUi* host = g_host.load();
    if (!host)
        host = g_fallbackHost.load();
    if (!host) {
        // A program that talks to windows registers its hooks at start; going on would crash anyway.
        std::fputs("tabron: no host interface installed (RegisterLayerHooks was not called)\n", stderr);
        std::abort();
    }
    return *host;
}

void SetFallbackHostUi(CHostUi* host) {
    g_fallbackHost.store(host);
}

void SetMenuDescriptionCheck(MenuDescriptionCheck check) {
    g_menuCheck.store(check);
}

void SetHostUi(CHostUi* host) {
    g_host.store(host);
}

const std::string& GetAppTitle() {
    static const std::string title = "TABRON";
    return title;
}

bool CHostUi::BuildMenuFromJson(const std::string& description) {
    // Loaded once, so the null test and the call see the same pointer; with no check registered
    // the answer is false.
    const MenuDescriptionCheck check = g_menuCheck.load();
    return check && check(description);
}

int ShowMessage(const std::string& text, unsigned int type) {
    return GetHostUi().ShowMessageBox(text, "", type);
}

std::string ApplyDefaultExtension(const std::string& path, const std::string& defaultExtension) {
    if (defaultExtension.empty())
        return path;
    size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    // Only dots after the last '/' count: "/a.b/report" with "xlsx" gives "/a.b/report.xlsx",
    // while "report." stays. An empty path or one ending in '/' has no name to extend.
    if (path.find('.', nameStart) != std::string::npos || nameStart == path.size())
        return path;
    return path + "." + defaultExtension;
}

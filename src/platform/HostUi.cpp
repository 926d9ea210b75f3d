#include "platform/HostUi.h"

#include <atomic>
#include <cstdio>

#include "platform/HeadlessHostUi.h"
#include "shell/MainFrameMenu.h"

namespace {
CHeadlessHostUi g_headlessHost;
std::atomic<CHostUi*> g_host{nullptr};
}  // namespace

CHostUi& GetHostUi() {
    CHostUi* host = g_host.load();
    return host ? *host : g_headlessHost;
}

void SetHostUi(CHostUi* host) {
    g_host.store(host);
}

const std::string& GetAppTitle() {
    static const std::string title = "Tabron";
    return title;
}

bool CHostUi::BuildMenuFromJson(const std::string& description) {
    MenuItems bar;
    return ReadMenuDescription(description, bar);
}

int ShowMessage(const std::string& text, unsigned int type) {
    return GetHostUi().ShowMessageBox(text, "", type);
}

int CHeadlessHostUi::ShowMessageBox(const std::string& text, const std::string& caption, unsigned int type) {
    const std::string& shown = caption.empty() ? GetAppTitle() : caption;
    std::fprintf(stderr, "[%s] %s\n", shown.c_str(), text.c_str());
    switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        default:
            return IDOK;
    }
}

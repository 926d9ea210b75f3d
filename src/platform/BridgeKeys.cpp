#include "platform/BridgeKeys.h"

#include <httplib.h>

#include "platform/ServerParts.h"

namespace {

// Compares in time that does not depend on where the texts differ.
bool EqualsConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The answer to the one-time address: keeps the secret in our origin's storage, where only our pages
// read it, and goes on to the page. `path` is encoded (EncodeUrlPath): nothing in it ends a JS text.
std::string BuildKeyPage(const std::string& secret, const std::string& path) {
    return std::string("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>正在打开"
                       "</title></head><body><p>正在打开……</p><script>(function () {\n"
                       "  var name = '") +
           kSecretStorageName + "', secret = '" + secret +
           "';\n"
           "  try { localStorage.setItem(name, secret); } catch (e) {\n"
           "    try { sessionStorage.setItem(name, secret); } catch (e2) {}\n"
           "  }\n"
           "  location.replace(\"" +
           path + "\");\n})();</script></body></html>";
}

// The answer to a one-time address already spent: what happened and what to do, in words. A browser
// that spent it itself (the page reloaded) holds the secret and goes on to the page `path`; with an
// empty one nobody goes on.
std::string BuildSpentKeyPage(const std::string& path) {
    const std::string words =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>打开地址已用过"
        "</title><style>body{font:16px/1.7 sans-serif;max-width:40em;margin:3em auto;padding:0 1em;"
        "color:#222}h1{font-size:22px;color:#a40000}</style></head><body>"
        "<h1>这个打开地址已经用过，不能再次使用</h1>"
        "<p>程序每次启动时给出的打开地址只能使用一次。这个地址已被使用过："
        "如果不是您刚才在这个浏览器里打开的，可能本机的其他用户或程序抢先使用了它。</p>"
        "<p>请这样做：关闭程序（在启动它的终端里按 Ctrl+C），再重新启动，然后在浏览器里打开程序新写出的"
        "打开页面（<code>scripts/run.sh</code> 会替您打开）。不要把打开地址写在命令行上或发给别人。</p>";
    if (path.empty())
        return words + "</body></html>";
    return words + std::string(
               "<script>(function () {\n"
               "  var secret = null;\n"
               "  try { secret = localStorage.getItem('") +
           kSecretStorageName + "') || sessionStorage.getItem('" + kSecretStorageName +
           "'); } catch (e) {}\n"
           "  if (!secret) return;\n"
           "  fetch('/.tabron/mode', {headers: {'" +
           kBridgeSecretHeader + "': secret}, cache: 'no-store'}).then(function (r) {\n"
           "    if (r.ok) location.replace(\"" +
           path + "\");\n  }, function () {});\n})();</script></body></html>";
}

}  // namespace

CBridgeKeys::CBridgeKeys() : secret(MakeRandomHex(8)) {}

bool CBridgeKeys::HoldsSecret(const httplib::Request& request) const {
    return EqualsConstantTime(request.get_header_value(kBridgeSecretHeader), secret);
}

std::string CBridgeKeys::MakeOneTimeKey() {
    std::string key = MakeRandomHex(8);
    std::lock_guard<std::mutex> lock(keysMutex);
    oneTimeKeys.insert(key);
    return key;
}

void CBridgeKeys::AnswerOneTimeAddress(const httplib::Request& request, httplib::Response& response) {
    // The address bar keeps no key, and the answer goes only to a path of ours ("//host/…" would name
    // another server).
    const size_t first = request.path.find_first_not_of("/\\");
    const std::string path = "/" + EncodeUrlPath(first == std::string::npos ? "" : request.path.substr(first));
    response.set_header("Cache-Control", "no-store");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    if (HoldsSecret(request)) {
        response.status = 303;
        response.set_header("Location", path);
    } else if (SpendOneTimeKey(request.get_param_value(kOneTimeKeyName), path)) {
        response.set_content(BuildKeyPage(secret, path), "text/html; charset=utf-8");
    } else {
        // Only a key of ours goes on, and only to the page it opened: a made-up one from another site's
        // link would otherwise open any of our pages in the user's browser.
        SetRefusal(response, 403);
        response.set_content(BuildSpentKeyPage(FindSpentKeyPage(request.get_param_value(kOneTimeKeyName))),
                             "text/html; charset=utf-8");
    }
}

bool CBridgeKeys::SpendOneTimeKey(const std::string& key, const std::string& page) {
    std::lock_guard<std::mutex> lock(keysMutex);
    if (oneTimeKeys.erase(key) != 1)
        return false;
    spentKeys[key] = page;
    return true;
}

std::string CBridgeKeys::FindSpentKeyPage(const std::string& key) {
    std::lock_guard<std::mutex> lock(keysMutex);
    const auto found = spentKeys.find(key);
    return found == spentKeys.end() ? std::string() : found->second;
}

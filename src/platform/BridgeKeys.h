#pragma once
// The run's secret and the one-time keys that hand it to a browser.
//
// A request holds the secret when it carries it in the header kBridgeSecretHeader, and only then:
// cookies count for nothing, as any other server on the machine (any port of any 127.x address) may
// read or set those of our host. The window's browser engine adds the header itself; a browser on
// --headless opens a one-time address once, whose answer keeps the secret in the storage of our exact
// origin, where the script of our pages (BridgeScript.h) takes it for each request to our origin. No
// other answer holds the secret.

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/HttpForward.h"

// The header through which a request proves that it holds the secret (the window's browser engine adds
// it; in a browser the pages' script does).
inline constexpr const char* kBridgeSecretHeader = "X-Tabron-Secret";
// The query member of the one-time address that carries the one-time key.
inline constexpr const char* kOneTimeKeyName = "tabron-key";
// The member of our origin's local storage in which a browser keeps the secret.
inline constexpr const char* kSecretStorageName = "tabron-secret";

class CBridgeKeys {
  public:
    // A new secret: 64 hexadecimal digits from the system's random source.
    CBridgeKeys();

    const std::string& GetSecret() const { return secret; }

    // Whether the request carries the secret in its header (compared in time that does not depend on
    // where a wrong one differs).
    bool HoldsSecret(const httplib::Request& request) const;

    // A new one-time key, waiting for the request that spends it.
    std::string MakeOneTimeKey();

    // Answers a GET that carries a one-time key (kOneTimeKeyName), on whatever path: the first request
    // with a waiting key is answered with a page that keeps the secret in our origin's storage and goes
    // on to the request's path (only a path of ours); the key is spent then. A holder of the secret is
    // sent on to the path at once. Anyone else (a spent key, a key nobody was given) is refused 403 with
    // a page that says in words that the address was used, and, only for the very key that was spent, a
    // script that goes on to the page it opened when this browser holds the secret already.
    void AnswerOneTimeAddress(const httplib::Request& request, httplib::Response& response);

  private:
    // Spends the key, keeping the page it opened; false when it is not one waiting.
    bool SpendOneTimeKey(const std::string& key, const std::string& page);
    // The page a spent key opened; empty for any other key.
    std::string FindSpentKeyPage(const std::string& key);

    const std::string secret;
    std::mutex keysMutex;
    std::set<std::string> oneTimeKeys;             // handed out and not yet spent
    std::map<std::string, std::string> spentKeys;  // spent -> the page it opened (one a start)
};

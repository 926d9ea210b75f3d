// A grant's time: within it the grant opens its file, after it nothing.

#include "platform/FileGrants.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include "support/TempDir.h"

namespace {

TEST(FileGrants, AGrantOpensItsFileOnlyWithinItsTime) {
    CTempDir temp;
    const std::string root = temp.Path() + "/app";
    temp.Write("app/Export/季报.txt", "12");
    const CPageFiles files(root);
    const struct {
        std::chrono::steady_clock::duration lifetime;
        bool opens;
    } cases[] = {{kGrantLifetime, true}, {std::chrono::seconds(0), false}};
    for (const auto& c : cases) {
        CFileGrants grants(root, files, c.lifetime);
        const std::string address = grants.GrantFile(root + "/Export/季报.txt");
        const std::string prefix = "/.tabron/grant/";
        ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
        httplib::Request request;
        request.path = httplib::detail::decode_url(address, false);
        httplib::Response response;
        grants.ServeGrant(request.path.substr(prefix.size()), request, response);
        EXPECT_EQ(response.status == 404, !c.opens);
        EXPECT_EQ(response.content_length_, c.opens ? 2u : 0u);
    }
}

}  // namespace

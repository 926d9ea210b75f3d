#pragma once
// A stand-in for the collection server on the loopback interface: answers every GET and POST with the
// same status and body, and records each request as received.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

// Answers every GET and POST with the same status and body, and records each request as received.
class CCollectionServer {
  public:
    struct Request {
        std::string method;
        std::string target;  // path and query exactly as sent
        std::string contentType;
        std::string body;
        // The form fields (of a URL-encoded body, and of the query) as the server decodes them.
        std::multimap<std::string, std::string> fields;
    };

    CCollectionServer() {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back({request.method,
                                    request.target,
                                    request.get_header_value("Content-Type"),
                                    request.body,
                                    {request.params.begin(), request.params.end()}});
            }
            response.status = status;
            response.set_content(reply, "text/plain");
        };
        loopback.server.Get(".*", answer);
        loopback.server.Post(".*", answer);
        loopback.Start();
    }
    ~CCollectionServer() { loopback.Stop(); }
    CCollectionServer(const CCollectionServer&) = delete;
    CCollectionServer& operator=(const CCollectionServer&) = delete;

    std::string Address() const { return loopback.Address(); }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    // The one request received so far.
    Request Only() {
        auto all = Requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Request() : all.back();
    }

    int status = 200;
    std::string reply = R"({"state":"1","value":"x"})";

  private:
    CLoopbackServer loopback;
    std::mutex mutex;
    std::vector<Request> requests;
};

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
        // The fields "method" and "params" of a posted body as the collection server reads it: nothing
        // decoded, "method" up to the first "&params=", "params" the whole rest.
        std::multimap<std::string, std::string> fields;
    };

    static std::multimap<std::string, std::string> ReadPostedFields(const std::string& body) {
        std::multimap<std::string, std::string> fields;
        const std::string method = "method=", params = "params=";
        size_t paramsAt = body.rfind(params, 0) == 0 ? 0 : body.find("&" + params);
        if (body.rfind(method, 0) == 0)
            fields.emplace("method", body.substr(method.size(), paramsAt == std::string::npos
                                                                    ? std::string::npos
                                                                    : paramsAt - method.size()));
        if (paramsAt != std::string::npos)
            fields.emplace("params", body.substr(paramsAt + (paramsAt == 0 ? 0 : 1) + params.size()));
        return fields;
    }

    CCollectionServer() {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back({request.method,
                                    request.target,
                                    request.get_header_value("Content-Type"),
                                    request.body,
                                    request.method == "POST" ? ReadPostedFields(request.body)
                                                             : std::multimap<std::string, std::string>()});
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

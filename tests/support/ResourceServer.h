#pragma once
// A loopback stand-in for the resource server of the first login: the service page "/getResFile.jsp"
// answers the package address, and "/res/<name>" serves the package, honouring byte ranges the way
// the test chooses. Every request is recorded. Runs on its own thread for its lifetime.

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

class CResourceServer {
  public:
    // How "/res/<name>" treats a request for a range.
    enum class RangeMode {
        kHonour,    // 206 with the bytes asked for (416 when none lie there)
        kIgnore,    // 200 with the whole package
        kBreakOff,  // the first request sends half the package and drops the connection
    };

    struct Request {
        std::string method;
        std::string path;
        std::string range;  // the Range header, when sent
        std::string contentType;
        std::string body;
    };

    CResourceServer() {
        loopback.server.Post(
            "/getResFile.jsp", [this](const httplib::Request& request, httplib::Response& response) {
                Record(request);
                response.status = serviceStatus;
                response.set_content(addressReply.empty() ? "\r\n " + PackageUrl() + "\r\n" : addressReply,
                                     "text/plain");
            });
        loopback.server.Get(R"(/res/(.+))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                Record(request);
                                ServePackage(request, response);
                            });
        loopback.Start();
    }
    ~CResourceServer() { loopback.Stop(); }
    CResourceServer(const CResourceServer&) = delete;
    CResourceServer& operator=(const CResourceServer&) = delete;

    std::string Root() const { return "http://" + loopback.Address(); }
    std::string ServiceUrl() const { return Root() + "/getResFile.jsp"; }
    std::string PackageUrl() const { return Root() + "/res/" + packageName; }

    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    std::vector<Request> PackageRequests() {
        std::vector<Request> found;
        for (const Request& request : Requests())
            if (request.method == "GET")
                found.push_back(request);
        return found;
    }

    std::string packageName = "res.zip";
    std::string package;      // the bytes served as the package
    int packageStatus = 200;  // a status other than 200 is answered with an error page
    int serviceStatus = 200;
    std::string addressReply;  // the service page's text; empty: the package address with blanks
    RangeMode rangeMode = RangeMode::kHonour;

  private:
    void Record(const httplib::Request& request) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({request.method, request.path, request.get_header_value("Range"),
                            request.get_header_value("Content-Type"), request.body});
    }

    void ServePackage(const httplib::Request& request, httplib::Response& response) {
        // The stand-in answers ranges itself; the library would otherwise turn every answer to a
        // request with a range into a 206.
        const_cast<httplib::Request&>(request).ranges.clear();
        if (packageStatus != 200) {
            response.status = packageStatus;
            SendChunked(response, "<html>error page</html>", "text/html");
            return;
        }
        std::string range = request.get_header_value("Range");
        if (rangeMode == RangeMode::kBreakOff && !brokenOff) {
            brokenOff = true;
            // Sends half the package and drops the connection.
            const std::string half = package.substr(0, package.size() / 2);
            response.set_chunked_content_provider("application/zip", [half](size_t, httplib::DataSink& sink) {
                sink.write(half.data(), half.size());
                return false;
            });
            return;
        }
        size_t from = 0;
        if (rangeMode != RangeMode::kIgnore && range.rfind("bytes=", 0) == 0) {
            from = std::stoul(range.substr(6));
            if (from >= package.size()) {
                response.status = 416;
                return;
            }
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                     std::to_string(package.size() - 1) + "/" +
                                                     std::to_string(package.size()));
        }
        SendChunked(response, package.substr(from), "application/zip");
    }

    static void SendChunked(httplib::Response& response, const std::string& body, const char* type) {
        response.set_chunked_content_provider(type, [body](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    }

    CLoopbackServer loopback;
    std::mutex mutex;
    std::vector<Request> requests;
    bool brokenOff = false;
};

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform
{

// One libcurl easy handle for the life of the owner, so repeated requests to the service reuse the
// connection. Only http and https, redirects included; bounded time and bounded answer size.
class HttpClient
{
public:
    struct Limits {
        long connectTimeoutMs = 10000;
        long totalTimeoutMs = 30000;
        long maxRedirects = 5;
        std::size_t maxBodyBytes = 1024 * 1024;
    };

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetLimits(const Limits& limits);
    const Limits& GetLimits() const { return limits_; }

    struct Request {
        std::string method = "GET"; // GET or POST
        std::string url;
        std::vector<std::string> headers; // "Name: value"
        std::string body;                 // POST only
    };
    struct Response {
        long status = 0;
        std::string contentType;
        std::string body;
    };

    // One request; the answer whatever its HTTP status. Failures of the transfer itself (connection,
    // protocol, an answer over the size cap) throw toolkit::Exception; neither the URL nor a header
    // appears in a message. A GET follows redirects (http and https only, capped); a POST does not,
    // because its headers may carry a secret that no other address is to see.
    Response Perform(const Request& request);

    // The body of a successful GET; HTTP status 400 and above throws too.
    std::string Get(const std::string& url);

    // Connections opened so far, for checking that the handle keeps its connection.
    long ConnectionsOpened() const { return connectionsOpened_; }

private:
    void Open();
    void ApplyLimits();

    void* curl_ = nullptr;
    Limits limits_;
    long connectionsOpened_ = 0;
};

} // namespace platform

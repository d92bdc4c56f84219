#pragma once

#include <cstddef>
#include <string>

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

    // The body of a successful GET; every failure (connection, protocol, HTTP status 400 and above,
    // an answer over the size cap) throws toolkit::Exception. The URL never appears in a message.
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

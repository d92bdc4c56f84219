// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sys
{

// Requests to a link service without ever blocking the event loop: libcurl's multi interface, driven
// by Qt's socket notifiers and a timer on the thread that owns the client. One easy handle and one
// multi handle live as long as the client, so repeated requests reuse the connection. Only http and
// https; bounded time and bounded answer size.
class HttpClient
{
public:
    struct Limits {
        long connectTimeoutMs = 10000;
        long totalTimeoutMs = 30000;
        long maxRedirects = 5;
        std::size_t maxBodyBytes = std::size_t{1024} * 1024;
        std::string caFile; // certificates to trust instead of the system's ("" for the system's)
    };

    struct Request {
        std::string method = "GET"; // GET, HEAD, POST, PUT, PATCH or DELETE
        std::string url;
        std::vector<std::string> headers; // "Name: value"
        std::string body;                 // all but GET (and a DELETE without one)
        // A GET may follow redirects; false for one that carries a secret the transport cannot see
        // (CarriesCredential).
        bool followRedirects = true;
    };
    struct Response {
        long status = 0;
        std::string contentType;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers{}; // of the last answer, in order
        std::string url{};                                          // where the answer came from
    };
    // Why a transfer failed, in plain words that point at the fix ("Could not reach 127.0.0.1:8080
    // (connection refused) — is the server running?"). The text names the server's host and port and
    // nothing else of the address (no path, no query) and no header. It reads as a string, so a caller
    // that only shows it need not know the kind.
    struct Failure {
        enum class Kind {
            None,
            Resolve,  // the host name does not resolve
            Connect,  // refused or unreachable
            Tls,      // no secure connection, or a certificate not trusted
            Timeout,  // no connection, or no whole answer, in time
            TooLarge, // an answer over the size cap
            Transfer, // anything else on the way (a redirect refused, a broken answer)
        };
        Kind kind = Kind::None;
        std::string text;
        operator const std::string&() const { return text; } // NOLINT(google-explicit-constructor)
    };
    // Exactly one of the two: the answer (whatever its HTTP status), or why the transfer failed.
    using Completion = std::function<void(const Response* response, const Failure& error)>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetLimits(const Limits& limits);
    const Limits& GetLimits() const { return limits_; }

    // Starts one request and returns at once; `done` runs once, from the event loop when the answer is
    // in (or at once, inside this call, for a transfer that fails before it starts), unless Abort()
    // comes first. One request at a time: throws sys::Exception while one runs, and for a URL that
    // does not start with http:// or https:// or a header holding CR, LF or NUL. A GET follows
    // redirects unless told not to or it carries a credential (capped; from https only to https, from
    // http to either); the other methods do not, because their headers may carry a secret that no other
    // address is to see.
    void Start(const Request& request, Completion done);
    // The same request, waited for here without an event loop: for a command-line run, which has
    // nothing else to do meanwhile. The same checks, limits and redirect rules; `done` runs before
    // this returns. Connections are reused from one Perform to the next (not with Start's).
    void Perform(const Request& request, Completion done);
    // Drops the request under way, if any; its completion never runs.
    void Abort();
    // A flag another thread sets to stop this client's transfers (OffLoop::Cancelled): a transfer under
    // way then fails at libcurl's next progress check, well within a second.
    void SetCancel(std::shared_ptr<const std::atomic<bool>> cancel);
    // Work to do once, on this thread, while the next request waits for its answer (at libcurl's first
    // progress check with the request out and nothing of the answer in): what the caller needs
    // afterwards and can make meanwhile, which the network's wait then hides. Dropped when that
    // request ends without such a check. What it throws is logged and dropped.
    void WhileNextWaits(std::function<void()> work);
    bool Busy() const;

    // Whether `request` carries what must reach its own host only: a header other than Accept,
    // Content-Type, User-Agent and Accept-Language, or a query parameter or form field whose name holds
    // key, token, secret, signature, auth, pass, login or user. Such a request follows no redirect.
    static bool CarriesCredential(const Request& request);

    // Connections opened so far, for checking that the client keeps its connection.
    long ConnectionsOpened() const { return connectionsOpened_; }

private:
    struct Transfer;
    void Open();
    void ApplyLimits();
    // Everything of a request up to its start: the checks, the handle's options, the completion.
    void Prepare(const Request& request, Completion done);
    void Finished(int curlCode);
    // The failure of the transfer that just ended with `curlCode` on `handle`, in words.
    static Failure Describe(int curlCode, void* handle, const Limits& limits);

    void* curl_ = nullptr;
    Limits limits_;
    long connectionsOpened_ = 0;
    bool inPerform_ = false; // the handle is libcurl's own easy transfer, not in our multi handle
    std::unique_ptr<Transfer> transfer_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    std::function<void()> whileWaiting_;
    // libcurl's progress check: the cancel flag, and the work above.
    static int Progress(void* client, std::int64_t downloadTotal, std::int64_t downloaded,
                        std::int64_t uploadTotal, std::int64_t uploaded);
};

} // namespace sys

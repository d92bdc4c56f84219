// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"
#include "system/OffLoop.h"
#include "system/Problem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine
{

// What the user asked of one link beyond the account: "" leaves each to the service. No domain means
// the account's (Pref's) choice; "" is the service's default.
struct LinkChoice {
    std::string keyword{};
    std::string title{};
    std::optional<std::string> domain{};
    // An imported definition's questions answered ({prompt:...}), by their names.
    std::map<std::string, std::string> answers{};
    // Where the service takes them (ServiceInfo::makes): tags, the expiry (seconds since the epoch, 0
    // never), a visit limit (0 none), and a password for visitors ("" none).
    std::vector<std::string> tags{};
    std::int64_t expires = 0;
    std::int64_t maxVisits = 0;
    std::string password{};
    // The account to shorten with, by the name the user sees (DisplayName); "" for the one a rule
    // names for the link's host, else the default (Core::AccountFor).
    std::string account{};
};

// Why a shortening failed, for a caller that reports it apart from the text (the command line's
// --json "error_kind"): the names FailureName gives stay the same from release to release.
enum class Failure {
    None,        // shortened
    Refused,     // "refused": the service said no, in its own words
    Resolve,     // "dns": the server's name does not resolve
    Connect,     // "connect": refused or unreachable
    Tls,         // "tls": no secure connection, or a certificate not trusted
    Timeout,     // "timeout": no connection or no whole answer in time
    KeyRejected, // "key_rejected": the server answered 401 or 403 with nothing readable
    HttpStatus,  // "http_status": another error status with nothing readable
    Unreadable,  // "unreadable": an answer the service's reader cannot read, or one too large
    Request,     // "request": no request could be made of what was given
    Transfer,    // "transfer": anything else on the way
    RateLimited, // "rate_limited": the server answered 429, too many requests for now
};
const char* FailureName(Failure failure);

// What one shortening came to.
struct Result {
    enum class Kind {
        Shortened, // `shortLink` holds the short link ("" only when Bitly v3 reports success without one);
                   // `message`, when not empty, is still to be shown (a keyword that could not be set)
        Refused,   // the service said no: `message` is its text, ready to show ("Error: …")
        Failed,    // no readable answer: `message` is the general failure text, then on a line of its
                   // own the cause in plain words ("Could not reach 127.0.0.1:8080 (connection refused)
                   // — is the server running?"), which `detail` holds alone. It names the server's host
                   // and port, never the path, the query or a header.
    };
    Kind kind = Kind::Failed;
    Failure failure = Failure::None;
    std::string shortLink;
    std::string message;
    std::string detail;
    std::string linkId; // Shortened: the service's own id of the link, where it has one
    // Not Ok because the server answered 429: how long it asked to be left alone (Retry-After, in
    // seconds; 0 where it did not say), for a run that waits and sends the link again; -1 otherwise.
    std::int64_t retryAfter = -1;
    bool Ok() const { return kind == Kind::Shortened; }
};

// The kind of a transfer's failure.
Failure TransportFailure(sys::HttpClient::Failure::Kind kind);
// An answer with HTTP `status` that the service's reader could not make sense of (`why`, for the log
// only), as a failed Result. Its status says more than the reader's complaint when it is an error: a key
// refused reads as such, whatever the server wrapped it in.
Result AnswerFailure(long status, const std::string& why);
// How long a 429 answer asks the client to wait, in seconds from `now`: its Retry-After in seconds or
// as a date, at most a day; 0 where it has none that reads.
std::int64_t RetryAfter(const sys::HttpClient::Response& answer, std::int64_t now);
// An HTTP date in any of the forms RFC 9110 names, in seconds since the epoch; nothing for other text.
std::optional<std::int64_t> HttpDate(const std::string& text);

// The text of every failure to get a readable answer: of no use to the user, who can simply try again.
using services::GeneralFailure;

// Shortens links with an account's service, one request at a time, without widgets and without ever
// blocking the event loop (a QCoreApplication's will do). Requests reuse one connection while the
// service keeps it alive.
class Shortener
{
public:
    // `apiBase` is the build's SNIPWELL_API_BASE, which the Bitly services use when no server is set.
    // The services are those of `catalog`, which must outlive the shortener.
    explicit Shortener(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                       const services::Catalog& catalog = services::BuiltInCatalog());
    ~Shortener();
    Shortener(const Shortener&) = delete;
    Shortener& operator=(const Shortener&) = delete;

    // Why nothing may be sent with `account`, or "": an unknown service, or an AccountProblem.
    static sys::Problem Problem(const Account& account, const services::Catalog& catalog);

    // Starts shortening the trimmed `link` with `account` and returns at once; `done` runs once, from
    // the event loop (or inside this call for a transfer that fails before it starts), unless Abort()
    // comes first. The answer is read by the service the request went to, whatever the account says by
    // then. Returns false, and sends nothing, while a request runs. Throws sys::Exception, sending
    // nothing, when Problem(account) is not empty.
    // `choice` is checked first (ChoiceProblem) and throws the same way.
    bool Start(const std::string& link, const Account& account,
               const std::function<void(const Result&)>& done, const LinkChoice& choice = {});
    // The same, waited for here without an event loop (a command line's bulk run): the result once the
    // answer is in. Throws as Start does.
    Result ShortenNow(const std::string& link, const Account& account, const LinkChoice& choice = {});

    // Why `choice` cannot go to `account`'s service, or "": a control character, a field the service
    // does not have, or a keyword outside the service's own rules.
    static sys::Problem ChoiceProblem(const Account& account, const LinkChoice& choice,
                                      const services::Catalog& catalog);
    // What an imported definition asks the user before each request (none for the other services).
    static std::vector<services::Question> Questions(const Account& account,
                                                     const services::Catalog& catalog);
    // What the service is given for one link.
    static services::Parameters ParametersFor(const Account& account, const LinkChoice& choice);
    // A request under way, or its answer being read.
    bool Busy() const { return http_.Busy() || reader_.Running(); }
    void Abort();
    // Work to do while the next request waits for its answer (sys::HttpClient::WhileNextWaits).
    void WhileNextWaits(std::function<void()> work) { http_.WhileNextWaits(std::move(work)); }

    // The answer as `account`'s service reads it; throws where it cannot be read.
    services::Outcome ReadAnswer(const Account& account, const services::Answer& answer) const;

    const std::string& ApiBase() const { return apiBase_; }
    // Connections opened so far (one, while the service keeps it alive).
    long ConnectionsOpened() const { return http_.ConnectionsOpened(); }

private:
    // The service for `account`, once it and `choice` were found fit to send; throws where they are not.
    std::shared_ptr<services::LinkService> ServiceFor(const Account& account, const LinkChoice& choice);
    // The account's service as the user knows it ("Kutt"), in the language spoken.
    std::string NameOf(const Account& account) const;
    // The two drivers of one exchange: waited for here, or on the event loop with the answer read off it.
    void SendNow(const std::string& link, const Account& account, const LinkChoice& choice,
                 const std::function<void(const Result&)>& done);
    void SendInBackground(const std::string& link, const Account& account, const LinkChoice& choice,
                          const std::function<void(const Result&)>& done);

    // The largest answer of a built-in service read on the event loop rather than off it.
    static constexpr std::size_t kReadOnLoopBytes = std::size_t{64} * 1024;
    std::string apiBase_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
    // The account and choice last found fit to send (it holds the key: wiped when replaced).
    std::string checked_;
    // The service last used; services keep no state between requests, so one serves them all.
    std::shared_ptr<services::LinkService> service_;
    std::string serviceId_;
    // Start's answers are read off the loop; Abort drops what the reading would hand back.
    sys::OffLoop reader_;
};

// The domains an account may use, fetched in the background for Pref's drop-down.
class DomainList
{
public:
    explicit DomainList(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                        const services::Catalog& catalog = services::BuiltInCatalog());

    // Starts fetching for `account` and returns at once; `done` gets the domains, or why there are
    // none (the service's own text where it gave one). A fetch under way is dropped first. Sends
    // nothing, and returns false, for a service without domains or an account that Shortener::Problem
    // refuses, or without a key.
    using Done = std::function<void(const std::vector<std::string>& domains, const std::string& error)>;
    bool Fetch(const Account& account, const Done& done);
    void Abort() { http_.Abort(); }

private:
    // The largest answer of a built-in service read on the event loop rather than off it.
    static constexpr std::size_t kReadOnLoopBytes = std::size_t{64} * 1024;
    std::string apiBase_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
};

// Pref's "Test": one request that reads and changes nothing (the account's domains, the server's
// statistics), sent with the account's key only to the account's own server and never redirected, and
// what came of it in the words a failed shortening uses. A service without such a request is only
// reached: its server's root is asked for, with no key.
class AccountCheck
{
public:
    struct Outcome {
        bool ok = false;
        Failure failure = Failure::None;
        std::string text; // one sentence, ready to show
    };
    using Done = std::function<void(const Outcome&)>;
    explicit AccountCheck(std::string apiBase, const sys::HttpClient::Limits& limits = {},
                          const services::Catalog& catalog = services::BuiltInCatalog());

    // Starts the check and returns at once; `done` runs once from the event loop, or inside this call
    // for an account nothing may be sent with (Shortener::Problem's words, a key still missing), unless
    // Abort() comes first. A check under way is dropped first.
    void Run(const Account& account, const Done& done);
    void Abort() { http_.Abort(); }

private:
    // The largest answer of a built-in service read on the event loop rather than off it.
    static constexpr std::size_t kReadOnLoopBytes = std::size_t{64} * 1024;
    std::string apiBase_;
    const services::Catalog* catalog_;
    sys::HttpClient http_;
};

} // namespace engine

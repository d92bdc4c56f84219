#pragma once

#include "engine/Account.h"
#include "engine/services/LinkService.h"
#include "system/HttpClient.h"

#include <functional>
#include <memory>
#include <string>

namespace engine
{

// What one shortening came to.
struct Result {
    enum class Kind {
        Shortened, // `shortLink` holds the short link ("" only when Bitly v3 reports success without one)
        Refused,   // the service said no: `message` is its text, ready to show ("Ошибка: …")
        Failed,    // no readable answer: `message` is the general failure text, `detail` what happened
                   // (for a log: it names neither the address nor a header)
    };
    Kind kind = Kind::Failed;
    std::string shortLink;
    std::string message;
    std::string detail;
    bool Ok() const { return kind == Kind::Shortened; }
};

// The text of every failure to get a readable answer: of no use to the user, who can simply try again.
inline constexpr const char* kGeneralFailure = "Что-то пошло не так :)";

// Shortens links with an account's service, one request at a time, without widgets and without ever
// blocking the event loop (a QCoreApplication's will do). Requests reuse one connection while the
// service keeps it alive.
class Shortener
{
public:
    // `apiBase` is the build's SNIPWELL_API_BASE, which the Bitly services use when no server is set.
    explicit Shortener(std::string apiBase, const platform::HttpClient::Limits& limits = {});

    // Why nothing may be sent with `account`, or "": an unknown service, or an AccountProblem.
    static std::string Problem(const Account& account);

    // Starts shortening the trimmed `link` with `account` and returns at once; `done` runs once, from
    // the event loop (or inside this call for a transfer that fails before it starts), unless Abort()
    // comes first. The answer is read by the service the request went to, whatever the account says by
    // then. Returns false, and sends nothing, while a request runs. Throws toolkit::Exception, sending
    // nothing, when Problem(account) is not empty.
    bool Start(const std::string& link, const Account& account, std::function<void(const Result&)> done);
    // The same, waited for here without an event loop (a command line's bulk run): the result once the
    // answer is in. Throws as Start does.
    Result ShortenNow(const std::string& link, const Account& account);
    bool Busy() const { return http_.Busy(); }
    void Abort() { http_.Abort(); }

    // The answer as `account`'s service reads it; throws where it cannot be read.
    services::Outcome ReadAnswer(const Account& account, const services::Answer& answer) const;

    const std::string& ApiBase() const { return apiBase_; }
    // Connections opened so far (one, while the service keeps it alive).
    long ConnectionsOpened() const { return http_.ConnectionsOpened(); }

private:
    void Send(const std::string& link, const Account& account, std::function<void(const Result&)> done,
              bool wait);

    std::string apiBase_;
    platform::HttpClient http_;
};

} // namespace engine

// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Shortener.h"

#include "engine/Language.h"
#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sodium.h>

namespace engine
{

Shortener::Shortener(std::string apiBase, const sys::HttpClient::Limits& limits,
                     const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

Shortener::~Shortener()
{
    // The remembered check string contains the API key and any link password, so its bytes are
    // overwritten before the memory is released. sodium_memzero is used because a plain memset
    // just before destruction may be optimised away.
    sodium_memzero(checked_.data(), checked_.size());
}

void Shortener::Abort()
{
    // Both halves are needed. The transfer may already be over while its answer is still being
    // read off the loop; without the Drop, that reading would come back, report a result and
    // perhaps start a second call after the abort.
    http_.Abort();
    reader_.Drop();
}

sys::Problem Shortener::Problem(const Account& account, const services::Catalog& catalog)
{
    if (!catalog.Find(account.service))
        return Said(QT_TRANSLATE_NOOP("engine", "The link service \"%1\" is not known to this version"),
                    {sys::Printable(account.service)});
    return AccountProblem(account, catalog);
}

services::Outcome Shortener::ReadAnswer(const Account& account, const services::Answer& answer) const
{
    // A fresh service is made from the account given here, not taken from the cached service_, so
    // reading an answer neither depends on nor disturbs the last request sent.
    const std::unique_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    if (!service)
        throw sys::Exception("No link service is chosen");
    return service->ReadAnswer(answer);
}

bool Shortener::Start(const std::string& link, const Account& account,
                      const std::function<void(const Result&)>& done, const LinkChoice& choice)
{
    if (http_.Busy())
        return false;
    // An unfit account or choice throws out of this call before the callback is stored anywhere;
    // the caller gets either the exception or a result, not both.
    SendInBackground(link, account, choice, done);
    return true;
}

Result Shortener::ShortenNow(const std::string& link, const Account& account, const LinkChoice& choice)
{
    Result result;
    // The callback writes to a local by reference, which works because SendNow finishes with the
    // callback before it returns. Start's path could not do this, as its callback may outlive the
    // call.
    SendNow(link, account, choice, [&result](const Result& r) { result = r; });
    return result;
}

sys::Problem Shortener::ChoiceProblem(const Account& account, const LinkChoice& choice,
                                      const services::Catalog& catalog)
{
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!info)
        return {};
    const std::string domain = choice.domain.value_or("");
    if (HasControlCharacter(choice.keyword) || HasControlCharacter(choice.title) ||
        HasControlCharacter(domain))
        return Said(QT_TRANSLATE_NOOP("engine",
                                      "The keyword, title or domain holds a control character, such as a "
                                      "line break"));
    if (!choice.keyword.empty() && !info->takesKeyword)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 does not take a keyword"),
                    {services::ServiceText(info->name)});
    if (!choice.title.empty() && !info->takesTitle)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 does not keep a title"),
                    {services::ServiceText(info->name)});
    if (!domain.empty() && !info->hasDomains)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 has no domains to choose from"),
                    {services::ServiceText(info->name)});
    for (const std::string& tag : choice.tags)
        if (HasControlCharacter(tag) || sys::Trim(tag).empty())
            return Said(QT_TRANSLATE_NOOP("engine", "A tag is empty or holds a control character"));
    if (HasControlCharacter(choice.password))
        return Said(
            QT_TRANSLATE_NOOP("engine", "The password holds a control character, such as a line break"));
    if (!choice.tags.empty() && !info->makes.tags)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 keeps no tags"), {services::ServiceText(info->name)});
    if (choice.expires != 0 && !info->makes.expiry)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 sets no expiry"), {services::ServiceText(info->name)});
    if (choice.expires < 0 || (choice.expires != 0 && choice.expires <= std::int64_t(std::time(nullptr))))
        return Said(QT_TRANSLATE_NOOP("engine", "The expiry is not in the future"));
    if (choice.maxVisits != 0 && !info->makes.maxVisits)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 sets no visit limit"),
                    {services::ServiceText(info->name)});
    if (choice.maxVisits < 0)
        return Said(QT_TRANSLATE_NOOP("engine", "A visit limit cannot be negative"));
    if (!choice.password.empty() && !info->makes.password)
        return Said(QT_TRANSLATE_NOOP("engine", "%1 keeps no passwords for links"),
                    {services::ServiceText(info->name)});
    services::Parameters parameters;
    parameters.keyword = choice.keyword;
    return info->make({})->ParametersProblem(parameters);
}

std::vector<services::Question> Shortener::Questions(const Account& account, const services::Catalog& catalog)
{
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!info || !info->imported)
        return {};
    // The questions depend on the account alone, so an empty choice is passed. The service is made
    // just to be asked and is dropped on return; no request is sent.
    return info->make({})->Questions(ParametersFor(account, {}));
}

services::Parameters Shortener::ParametersFor(const Account& account, const LinkChoice& choice)
{
    // The values are positional and must follow the member order of services::Parameters. Many
    // neighbours are strings, so a swapped pair would still compile and send, say, the title as
    // the keyword. For the domain, an absent choice falls back to the account's, while a chosen ""
    // stays "" and asks for the service's default.
    services::Parameters p{account.login,    account.apiKey, account.server,
                           choice.keyword,   choice.title,   choice.domain.value_or(account.domain),
                           choice.answers,   choice.tags,    choice.expires,
                           choice.maxVisits, choice.password};
    return p;
}

Failure TransportFailure(sys::HttpClient::Failure::Kind kind)
{
    using Kind = sys::HttpClient::Failure::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. Until then a new kind would be reported as a general transfer
    // failure.
    switch (kind) {
    case Kind::Resolve:
        return Failure::Resolve;
    case Kind::Connect:
        return Failure::Connect;
    case Kind::Tls:
        return Failure::Tls;
    case Kind::Timeout:
        return Failure::Timeout;
    case Kind::TooLarge:
        return Failure::Unreadable;
    case Kind::None:
    case Kind::Transfer:
        break;
    }
    return Failure::Transfer;
}

Result AnswerFailure(long status, const std::string& why)
{
    Result result;
    const auto said = [status](const char* text) {
        const QString translated = QCoreApplication::translate("engine", text);
        // Not every text names the status; arg() warns of one that has no place for it.
        return (translated.contains(QLatin1String("%1")) ? translated.arg(status) : translated).toStdString();
    };
    if (status == 401 || status == 403) {
        result.failure = Failure::KeyRejected;
        result.detail = said(QT_TRANSLATE_NOOP("engine", "The server answered %1: the key was not accepted"));
    } else if (status == 404) {
        result.failure = Failure::HttpStatus;
        result.detail =
            said(QT_TRANSLATE_NOOP("engine", "The server answered %1: there is no such service at "
                                             "that address — is the server address right?"));
    } else if (status >= 500) {
        result.failure = Failure::HttpStatus;
        result.detail = said(QT_TRANSLATE_NOOP("engine", "The server answered %1: a fault on the server"));
    } else if (status >= 300 && status < 400) {
        // Followed only where no key travels with the request; elsewhere the user's address is off.
        result.failure = Failure::HttpStatus;
        result.detail = said(QT_TRANSLATE_NOOP("engine", "The server answered %1, a redirect that is not "
                                                         "followed — is the server address right (http or "
                                                         "https)?"));
    } else if (status >= 400) {
        result.failure = Failure::HttpStatus;
        result.detail = said(QT_TRANSLATE_NOOP("engine", "The server answered %1"));
    } else {
        // The reader's own complaint (a parser's words, a piece of the answer) is for the log alone.
        result.failure = Failure::Unreadable;
        result.detail = said(QT_TRANSLATE_NOOP("engine", "The answer is not one this service gives: the "
                                                         "address may be another service's"));
        qWarning("unreadable answer: %s", sys::Displayable(why.substr(0, why.find('\n'))).c_str());
    }
    result.message = GeneralFailure() + "\n" + result.detail;
    return result;
}

const char* FailureName(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return "";
    case Failure::Refused:
        return "refused";
    case Failure::Resolve:
        return "dns";
    case Failure::Connect:
        return "connect";
    case Failure::Tls:
        return "tls";
    case Failure::Timeout:
        return "timeout";
    case Failure::KeyRejected:
        return "key_rejected";
    case Failure::HttpStatus:
        return "http_status";
    case Failure::Unreadable:
        return "unreadable";
    case Failure::RateLimited:
        return "rate_limited";
    case Failure::Request:
        return "request";
    case Failure::Transfer:
        break;
    }
    // Transfer breaks out of the switch to reach this return, which also gives a value outside the
    // enumeration a usable name instead of running off the end of the function.
    return "transfer";
}

namespace
{

// One request for one link, from what is sent to the result handed on, in named steps that a blocking
// and a background driver run in the same order: Build, then Sent (the transfer's answer) and Read, then
// Proceed (the result, or a second call where the service wants one) and FollowedUp.
class Exchange
{
public:
    using Done = std::function<void(const Result&)>;
    using Response = sys::HttpClient::Response;

    // `name` is the service's, as the user knows it.
    Exchange(std::shared_ptr<services::LinkService> service, services::Parameters parameters,
             std::string name, Done done)
        : service_(std::move(service)), parameters_(std::move(parameters)), name_(std::move(name)),
          done_(std::move(done))
    {
    }
    // Background callbacks share ownership of the exchange, so this runs when the last of them is
    // gone, and the key stays usable for a second call until then. Copying is deleted below so
    // that no second object carries the key beyond this wipe.
    ~Exchange() { sodium_memzero(parameters_.apiKey.data(), parameters_.apiKey.size()); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The first request; nothing when it cannot be made (the failure is handed on).
    std::optional<sys::HttpClient::Request> Build(const std::string& link)
    {
        try {
            return service_->BuildRequest(sys::Trim(link), parameters_);
        } catch (const std::exception& e) {
            Fail(Failure::Request, e.what());
            return std::nullopt;
        }
    }

    // What the service's reader made of an answer: it runs what the service's definition says over what
    // the server sent (an imported definition's XPath or regular expression), so a window runs it off
    // its thread. Safe off the loop: it touches nothing but its arguments.
    struct Reading {
        bool readable = false;
        services::Outcome outcome;
        std::string why;
    };
    // An exception is caught and carried as text in the Reading, because this may run away from
    // the event loop, where no caller is waiting to catch it. Proceed raises it again once control
    // is back.
    Reading Read(const Response& answer) const
    {
        Reading reading;
        try {
            reading.outcome = service_->ReadAnswerFor(answer, parameters_);
            reading.readable = true;
        } catch (const std::exception& e) {
            reading.why = e.what();
        }
        return reading;
    }

    // After a read answer: the second call the service wants (a keyword set apart), or nothing once the
    // result was handed on. A second call that cannot be sent is the answer's failure.
    std::optional<sys::HttpClient::Request> Proceed(const Response& answer, const Reading& reading)
    {
        // The wait is noted before the outcome is known, so that Finish can use it for a readable
        // refusal and for an unreadable answer alike. With status 429 and Retry-After: 30, a
        // refusal the service explains still ends as RateLimited with retryAfter 30.
        if (answer.status == 429)
            retryAfter_ = RetryAfter(answer, std::time(nullptr));
        try {
            // Throwing here sends an unreadable answer to the same catch as a FollowUp that fails,
            // so both are worded by AnswerFailure from the HTTP status.
            if (!reading.readable)
                throw sys::Exception(reading.why);
            std::optional<services::Request> next;
            // A refusal never leads to a second call: there is no link for it to add to.
            if (reading.outcome.ok)
                next = service_->FollowUp(parameters_, answer);
            // Either the result is finished or made_ is kept for FollowedUp, never both. The
            // returned request therefore tells the driver whether anything is left to do.
            if (!next)
                Finish(ToResult(Worded(answer, reading.outcome)));
            else
                made_ = reading.outcome;
            return next;
        } catch (const std::exception& e) {
            Finish(AnswerFailure(answer.status, e.what()));
            return std::nullopt;
        }
    }

    // The second call's answer, or why there is none. The link is made; the second call only adds to
    // it, so its failure keeps the link.
    void FollowedUp(const Response* answer, const std::string& why)
    {
        // Starting from the first outcome keeps ok and the short link. A failed second call
        // changes only the message, so the Result is still Shortened, with a message the caller
        // has to show beside the link.
        services::Outcome last = made_;
        if (answer) {
            try {
                last = service_->ReadFollowUp(*answer, made_);
            } catch (const std::exception& e) {
                last.message = KeywordNotSet(e.what());
            }
        } else {
            last.message = KeywordNotSet(why);
        }
        Finish(ToResult(last));
    }

    void Fail(Failure why, const std::string& what)
    {
        Result result;
        result.failure = why;
        // One line of the cause: a parser's message may run on with the text it choked on.
        result.detail = what.substr(0, what.find('\n'));
        // The general text and the cause are joined by a line break only when there is a cause, so
        // an exception with empty text leaves no blank second line.
        result.message = GeneralFailure() + (result.detail.empty() ? "" : "\n" + result.detail);
        Finish(std::move(result));
    }
    void TransferFailed(const sys::HttpClient::Failure& error)
    {
        Fail(TransportFailure(error.kind), error.text);
    }
    // The second call could not be sent: read as the first answer's failure.
    void SecondCallFailed(const Response& answer, const std::string& why)
    {
        Finish(AnswerFailure(answer.status, why));
    }

private:
    // A keyword taken, in our words first: the service's own often name neither the keyword nor what
    // to do.
    services::Outcome Worded(const Response& answer, services::Outcome outcome) const
    {
        if (outcome.ok || parameters_.keyword.empty() || !service_->KeywordTaken(answer))
            return outcome;
        // The three values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a keyword containing "%2" would have that piece replaced by the service's
        // name. The service's raw words are preferred over the finished message, which is used
        // when there are none.
        outcome.message =
            QCoreApplication::translate("engine", "The keyword %1 is taken: choose another (%2: %3)")
                .arg(QString::fromStdString(parameters_.keyword), QString::fromStdString(name_),
                     QString::fromStdString(outcome.said.empty() ? outcome.message : outcome.said))
                .toStdString();
        return outcome;
    }

    std::string KeywordNotSet(const std::string& why) const
    {
        // It quotes made_.shortLink, so it is meaningful only after Proceed has stored the first
        // outcome. The user needs the link in the text because it exists even though the keyword
        // does not.
        return services::ErrorMessage(
            QCoreApplication::translate("engine", "the keyword could not be set "
                                                  "(%1). The link was made without it: %2")
                .arg(QString::fromStdString(why), QString::fromStdString(made_.shortLink))
                .toStdString());
    }

    static Result ToResult(services::Outcome outcome)
    {
        Result result;
        // An outcome that could be read is either Shortened or Refused; Failed comes from Fail and
        // AnswerFailure. The message is carried over on success too, since FollowedUp uses it for
        // a keyword that was not set.
        result.kind = outcome.ok ? Result::Kind::Shortened : Result::Kind::Refused;
        result.failure = outcome.ok ? Failure::None : Failure::Refused;
        result.shortLink = std::move(outcome.shortLink);
        result.message = std::move(outcome.message);
        result.linkId = std::move(outcome.linkId);
        return result;
    }

    // A service's own words may hold terminal escapes or other controls: they reach a box or a
    // terminal only as visible text.
    void Finish(Result result)
    {
        // Too many requests says nothing against the link: a run waits and sends it again.
        if (retryAfter_ >= 0 && !result.Ok()) {
            // The failure is replaced, while kind and texts stay as they were: a caller that
            // prints the message still shows the service's own words, and one that retries looks
            // at failure and retryAfter.
            result.failure = Failure::RateLimited;
            result.retryAfter = retryAfter_;
        }
        // All results pass through here, so this is the one place where control characters are
        // made visible. A new path to done_ that skipped Finish would lose both this and the rate
        // limit handling.
        result.message = sys::Displayable(result.message);
        result.detail = sys::Displayable(result.detail);
        if (done_)
            done_(result);
    }

    std::shared_ptr<services::LinkService> service_;
    services::Parameters parameters_;
    std::string name_;
    Done done_;
    services::Outcome made_;       // what the first answer made, while a second call adds to it
    std::int64_t retryAfter_ = -1; // the first answer was a 429: Result::retryAfter
};

} // namespace

std::optional<std::int64_t> HttpDate(const std::string& text)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    char zone[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int end = 0;
    const char* c = text.c_str();
    const auto whole = [&end, &text] { return std::size_t(end) == text.size(); };
    // The three forms RFC 9110 has a recipient read: "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
    // "Sunday, 06-Nov-94 08:49:37 GMT" and C's asctime, "Sun Nov  6 08:49:37 1994" (always GMT).
    bool read = std::sscanf(c, "%*[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", &day, month, &year,
                            &hour, &minute, &second, zone, &end) == 7 &&
                whole();
    if (!read)
        read = std::sscanf(c, "%*[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3[A-Z]%n", &day, month, &year,
                           &hour, &minute, &second, zone, &end) == 7 &&
               whole();
    if (!read) {
        read = std::sscanf(c, "%*[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", month, &day, &hour, &minute,
                           &second, &year, &end) == 6 &&
               whole();
        std::memcpy(zone, "GMT", 4);
    }
    if (!read || (std::strcmp(zone, "GMT") != 0 && std::strcmp(zone, "UTC") != 0))
        return std::nullopt;
    const auto found = std::find_if(std::begin(kMonths), std::end(kMonths),
                                    [&month](const char* name) { return std::strcmp(name, month) == 0; });
    if (found == std::end(kMonths) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    if (year < 100) // a two-digit year: the nearest one that is not more than 50 years ahead
        year += year >= 70 ? 1900 : 2000;
    const QDate date(year, int(found - std::begin(kMonths)) + 1, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, std::min(second, 59)), Qt::UTC).toSecsSinceEpoch();
}

std::int64_t RetryAfter(const sys::HttpClient::Response& answer, std::int64_t now)
{
    for (const auto& [name, value] : answer.headers) {
        if (QString::fromStdString(name).compare(u"Retry-After", Qt::CaseInsensitive) != 0)
            continue;
        const std::string text = sys::Trim(value);
        std::int64_t seconds = -1;
        if (!text.empty() && text.size() <= 12 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            seconds = std::stoll(text);
        else if (const std::optional<std::int64_t> when = HttpDate(text))
            seconds = std::max<std::int64_t>(0, *when - now);
        else if (const QDateTime dated = QDateTime::fromString(QString::fromStdString(text), Qt::RFC2822Date);
                 dated.isValid())
            seconds = std::max<std::int64_t>(0, dated.toSecsSinceEpoch() - now);
        // A day at most: a server that asks for more is better left to the user's Cancel.
        if (seconds >= 0)
            return std::min<std::int64_t>(seconds, std::int64_t{24} * 3600);
    }
    return 0;
}

std::string Shortener::NameOf(const Account& account) const
{
    const services::Catalog::Entry info = catalog_->Find(account.service);
    // The service id stands in when the catalog has no entry, so a message still has something to
    // name.
    return info ? services::ServiceText(info->name) : account.ServiceId();
}

std::shared_ptr<services::LinkService> Shortener::ServiceFor(const Account& account, const LinkChoice& choice)
{
    // A bulk run sends one account and choice a thousand times: checked once while they stay the same.
    std::string checked = account.login + '\0' + account.apiKey + '\0' + account.service + '\0' +
                          account.server + '\0' + account.domain + '\0' + choice.keyword + '\0' +
                          choice.title + '\0' + (choice.domain ? "1" + *choice.domain : std::string("0")) +
                          '\0' + std::to_string(choice.expires) + '\0' + std::to_string(choice.maxVisits) +
                          '\0' + choice.password + '\0' + std::to_string(choice.tags.size()) + '\0';
    for (const std::string& tag : choice.tags)
        checked += tag + '\0';
    checked += '\0' + account.keyFor + '\0' + KeyPurpose(account, *catalog_);
    if (checked != checked_) {
        if (sys::Problem problem = Problem(account, *catalog_))
            throw sys::Exception(problem.Why());
        if (sys::Problem problem = ChoiceProblem(account, choice, *catalog_))
            throw sys::Exception(problem.Why());
        sodium_memzero(checked_.data(), checked_.size());
        checked_ = std::move(checked);
    } else {
        sodium_memzero(checked.data(), checked.size());
    }
    // An imported definition may have been imported again meanwhile: always the one registered now.
    const bool custom = account.service.rfind(services::kCustomPrefix, 0) == 0;
    if (!service_ || serviceId_ != account.service || custom) {
        service_ = catalog_->Make(account.service, apiBase_);
        serviceId_ = account.service;
    }
    return service_;
}

void Shortener::SendNow(const std::string& link, const Account& account, const LinkChoice& choice,
                        const std::function<void(const Result&)>& done)
{
    // The exchange lives on the stack and the callbacks below hold it by reference, which relies
    // on Perform calling back before it returns. ServiceFor throws from this line, so an unfit
    // account or choice reaches the caller as an exception and not through done.
    Exchange exchange(ServiceFor(account, choice), ParametersFor(account, choice), NameOf(account), done);
    const std::optional<sys::HttpClient::Request> request = exchange.Build(link);
    if (!request)
        return;
    try {
        http_.Perform(
            *request, [&](const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
                if (!response) {
                    exchange.TransferFailed(error);
                    return;
                }
                const auto next = exchange.Proceed(*response, exchange.Read(*response));
                if (!next)
                    return;
                // The inner try keeps a second call that cannot be sent from reaching the outer
                // catch, which would report it as a request that could not be made and lose the
                // first answer's status.
                try {
                    http_.Perform(*next, [&](const sys::HttpClient::Response* answer,
                                             const std::string& why) { exchange.FollowedUp(answer, why); });
                } catch (const std::exception& e) {
                    exchange.SecondCallFailed(*response, e.what());
                }
            });
    } catch (const std::exception& e) {
        exchange.Fail(Failure::Request, e.what());
    }
}

void Shortener::SendInBackground(const std::string& link, const Account& account, const LinkChoice& choice,
                                 const std::function<void(const Result&)>& done)
{
    // The exchange is shared because the callbacks outlive this function; whichever callback still
    // holds it keeps the parameters and done alive.
    auto exchange = std::make_shared<Exchange>(ServiceFor(account, choice), ParametersFor(account, choice),
                                               NameOf(account), done);
    const std::optional<sys::HttpClient::Request> request = exchange->Build(link);
    if (!request)
        return;
    // It starts the second call on http_ and may run the user's callback, so it belongs on the
    // event loop. Both ways of reading an answer end here, which keeps their order of steps the
    // same.
    auto proceed = [this, exchange](const std::shared_ptr<const sys::HttpClient::Response>& answer,
                                    const Exchange::Reading& reading) {
        const auto next = exchange->Proceed(*answer, reading);
        if (!next)
            return;
        try {
            http_.Start(*next, [exchange](const sys::HttpClient::Response* second, const std::string& why) {
                exchange->FollowedUp(second, why);
            });
        } catch (const std::exception& e) {
            exchange->SecondCallFailed(*answer, e.what());
        }
    };
    // A built-in service reads a small answer in microseconds: on the loop, a thread for it would cost
    // more than the reading (a list of a thousand links pays it a thousand times). An imported
    // definition's XPath or expression, or a large answer, may take long: read off the loop, so that the
    // strip is repainted and answers whatever the answer holds.
    const bool readHere = account.service.rfind(services::kCustomPrefix, 0) != 0;
    auto completion = [this, exchange, proceed, readHere](const sys::HttpClient::Response* response,
                                                          const sys::HttpClient::Failure& error) {
        if (!response) {
            exchange->TransferFailed(error);
            return;
        }
        // The answer is copied into shared ownership because it is still needed after this
        // callback returns: by a reading on another thread, and by proceed when the second call
        // fails to start.
        auto answer = std::make_shared<const sys::HttpClient::Response>(*response);
        // The limit is inclusive: a built-in service's body of 65536 bytes is read here, one of
        // 65537 bytes goes to reader_.
        if (readHere && answer->body.size() <= kReadOnLoopBytes) {
            proceed(answer, exchange->Read(*answer));
            return;
        }
        // The outer function does just the reading; the function it returns carries the answer and
        // the reading back for proceed. Calling proceed directly inside the outer one would use
        // http_ and done from the wrong thread.
        reader_.Run([exchange, answer, proceed]() -> std::function<void()> {
            Exchange::Reading reading = exchange->Read(*answer);
            return [answer, proceed, reading = std::move(reading)] { proceed(answer, reading); };
        });
    };
    try {
        http_.Start(*request, completion);
    } catch (const std::exception& e) {
        // A request that cannot be started is reported through done inside this call, so a caller
        // of Start must be ready for its callback before Start returns.
        exchange->Fail(Failure::Request, e.what());
    }
}

} // namespace engine

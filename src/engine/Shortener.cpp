#include "engine/Shortener.h"

#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"

#include <QObject>
#include <QThread>
#include <QUrl>
#include <ctime>
#include <sodium.h>

namespace engine
{

Shortener::Shortener(std::string apiBase, const sys::HttpClient::Limits& limits,
                     const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog), guard_(new QObject, [](QObject* guard) {
          // Deleted where it lives; a reader thread holding the last reference leaves that to the loop.
          if (guard->thread() == QThread::currentThread())
              delete guard;
          else
              guard->deleteLater();
      })
{
    http_.SetLimits(limits);
}

Shortener::~Shortener()
{
    // The reader holds no reference to the guard once joined: a result it posted is then dropped.
    JoinReader();
    guard_.reset();
    sodium_memzero(checked_.data(), checked_.size());
}

void Shortener::JoinReader()
{
    if (reader_.joinable())
        reader_.join();
}

void Shortener::Abort()
{
    http_.Abort();
    ++generation_;
    reading_ = false;
}

std::string Shortener::Problem(const Account& account, const services::Catalog& catalog)
{
    if (!catalog.Find(account.service))
        return "The link service \"" + sys::Printable(account.service) + "\" is not known to this version";
    return AccountProblem(account, catalog);
}

services::Outcome Shortener::ReadAnswer(const Account& account, const services::Answer& answer) const
{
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
    Send(link, account, choice, done, false);
    return true;
}

Result Shortener::ShortenNow(const std::string& link, const Account& account, const LinkChoice& choice)
{
    Result result;
    Send(
        link, account, choice, [&result](const Result& r) { result = r; }, true);
    return result;
}

std::string Shortener::ChoiceProblem(const Account& account, const LinkChoice& choice,
                                     const services::Catalog& catalog)
{
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!info)
        return {};
    const std::string domain = choice.domain.value_or("");
    if (HasControlCharacter(choice.keyword) || HasControlCharacter(choice.title) ||
        HasControlCharacter(domain))
        return "The keyword, title or domain holds a control character, such as a line break";
    if (!choice.keyword.empty() && !info->takesKeyword)
        return std::string(info->name) + " does not take a keyword";
    if (!choice.title.empty() && !info->takesTitle)
        return std::string(info->name) + " does not keep a title";
    if (!domain.empty() && !info->hasDomains)
        return std::string(info->name) + " has no domains to choose from";
    for (const std::string& tag : choice.tags)
        if (HasControlCharacter(tag) || sys::Trim(tag).empty())
            return "A tag is empty or holds a control character";
    if (HasControlCharacter(choice.password))
        return "The password holds a control character, such as a line break";
    if (!choice.tags.empty() && !info->makes.tags)
        return std::string(info->name) + " keeps no tags";
    if (choice.expires != 0 && !info->makes.expiry)
        return std::string(info->name) + " sets no expiry";
    if (choice.expires < 0 || (choice.expires != 0 && choice.expires <= std::int64_t(std::time(nullptr))))
        return "The expiry is not in the future";
    if (choice.maxVisits != 0 && !info->makes.maxVisits)
        return std::string(info->name) + " sets no visit limit";
    if (choice.maxVisits < 0)
        return "A visit limit cannot be negative";
    if (!choice.password.empty() && !info->makes.password)
        return std::string(info->name) + " keeps no passwords for links";
    services::Parameters parameters;
    parameters.keyword = choice.keyword;
    return info->make({})->ParametersProblem(parameters);
}

std::vector<services::Question> Shortener::Questions(const Account& account, const services::Catalog& catalog)
{
    const services::Catalog::Entry info = catalog.Find(account.service);
    if (!info || !info->imported)
        return {};
    return info->make({})->Questions(ParametersFor(account, {}));
}

services::Parameters Shortener::ParametersFor(const Account& account, const LinkChoice& choice)
{
    services::Parameters p{account.login,    account.apiKey, account.server,
                           choice.keyword,   choice.title,   choice.domain.value_or(account.domain),
                           choice.answers,   choice.tags,    choice.expires,
                           choice.maxVisits, choice.password};
    return p;
}

Failure TransportFailure(sys::HttpClient::Failure::Kind kind)
{
    using Kind = sys::HttpClient::Failure::Kind;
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
    const std::string code = std::to_string(status);
    if (status == 401 || status == 403) {
        result.failure = Failure::KeyRejected;
        result.detail = "The server answered " + code + ": the key was not accepted";
    } else if (status == 404) {
        result.failure = Failure::HttpStatus;
        result.detail = "The server answered 404: there is no such service at that address — is the server "
                        "address right?";
    } else if (status >= 500) {
        result.failure = Failure::HttpStatus;
        result.detail = "The server answered " + code + ": a fault on the server";
    } else if (status >= 300 && status < 400) {
        // Followed only where no key travels with the request; elsewhere the user's address is off.
        result.failure = Failure::HttpStatus;
        result.detail = "The server answered " + code +
                        ", a redirect that is not followed — is the server address right (http or https)?";
    } else if (status >= 400) {
        result.failure = Failure::HttpStatus;
        result.detail = "The server answered " + code;
    } else {
        // The reader's own complaint (a parser's words, a piece of the answer) is for the log alone.
        result.failure = Failure::Unreadable;
        result.detail = "The answer is not one this service gives: the address may be another service's";
        qWarning("unreadable answer: %s", sys::Displayable(why.substr(0, why.find('\n'))).c_str());
    }
    result.message = std::string(kGeneralFailure) + "\n" + result.detail;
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
    case Failure::Request:
        return "request";
    case Failure::Transfer:
        break;
    }
    return "transfer";
}

void Shortener::Send(const std::string& link, const Account& account, const LinkChoice& choice,
                     const std::function<void(const Result&)>& done, bool wait)
{
    // A bulk run sends one account and choice a thousand times: checked once while they stay the same.
    std::string checked = account.login + '\0' + account.apiKey + '\0' + account.service + '\0' +
                          account.server + '\0' + account.domain + '\0' + choice.keyword + '\0' +
                          choice.title + '\0' + (choice.domain ? "1" + *choice.domain : std::string("0")) +
                          '\0' + std::to_string(choice.expires) + '\0' + std::to_string(choice.maxVisits) +
                          '\0' + choice.password + '\0' + std::to_string(choice.tags.size()) + '\0' +
                          [&] {
                              std::string tags;
                              for (const std::string& tag : choice.tags)
                                  tags += tag + '\0';
                              return tags;
                          }() +
                          '\0' + account.keyFor + '\0' + KeyPurpose(account, *catalog_);
    if (checked != checked_) {
        if (const std::string problem = Problem(account, *catalog_); !problem.empty())
            throw sys::Exception(problem);
        if (const std::string problem = ChoiceProblem(account, choice, *catalog_); !problem.empty())
            throw sys::Exception(problem);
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
    std::shared_ptr<services::LinkService> service = service_;
    const services::Parameters parameters = ParametersFor(account, choice);
    auto failed = [](Failure why, const std::string& what) {
        Result result;
        result.failure = why;
        // One line of the cause: a parser's message may run on with the text it choked on.
        result.detail = what.substr(0, what.find('\n'));
        result.message = std::string(kGeneralFailure) + (result.detail.empty() ? "" : "\n" + result.detail);
        return result;
    };
    services::Request request;
    try {
        request = service->BuildRequest(sys::Trim(link), parameters);
    } catch (const std::exception& e) {
        if (done)
            done(failed(Failure::Request, e.what()));
        return;
    }
    // A service's own words may hold terminal escapes or other controls: they reach a box or a
    // terminal only as visible text.
    auto finish = [done](Result result) {
        result.message = sys::Displayable(result.message);
        result.detail = sys::Displayable(result.detail);
        if (done)
            done(result);
    };
    auto toResult = [](services::Outcome outcome) {
        Result result;
        result.kind = outcome.ok ? Result::Kind::Shortened : Result::Kind::Refused;
        result.failure = outcome.ok ? Failure::None : Failure::Refused;
        result.shortLink = std::move(outcome.shortLink);
        result.message = std::move(outcome.message);
        result.linkId = std::move(outcome.linkId);
        return result;
    };
    // What follows a read answer: a second call where the service wants one (a keyword set apart).
    auto proceed = [this, service, parameters, finish, toResult,
                    wait](const sys::HttpClient::Response& response, const services::Outcome& outcome) {
        std::optional<services::Request> next;
        if (outcome.ok)
            next = service->FollowUp(parameters, response);
        if (!next) {
            finish(toResult(outcome));
            return;
        }
        // The link is made; the second call only adds to it, so its failure keeps the link.
        auto second = [service, outcome, finish, toResult](const sys::HttpClient::Response* answer,
                                                           const std::string& why) {
            services::Outcome last = outcome;
            if (answer) {
                try {
                    last = service->ReadFollowUp(*answer, outcome);
                } catch (const std::exception& e) {
                    last.message = std::string("Ошибка: the keyword could not be set (") + e.what() +
                                   "). The link was made without it: " + outcome.shortLink;
                }
            } else {
                last.message = "Ошибка: the keyword could not be set (" + why +
                               "). The link was made without it: " + outcome.shortLink;
            }
            finish(toResult(last));
        };
        if (wait)
            http_.Perform(*next, second);
        else
            http_.Start(*next, second);
    };
    auto completion = [this, service, parameters, finish, failed, proceed, wait](
                          const sys::HttpClient::Response* response, const sys::HttpClient::Failure& error) {
        if (!response) {
            finish(failed(TransportFailure(error.kind), error.text));
            return;
        }
        auto answer = std::make_shared<const sys::HttpClient::Response>(*response);
        // Reading an answer runs what the service's definition says over what the server sent (an
        // imported definition's XPath or regular expression): bounded, and for the window never on its
        // thread, so the strip is repainted and answers whatever the answer holds.
        auto read = [service, parameters, answer](services::Outcome& outcome, std::string& why) {
            try {
                outcome = service->ReadAnswerFor(*answer, parameters);
                return true;
            } catch (const std::exception& e) {
                why = e.what();
                return false;
            }
        };
        auto goOn = [finish, proceed, answer](bool readable, const services::Outcome& outcome,
                                              const std::string& why) {
            try {
                if (!readable)
                    throw sys::Exception(why);
                proceed(*answer, outcome);
            } catch (const std::exception& e) {
                finish(AnswerFailure(answer->status, e.what()));
            }
        };
        if (wait) {
            services::Outcome outcome;
            std::string why;
            const bool ok = read(outcome, why);
            goOn(ok, outcome, why);
            return;
        }
        JoinReader();
        reading_ = true;
        const std::uint64_t generation = ++generation_;
        reader_ = std::thread([this, read, goOn, generation, guard = std::weak_ptr<QObject>(guard_)] {
            services::Outcome outcome;
            std::string why;
            const bool ok = read(outcome, why);
            if (const std::shared_ptr<QObject> alive = guard.lock())
                QMetaObject::invokeMethod(
                    alive.get(),
                    [this, goOn, generation, guard, ok, outcome, why] {
                        // Gone with the shortener, or dropped by Abort: nothing more happens.
                        if (guard.expired() || generation != generation_)
                            return;
                        reading_ = false;
                        goOn(ok, outcome, why);
                    },
                    Qt::QueuedConnection);
        });
    };
    try {
        if (wait)
            http_.Perform(request, completion);
        else
            http_.Start(request, completion);
    } catch (const std::exception& e) {
        finish(failed(Failure::Request, e.what()));
    }
}

DomainList::DomainList(std::string apiBase, const sys::HttpClient::Limits& limits,
                       const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

bool DomainList::Fetch(const Account& account, const Done& done)
{
    http_.Abort();
    const services::Catalog::Entry info = catalog_->Find(account.service);
    if (!info || !info->hasDomains || account.apiKey.empty() ||
        !Shortener::Problem(account, *catalog_).empty())
        return false;
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    const std::optional<services::Request> request =
        service->DomainsRequest(Shortener::ParametersFor(account, LinkChoice{}));
    if (!request)
        return false;
    auto completion = [service, done](const sys::HttpClient::Response* response, const std::string& error) {
        std::vector<std::string> domains;
        std::string why = error;
        if (response) {
            try {
                domains = service->ReadDomains(*response);
                // A name no request could carry (a line break, a tab) is nobody's domain to choose.
                std::erase_if(domains, [](const std::string& d) { return HasControlCharacter(d); });
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        if (done)
            done(domains, why);
    };
    try {
        http_.Start(*request, completion);
    } catch (const std::exception& e) {
        if (done)
            done({}, e.what());
    }
    return true;
}

AccountCheck::AccountCheck(std::string apiBase, const sys::HttpClient::Limits& limits,
                           const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

void AccountCheck::Run(const Account& account, const Done& done)
{
    http_.Abort();
    auto tell = [done](Outcome outcome) {
        outcome.text = sys::Displayable(outcome.text);
        if (done)
            done(outcome);
    };
    const services::Catalog::Entry info = catalog_->Find(account.service);
    if (const std::string problem = Shortener::Problem(account, *catalog_); !info || !problem.empty()) {
        tell({false, Failure::Request, problem.empty() ? "This version does not know the service" : problem});
        return;
    }
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    std::optional<services::Request> request;
    try {
        request = service->ProbeRequest(Shortener::ParametersFor(account, LinkChoice{}));
    } catch (const std::exception& e) {
        tell({false, Failure::Request, e.what()});
        return;
    }
    const bool keyTested = request.has_value();
    if (keyTested && account.apiKey.empty() && !info->keyCaption.empty()) {
        tell({false, Failure::Request,
              "There is no key to test yet" +
                  (info->keyHelp.empty() ? std::string() : " — " + info->keyHelp)});
        return;
    }
    if (!keyTested) {
        // Only whether the server answers at all: its root, with nothing of the account.
        const std::string base = !info->origin.empty()          ? info->origin
                                 : !account.server.empty()      ? account.server
                                 : !info->defaultServer.empty() ? info->defaultServer
                                                                : apiBase_;
        request = services::Request{"GET", services::detail::Join(base, "/"), {}, {}};
    }
    request->followRedirects = false;
    const std::string host = QUrl(QString::fromStdString(request->url)).authority().toStdString();
    const bool keyed = !account.apiKey.empty() && !info->keyCaption.empty();
    auto completion = [service, keyTested, keyed, host, tell](const sys::HttpClient::Response* response,
                                                              const sys::HttpClient::Failure& error) {
        if (!response) {
            tell({false, TransportFailure(error.kind), error.text});
            return;
        }
        if (!keyTested) {
            // Any answer at all: the name resolves, the connection and its certificate hold.
            tell({true, Failure::None,
                  "The server at " + host + " answers" +
                      (keyed ? "; this service checks the key only when a link is made" : "")});
            return;
        }
        if (response->status < 200 || response->status >= 300) {
            const Result failed = AnswerFailure(response->status, "");
            tell({false, failed.failure, failed.detail});
            return;
        }
        try {
            const std::string found = service->ReadProbe(*response);
            tell({true, Failure::None,
                  "It works: the server answered and accepted the key" +
                      (found.empty() ? "" : " (" + found + ")")});
        } catch (const std::exception& e) {
            const Result failed = AnswerFailure(0, e.what());
            tell({false, failed.failure, failed.detail});
        }
    };
    try {
        http_.Start(*request, completion);
    } catch (const std::exception& e) {
        tell({false, Failure::Request, e.what()});
    }
}

} // namespace engine

#include "engine/Shortener.h"

#include "system/SysUtils.h"

namespace engine
{

Shortener::Shortener(std::string apiBase, const platform::HttpClient::Limits& limits)
    : apiBase_(std::move(apiBase))
{
    http_.SetLimits(limits);
}

std::string Shortener::Problem(const Account& account)
{
    if (!services::FindService(account.service))
        return "The link service \"" + toolkit::Printable(account.service) +
               "\" is not known to this version";
    return AccountProblem(account);
}

services::Outcome Shortener::ReadAnswer(const Account& account, const services::Answer& answer) const
{
    const std::unique_ptr<services::LinkService> service = services::MakeService(account.service, apiBase_);
    if (!service)
        throw toolkit::Exception("No link service is chosen");
    return service->ReadAnswer(answer);
}

bool Shortener::Start(const std::string& link, const Account& account,
                      std::function<void(const Result&)> done)
{
    if (http_.Busy())
        return false;
    Send(link, account, std::move(done), false);
    return true;
}

Result Shortener::ShortenNow(const std::string& link, const Account& account)
{
    Result result;
    Send(
        link, account, [&result](const Result& r) { result = r; }, true);
    return result;
}

void Shortener::Send(const std::string& link, const Account& account, std::function<void(const Result&)> done,
                     bool wait)
{
    if (const std::string problem = Problem(account); !problem.empty())
        throw toolkit::Exception(problem);
    std::shared_ptr<services::LinkService> service = services::MakeService(account.service, apiBase_);
    auto failed = [](const std::string& what) {
        Result result;
        result.message = kGeneralFailure;
        result.detail = what;
        return result;
    };
    services::Request request;
    try {
        request = service->BuildRequest(toolkit::Trim(link), {account.login, account.apiKey, account.server});
    } catch (const std::exception& e) {
        if (done)
            done(failed(e.what()));
        return;
    }
    auto completion = [service, done, failed](const platform::HttpClient::Response* response,
                                              const std::string& error) {
        Result result;
        try {
            if (!response)
                throw toolkit::Exception(error);
            services::Outcome outcome = service->ReadAnswer(*response);
            result.kind = outcome.ok ? Result::Kind::Shortened : Result::Kind::Refused;
            result.shortLink = std::move(outcome.shortLink);
            result.message = std::move(outcome.message);
        } catch (const std::exception& e) {
            result = failed(e.what());
        }
        if (done)
            done(result);
    };
    try {
        if (wait)
            http_.Perform(request, completion);
        else
            http_.Start(request, completion);
    } catch (const std::exception& e) {
        if (done)
            done(failed(e.what()));
    }
}

} // namespace engine

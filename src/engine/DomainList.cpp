// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Shortener.h"

#include "engine/Language.h"
#include "engine/services/ServiceHelpers.h"
#include "system/SysUtils.h"

#include <QCoreApplication>

namespace engine
{

// Asks an account's link service for its domains and hands the list, or the reason there is none,
// to a callback. The catalog is held by pointer and must outlive the object.
DomainList::DomainList(std::string apiBase, const sys::HttpClient::Limits& limits,
                       const services::Catalog& catalog)
    : apiBase_(std::move(apiBase)), catalog_(&catalog)
{
    http_.SetLimits(limits);
}

// False means no request was made and done is not called. A request that fails to start still
// gives true, with the reason passed to done.
bool DomainList::Fetch(const Account& account, const Done& done)
{
    // Comes before the checks, so an earlier request is dropped even when this call returns false.
    http_.Abort();
    const services::Catalog::Entry info = catalog_->Find(account.service);
    if (!info || !info->hasDomains || account.apiKey.empty() || Shortener::Problem(account, *catalog_))
        return false;
    std::shared_ptr<services::LinkService> service = catalog_->Make(account.service, apiBase_);
    const std::optional<services::Request> request =
        service->DomainsRequest(Shortener::ParametersFor(account, LinkChoice{}));
    if (!request)
        return false;
    // Holds the service by shared pointer, because the answer may arrive after Fetch has returned.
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

} // namespace engine

// Shlink, self-hosted: POST {server}/rest/v3/short-urls with the API key in X-Api-Key, JSON both ways;
// errors are RFC 7807 problem documents.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QJsonArray>

namespace services::detail
{

namespace
{

class Shlink final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        return {"POST",
                Join(c.server, "/rest/v3/short-urls"),
                {"X-Api-Key: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                // findIfExists would hand back an existing link under another slug; a chosen slug
                // must be made or refused.
                JsonBody({{"longUrl", longLink},
                          {"customSlug", c.keyword},
                          {"domain", c.domain},
                          {"title", c.title},
                          {"findIfExists", c.keyword.empty() ? "true" : "false", true}})};
    }
    std::optional<Request> DomainsRequest(const Parameters& c) const override
    {
        return Request{"GET",
                       Join(c.server, "/rest/v3/domains"),
                       {"X-Api-Key: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    std::vector<std::string> ReadDomains(const Answer& answer) const override
    {
        // {"domains": {"data": [{"domain": "s.example", "isDefault": true}, ...]}}
        const QJsonObject json = DomainsAnswer(answer, {"detail", "title"});
        std::vector<std::string> domains;
        for (const QJsonValue& entry : json.value("domains").toObject().value("data").toArray())
            if (const QString name = entry.toObject().value("domain").toString(); !name.isEmpty())
                domains.push_back(name.toStdString());
        return domains;
    }

    Outcome ReadAnswer(const Answer& answer) const override
    {
        // Problem documents carry "detail", some proxies only "title".
        return ReadJsonAnswer(answer, {200}, "shortUrl", {"detail", "title"});
    }
};

} // namespace

std::unique_ptr<LinkService> MakeShlink(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Shlink>();
}

} // namespace services::detail

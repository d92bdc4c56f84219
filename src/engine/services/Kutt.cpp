// Kutt (kutt.to or self-hosted): POST {server}/api/v2/links with the API key in X-API-KEY, JSON both
// ways; "reuse" hands back the link made before for the same target.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QJsonArray>

namespace services::detail
{

namespace
{

class Kutt final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        // "reuse" would answer with a link made before under another keyword: sent only without one.
        return {"POST",
                Join(c.server.empty() ? std::string("https://kutt.to") : c.server, "/api/v2/links"),
                {"X-API-KEY: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                JsonBody({{"target", longLink},
                          {"customurl", c.keyword},
                          {"domain", c.domain},
                          {"description", c.title},
                          {"reuse", c.keyword.empty() ? "true" : "", true}})};
    }
    Outcome ReadAnswer(const Answer& answer) const override
    {
        // 201: made now; 200: the link made before for the same target. A taken keyword comes back
        // as 500 (a server fault of some releases) or 409, with "error" either way.
        return ReadJsonAnswer(answer, {200, 201}, "link", {"error"});
    }
    std::string ParametersProblem(const Parameters& c) const override
    {
        if (!c.keyword.empty() && !KeywordOf(c.keyword, 1, 64, "_-"))
            return "Kutt takes a keyword of 1 to 64 letters, digits, \"_\" and \"-\"";
        return {};
    }
    std::optional<Request> DomainsRequest(const Parameters& c) const override
    {
        return Request{"GET",
                       Join(c.server.empty() ? std::string("https://kutt.to") : c.server, "/api/v2/users"),
                       {"X-API-KEY: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    std::vector<std::string> ReadDomains(const Answer& answer) const override
    {
        // {"email": ..., "domains": [{"address": "k.example", "banned": false, ...}]}
        const QJsonObject json = DomainsAnswer(answer, {"error"});
        std::vector<std::string> domains;
        for (const QJsonValue& entry : json.value("domains").toArray()) {
            const QJsonObject domain = entry.toObject();
            if (!domain.value("banned").toBool() && !domain.value("address").toString().isEmpty())
                domains.push_back(domain.value("address").toString().toStdString());
        }
        return domains;
    }
};

} // namespace

std::unique_ptr<LinkService> MakeKutt(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Kutt>();
}

} // namespace services::detail

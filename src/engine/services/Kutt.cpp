// Kutt (kutt.to or self-hosted): POST {server}/api/v2/links with the API key in X-API-KEY, JSON both
// ways; "reuse" hands back the link made before for the same target.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QJsonArray>
#include <QUrl>
#include <algorithm>

namespace engine::services::detail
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
                Join(c.server.empty() ? std::string(kKuttServer) : c.server, "/api/v2/links"),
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
        Outcome outcome = ReadJsonAnswer(answer, {200, 201}, "link", {"error"});
        // Its stats are asked for by this id, not by the short link.
        if (outcome.ok)
            outcome.linkId = JsonText(*JsonObject(answer.body), "id");
        return outcome;
    }
    std::optional<Request> ClicksRequest(const Parameters& c, const ClickQuery& q, int step,
                                         const Clicks&) const override
    {
        if (step > 0)
            return std::nullopt;
        if (q.linkId.empty())
            throw sys::Exception("Kutt's id of this link was not kept when it was made");
        return Request{"GET",
                       Join(c.server.empty() ? std::string(kKuttServer) : c.server,
                            "/api/v2/links/" +
                                QUrl::toPercentEncoding(QString::fromStdString(q.linkId)).toStdString() +
                                "/stats"),
                       {"X-API-KEY: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    void ReadClicks(const Answer& answer, const ClickQuery&, int, Clicks& sofar) const override
    {
        // {"visit_count": 12, "lastMonth": {"views": [30 numbers, oldest first], ...}, ...}
        const QJsonObject json = OkJsonAnswer(answer, {"error"});
        sofar.total = JsonCount(json.value("visit_count"));
        if (sofar.total < 0)
            Unreadable("no visit count in the answer");
        const QJsonArray views = json.value("lastMonth").toObject().value("views").toArray();
        if (views.isEmpty())
            return;
        // A shorter series ends today all the same.
        sofar.daily.assign(30, 0);
        const qsizetype skip = std::max<qsizetype>(0, views.size() - 30);
        for (qsizetype i = skip; i < views.size(); ++i)
            sofar.daily[std::size_t(30 - (views.size() - i))] =
                std::max<std::int64_t>(0, JsonCount(views[i]));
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
                       Join(c.server.empty() ? std::string(kKuttServer) : c.server, "/api/v2/users"),
                       {"X-API-KEY: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    std::vector<std::string> ReadDomains(const Answer& answer) const override
    {
        // {"email": ..., "domains": [{"address": "k.example", "banned": false, ...}]}
        const QJsonObject json = OkJsonAnswer(answer, {"error"});
        std::vector<std::string> domains;
        for (const QJsonValue entry : json.value("domains").toArray()) {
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

} // namespace engine::services::detail

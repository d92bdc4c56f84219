// Shlink, self-hosted: POST {server}/rest/v3/short-urls with the API key in X-Api-Key, JSON both ways;
// errors are RFC 7807 problem documents.
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QDateTime>
#include <QJsonArray>

namespace engine::services::detail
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
        const QJsonObject json = OkJsonAnswer(answer, {"detail", "title"});
        std::vector<std::string> domains;
        for (const QJsonValue entry : json.value("domains").toObject().value("data").toArray())
            if (const QString name = entry.toObject().value("domain").toString(); !name.isEmpty())
                domains.push_back(name.toStdString());
        return domains;
    }

    std::optional<Request> ClicksRequest(const Parameters& c, const ClickQuery& q, int step,
                                         const Clicks& sofar) const override
    {
        // The total from the link itself, then its visits of the last 30 days, page by page, counted
        // by day here (the server keeps no per-day series).
        constexpr int kMostPages = 50;
        if (step > 0 && (sofar.total == 0 || (step > 1 && !sofar.more) || step > kMostPages))
            return std::nullopt;
        std::string path = "/rest/v3/short-urls/" + ShortCode(q.shortLink);
        std::string query = q.domain.empty() ? std::string() : "domain=" + EncodeQueryValue(q.domain);
        if (step > 0) {
            const std::int64_t firstDay = (q.now / 86400 - 29) * 86400;
            const QString start = QDateTime::fromSecsSinceEpoch(firstDay, Qt::UTC).toString(Qt::ISODate);
            path += "/visits";
            query += std::string(query.empty() ? "" : "&") +
                     "startDate=" + EncodeQueryValue(start.toStdString()) +
                     "&itemsPerPage=1000&page=" + std::to_string(step);
        }
        return Request{"GET",
                       Join(c.server, path) + (query.empty() ? "" : "?" + query),
                       {"X-Api-Key: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    void ReadClicks(const Answer& answer, const ClickQuery& q, int step, Clicks& sofar) const override
    {
        const QJsonObject json = OkJsonAnswer(answer, {"detail", "title"});
        if (step == 0) {
            // visitsSummary.total since Shlink 3.4, visitsCount before.
            sofar.total = JsonCount(json.value("visitsSummary").toObject().value("total"));
            if (sofar.total < 0)
                sofar.total = JsonCount(json.value("visitsCount"));
            if (sofar.total < 0)
                Unreadable("no visit count in the answer");
            sofar.daily.assign(30, 0);
            return;
        }
        const QJsonObject visits = json.value("visits").toObject();
        if (!visits.value("data").isArray())
            Unreadable("no visits in the answer");
        for (const QJsonValue visit : visits.value("data").toArray()) {
            const QDateTime when =
                QDateTime::fromString(visit.toObject().value("date").toString(), Qt::ISODate);
            if (const int day = when.isValid() ? DayIndex(when.toSecsSinceEpoch(), q.now) : -1; day >= 0)
                ++sofar.daily[std::size_t(day)];
        }
        const QJsonObject pages = visits.value("pagination").toObject();
        sofar.more = pages.value("currentPage").toInt() < pages.value("pagesCount").toInt();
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

} // namespace engine::services::detail

// SPDX-License-Identifier: GPL-3.0-or-later
// Kutt (kutt.to or self-hosted): POST {server}/api/v2/links with the API key in X-API-KEY, JSON both
// ways; "reuse" hands back the link made before for the same target.
#include "engine/Language.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace engine::services::detail
{

namespace
{

class Kutt final : public LinkService
{
public:
    bool KeywordTaken(const Answer& answer) const override
    {
        return answer.body.find("Custom URL is already in use") != std::string::npos;
    }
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
                          {"expire_in", ExpiresIn(c.expires)},
                          {"password", c.password},
                          // A link made before for the same target has another keyword, expiry or
                          // password: reused only when none is asked for.
                          {"reuse", c.keyword.empty() && c.expires == 0 && c.password.empty() ? "true" : "",
                           true}})};
    }

    std::optional<Request> EditRequest(const Parameters& c, const LinkRef& link,
                                       const LinkChanges& changes) const override
    {
        // The server skips an empty field rather than clearing it, so what cannot be cleared is refused
        // here instead of being reported as done.
        if (changes.tags)
            throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Kutt keeps no tags")));
        if (changes.maxVisits)
            throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Kutt sets no visit limits")));
        if (changes.title && changes.title->empty())
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "Kutt cannot remove a link's description, only change it")));
        if (changes.expires && *changes.expires == 0)
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "Kutt cannot remove a link's expiry, only change it")));
        if (changes.keyword && changes.keyword->empty())
            throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Kutt needs a keyword for the link")));
        if (changes.password && changes.password->empty())
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "Kutt cannot remove a link's password here")));
        // An edit without a password removes the link's password, unless the field holds only "•":
        // the web client's own way of leaving it as it is.
        return Request{
            "PATCH",
            Address(c, link),
            {"X-API-KEY: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
            JsonBody({{"target", changes.longLink.value_or("")},
                      {"address", changes.keyword.value_or("")},
                      {"description", changes.title.value_or("")},
                      {"expire_in", changes.expires ? ExpiresIn(*changes.expires) : std::string()},
                      {"password", changes.password.value_or("\u2022\u2022\u2022")}})};
    }
    RemoteLink ReadEdit(const Answer& answer, const LinkRef&) const override
    {
        return LinkOf(OkJsonAnswer(answer, {"error"}));
    }
    std::optional<Request> DeleteRequest(const Parameters& c, const LinkRef& link) const override
    {
        return Request{
            "DELETE", Address(c, link), {"X-API-KEY: " + c.apiKey, "Accept: application/json"}, {}};
    }
    void ReadDelete(const Answer& answer) const override { OkJsonAnswer(answer, {"error"}); }
    std::optional<Request> ListRequest(const Parameters& c, const std::string& from) const override
    {
        return Request{
            "GET",
            Join(Server(c), "/api/v2/links?limit=50&skip=" + (from.empty() ? std::string("0") : from)),
            {"X-API-KEY: " + c.apiKey, "Accept: application/json"},
            {}};
    }
    ListPage ReadList(const Answer& answer, const std::string& from) const override
    {
        // {"total": 120, "limit": 50, "skip": 0, "data": [...]}
        const QJsonObject json = OkJsonAnswer(answer, {"error"});
        if (!json.value("data").isArray())
            Unreadable("no links in the answer");
        ListPage page;
        const QJsonArray data = json.value("data").toArray();
        for (const QJsonValue entry : data)
            if (RemoteLink link = LinkOf(entry.toObject()); IsWebAddress(link.shortLink))
                page.links.push_back(std::move(link));
        page.total = JsonCount(json.value("total"));
        const std::int64_t seen = std::strtoll(from.c_str(), nullptr, 10) + data.size();
        if (!data.isEmpty() && seen < page.total)
            page.next = std::to_string(seen);
        return page;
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
    sys::Problem ParametersProblem(const Parameters& c) const override
    {
        if (!c.keyword.empty() && !KeywordOf(c.keyword, 1, 64, "_-"))
            return Said(QT_TRANSLATE_NOOP(
                "engine", "Kutt takes a keyword of 1 to 64 letters, digits, \"_\" and \"-\""));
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

private:
    static std::string Server(const Parameters& c)
    {
        return c.server.empty() ? std::string(kKuttServer) : c.server;
    }
    static std::string Address(const Parameters& c, const LinkRef& link)
    {
        if (link.linkId.empty())
            throw sys::Exception("Kutt's id of this link was not kept when it was made");
        return Join(Server(c), "/api/v2/links/" + PathSegment(link.linkId));
    }
    // Kutt takes a time from now ("90m"), at least a minute, rounded up to whole minutes.
    static std::string ExpiresIn(std::int64_t expires)
    {
        if (expires <= 0)
            return {};
        const std::int64_t seconds = expires - std::int64_t(std::time(nullptr));
        return std::to_string(std::max<std::int64_t>(1, (seconds + 59) / 60)) + "m";
    }
    static RemoteLink LinkOf(const QJsonObject& json)
    {
        RemoteLink link;
        link.shortLink = JsonText(json, "link");
        link.longLink = JsonText(json, "target");
        link.title = JsonText(json, "description");
        link.linkId = JsonText(json, "id");
        link.keyword = JsonText(json, "address");
        link.domain = JsonText(json, "domain");
        link.expires = TimeOf(json.value("expire_in"));
        link.clicks = JsonCount(json.value("visit_count"));
        link.created = TimeOf(json.value("created_at"));
        return link;
    }
};

} // namespace

std::unique_ptr<LinkService> MakeKutt(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Kutt>();
}

} // namespace engine::services::detail

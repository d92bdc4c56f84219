// SPDX-License-Identifier: GPL-3.0-or-later
// Shlink, self-hosted: POST {server}/rest/v3/short-urls with the API key in X-Api-Key, JSON both ways;
// errors are RFC 7807 problem documents.
#include "engine/Language.h"
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

namespace engine::services::detail
{

namespace
{

// Turns each task on a Shlink link into an HTTP request and turns the server's answer back into
// plain structs. The class has no fields: the server, key and link come in with each call, and a
// request method is paired with the reader of its answer. Edit, delete and expand reach their link
// through Address, while edit, expand and list read links through LinkOf, so a change there
// reaches them all. Click counting runs over several steps, and its progress lives in the caller's
// Clicks.
class Shlink final : public LinkService
{
public:
    bool KeywordTaken(const Answer& answer) const override
    {
        // Searches the raw body in both spellings, so no JSON has to parse and it does not matter
        // which member of the problem document holds the code.
        return answer.body.find("non-unique-slug") != std::string::npos ||
               answer.body.find("NON_UNIQUE_SLUG") != std::string::npos;
    }
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        // JsonBody drops members with an empty value, so a link with no extras sends just longUrl
        // and findIfExists. The trailing true marks a value written as it stands: tags, a number
        // and a boolean must not get quotes, while validUntil is a string and does.
        return {"POST",
                Join(c.server, "/rest/v3/short-urls"),
                {"X-Api-Key: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
                // findIfExists would hand back an existing link under another slug; a chosen slug
                // must be made or refused.
                JsonBody({{"longUrl", longLink},
                          {"customSlug", c.keyword},
                          {"domain", c.domain},
                          {"title", c.title},
                          {"tags", JsonStrings(c.tags), true},
                          {"validUntil", c.expires > 0 ? IsoTime(c.expires) : std::string()},
                          {"maxVisits", c.maxVisits > 0 ? std::to_string(c.maxVisits) : std::string(), true},
                          {"findIfExists", c.keyword.empty() ? "true" : "false", true}})};
    }

    std::optional<Request> EditRequest(const Parameters& c, const LinkRef& link,
                                       const LinkChanges& changes) const override
    {
        // Refused before anything is built, so a change that also names a new title is turned down
        // whole rather than made in part.
        if (changes.keyword)
            throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Shlink cannot change a link's keyword")));
        if (changes.password)
            throw sys::Exception(Said(QT_TRANSLATE_NOOP("engine", "Shlink keeps no passwords for links")));
        // PATCH changes what the body names; null clears a field.
        auto orNull = [](bool clear, const std::string& value) {
            // Lets a member have three states: unset gives "" and is left out, cleared gives null,
            // anything else gives its value. A visit limit of 0 is sent as null and one of 5 as 5.
            return clear ? std::string("null") : value;
        };
        std::string tags;
        // An empty list has to be written as "[]" here: JsonStrings gives "" for it, the member
        // would be left out, and the link would keep its old tags.
        if (changes.tags)
            tags = changes.tags->empty() ? "[]" : JsonStrings(*changes.tags);
        // Title and validUntil go in as literals because null must stay unquoted, so JsonString
        // adds the quotes to real values.
        return Request{
            "PATCH",
            Address(c, link),
            {"X-Api-Key: " + c.apiKey, "Content-Type: application/json", "Accept: application/json"},
            JsonBody(
                {{"longUrl", changes.longLink.value_or("")},
                 {"title",
                  changes.title ? orNull(changes.title->empty(), JsonString(*changes.title)) : std::string(),
                  true},
                 {"tags", tags, true},
                 {"validUntil",
                  changes.expires ? orNull(*changes.expires == 0, JsonString(IsoTime(*changes.expires)))
                                  : std::string(),
                  true},
                 {"maxVisits",
                  changes.maxVisits ? orNull(*changes.maxVisits == 0, std::to_string(*changes.maxVisits))
                                    : std::string(),
                  true}})};
    }
    RemoteLink ReadEdit(const Answer& answer, const LinkRef&) const override
    {
        return LinkOf(OkJsonAnswer(answer, {"detail", "title"}));
    }
    std::optional<Request> ExpandRequest(const Parameters& c, const LinkRef& link) const override
    {
        return Request{"GET", Address(c, link), {"X-Api-Key: " + c.apiKey, "Accept: application/json"}, {}};
    }
    std::string ReadExpand(const Answer& answer) const override
    {
        return LinkOf(OkJsonAnswer(answer, {"detail", "title"})).longLink;
    }
    std::optional<Request> DeleteRequest(const Parameters& c, const LinkRef& link) const override
    {
        return Request{
            "DELETE", Address(c, link), {"X-Api-Key: " + c.apiKey, "Accept: application/json"}, {}};
    }
    void ReadDelete(const Answer& answer) const override
    {
        // A 204 has no body to parse, so success must return before OkJsonAnswer. For other
        // statuses that call is made for its exception alone, which carries the service's text.
        if (answer.status == 204 || answer.status == 200)
            return;
        OkJsonAnswer(answer, {"detail", "title"});
    }
    std::optional<Request> ListRequest(const Parameters& c, const std::string& from) const override
    {
        // `from` is the page number that ReadList left in `next`.
        const std::string page = from.empty() ? "1" : from;
        return Request{"GET",
                       Join(c.server, "/rest/v3/short-urls?page=" + EncodeQueryValue(page) +
                                          "&itemsPerPage=100&orderBy=dateCreated-DESC"),
                       {"X-Api-Key: " + c.apiKey, "Accept: application/json"},
                       {}};
    }
    ListPage ReadList(const Answer& answer, const std::string&) const override
    {
        // {"shortUrls": {"data": [...], "pagination": {"currentPage": 1, "pagesCount": 3, "totalItems":
        // 250}}}
        const QJsonObject list = OkJsonAnswer(answer, {"detail", "title"}).value("shortUrls").toObject();
        // A missing "shortUrls" also ends here, since toObject gives an empty object for it;
        // otherwise a foreign answer would pass for an account without links.
        if (!list.value("data").isArray())
            Unreadable("no links in the answer");
        ListPage page;
        // Rows without a usable web address are skipped, so a page can hold fewer links than the
        // server sent.
        for (const QJsonValue entry : list.value("data").toArray())
            if (RemoteLink link = LinkOf(entry.toObject()); IsWebAddress(link.shortLink))
                page.links.push_back(std::move(link));
        const QJsonObject pages = list.value("pagination").toObject();
        const int current = pages.value("currentPage").toInt();
        // Page 1 of 3 gives "2"; page 3 of 3 leaves `next` empty, which ends the listing. Missing
        // numbers read as 0 and end it too.
        if (current > 0 && current < pages.value("pagesCount").toInt())
            page.next = std::to_string(current + 1);
        page.total = JsonCount(pages.value("totalItems"));
        return page;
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
        // `more` is first set by the answer to step 1, so it is tested from step 2 on. A total of
        // 0 needs no visits request. The cap stops after 50 pages of 1000 visits; the total is not
        // affected by it.
        if (step > 0 && (sofar.total == 0 || (step > 1 && !sofar.more) || step > kMostPages))
            return std::nullopt;
        std::string path = "/rest/v3/short-urls/" + ShortCode(q.shortLink);
        std::string query = q.domain.empty() ? std::string() : "domain=" + EncodeQueryValue(q.domain);
        if (step > 0) {
            // Whole division drops the time of day, and 29 days back plus today make 30. For now =
            // 1700000000 the day is 19675, the first day 19646, and the start 1697414400, midnight
            // UTC.
            const std::int64_t firstDay = (q.now / 86400 - 29) * 86400;
            const QString start = QDateTime::fromSecsSinceEpoch(firstDay, Qt::UTC).toString(Qt::ISODate);
            path += "/visits";
            // Step 0 was the total, so step 1 is page 1 and the step serves as the page number.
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
            // JsonCount gives -1 for a missing count, so a real 0 is kept and does not fall
            // through to the older field.
            if (sofar.total < 0)
                sofar.total = JsonCount(json.value("visitsCount"));
            if (sofar.total < 0)
                Unreadable("no visit count in the answer");
            // Makes the 30 slots that later steps index without a size check, so step 0 must be
            // read first, into the same Clicks.
            sofar.daily.assign(30, 0);
            return;
        }
        const QJsonObject visits = json.value("visits").toObject();
        if (!visits.value("data").isArray())
            Unreadable("no visits in the answer");
        for (const QJsonValue visit : visits.value("data").toArray()) {
            const QDateTime when =
                QDateTime::fromString(visit.toObject().value("date").toString(), Qt::ISODate);
            // The visit's offset is applied before its day is chosen: 01:00+02:00 on the 14th
            // counts for the 13th in UTC. Slots are relative to q.now, which must therefore stay
            // the same through all steps. Unreadable dates and days outside the series are
            // skipped.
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

private:
    // The link's own address in the API: its short code, and its domain where it is not the default.
    static std::string Address(const Parameters& c, const LinkRef& link)
    {
        // ClicksRequest builds its own path, because "/visits" has to come before the query that
        // this one may already end with.
        return Join(c.server, "/rest/v3/short-urls/" + ShortCode(link.shortLink)) +
               (link.domain.empty() ? std::string() : "?domain=" + EncodeQueryValue(link.domain));
    }
    // Does not insist on any field: what is missing becomes "", 0 or -1, so callers that need a
    // field must check it.
    static RemoteLink LinkOf(const QJsonObject& json)
    {
        RemoteLink link;
        link.shortLink = JsonText(json, "shortUrl");
        link.longLink = JsonText(json, "longUrl");
        link.title = JsonText(json, "title");
        link.keyword = JsonText(json, "shortCode");
        link.domain = JsonText(json, "domain");
        link.tags = StringsOf(json.value("tags"));
        const QJsonObject meta = json.value("meta").toObject();
        link.expires = TimeOf(meta.value("validUntil"));
        // A null or missing limit comes back as -1 and is raised to 0, the value for no limit.
        // Clicks keep their -1, which means unknown.
        link.maxVisits = std::max<std::int64_t>(0, JsonCount(meta.value("maxVisits")));
        link.clicks = JsonCount(json.value("visitsSummary").toObject().value("total"));
        if (link.clicks < 0)
            link.clicks = JsonCount(json.value("visitsCount"));
        link.created = TimeOf(json.value("dateCreated"));
        return link;
    }
};

} // namespace

std::unique_ptr<LinkService> MakeShlink(const std::string& /*apiBase: its own server, or none*/)
{
    // One instance can serve several accounts and servers, as it keeps nothing between calls.
    return std::make_unique<Shlink>();
}

} // namespace engine::services::detail

// SPDX-License-Identifier: GPL-3.0-or-later
// Bitly's API v4: POST /v4/shorten (or /v4/bitlinks with a title) with the access token as a bearer
// token, JSON both ways; a keyword is a custom back-half set by a second call.
#include "engine/Language.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace engine::services::detail
{

namespace
{

// Builds the requests of Bitly's v4 API and reads their answers, sending nothing itself: each
// builder has a reader that must be given the answer to that builder's request. The object holds
// only the default server address and its methods are const, so what spans several calls lives
// with the caller. A shortening with a keyword goes BuildRequest, ReadAnswer, FollowUp,
// ReadFollowUp; a listing passes its place along as a text cursor, and click counts as a step
// number with a result filled step by step. An answer that cannot be used ends in an exception,
// except a failed keyword, which still counts as a link made.
class BitlyV4 final : public LinkService
{
public:
    explicit BitlyV4(std::string apiBase) : apiBase_(std::move(apiBase)) {}

    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        // A title is kept only by the full create call; the plain shorten call takes a domain alone.
        const bool full = !c.title.empty() || !c.tags.empty();
        // Tags alone also choose the full call: no title and one tag goes to /v4/bitlinks, a
        // domain alone to /v4/shorten. The keyword has no say here, as FollowUp sends it later.
        // The `true` beside the tags marks text that is JSON already, not a string to quote.
        return {"POST", Join(Base(c), full ? "/v4/bitlinks" : "/v4/shorten"), Headers(c),
                JsonBody({{"long_url", longLink},
                          {"domain", c.domain},
                          {"title", c.title},
                          {"tags", JsonStrings(c.tags), true}})};
    }

    std::optional<Request> EditRequest(const Parameters& c, const LinkRef& link,
                                       const LinkChanges& changes) const override
    {
        // Refused as a whole: a change of both title and keyword sends nothing, rather than
        // applying the title and dropping the keyword.
        if (changes.keyword || changes.expires || changes.maxVisits || changes.password)
            throw sys::Exception(
                Said(QT_TRANSLATE_NOOP("engine", "Bitly changes only a link's long link, title and tags")));
        // Three cases must stay apart: tags left alone give empty text, a list emptied by the user
        // gives "[]", and anything else the array itself. Without the "[]", removing the last tag
        // would look like no change.
        std::string tags;
        if (changes.tags)
            tags = changes.tags->empty() ? "[]" : JsonStrings(*changes.tags);
        // The title goes in as ready JSON for the same reason: cleared, it is a pair of quotes,
        // while an untouched one is empty text.
        return Request{"PATCH", Address(c, link), Headers(c),
                       JsonBody({{"long_url", changes.longLink.value_or("")},
                                 {"title", changes.title ? JsonString(*changes.title) : std::string(), true},
                                 {"tags", tags, true}})};
    }
    // The link is rebuilt from the answer, not from the changes asked for, so the caller gets what
    // Bitly now holds.
    RemoteLink ReadEdit(const Answer& answer, const LinkRef&) const override
    {
        return LinkOf(OkJsonAnswer(answer, {"description", "message"}));
    }
    std::optional<Request> ExpandRequest(const Parameters& c, const LinkRef& link) const override
    {
        return Request{"POST", Join(Base(c), "/v4/expand"), Headers(c),
                       JsonBody({{"bitlink_id", HostOf(link.shortLink) + "/" + ShortCode(link.shortLink)}})};
    }
    std::string ReadExpand(const Answer& answer) const override
    {
        return JsonText(OkJsonAnswer(answer, {"description", "message"}), "long_url");
    }
    // Bitly deletes nothing: a link is archived, and goes on redirecting.
    std::optional<Request> DeleteRequest(const Parameters& c, const LinkRef& link) const override
    {
        // ListRequest asks with archived=off, so a link archived here drops out of later listings.
        return Request{"PATCH", Address(c, link), Headers(c), R"({"archived":true})"};
    }
    void ReadDelete(const Answer& answer) const override { OkJsonAnswer(answer, {"description", "message"}); }
    // The user's default group first, then its links page by page: `from` is "GROUP PAGE".
    std::optional<Request> ListRequest(const Parameters& c, const std::string& from) const override
    {
        if (from.empty())
            return Request{"GET", Join(Base(c), "/v4/user"), Headers(c), {}};
        // For "Bk12 3" the group is "Bk12" and the page "3". The first blank is the separator
        // because ReadList refuses a group that contains one.
        const std::size_t blank = from.find(' ');
        return Request{"GET",
                       Join(Base(c), "/v4/groups/" + PathSegment(from.substr(0, blank)) +
                                         "/bitlinks?size=50&archived=off&page=" + from.substr(blank + 1)),
                       Headers(c),
                       {}};
    }
    ListPage ReadList(const Answer& answer, const std::string& from) const override
    {
        const QJsonObject json = OkJsonAnswer(answer, {"description", "message"});
        ListPage page;
        if (from.empty()) {
            const std::string group = JsonText(json, "default_group_guid");
            // A blank would break the cursor "GROUP PAGE", and the other characters have a meaning
            // of their own in an address.
            if (group.empty() || group.find_first_of(" /?#") != std::string::npos)
                Unreadable("no group in the answer");
            // This first step yields no links, only the cursor of page 1, so an empty page with
            // `next` set is not the end of the list.
            page.next = group + " 1";
            return page;
        }
        // {"links": [...], "pagination": {"next": "https://...", "page": 1, "size": 50, "total": 120}}
        if (!json.value("links").isArray())
            Unreadable("no links in the answer");
        // An entry without a usable short link is skipped and does not spoil the page; the total
        // is still the server's.
        for (const QJsonValue entry : json.value("links").toArray())
            if (RemoteLink link = LinkOf(entry.toObject()); IsWebAddress(link.shortLink))
                page.links.push_back(std::move(link));
        const QJsonObject pages = json.value("pagination").toObject();
        page.total = JsonCount(pages.value("total"));
        const int number = std::atoi(from.c_str() + from.find(' ') + 1);
        // Bitly's "next" address is only tested for being there: the next page is counted up from
        // the cursor, "Bk12 3" giving "Bk12 4", so the token follows no address out of an answer.
        // An empty array ends the list even if "next" is set. The raw array is tested, not
        // page.links, so a page whose entries were all skipped does not stop the listing.
        if (!JsonText(pages, "next").empty() && !json.value("links").toArray().isEmpty())
            page.next = from.substr(0, from.find(' ')) + " " + std::to_string(number + 1);
        return page;
    }
    Outcome ReadAnswer(const Answer& answer) const override
    {
        // 200: the link existed already; 201: made now.
        return ReadJsonAnswer(answer, {200, 201}, "link", {"message"});
    }
    sys::Problem ParametersProblem(const Parameters& c) const override
    {
        // No keyword is fine; one given must have 1 to 100 characters. "sale_1" passes, "a/b" does
        // not, which matters because FollowUp appends the keyword to "domain/" as it stands.
        if (!c.keyword.empty() && !KeywordOf(c.keyword, 1, 100, "_-"))
            return Said(
                QT_TRANSLATE_NOOP("engine", "Bitly takes a keyword of letters, digits, \"_\" and \"-\""));
        return {};
    }
    // A keyword is a custom back-half: a second call that points "domain/keyword" at the link just made.
    std::optional<Request> FollowUp(const Parameters& c, const Answer& first) const override
    {
        // Nothing returned means the first answer is final and no second call is made.
        if (c.keyword.empty())
            return std::nullopt;
        const auto json = JsonObject(first.body);
        const std::string id = json ? JsonText(*json, "id") : std::string(); // "bit.ly/3xYz"
        if (id.empty())
            Unreadable("the answer has no id for the keyword");
        // Without a chosen domain the keyword goes on the one the link was made on: id
        // "bit.ly/3xYz" and keyword "sale" give "bit.ly/sale"; with the domain "brand.example" it
        // is "brand.example/sale".
        const std::string domain = c.domain.empty() ? id.substr(0, id.find('/')) : c.domain;
        return Request{"POST", Join(Base(c), "/v4/custom_bitlinks"), Headers(c),
                       JsonBody({{"custom_bitlink", domain + "/" + c.keyword}, {"bitlink_id", id}})};
    }
    Outcome ReadFollowUp(const Answer& answer, const Outcome& first) const override
    {
        const auto json = JsonObject(answer.body);
        if (json && (answer.status == 200 || answer.status == 201)) {
            const std::string custom = JsonText(*json, "custom_bitlink"); // "bit.ly/keyword", no scheme
            if (!custom.empty())
                return LinkOrFailure(custom.find("://") == std::string::npos ? "https://" + custom : custom);
        }
        // A plan without custom back-halves, or a keyword taken: the link made stays, and the user is told.
        const std::string why = json ? ErrorText(*json) : std::string();
        // Still a success, with the first short link and a message to show beside it. Both texts
        // go into one arg() call, which fills %1 and %2 together: chained calls would also replace
        // a "%2" inside Bitly's own words.
        return Outcome{
            true, first.shortLink,
            ErrorMessage(QCoreApplication::translate("engine", "%1. The link was made without the "
                                                               "keyword: %2")
                             .arg(why.empty() ? QCoreApplication::translate("engine", "the keyword could "
                                                                                      "not be set")
                                              : QString::fromStdString(why),
                                  QString::fromStdString(first.shortLink))
                             .toStdString())};
    }
    std::optional<Request> DomainsRequest(const Parameters& c) const override
    {
        return Request{"GET", Join(Base(c), "/v4/bsds"), Headers(c), {}};
    }
    std::vector<std::string> ReadDomains(const Answer& answer) const override
    {
        // {"bsds": ["brand.example", ...]}: the branded short domains; bit.ly is the default.
        const QJsonObject json = OkJsonAnswer(answer, {"description", "message"});
        std::vector<std::string> domains;
        // A missing "bsds" reads as an empty array, so an account without branded domains gets an
        // empty list, not an error.
        for (const QJsonValue entry : json.value("bsds").toArray())
            if (!entry.toString().isEmpty())
                domains.push_back(entry.toString().toStdString());
        return domains;
    }

    std::optional<Request> ClicksRequest(const Parameters& c, const ClickQuery& q, int step,
                                         const Clicks&) const override
    {
        // The bitlink is host/hash: the total of all time, then the last 30 days by day.
        const std::string bitlink = "/v4/bitlinks/" + HostOf(q.shortLink) + "/" + ShortCode(q.shortLink);
        if (step == 0)
            return Request{
                "GET", Join(Base(c), bitlink + "/clicks/summary?unit=day&units=-1"), Headers(c), {}};
        if (step == 1)
            return Request{"GET", Join(Base(c), bitlink + "/clicks?unit=day&units=30"), Headers(c), {}};
        // From step 2 on there is nothing more to ask, which ends the caller's counting.
        return std::nullopt;
    }
    void ReadClicks(const Answer& answer, const ClickQuery& q, int step, Clicks& sofar) const override
    {
        const auto json = JsonObject(answer.body);
        if (!json)
            Unreadable("the answer is not a JSON object");
        if (answer.status != 200) {
            const std::string why = ErrorText(*json);
            throw sys::Exception(why.empty() ? "HTTP " + std::to_string(answer.status) : why);
        }
        if (step == 0) {
            // A negative count stands for none found; a link without clicks has 0 and passes.
            sofar.total = JsonCount(json->value("total_clicks"));
            if (sofar.total < 0)
                Unreadable("no click count in the answer");
            return;
        }
        // {"link_clicks": [{"clicks": 3, "date": "2026-12-15T00:00:00+0000"}, ...]}, newest first: the
        // date's day is the bucket.
        sofar.daily.assign(30, 0);
        // Days are placed by date, not by position, so the order of the entries does not matter,
        // and a day Bitly leaves out keeps its 0.
        for (const QJsonValue entry : json->value("link_clicks").toArray()) {
            const QDate date =
                QDate::fromString(entry.toObject().value("date").toString().left(10), Qt::ISODate);
            if (!date.isValid())
                continue;
            // Noon is as far as possible from both midnights, so a zone shift of under twelve
            // hours leaves the time on the same date.
            const std::int64_t when = QDateTime(date, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
            if (const int day = DayIndex(when, q.now); day >= 0)
                sofar.daily[std::size_t(day)] =
                    std::max<std::int64_t>(0, JsonCount(entry.toObject().value("clicks")));
        }
    }

private:
    // The account's own server wins over the build's address, for every request of this class.
    std::string Base(const Parameters& c) const { return c.server.empty() ? apiBase_ : c.server; }
    // The bitlink's own address: "/v4/bitlinks/bit.ly/3xYz" (its id is host/code). The id comes from the
    // server's list, so it is taken only in that shape and each part is encoded: no id can name another
    // path of the API, which the token would then be sent to.
    std::string Address(const Parameters& c, const LinkRef& link) const
    {
        // The id Bitly gave is preferred; a link known only by its address gets one from its host
        // and code.
        const std::string id =
            link.linkId.empty() ? HostOf(link.shortLink) + "/" + ShortCode(link.shortLink) : link.linkId;
        const std::size_t slash = id.find('/');
        // True for a part that is not empty and holds only letters, digits and the characters
        // allowed. The cast is needed because isalnum is undefined for a negative char.
        const auto only = [](std::string_view part, std::string_view allowed) {
            return !part.empty() && std::all_of(part.begin(), part.end(), [&](char ch) {
                return std::isalnum(static_cast<unsigned char>(ch)) ||
                       allowed.find(ch) != std::string_view::npos;
            });
        };
        const std::string host = id.substr(0, slash);
        const std::string code = slash == std::string::npos ? std::string() : id.substr(slash + 1);
        // "bit.ly/3xYz" passes. An id without a slash leaves the code empty and is refused, as is
        // "bit.ly/a/b", whose code "a/b" holds a slash. The test for an empty host comes first, so
        // front() has a character to read.
        if (!only(host, ".-") || host.front() == '.' || host.find("..") != std::string::npos ||
            !only(code, "_-"))
            throw sys::Exception("Bitly's id of the link is not a domain and a back-half: " +
                                 sys::Displayable(id.substr(0, 200)));
        return Join(Base(c), "/v4/bitlinks/" + PathSegment(host) + "/" + PathSegment(code));
    }
    // Shared by ReadEdit and ReadList; it checks nothing, so ReadList tests the short link itself.
    static RemoteLink LinkOf(const QJsonObject& json)
    {
        RemoteLink link;
        link.shortLink = JsonText(json, "link");
        link.longLink = JsonText(json, "long_url");
        link.title = JsonText(json, "title");
        link.linkId = JsonText(json, "id");
        link.tags = StringsOf(json.value("tags"));
        link.created = TimeOf(json.value("created_at"));
        return link;
    }
    static std::vector<std::string> Headers(const Parameters& c)
    {
        return {"Authorization: Bearer " + c.apiKey, "Content-Type: application/json",
                "Accept: application/json"};
    }
    // Bitly's errors: "message" (FORBIDDEN, ALREADY_A_BITLY_LINK...) and a readable "description".
    static std::string ErrorText(const QJsonObject& json)
    {
        const std::string message = JsonText(json, "message");
        const std::string description = JsonText(json, "description");
        // With one of the two missing, the sum is just the other; with both missing it is empty,
        // and the callers then use words of their own.
        if (message.empty() || description.empty())
            return message + description;
        return message + " (" + description + ")";
    }

    std::string apiBase_;
};

} // namespace

std::unique_ptr<LinkService> MakeBitlyV4(const std::string& apiBase)
{
    return std::make_unique<BitlyV4>(apiBase);
}

} // namespace engine::services::detail

// Bitly's API v4: POST /v4/shorten (or /v4/bitlinks with a title) with the access token as a bearer
// token, JSON both ways; a keyword is a custom back-half set by a second call.
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"

#include <QDateTime>
#include <QJsonArray>

namespace engine::services::detail
{

namespace
{

class BitlyV4 final : public LinkService
{
public:
    explicit BitlyV4(std::string apiBase) : apiBase_(std::move(apiBase)) {}

    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        // A title is kept only by the full create call; the plain shorten call takes a domain alone.
        return {"POST", Join(Base(c), c.title.empty() ? "/v4/shorten" : "/v4/bitlinks"), Headers(c),
                JsonBody({{"long_url", longLink}, {"domain", c.domain}, {"title", c.title}})};
    }
    Outcome ReadAnswer(const Answer& answer) const override
    {
        // 200: the link existed already; 201: made now.
        return ReadJsonAnswer(answer, {200, 201}, "link", {"message"});
    }
    std::string ParametersProblem(const Parameters& c) const override
    {
        if (!c.keyword.empty() && !KeywordOf(c.keyword, 1, 100, "_-"))
            return "Bitly takes a keyword of letters, digits, \"_\" and \"-\"";
        return {};
    }
    // A keyword is a custom back-half: a second call that points "domain/keyword" at the link just made.
    std::optional<Request> FollowUp(const Parameters& c, const Answer& first) const override
    {
        if (c.keyword.empty())
            return std::nullopt;
        const auto json = JsonObject(first.body);
        const std::string id = json ? JsonText(*json, "id") : std::string(); // "bit.ly/3xYz"
        if (id.empty())
            Unreadable("the answer has no id for the keyword");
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
        return Outcome{true, first.shortLink,
                       "Ошибка: " + (why.empty() ? std::string("the keyword could not be set") : why) +
                           ". The link was made without the keyword: " + first.shortLink};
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
            sofar.total = JsonCount(json->value("total_clicks"));
            if (sofar.total < 0)
                Unreadable("no click count in the answer");
            return;
        }
        // {"link_clicks": [{"clicks": 3, "date": "2026-12-15T00:00:00+0000"}, ...]}, newest first: the
        // date's day is the bucket.
        sofar.daily.assign(30, 0);
        for (const QJsonValue entry : json->value("link_clicks").toArray()) {
            const QDate date =
                QDate::fromString(entry.toObject().value("date").toString().left(10), Qt::ISODate);
            if (!date.isValid())
                continue;
            const std::int64_t when = QDateTime(date, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
            if (const int day = DayIndex(when, q.now); day >= 0)
                sofar.daily[std::size_t(day)] =
                    std::max<std::int64_t>(0, JsonCount(entry.toObject().value("clicks")));
        }
    }

private:
    std::string Base(const Parameters& c) const { return c.server.empty() ? apiBase_ : c.server; }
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

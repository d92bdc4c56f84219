// SPDX-License-Identifier: GPL-3.0-or-later
// YOURLS, self-hosted: POST {server}/yourls-api.php as a form, XML answers. Without a login the API
// key is the signature token, sent as a time-limited signature and never itself; with a login it is
// the password.
#include "engine/Language.h"
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/SysUtils.h"
#include "system/XmlDocument.h"

#include <QCryptographicHash>
#include <QUrl>
#include <cstdlib>
#include <ctime>

namespace engine::services::detail
{

namespace
{

class Yourls final : public LinkService
{
public:
    bool KeywordTaken(const Answer& answer) const override
    {
        return answer.body.find("error:keyword") != std::string::npos;
    }
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        std::string form = "action=shorturl&format=xml&url=" + EncodeQueryValue(longLink);
        if (!c.keyword.empty())
            form += "&keyword=" + EncodeQueryValue(c.keyword);
        if (!c.title.empty())
            form += "&title=" + EncodeQueryValue(c.title);
        form += Credentials(c);
        return {"POST",
                Join(c.server, "/yourls-api.php"),
                {"Content-Type: application/x-www-form-urlencoded", "Accept: application/xml"},
                form};
    }

    Outcome ReadAnswer(const Answer& answer) const override { return Read(answer, false); }
    Outcome ReadAnswerFor(const Answer& answer, const Parameters& c) const override
    {
        return Read(answer, !c.keyword.empty());
    }

    std::optional<Request> ClicksRequest(const Parameters& c, const ClickQuery& q, int step,
                                         const Clicks&) const override
    {
        if (step > 0)
            return std::nullopt;
        // The keyword as the server knows it: what was asked for, else the link's last segment.
        const std::string keyword =
            q.keyword.empty()
                ? QUrl::fromPercentEncoding(QByteArray::fromStdString(ShortCode(q.shortLink))).toStdString()
                : q.keyword;
        return Request{"POST",
                       Join(c.server, "/yourls-api.php"),
                       {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                       "action=url-stats&format=json&shorturl=" + EncodeQueryValue(keyword) + Credentials(c)};
    }
    void ReadClicks(const Answer& answer, const ClickQuery&, int, Clicks& sofar) const override
    {
        // {"statusCode": 200, "message": "success", "link": {"clicks": "12", ...}}; clicks come as a
        // string from most releases.
        const auto json = JsonObject(answer.body);
        if (!json)
            Unreadable("the answer is not a JSON object");
        sofar.total = JsonCount(json->value("link").toObject().value("clicks"));
        if (sofar.total < 0) {
            const std::string message = JsonText(*json, "message");
            throw sys::Exception(message.empty() ? "no click count in the answer" : message);
        }
    }

    std::optional<Request> ProbeRequest(const Parameters& c) const override
    {
        // The totals of the whole database: read-only, and refused without a valid signature.
        return Request{"POST",
                       Join(c.server, "/yourls-api.php"),
                       {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                       "action=db-stats&format=json" + Credentials(c)};
    }
    std::string ReadProbe(const Answer& answer) const override
    {
        // {"db-stats": {"total_links": "5", "total_clicks": "12"}, "statusCode": 200, ...}
        const auto json = JsonObject(answer.body);
        if (!json)
            Unreadable("the answer is not a JSON object");
        const std::int64_t links = JsonCount(json->value("db-stats").toObject().value("total_links"));
        if (links < 0)
            Unreadable("no link count in the answer");
        return Counted(QT_TRANSLATE_N_NOOP("engine", "%n link(s) on the server"), links);
    }

    std::optional<Request> ExpandRequest(const Parameters& c, const LinkRef& link) const override
    {
        return Request{"POST",
                       Join(c.server, "/yourls-api.php"),
                       {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                       "action=expand&format=json&shorturl=" + EncodeQueryValue(link.shortLink) +
                           Credentials(c)};
    }
    std::string ReadExpand(const Answer& answer) const override
    {
        // {"keyword": "abc", "shorturl": "...", "longurl": "https://...", "statusCode": 200}
        const auto json = JsonObject(answer.body);
        if (!json)
            Unreadable("the answer is not a JSON object");
        if (std::string target = JsonText(*json, "longurl"); !target.empty())
            return target;
        const std::string message = JsonText(*json, "message");
        if (message.empty())
            Unreadable("no long link in the answer");
        throw sys::Exception(message);
    }
    std::optional<Request> ListRequest(const Parameters& c, const std::string& from) const override
    {
        return Request{"POST",
                       Join(c.server, "/yourls-api.php"),
                       {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                       "action=stats&filter=last&limit=" + std::to_string(kPage) +
                           "&start=" + (from.empty() ? std::string("0") : EncodeQueryValue(from)) +
                           "&format=json" + Credentials(c)};
    }
    ListPage ReadList(const Answer& answer, const std::string& from) const override
    {
        // {"links": {"link_1": {"shorturl", "url", "title", "timestamp", "clicks"}, ...},
        //  "stats": {"total_links": 4, ...}, "statusCode": 200}; no "links" at all when there are none.
        const auto json = JsonObject(answer.body);
        if (!json)
            Unreadable("the answer is not a JSON object");
        if (answer.status != 200 || !json->contains("stats")) {
            const std::string message = JsonText(*json, "message");
            if (message.empty())
                throw UnreadableAnswer("HTTP " + std::to_string(answer.status));
            throw sys::Exception(message);
        }
        ListPage page;
        const QJsonObject links = json->value("links").toObject();
        // link_1, link_2... in the server's order (newest first), which is not the keys' order.
        for (qsizetype i = 1; i <= links.size(); ++i) {
            const QJsonObject entry = links.value(QString("link_%1").arg(i)).toObject();
            RemoteLink link;
            link.shortLink = JsonText(entry, "shorturl");
            if (!IsWebAddress(link.shortLink))
                continue;
            link.longLink = JsonText(entry, "url");
            link.title = JsonText(entry, "title");
            link.keyword =
                QUrl::fromPercentEncoding(QByteArray::fromStdString(ShortCode(link.shortLink))).toStdString();
            link.clicks = JsonCount(entry.value("clicks"));
            link.created = TimeOf(entry.value("timestamp"));
            page.links.push_back(std::move(link));
        }
        page.total = JsonCount(json->value("stats").toObject().value("total_links"));
        const std::int64_t seen = std::strtoll(from.c_str(), nullptr, 10) + links.size();
        if (links.size() == kPage && seen < page.total)
            page.next = std::to_string(seen);
        return page;
    }

private:
    static constexpr int kPage = 100;
    static std::string Credentials(const Parameters& c)
    {
        if (c.login.empty()) {
            const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
            const QByteArray signature =
                QCryptographicHash::hash(QByteArray::fromStdString(timestamp + c.apiKey),
                                         QCryptographicHash::Sha256)
                    .toHex();
            return "&timestamp=" + timestamp + "&signature=" + signature.toStdString() + "&hash=sha256";
        }
        return "&username=" + EncodeQueryValue(c.login) + "&password=" + EncodeQueryValue(c.apiKey);
    }

    static Outcome Read(const Answer& answer, bool keywordAsked)
    {
        // The HTTP status differs between releases for the same case (a link it has already: 200,
        // 400 or 409), so only the body decides.
        sys::TXMLDocument document;
        document.LoadFromXML(answer.body);
        const sys::XmlNode root = document.DocumentElement(); // <root>, or <result> before 1.8
        const std::string status = root.ChildNode("status").Text();
        const std::string shortUrl = root.ChildNode("shorturl").Text();
        // "fail" with error:url and the short link is "already exists": a success all the same, unless a
        // keyword was asked for, which that link (under another keyword) does not have.
        if (status == "success" && IsWebAddress(shortUrl))
            return Outcome{true, shortUrl, {}};
        if (status == "fail" && IsWebAddress(shortUrl) && !keywordAsked)
            return Outcome{true, shortUrl, {}};
        if (status == "success")
            Unreadable("success without a short link");
        return ErrorOrFailure(root.ChildNode("message").Text());
    }
};

} // namespace

std::unique_ptr<LinkService> MakeYourls(const std::string& /*apiBase: its own server, or none*/)
{
    return std::make_unique<Yourls>();
}

} // namespace engine::services::detail

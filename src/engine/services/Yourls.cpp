// YOURLS, self-hosted: POST {server}/yourls-api.php as a form, XML answers. Without a login the API
// key is the signature token, sent as a time-limited signature and never itself; with a login it is
// the password.
#include "engine/QueryEncoding.h"
#include "engine/services/ServiceHelpers.h"
#include "engine/services/Services.h"
#include "system/XmlDocument.h"

#include <QCryptographicHash>
#include <ctime>

namespace services::detail
{

namespace
{

class Yourls final : public LinkService
{
public:
    Request BuildRequest(const std::string& longLink, const Parameters& c) const override
    {
        std::string form = "action=shorturl&format=xml&url=" + EncodeQueryValue(longLink);
        if (!c.keyword.empty())
            form += "&keyword=" + EncodeQueryValue(c.keyword);
        if (!c.title.empty())
            form += "&title=" + EncodeQueryValue(c.title);
        if (c.login.empty()) {
            const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
            const QByteArray signature =
                QCryptographicHash::hash(QByteArray::fromStdString(timestamp + c.apiKey),
                                         QCryptographicHash::Sha256)
                    .toHex();
            form += "&timestamp=" + timestamp + "&signature=" + signature.toStdString() + "&hash=sha256";
        } else {
            form += "&username=" + EncodeQueryValue(c.login) + "&password=" + EncodeQueryValue(c.apiKey);
        }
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

private:
    static Outcome Read(const Answer& answer, bool keywordAsked)
    {
        // The HTTP status differs between releases for the same case (a link it has already: 200,
        // 400 or 409), so only the body decides.
        platform::TXMLDocument document;
        document.LoadFromXML(answer.body);
        const platform::XmlNode root = document.DocumentElement(); // <root>, or <result> before 1.8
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

} // namespace services::detail
